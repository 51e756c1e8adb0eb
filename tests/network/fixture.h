// One test database for the sites, routes, partners and network graph
// tests, opened as the process-wide table map, with a DES key file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "db/table_map.h"
#include "tests/support/network.h"
#include "tests/support/pg_suite.h"

namespace pm::networktest {

using testing::AddRoute;
using testing::AddSite;

class NetworkDbTest : public testing::PgSuiteTest {
 public:
  enum class Kind { kClient, kServer, kClientServer, kGwftp, kFtp, kGwsftp, kSftp };

 protected:
  static void SetUpTestSuite();
  // Empties the tables and points the model at the test key file.
  void SetUp() override;

  std::string Text(const std::string& sql);

  // Written with plain SQL, around validation, with the id given, like the
  // sites and routes of AddSite and AddRoute. Host ids "p<id>" and "s<id>";
  // `gateway` is the FTP or SFTP gateway.
  static void AddPartner(db::Executor& ex, std::int64_t id, std::optional<std::int64_t> site,
                         Kind kind, std::optional<std::int64_t> gateway = std::nullopt);
};

}  // namespace pm::networktest
