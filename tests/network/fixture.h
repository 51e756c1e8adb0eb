// One test database for the sites, routes, partners and network graph
// tests, opened as the process-wide table map, and a DES key file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "db/table_map.h"

namespace pm::networktest {

class NetworkDbTest : public ::testing::Test {
 public:
  enum class Kind { kClient, kServer, kClientServer, kGwftp, kFtp, kGwsftp, kSftp };
  struct SiteRow {
    std::int64_t id = 0;
    bool int_ptp = true;
    std::optional<std::int64_t> int_gateway = {};
    bool ext_ptp = true;
    std::optional<std::int64_t> ext_gateway = {};
    std::optional<std::int64_t> cc_relay = {};
  };

 protected:
  static void SetUpTestSuite();
  // Empties the tables and points the model at the test key file.
  void SetUp() override;

  std::unique_ptr<db::Transaction> Begin();
  std::int64_t Count(const std::string& sql);
  std::string Text(const std::string& sql);

  // Rows written with plain SQL, around validation, with the ids given.
  static void AddSite(db::Executor& ex, const SiteRow& row);
  // Host ids "p<id>" and "s<id>"; `gateway` is the FTP or SFTP gateway.
  static void AddPartner(db::Executor& ex, std::int64_t id, std::optional<std::int64_t> site,
                         Kind kind, std::optional<std::int64_t> gateway = std::nullopt);
  static void AddRoute(db::Executor& ex, std::int64_t site1, std::int64_t site2, int connection);

  static db::TableMap* map_;
  static std::string key_file_;  // 8 bytes
};

}  // namespace pm::networktest
