// One test database for the transfer log, its merge and the flow log, with
// a small network: servers A and B in flow "flowX" (rule "ruleAB" from A to
// B), B feeding the FTP servers F1 and F2 through no-op rules of the flow.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/table_map.h"
#include "model/transfer_log.h"
#include "q37/rest/transfers.h"
#include "tests/support/pg_suite.h"

namespace pm::transferstest {

// Partner ids of the seeded network.
inline constexpr std::int64_t kA = 1, kB = 2, kC = 3, kF1 = 10, kF2 = 11, kFtpClient = 12;
inline constexpr std::int64_t kFlowX = 100;

// A server's record of one transfer, in "send" mode.
struct Report {
  std::int64_t id = 7;
  std::string file = "f.txt";
  std::string origin = "A";
  std::string destination = "B";
  std::string rule = "ruleAB";
  q37::TransferStatus status = q37::TransferStatus::kRunning;
  int start = 0;  // seconds after the base time
  int end = 60;
  std::int64_t size = 6000;
  std::string fileinfo = "";  // "key=value" words
};

class TransferDbTest : public testing::PgSuiteTest {
 public:
  // The transfer as the REST layer converts the server's record: local
  // times counted from the base time.
  static q37::rest::Transfer Transfer(const Report& r);
  static utils::Time Base();

 protected:
  static void SetUpTestSuite();
  void SetUp() override;

  // Every row, by id.
  std::vector<model::TransferLog> Rows();
};

}  // namespace pm::transferstest
