// A database loaded with the script `db dump` prints (tables and seed rows:
// the 21 rights, the group "administrateurs" (id 1) holding them all and its
// member "admin" (id 1)), reloaded before each test, served in-process by
// the router and the request road. Each test also starts with
// - "bob" (id 2): local, member of "viewers" (id 2, holding (site, view)),
//   with the own rights (site, view) and (route, view);
// - "carl" (id 3): from the directory 5, no group, no right;
// - "root2" (id 4): (administration, access) as an own right only, so that
//   no last-administrator guard counts him;
// the next user and group ids are 11, and each of them has a session whose
// cookie is cookies_[login].
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "conf/config.h"
#include "db/table_map.h"
#include "handlers/context.h"
#include "handlers/router.h"
#include "tests/support/buffer_sink.h"
#include "tests/support/pg_suite.h"

namespace pm::admintest {

struct Answer {
  int status = 0;
  std::string body;
  handlers::HeaderList headers;

  std::string Header(std::string_view name) const {
    auto h = handlers::FindHeader(headers, name);
    return h ? std::string(*h) : std::string();
  }
  nlohmann::json Json() const { return nlohmann::json::parse(body); }
};

// One request of a table: who sends it (a key of the test's cookies, or ""
// for an anonymous caller), and its answer (a JSON body is compared as JSON
// with "Content-Type" "application/json", anything else as text).
struct Ask {
  std::string who;
  std::string method, target, body;
  int status;
  std::string answer;
};

inline constexpr const char* kNotFound = "La resource demandée n'a pas été trouvée";

class AdminApiTest : public testing::PgSuiteTest {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;

  // The "pmid" cookie of a new stored session of `user_id`.
  std::string LoginAs(std::int64_t user_id);
  Answer Serve(const std::string& method, const std::string& target, const std::string& cookie = "",
               const std::string& body = "");

  // Sends each request in order and checks its status and answer.
  void Check(const std::vector<Ask>& asks);

  void Exec(const std::string& sql) { testing::MustExec(*map_, sql); }
  std::int64_t Count(const std::string& sql) { return testing::Count(*map_, sql); }

  static std::shared_ptr<testing::BufferSink> server_log_;  // the logger "server"
  conf::GlobalConfig config_;
  handlers::Env env_;
  std::unique_ptr<handlers::Router> router_;
  std::map<std::string, std::string> cookies_;
  int sessions_ = 0;
};

}  // namespace pm::admintest
