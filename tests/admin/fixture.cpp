/*
 * Builds one SQL script for the suite and replays it before each test, then adds a few users,
 * rights and sessions. Requests run in-process through a router built on the same database, and
 * Check compares each answer with a table row. The per-test setup needs the map, script and log
 * sink that the suite setup leaves in static storage.
 */
#include "tests/admin/fixture.h"

#include "model/session.h"
#include "model/setup_db.h"
#include "model/tables.h"
#include "tests/support/assert_ok.h"
#include "tests/support/pg.h"
#include "tests/support/requests.h"

namespace pm::admintest {

std::shared_ptr<testing::BufferSink> AdminApiTest::server_log_;

namespace {

std::string script_;

}  // namespace

void AdminApiTest::SetUpTestSuite() {
  // With a map already open, the script and the log sink of the earlier call are kept.
  if (map_ != nullptr) return;
  // Each test loads the script of `db dump`: the tables' creation
  // statements, then the seed.
  OpenSuite({.name = "admin_api",
             .register_tables = model::RegisterTables,
             .trace = true,
             .create_tables = false});
  // Dropping the schema first lets the script run on a used database. Tables must follow it, and
  // seed rows come last.
  script_ =
      "SET client_min_messages = warning;\nDROP SCHEMA public CASCADE;\nCREATE SCHEMA public;\n";
  for (const auto& [table, statement] : map_->CreateStatements()) script_ += statement + "\n";
  PM_ASSERT_OK_AND_ASSIGN(const std::string seed, model::SetupDb("UTC", "first secret"));
  script_ += seed;
  server_log_ = testing::CaptureLogger("server");
}

void AdminApiTest::SetUp() {
  ASSERT_NE(map_, nullptr);
  PM_ASSERT_OK(testing::RunScript(params_, script_));
  env_.db = map_;
  env_.config = &config_;
  auto router = handlers::Router::Build(env_);
  PM_ASSERT_OK(router);
  router_ = std::move(*router);
  Exec(
      "INSERT INTO users (id, login, source, password, firstname, lastname, language) VALUES "
      "(2, 'bob', 0, '', 'Bob', 'Local', 'en-us'), (3, 'carl', 5, '', 'Carl', 'Ldap', 'en-us'), "
      "(4, 'root2', 0, '', 'Root', 'Two', 'en-us')");
  Exec("INSERT INTO groups (id, name) VALUES (2, 'viewers')");
  Exec("INSERT INTO user_groups (user_id, group_id) VALUES (2, 2)");
  Exec(
      "INSERT INTO owner_rights (owner_type, owner_id, right_id) VALUES "
      "('group', 2, 1), ('user', 2, 1), ('user', 2, 4), ('user', 4, 16)");
  // Rows inserted with explicit ids do not advance the sequences, so without this the next id
  // could collide with one above.
  Exec("SELECT setval('users_id_seq', 10), setval('groups_id_seq', 10)");
  cookies_ = {
      {"admin", LoginAs(1)}, {"bob", LoginAs(2)}, {"carl", LoginAs(3)}, {"root2", LoginAs(4)}};
  // Empties both captures so that a test finds only its own statements and log lines.
  sql_trace_->Take();
  server_log_->Take();
}

std::string AdminApiTest::LoginAs(std::int64_t user_id) {
  model::Session s;
  // Padded to 20 hex digits: the first session is 00000000000000abc001. The counter goes on when
  // SetUp runs again within a test.
  s.SessionId = fmt::format("{:020x}", 0xabc000 + ++sessions_);
  s.UserId = user_id;
  Exec(
      fmt::format("INSERT INTO sessions (session_id, expiration_date, user_id) "
                  "VALUES ('{}', now() + interval '10 minutes', {})",
                  s.SessionId, user_id));
  return "pmid=" + model::MarshalCookie(s);
}

Answer AdminApiTest::Serve(const std::string& method, const std::string& target,
                           const std::string& cookie, const std::string& body) {
  handlers::HeaderList headers;
  if (!cookie.empty()) headers.emplace_back("Cookie", cookie);
  if (!body.empty()) headers.emplace_back("Content-Type", "application/json");
  handlers::Response out =
      testing::ServeFinished(*router_, testing::NewRequest(method, target, headers, body));
  return Answer{out.status, out.body, out.headers};
}

void AdminApiTest::Check(const std::vector<Ask>& asks) {
  for (const auto& a : asks) {
    SCOPED_TRACE(a.who + " " + a.method + " " + a.target + " " + a.body);
    Answer r = Serve(a.method, a.target, a.who.empty() ? "" : cookies_.at(a.who), a.body);
    EXPECT_EQ(r.status, a.status);
    // The expected answer picks the comparison. Parsing the body without exceptions turns a
    // non-JSON body into a failed check.
    if (!a.answer.empty() && (a.answer[0] == '{' || a.answer[0] == '[')) {
      EXPECT_EQ(r.Header("Content-Type"), "application/json");
      EXPECT_EQ(nlohmann::json::parse(r.body, nullptr, false), nlohmann::json::parse(a.answer))
          << r.body;
    } else {
      EXPECT_EQ(r.body, a.answer);
    }
  }
}

}  // namespace pm::admintest
