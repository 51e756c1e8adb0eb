/*
 * Prepares the database, the directory and the log sinks for the login tests and drives requests
 * through the router for them. Database, directory and sinks are opened once and shared by later
 * suites of the process, the key file is renewed for each suite, and the rows are reset before
 * each test. Login goes through Serve, while SessionOf skips the login by writing a session row
 * itself.
 */
#include "tests/auth/fixture.h"

#include <cstdio>

#include "handlers/router.h"
#include "model/des_key.h"
#include "model/session.h"
#include "model/tables.h"
#include "model/user.h"
#include "tests/support/assert_ok.h"
#include "tests/support/pg.h"
#include "tests/support/requests.h"
#include "tests/support/sql.h"

namespace pm::authtest {

testing::DirectoryServer AuthTest::directory_;
std::string AuthTest::key_path_;
std::shared_ptr<testing::BufferSink> AuthTest::server_, AuthTest::http_, AuthTest::sql_,
    AuthTest::ldap_;

void AuthTest::SetUpTestSuite() {
  // Comes before the early return because TearDownTestSuite removed the file after the previous
  // suite.
  key_path_ = testing::WriteDesKeyFile("auth");
  model::SetDesKeyPath(key_path_);
  if (map_ != nullptr) return;
  auto directory = testing::TestDirectory();
  // A failure returns here with map_ still null, which the check at the start of SetUp then
  // reports for each test.
  PM_ASSERT_OK(directory);
  directory_ = *directory;
  OpenSuite({.name = "auth_endpoints", .register_tables = model::RegisterTables, .trace = true});
  server_ = testing::CaptureLogger("server");
  http_ = testing::CaptureLogger("http");
  sql_ = sql_trace_;
  ldap_ = testing::CaptureLogger("ldap");
}

void AuthTest::TearDownTestSuite() { std::remove(key_path_.c_str()); }

void AuthTest::SetUp() {
  ASSERT_NE(map_, nullptr);
  // DELETE leaves the id sequences running, so generated ids keep growing from test to test and
  // must not be expected as fixed numbers.
  for (const char* t : {"rights", "users", "groups", "user_groups", "owner_rights", "sessions",
                        "trace_entry", "ldaps"}) {
    testing::MustExec(*map_, std::string("DELETE FROM ") + t);
  }
  testing::MustExec(
      *map_,
      "INSERT INTO rights (id, target, action, category, fine_param, show_order) VALUES "
      "(1, 'administration', 'access', 'administration', false, 1), "
      "(2, 'site', 'view', 'infrastructure', false, 2)");
  auto admin = model::HashPassword("admin-pass");
  auto viewer = model::HashPassword("viewer-pass");
  PM_ASSERT_OK(admin);
  PM_ASSERT_OK(viewer);
  testing::MustExec(
      *map_,
      "INSERT INTO users (id, login, source, password, firstname, lastname, language) VALUES "
      "(1, 'admin', 0, '" +
          *admin +
          "', 'Ad', 'Min', 'en-us'), "
          "(2, 'viewer', 0, '" +
          *viewer + "', 'Vi', 'Ewer', 'fr-fr')");
  // The next generated user id is 101, clear of the fixed ids that tests insert themselves.
  testing::MustExec(*map_, "SELECT setval('users_id_seq', 100)");
  testing::MustExec(*map_, "INSERT INTO groups (id, name) VALUES (1, 'admins')");
  testing::MustExec(*map_, "INSERT INTO user_groups (user_id, group_id) VALUES (1, 1)");
  testing::MustExec(
      *map_, "INSERT INTO owner_rights (owner_type, owner_id, right_id) VALUES ('group', 1, 1)");
  env_.db = map_;
  // These two values come back as the address and port of the built-in source.
  config_.DbConf.Host = "db.example.org";
  config_.DbConf.Port = 5433;
  env_.config = &config_;
  // Drops the lines of the set-up, so the first call in a test returns that test's own lines.
  Logs();
}

AuthTest::Answer AuthTest::Serve(const std::string& method, const std::string& target,
                                 const std::string& cookie, const std::string& body,
                                 const std::string& content_type) {
  // Each request gets a new router, so state passes between requests through the database and the
  // cookie. If building fails, the answer keeps status 0.
  auto router = handlers::Router::Build(env_);
  PM_EXPECT_OK(router);
  if (!router.ok()) return {};
  handlers::HeaderList headers;
  if (!cookie.empty()) headers.emplace_back("Cookie", cookie);
  if (!content_type.empty()) headers.emplace_back("Content-Type", content_type);
  handlers::Request r = testing::NewRequest(method, target, headers, body);
  r.remote_addr = "127.0.0.1:40000";
  handlers::Response out = testing::ServeFinished(**router, std::move(r));
  Answer a;
  a.status = out.status;
  a.body = out.body;
  if (auto t = handlers::FindHeader(out.headers, "Content-Type")) a.content_type = std::string(*t);
  // Cuts the attributes off: "pmid=abc; Path=/" becomes "pmid=abc", ready to go back as a Cookie
  // header. Without a semicolon the whole value is kept.
  if (auto c = handlers::FindHeader(out.headers, "Set-Cookie"))
    a.cookie = std::string(c->substr(0, c->find(';')));
  return a;
}

AuthTest::Answer AuthTest::Login(const std::string& login, const std::string& password,
                                 const std::string& cookie) {
  // The values are not percent-encoded, so a login or password holding &, + or % would arrive
  // changed.
  return Serve("POST", "/ajax/authenticate", cookie, "login=" + login + "&password=" + password,
               "application/x-www-form-urlencoded");
}

std::string AuthTest::SessionOf(std::int64_t user_id) {
  model::Session s;
  s.SessionId = model::Session::MakeSid();
  s.UserId = user_id;
  testing::MustExec(*map_, "INSERT INTO sessions (session_id, expiration_date, user_id) VALUES ('" +
                               s.SessionId + "', now() + interval '10 minutes', " +
                               std::to_string(user_id) + ")");
  return "pmid=" + model::MarshalCookie(s);
}

std::int64_t AuthTest::AddSource(const std::string& name, const std::string& base,
                                 const std::string& reader_password, std::int32_t port) {
  model::Ldap l;
  l.Name = name;
  l.Address = directory_.host;
  l.Port = port ? port : directory_.port;
  // Without a reader password the reader name stays empty too, which gives an anonymous search.
  if (!reader_password.empty()) l.ReadUsername = testing::kDirectoryReaderDn;
  l.ReadPassword = reader_password;
  l.Dn = base;
  l.AttributeLogin = "uid";
  l.AttributeFirstName = "givenName";
  l.AttributeLastName = "sn";
  auto s = map_->Insert(l);
  PM_EXPECT_OK(s);
  return l.ID;
}

std::string AuthTest::Logs() {
  // Joined by logger, not by time, so the text can be searched but does not show the order across
  // loggers.
  return server_->Take() + http_->Take() + sql_->Take() + ldap_->Take();
}

}  // namespace pm::authtest
