// One test database for the push tests, opened as the process-wide table
// map; partners stored through the model, rules, tasks and flows written
// with plain SQL (what rule generation would have stored); a fake
// deployment command that records its arguments; the push's log captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "conf/config.h"
#include "db/table_map.h"
#include "model/partner.h"
#include "push/push.h"
#include "tests/support/buffer_sink.h"
#include "tests/support/network.h"
#include "tests/support/partners.h"
#include "tests/support/pg_suite.h"
#include "utils/time.h"

namespace pm::pushtest {

class PushDbTest : public testing::PgSuiteTest {
 protected:
  static void SetUpTestSuite();
  // Empties the tables, the output folder and the fake's record.
  void SetUp() override;

 public:
  // A partner stored through the model, with host ids `host` and
  // "<host>-ssl"; returns its id.
  using Kind = testing::PartnerKind;  // kServer, kClient, kGwftp or kFtpClient
  std::int64_t AddPartner(const std::string& host, std::int64_t site, Kind kind,
                          std::int64_t gateway = 0);
  // A rule row and its id; `mode` by name ("send", "noop").
  std::int64_t AddRule(const std::string& name, std::int64_t flow, std::int64_t origin,
                       std::int64_t dest, int order, const std::string& mode = "send");
  // A task row: side "sender"/"receiver", moment "pretask"/"posttask"/"errortask".
  void AddTask(std::int64_t rule, const std::string& side, const std::string& moment, int order,
               const std::string& type, const std::string& path, std::int64_t delay = 0);
  void Sql(const std::string& sql);

  utils::Status Push() { return push::Run(config_, {&clock_, nullptr}); }

  // "LEVEL message" lines of the logger "push" since the last call.
  std::vector<std::string> TakeLog();
  // The fake's calls, each its list of arguments.
  std::vector<std::vector<std::string>> Calls();
  // The file names in the output folder, sorted.
  std::vector<std::string> OutputFiles();

  static std::string dir_;  // the program's scratch folder
  conf::GlobalConfig config_;
  utils::ManualClock clock_{utils::Time::FromCivil({2026, 3, 4, 5, 6, 7}, utils::Zone::kLocal)};
  static constexpr const char* kStamp = "20260304050607";
  std::string out_;   // the output folder
  std::string fake_;  // the fake deployment command
  std::shared_ptr<testing::BufferSink> log_;
};

}  // namespace pm::pushtest
