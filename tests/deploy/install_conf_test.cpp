// GET /api/install-conf: starting deployment jobs and polling their log.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "db/database.h"
#include "handlers/deploy_jobs.h"
#include "handlers/router.h"
#include "model/des_key.h"
#include "model/session.h"
#include "model/tables.h"
#include "tests/support/assert_ok.h"
#include "tests/support/buffer_sink.h"
#include "tests/support/pg_suite.h"
#include "tests/support/requests.h"

namespace pm::handlers {
namespace {

class InstallConfTest : public testing::PgSuiteTest {
 protected:
  static void SetUpTestSuite() {
    if (map_ != nullptr) return;
    OpenSuite({.name = "deploy_web", .register_tables = model::RegisterTables});
    testing::MustExec(
        *map_,
        "INSERT INTO rights (id, target, action, category, fine_param, show_order) VALUES "
        "(1, 'installer', 'install', 'installer', false, 1), (2, 'site', 'view', 'infra', false, "
        "2)");
    testing::MustExec(
        *map_,
        "INSERT INTO users (id, login, password, firstname, lastname, language) VALUES "
        "(1, 'installer', '', 'i', 'i', 'en-us'), (2, 'viewer', '', 'v', 'v', 'en-us')");
    testing::MustExec(*map_,
                      "INSERT INTO owner_rights (owner_type, owner_id, right_id) VALUES ('user', "
                      "1, 1), ('user', 2, 2)");
    testing::MustExec(*map_, "INSERT INTO sites (id, name) VALUES (1, 'site1')");
    testing::MustExec(
        *map_,
        "INSERT INTO partners (id, site_id, type, is_client, is_server, description, hostid, "
        "hostidssl, "
        "ip, password) VALUES (1, 1, 'q37', true, false, '', 'pm', 'pm-ssl', '10.0.0.1', '00')");
    testing::MustExec(*map_,
                      "INSERT INTO sessions (session_id, expiration_date, user_id) VALUES "
                      "('11111111111111111111', now() + interval '1 day', 1), "
                      "('22222222222222222222', now() + interval '1 day', 2)");
    server_ = testing::CaptureLogger("server");
  }

  void SetUp() override {
    testing::MustExec(*map_, "DELETE FROM trace_entry");
    model::SetDesKeyPath(key_file_);
    auto& q = config_.Q37Conf;
    q.DesKey = key_file_;
    q.OutDir = "";
    q.Q37Cmd = "/bin/true";
    q.ClientName = "pm";
    q.DiffusionRule = "déploiement_config";
    env_.db = map_;
    env_.config = &config_;
    auto router = Router::Build(env_);
    PM_ASSERT_OK(router);
    router_ = std::move(*router);
    server_->Take();
  }

  static std::string Cookie(int user) {
    model::Session s;
    s.SessionId = std::string(20, static_cast<char>('0' + user));
    s.UserId = user;
    return "pmid=" + model::MarshalCookie(s);
  }

  struct Answer {
    int status = 0;
    std::string body;
    db::JsonValue json;
  };
  Answer Get(const std::string& target, int user = 1, bool xhr = true) {
    HeaderList headers;
    if (user != 0) headers.emplace_back("Cookie", Cookie(user));
    if (xhr) headers.emplace_back("X-Requested-With", "XMLHttpRequest");
    Response out = testing::ServeFinished(*router_, testing::NewRequest("GET", target, headers));
    Answer a{out.status, out.body, db::JsonValue::parse(out.body, nullptr, false)};
    return a;
  }

  std::string StartJob() {
    const Answer a = Get("/api/install-conf");
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.json.size(), 2u);
    EXPECT_EQ(a.json.value("state", ""), "started");
    return a.json.value("id", "");
  }

  // Polls until the final answer; the joined messages.
  std::string PollToEnd(const std::string& id, db::JsonValue* final) {
    std::string log;
    for (int i = 0; i < 3000; ++i) {
      const Answer a = Get("/api/install-conf?id=" + id, 1, false);
      EXPECT_EQ(a.status, 200);
      if (a.json.contains("error")) {
        *final = a.json;
        return log;
      }
      EXPECT_EQ(a.json.value("state", ""), "running") << a.body;
      log += a.json.value("message", "");
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "the deployment did not end";
    return log;
  }

  std::int64_t Count(const std::string& sql) { return testing::Count(*map_, sql); }

  static std::shared_ptr<testing::BufferSink> server_;
  conf::GlobalConfig config_;
  Env env_;
  std::unique_ptr<Router> router_;
};

std::shared_ptr<testing::BufferSink> InstallConfTest::server_;

constexpr const char* kPushLog =
    "Starting\nInitializing database\nGenerating XML configuration\nWriting XML configuration "
    "files\n"
    "Sending conf\nEnd\n";

TEST_F(InstallConfTest, AStartRecordsItsAuditEntryThenPollsGiveTheLogAndTheOutcomeOnce) {
  const std::size_t before = Deployments().size();
  const std::string id = StartJob();
  ASSERT_EQ(id.size(), 20u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(Count("SELECT count(*) FROM trace_entry WHERE action = 'install' AND target = 'batch' "
                  "AND object_name = 'installation' AND user_id = 1 AND user_login = 'installer' "
                  "AND object_id = 0"),
            1);
  db::JsonValue final;
  EXPECT_EQ(PollToEnd(id, &final), kPushLog);
  EXPECT_EQ(final,
            db::JsonValue::parse(R"({"error":null,"message":"\n\n[TERMINÉ ]","state":"done"})"));
  const Answer again = Get("/api/install-conf?id=" + id);
  EXPECT_EQ(again.json, db::JsonValue::parse(R"({"state":"done"})"));
  EXPECT_EQ(Get("/api/install-conf?id=0123456789abcdef0123").json,
            db::JsonValue::parse(R"({"state":"done"})"));
  EXPECT_EQ(Deployments().size(), before);
}

TEST_F(InstallConfTest, AFailedPushEndsInErrorAndIsLoggedOnServer) {
  config_.Q37Conf.Q37Cmd = "";
  const std::string id = StartJob();
  db::JsonValue final;
  const std::string text = "command '' cannot be found. Processing stops here.";
  EXPECT_EQ(PollToEnd(id, &final), "Starting\n" + text + "\nEnd\n");
  EXPECT_EQ(final.value("error", ""), text);
  EXPECT_EQ(final.value("message", ""), "\n\n" + text + "\n[ERREUR]");
  EXPECT_EQ(final.value("state", ""), "done");
  EXPECT_NE(server_->Take().find("[ERROR   ] server: " + text), std::string::npos);
}

TEST_F(InstallConfTest, TwoQuickStartsEachLogOnlyTheirOwnPush) {
  const std::string first = StartJob();
  const std::string second = StartJob();
  ASSERT_NE(first, second);
  db::JsonValue final;
  EXPECT_EQ(PollToEnd(second, &final), kPushLog);
  EXPECT_EQ(final.value("state", ""), "done");
  EXPECT_EQ(PollToEnd(first, &final), kPushLog);
  EXPECT_EQ(Count("SELECT count(*) FROM trace_entry"), 2);
}

TEST_F(InstallConfTest, RefusedStartsStartNothing) {
  const std::size_t before = Deployments().size();
  const struct {
    int user;
    bool xhr;
    int status;
    const char* body;
  } cases[] = {
      {0, true, 401, "Authentification requise"},
      {2, true, 403, "Autorisation refusée"},
      // A link on another site: the browser sends the cookie, not the header.
      {1, false, 403, "Autorisation refusée"},
  };
  for (const auto& c : cases) {
    const Answer a = Get("/api/install-conf", c.user, c.xhr);
    EXPECT_EQ(a.status, c.status) << c.user;
    EXPECT_EQ(a.body, c.body) << c.user;
  }
  EXPECT_EQ(Get("/api/install-conf?id=x", 2).status, 403);
  EXPECT_EQ(Count("SELECT count(*) FROM trace_entry"), 0);
  EXPECT_EQ(Deployments().size(), before);
}

}  // namespace
}  // namespace pm::handlers
