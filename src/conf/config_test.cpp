/*
 * Checks the initial values, the strings built from database and server settings, and the text of
 * configuration errors, with no file and no command line involved. The settings tests start from
 * NewConfig or from a bare record, and the difference matters: the first holds the declared
 * initial values, the second is empty or zero.
 */
#include "conf/config.h"

#include <gtest/gtest.h>

#include "tests/support/assert_ok.h"

namespace pm::conf {
namespace {

using namespace std::chrono_literals;

TEST(NewConfig, PutsEveryDefaultAndTheAction) {
  bool ran = false;
  // `ran` is captured by reference and the action is called by hand below, which shows that it
  // arrived in the record intact.
  GlobalConfig c = NewConfig([&](const std::string&) {
    ran = true;
    return utils::Status();
  });
  EXPECT_EQ(c.DbConf.Type, "postgres");
  EXPECT_EQ(c.DbConf.Host, "localhost");
  EXPECT_EQ(c.DbConf.Port, 5432);
  EXPECT_EQ(c.ServerConf.Address, "127.0.0.1");
  EXPECT_EQ(c.ServerConf.Port, 8080);
  // The tables hold these as text: "5s", "5m" and "720h", where m means minutes.
  EXPECT_EQ(c.Q37Conf.RestTimeout, 5s);
  EXPECT_EQ(c.Q37Conf.HistoryRefresh, 5min);
  EXPECT_EQ(c.Q37Conf.HistoryRefreshLimit, 720h);
  EXPECT_EQ(c.LogConf.LogTo, "stdout");
  EXPECT_EQ(c.LogConf.LogLevel, "INFO");
  EXPECT_EQ(c.LogConf.SysLogFacility, "local0");
  EXPECT_EQ(c.LocaleConf.Language, "en-us");
  EXPECT_EQ(c.LocaleConf.Timezone, "UTC");
  EXPECT_TRUE(c.Versions.Num.empty());
  PM_ASSERT_OK(c.ConfFile.ConfigFile("x"));
  EXPECT_TRUE(ran);
  // A record made outside NewConfig starts empty.
  EXPECT_TRUE(LocaleConf{}.Timezone.empty());
}

TEST(DbConf, ConnectionStringEscapesThePassword) {
  // An empty action will do, as nothing here calls it.
  DbConf db = NewConfig({}).DbConf;
  EXPECT_EQ(db.ConnectionString(),
            "host=localhost port=5432 dbname= user= password='' sslmode=disable");
  db.Name = "plovo";
  db.User = "pm";
  db.Password = R"(it's a \ test)";
  db.Ssl = true;
  EXPECT_EQ(
      db.ConnectionString(),
      R"(host=localhost port=5432 dbname=plovo user=pm password='it\'s a \\ test' sslmode=require)");
  EXPECT_EQ(db.Dialect(), SqlDialect::kPostgres);

  // Host, user and password no longer count: the file name alone is returned.
  db.Type = "sqlite3";
  EXPECT_EQ(db.ConnectionString(), "plovo");
  EXPECT_EQ(db.Dialect(), SqlDialect::kSqlite);
  db.Type = "mysql";
  EXPECT_EQ(db.ConnectionString(), "");
  EXPECT_EQ(db.Dialect(), SqlDialect::kNone);
}

TEST(DbConf, ConnectionParamsAreLibpqKeywords) {
  DbConf db = NewConfig({}).DbConf;
  db.Password = "p'w";
  db.Port = 6543;
  // The password keeps its quote unescaped, and the comparison also fixes the order of the pairs.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"host", "localhost"}, {"port", "6543"},    {"dbname", ""},
      {"user", ""},          {"password", "p'w"}, {"sslmode", "disable"}};
  EXPECT_EQ(db.ConnectionParams(), expected);
}

TEST(ServerConf, AddrFallsBackForEmptyValues) {
  ServerConf s;
  // 80 is the fallback for port 0, not the 8080 that NewConfig puts in.
  EXPECT_EQ(s.Addr(), "127.0.0.1:80");
  s.Address = "0.0.0.0";
  s.Port = 8443;
  EXPECT_EQ(s.Addr(), "0.0.0.0:8443");
}

TEST(ErrorType, TextIsTheMessageThenTheCause) {
  EXPECT_EQ(Name(ErrorCode::E_CONF_UNAVAILABLE), "E_CONF_UNAVAILABLE");
  EXPECT_EQ(Name(ErrorCode::E_CONF_INVALID), "E_CONF_INVALID");
  // The numbers are fixed here, so a code added later must not shift them.
  EXPECT_EQ(static_cast<int>(ErrorCode::E_CONF_UNAVAILABLE), 10);
  EXPECT_EQ(static_cast<int>(ErrorCode::E_CONF_INVALID), 11);
  const utils::Error e = ConfError(ErrorCode::E_CONF_INVALID, "a.ini:3: oops");
  EXPECT_EQ(e.message(), "The configuration file is invalid(a.ini:3: oops)");
  ASSERT_NE(e.As<ErrorType>(), nullptr);
  EXPECT_EQ(e.As<ErrorType>()->AddMsg, "a.ini:3: oops");
  EXPECT_EQ(ConfError(ErrorCode::E_CONF_UNAVAILABLE, "").message(),
            "The configuration file cannot be read");
}

}  // namespace
}  // namespace pm::conf
