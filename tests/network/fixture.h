// One test database for the sites, routes, partners and network graph
// tests, opened as the process-wide table map, and a DES key file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "db/table_map.h"
#include "tests/support/network.h"
#include "tests/support/sql.h"

namespace pm::networktest {

using testing::AddRoute;
using testing::AddSite;

class NetworkDbTest : public ::testing::Test {
 public:
  enum class Kind { kClient, kServer, kClientServer, kGwftp, kFtp, kGwsftp, kSftp };

 protected:
  static void SetUpTestSuite();
  // Empties the tables and points the model at the test key file.
  void SetUp() override;

  std::unique_ptr<db::Transaction> Begin() { return testing::Begin(*map_); }
  std::int64_t Count(const std::string& sql) { return testing::Count(*map_, sql); }
  std::string Text(const std::string& sql);

  // Written with plain SQL, around validation, with the id given, like the
  // sites and routes of AddSite and AddRoute. Host ids "p<id>" and "s<id>";
  // `gateway` is the FTP or SFTP gateway.
  static void AddPartner(db::Executor& ex, std::int64_t id, std::optional<std::int64_t> site,
                         Kind kind, std::optional<std::int64_t> gateway = std::nullopt);

  static db::TableMap* map_;
  static std::string key_file_;  // 8 bytes
};

}  // namespace pm::networktest
