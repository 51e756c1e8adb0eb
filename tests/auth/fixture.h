// The login and source endpoints served in-process through the router, over
// the process-wide table map of a fresh database (SQL trace on) and the
// throwaway slapd.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "conf/config.h"
#include "db/table_map.h"
#include "handlers/context.h"
#include "model/ldap.h"
#include "tests/support/buffer_sink.h"
#include "tests/support/directory.h"
#include "tests/support/pg_suite.h"

namespace pm::authtest {

class AuthTest : public testing::PgSuiteTest {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  // Empties the tables, then stores the rights, the group "admins" holding
  // (administration, access) and its member "admin" (id 1, local, password
  // "admin-pass"), and "viewer" (id 2, local, password "viewer-pass", no
  // rights).
  void SetUp() override;

  struct Answer {
    int status = 0;
    std::string body;
    std::string content_type;  // "" when none
    std::string cookie;        // the "pmid=..." pair set, "" when none
  };
  // One request through the router; the road's after-answer work (session
  // saved, "http" line) is done when it returns.
  Answer Serve(const std::string& method, const std::string& target, const std::string& cookie = "",
               const std::string& body = "", const std::string& content_type = "");
  // POST /ajax/authenticate with a form body.
  Answer Login(const std::string& login, const std::string& password,
               const std::string& cookie = "");
  // The cookie of a stored session of `user_id` (made by SQL).
  std::string SessionOf(std::int64_t user_id);

  // A source on the test directory stored through the model; `port` 0 is
  // the directory's own.
  static std::int64_t AddSource(const std::string& name, const std::string& base,
                                const std::string& reader_password, std::int32_t port = 0);

  // What every logger captured since the last call: "server", "http",
  // "database" and "ldap".
  std::string Logs();

  static testing::DirectoryServer directory_;
  static std::string key_path_;
  static std::shared_ptr<testing::BufferSink> server_, http_, sql_, ldap_;
  conf::GlobalConfig config_;
  handlers::Env env_;
};

}  // namespace pm::authtest
