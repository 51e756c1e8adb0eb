// The start page, the embedded client files, the favicon and the two
// lookups, through the router in-process over a fresh database.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>

#include "db/database.h"
#include "handlers/embedded_fs.h"
#include "handlers/router.h"
#include "handlers/static_files.h"
#include "model/session.h"
#include "model/tables.h"
#include "tests/support/assert_ok.h"
#include "tests/support/buffer_sink.h"
#include "tests/support/pg_suite.h"
#include "tests/support/requests.h"

namespace pm::handlers {
namespace {

// Sends requests to a router inside the test process and checks the responses, the log lines and
// the SQL they cause. The database and the three captured logs are shared by the suite, while
// SetUp clears the tables, adds user 5 with two rights and builds a new router for each test.
// Serve passes a request through that router; a cookie from SessionOf makes it a request of a
// signed-in user. Taking a log also empties it, so a test takes it once before the request it
// wants to observe.
class ServingTest : public testing::PgSuiteTest {
 protected:
  static void SetUpTestSuite() {
    // A repeated call keeps the database and the sinks already open. Otherwise sql_ is set last,
    // as the trace it points to is asked for in the OpenSuite call.
    if (map_ != nullptr) return;
    OpenSuite({.name = "client_serving", .register_tables = model::RegisterTables, .trace = true});
    http_ = testing::CaptureLogger("http");
    server_ = testing::CaptureLogger("server");
    sql_ = sql_trace_;
  }

  void SetUp() override {
    // The database outlives a single test, so rows of the one before must go; SessionOf, for
    // example, inserts the same session id each time.
    for (const char* t :
         {"rights", "users", "groups", "user_groups", "owner_rights", "sessions", "partners"}) {
      testing::MustExec(*map_, std::string("DELETE FROM ") + t);
    }
    testing::MustExec(
        *map_,
        "INSERT INTO rights (id, target, action, category, fine_param, show_order) VALUES "
        "(1, 'partner', 'edit', 'infrastructure', false, 1), "
        "(2, 'reporting', 'access', 'reporting', false, 2)");
    testing::MustExec(
        *map_,
        "INSERT INTO users (id, login, password, firstname, lastname, language) VALUES "
        "(5, 'operator', '', 'o', 'o', 'fr-fr')");
    // Ties user 5 to the rights 1 and 2 inserted above, so the lookups are tested with a user who
    // holds both.
    testing::MustExec(*map_,
                      "INSERT INTO owner_rights (owner_type, owner_id, right_id) VALUES "
                      "('user', 5, 1), ('user', 5, 2)");
    config_.LocaleConf.Language = "fr-fr";
    // Fixed values, because the start page test compares the whole boot object, and the version
    // text built from the number and the commit.
    config_.Versions = {"0.12.1", "2026-12-26T19:00:00Z",
                        "f5c62a11aa00bb22cc33dd44ee55ff6677889900"};
    env_.db = map_;
    env_.config = &config_;
    auto router = Router::Build(env_);
    PM_ASSERT_OK(router);
    router_ = std::move(*router);
    // Drops whatever the inserts and the building of the router have logged, so a test reads only
    // its own lines.
    http_->Take();
    server_->Take();
    sql_->Take();
  }

  std::string SessionOf(std::int64_t user_id) {
    const std::string sid = "00112233445566778899";
    // The expiry is counted from the database's clock, which leaves the session ten minutes to
    // live.
    testing::MustExec(
        *map_, "INSERT INTO sessions (session_id, expiration_date, user_id) VALUES ('" + sid +
                   "', now() + interval '10 minutes', " + std::to_string(user_id) + ")");
    model::Session s;
    s.SessionId = sid;
    s.UserId = user_id;
    return "pmid=" + model::MarshalCookie(s);
  }

  // Without headers the request is anonymous: the start page then shows user 0, and the lookups
  // answer 401.
  Response Serve(std::string method, std::string target, HeaderList headers = {}) {
    return testing::ServeFinished(
        *router_, testing::NewRequest(std::move(method), target, std::move(headers)));
  }

  // The dot matches no line break, so the object has to stand on one line of the page. If it is
  // missing, the failure is recorded and a null value returned, and nothing is thrown by parsing
  // an empty match.
  static nlohmann::json BootObjectOf(const std::string& page) {
    std::smatch m;
    EXPECT_TRUE(std::regex_search(page, m, std::regex("<script>PMData = (.*);</script>"))) << page;
    return m.empty() ? nlohmann::json() : nlohmann::json::parse(m[1].str());
  }

  // A missing header and an empty one both give the empty string; where the difference matters, a
  // test asks FindHeader itself.
  static std::string Header(const Response& r, std::string_view name) {
    auto v = FindHeader(r.headers, name);
    return v ? std::string(*v) : "";
  }

  static std::shared_ptr<testing::BufferSink> http_, server_, sql_;
  // Declared before router_ and so destroyed after it; env_ holds a pointer to config_.
  conf::GlobalConfig config_;
  Env env_;
  std::unique_ptr<Router> router_;
};

std::shared_ptr<testing::BufferSink> ServingTest::http_;
std::shared_ptr<testing::BufferSink> ServingTest::server_;
std::shared_ptr<testing::BufferSink> ServingTest::sql_;

TEST_F(ServingTest, StartPageOfAnAnonymousRequest) {
  Response r = Serve("GET", "/");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(Header(r, "Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(Header(r, "Set-Cookie").find("pmid="), std::string::npos);
  // Parsing and dumping again sorts the keys, so the expected text is alphabetical whatever order
  // the page uses.
  EXPECT_EQ(
      BootObjectOf(r.body).dump(),
      "{\"currentUser\":0,\"defaultLocale\":\"fr-fr\",\"locales\":[{\"id\":\"en-us\",\"name\":"
      "\"American English\"},{\"id\":\"fr-fr\",\"name\":\"français\"}],\"versions\":{\"commit\":"
      "\"f5c62a11aa00bb22cc33dd44ee55ff6677889900\",\"date\":\"2026-12-26T19:00:00Z\",\"num\":\"0."
      "12.1\"}}");
  // This is the URL-encoded form of "version":"0.12.1 f5c62a11", the plus standing for a space:
  // the number followed by the first eight characters of the commit.
  EXPECT_NE(r.body.find("%22version%22%3A%220.12.1+f5c62a11%22"), std::string::npos);
  // Any double brace left in the page would be a placeholder that was not filled in.
  EXPECT_EQ(r.body.find("{{"), std::string::npos);
}

TEST_F(ServingTest, EveryOtherPathAnswersTheStartPageWithTheSessionsUser) {
  const std::string cookie = SessionOf(5);
  // A path that belongs to the client's own navigation must answer with the page and the user, or
  // reloading it in the browser would fail.
  Response reload = Serve("GET", "/infra/sites/3", {{"Cookie", cookie}});
  ASSERT_EQ(reload.status, 200);
  EXPECT_EQ(BootObjectOf(reload.body)["currentUser"], 5);

  Response post = Serve("POST", "/x");
  ASSERT_EQ(post.status, 200);
  EXPECT_EQ(BootObjectOf(post.body)["currentUser"], 0);
}

TEST_F(ServingTest, ClientFilesUnderBothPrefixes) {
  auto dir = ClientFs().Open("/assets");
  PM_ASSERT_OK(dir);
  auto list = dir->ReadDir(0);
  PM_ASSERT_OK(list);
  // An empty list would let the loop pass without checking a single file.
  ASSERT_FALSE(list->empty());
  for (const FileInfo& f : *list) {
    const std::string path = "/assets/" + f.name;
    Response a = Serve("GET", path);
    Response s = Serve("GET", "/static" + path);
    ASSERT_EQ(a.status, 200) << path;
    ASSERT_EQ(s.status, 200) << path;
    // Compared as a truth value to keep whole file bodies out of a failure message.
    EXPECT_TRUE(a.body == s.body) << path;
    EXPECT_EQ(static_cast<int64_t>(a.body.size()), f.size) << path;
    EXPECT_EQ(Header(a, "Content-Type"), ContentTypeOf(f.name, a.body)) << path;
    if (f.name.ends_with(".js")) {
      EXPECT_EQ(Header(a, "Content-Type"), "text/javascript; charset=utf-8");
    }
    EXPECT_EQ(Header(a, "Last-Modified"), f.mod_time.HttpDate()) << path;
    EXPECT_FALSE(FindHeader(a.headers, "Set-Cookie")) << "files skip the request road";

    // Sending back the file's own date means "not changed since" and gets 304 without a body; the
    // date from 2006 further down is older than the file and gets the full answer.
    Response again = Serve("GET", path, {{"If-Modified-Since", Header(a, "Last-Modified")}});
    EXPECT_EQ(again.status, 304) << path;
    EXPECT_EQ(again.body, "");
    Response older = Serve("GET", path, {{"If-Modified-Since", "Mon, 02 Jan 2006 15:04:05 GMT"}});
    EXPECT_EQ(older.status, 200) << path;
  }

  // Below /static an unknown name is a real 404, unlike other unknown paths, which get the start
  // page.
  Response missing = Serve("GET", "/static/nope");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "404 page not found\n");
  Response listing = Serve("GET", "/static/img/");
  EXPECT_EQ(listing.status, 200);
  EXPECT_EQ(Header(listing, "Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(listing.body.find("<a href=\"favicon.ico\">favicon.ico</a>"), std::string::npos)
      << listing.body;
  EXPECT_EQ(Serve("GET", "/static/robots.txt").body,
            "# Every robot may crawl every page.\nUser-agent: *\nDisallow:\n");

  // Clears the lines of all requests above, since the pattern must match the entire log: one line,
  // with the time to six decimals. The request is a POST, yet the expected line reads GET, so it
  // does not carry the request's method.
  http_->Take();
  Serve("POST", "/static/robots.txt?x=1&y=2");
  EXPECT_TRUE(
      std::regex_match(http_->Take(), std::regex(".*'GET /static/robots\\.txt\\?x=1&y=2' served in "
                                                 "[0-9]+\\.[0-9]{6}s\n")));
}

TEST_F(ServingTest, NamesInListingsAreEscaped) {
  EXPECT_EQ(HtmlEscape("a<b>&\"c'"), "a&lt;b&gt;&amp;&#34;c&#39;");
  // The extension is matched without regard to case; a name without one falls back to the content.
  EXPECT_EQ(ContentTypeOf("x.JS", ""), "text/javascript; charset=utf-8");
  EXPECT_EQ(ContentTypeOf("noext", "<!DOCTYPE html><html>"), "text/html; charset=utf-8");
  // The 879 milliseconds vanish in the header, as HTTP dates count whole seconds. Comparisons with
  // If-Modified-Since work at that precision.
  const utils::Time t = utils::Time::UnixUTC(1530863394, 879000000);
  EXPECT_EQ(t.HttpDate(), "Fri, 06 Jul 2018 07:49:54 GMT");
  // The three date forms of HTTP: the current one, the older one with a two-digit year, where 18
  // must become 2018, and the asctime form with its day padded by a space.
  for (std::string_view text : {"Fri, 06 Jul 2018 07:49:54 GMT", "Friday, 06-Jul-18 07:49:54 GMT",
                                "Fri Jul  6 07:49:54 2018"}) {
    auto parsed = utils::Time::ParseHttpDate(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(parsed->Unix(), 1530863394) << text;
  }
  EXPECT_FALSE(utils::Time::ParseHttpDate("yesterday"));
}

TEST_F(ServingTest, FaviconComesFromTheWorkingDirectory) {
  // Relies on the tests being started in a directory without frontend/dist/img/favicon.ico.
  Response none = Serve("GET", "/favicon.ico");
  EXPECT_EQ(none.status, 404);
  EXPECT_EQ(none.body, "404 page not found\n");

  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("pm-favicon-" + std::to_string(::getpid()));
  fs::create_directories(dir / "frontend/dist/img");
  auto icon = ClientFs().Open("/img/favicon.ico");
  PM_ASSERT_OK(icon);
  // Written after SetUp has built the router, so the answer below shows that the file is looked up
  // at the time of the request.
  std::ofstream(dir / "frontend/dist/img/favicon.ico", std::ios::binary) << icon->Content();
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  server_->Take();
  Response r = Serve("GET", "/favicon.ico?v=2");
  // The working directory belongs to the whole process. It is put back before the folder is
  // removed and before any check, so a failure cannot leave later tests in a deleted directory.
  fs::current_path(old);
  fs::remove_all(dir);
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(r.body == icon->Content());
  EXPECT_EQ(Header(r, "Content-Type"), "image/vnd.microsoft.icon");
  EXPECT_NE(server_->Take().find("'/favicon.ico?v=2' served in "), std::string::npos);
}

TEST_F(ServingTest, ApplicationAndEnvironmentLookups) {
  // p1 and p4 name the same application, which must be suggested once. p3 has no environment and
  // p5 has neither key, so missing values must not turn up as suggestions.
  testing::MustExec(*map_,
                    "INSERT INTO partners (type, hostid, additional_data) VALUES "
                    "('q37', 'p1', '{\"appName\": \"payroll\", \"env\": \"prod\"}'), "
                    "('q37', 'p2', '{\"appName\": \"Payments\", \"env\": \"test\"}'), "
                    "('q37', 'p3', '{\"appName\": \"repay\"}'), "
                    "('q37', 'p4', '{\"appName\": \"payroll\", \"env\": \"prod\"}'), "
                    "('q37', 'p5', '{}')");
  const std::string cookie = SessionOf(5);
  auto json = [&](const std::string& target) {
    Response r = Serve("GET", target, {{"Cookie", cookie}});
    EXPECT_EQ(r.status, 200) << target << ": " << r.body;
    EXPECT_EQ(Header(r, "Content-Type"), "application/json") << target;
    return r.body;
  };

  // Empties the trace, so the search for "appName" below sees only the two requests with an empty
  // or absent q.
  sql_->Take();
  EXPECT_EQ(json("/ajax/partners/apps?q="), "{\"suggestions\":[]}");
  EXPECT_EQ(json("/ajax/partners/apps"), "{\"suggestions\":[]}");
  EXPECT_EQ(sql_->Take().find("appName"), std::string::npos) << "no query for an empty q";
  // The text is found anywhere in the name and with its case respected: "pay" finds "repay" but
  // not "Payments". In "p_y" the underscore stands for any one character, as in an SQL LIKE
  // pattern.
  EXPECT_EQ(json("/ajax/partners/apps?q=pay"), "{\"suggestions\":[\"payroll\",\"repay\"]}");
  EXPECT_EQ(json("/api/reports/acapp?q=Pay"), "{\"suggestions\":[\"Payments\"]}");
  EXPECT_EQ(json("/ajax/partners/apps?q=p_y"), "{\"suggestions\":[\"payroll\",\"repay\"]}");

  auto envs = nlohmann::json::parse(json("/ajax/partners/envs"))["environments"]
                  .get<std::vector<std::string>>();
  // The lookup is not held to an order, so the names are sorted before the comparison.
  std::sort(envs.begin(), envs.end());
  EXPECT_EQ(envs, (std::vector<std::string>{"prod", "test"}));

  EXPECT_EQ(Serve("GET", "/ajax/partners/apps?q=pay").status, 401);
}

}  // namespace
}  // namespace pm::handlers
