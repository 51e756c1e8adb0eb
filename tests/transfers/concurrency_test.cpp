// Concurrent merges of the same transfers: one row per transfer, and no
// merge undoes another.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <random>
#include <thread>

#include "model/transfer_log.h"
#include "tests/support/assert_ok.h"
#include "tests/transfers/fixture.h"

namespace pm::transferstest {
namespace {

using q37::TransferStatus;

class ConcurrencyTest : public TransferDbTest {};

std::vector<q37::rest::Transfer> Transfers(int n, TransferStatus status) {
  std::vector<q37::rest::Transfer> out;
  for (int i = 0; i < n; ++i) {
    Report r;
    r.id = 1000 + i;
    r.file = "file-" + std::to_string(i % 250) + ".dat";  // several transfers of one file
    r.rule = "rule-" + std::to_string(i % 4);             // in no flow: no FTP legs
    r.status = status;
    r.end = status == TransferStatus::kDone ? 120 : 60;
    out.push_back(TransferDbTest::Transfer(r));
  }
  return out;
}

// Each end's server reports every transfer twice, running then done, in
// batches of 50 of its own making, each batch in a transaction of its own.
utils::Status ReportAll(db::TableMap& map, const std::string& reporter, std::uint32_t seed) {
  for (TransferStatus status : {TransferStatus::kRunning, TransferStatus::kDone}) {
    auto transfers = Transfers(1000, status);
    std::mt19937 random(seed);
    std::shuffle(transfers.begin(), transfers.end(), random);
    for (std::size_t i = 0; i < transfers.size(); i += 50) {
      std::vector<q37::rest::Transfer> batch(transfers.begin() + i, transfers.begin() + i + 50);
      auto rows = model::SaveTransferLogsInTransaction(map, batch, reporter);
      if (!rows.ok()) return rows.error();
    }
  }
  return {};
}

TEST_F(ConcurrencyTest, TwoServersMergingTheSameThousandTransfersLeaveOneRowEach) {
  auto origin = std::async(std::launch::async, ReportAll, std::ref(*map_), "A", 1u);
  auto destination = std::async(std::launch::async, ReportAll, std::ref(*map_), "B", 2u);
  auto a = origin.get();
  auto b = destination.get();
  PM_ASSERT_OK(a);
  PM_ASSERT_OK(b);

  EXPECT_EQ(Count("SELECT count(*) FROM transfer_log"), 1000);
  EXPECT_EQ(
      Count("SELECT count(DISTINCT (filename, rulename, origin_transfer_id)) FROM transfer_log"),
      1000);
  // Each end's id survived the other end's writes, and the last report of
  // every transfer (done) is what the row holds.
  EXPECT_EQ(
      Count("SELECT count(*) FROM transfer_log WHERE origin_transfer_id = destination_transfer_id "
            "AND origin_transfer_id >= 1000"),
      1000);
  EXPECT_EQ(
      Count("SELECT count(*) FROM transfer_log WHERE status = '6' AND duration = 120000000000"),
      1000);
}

// Sixteen servers' reports of 500 transfers of a flow whose destination
// feeds one FTP server, running and done in random orders: late running
// reports never move a done row back, so each transfer keeps one hop row,
// done, and gets its FTP leg once.
TEST_F(ConcurrencyTest, LateReportsNeverDuplicateTheFtpLegs) {
  Exec(
      "INSERT INTO rules (name, flow_id, origin_id, destination_id, mode) VALUES ('ruleY', 101, 1, "
      "2, 'send')");
  constexpr int kTransfers = 500, kThreads = 16, kBatch = 25;
  auto transfers = [](TransferStatus status) {
    std::vector<q37::rest::Transfer> out;
    for (int i = 0; i < kTransfers; ++i) {
      Report r;
      r.id = 1000 + i;
      r.file = "y-" + std::to_string(i) + ".dat";
      r.rule = "ruleY";
      r.status = status;
      r.end = status == TransferStatus::kDone ? 120 : 60;
      out.push_back(TransferDbTest::Transfer(r));
    }
    return out;
  };
  auto report = [&](int thread) -> utils::Status {
    // Half the threads report every transfer running, half done; each end
    // reports.
    auto all = transfers(thread % 2 ? TransferStatus::kDone : TransferStatus::kRunning);
    std::mt19937 random(static_cast<std::uint32_t>(thread));
    std::shuffle(all.begin(), all.end(), random);
    const std::string reporter = thread % 4 < 2 ? "A" : "B";
    for (std::size_t i = 0; i < all.size(); i += kBatch) {
      std::vector<q37::rest::Transfer> batch(all.begin() + i, all.begin() + i + kBatch);
      auto rows = model::SaveTransferLogsInTransaction(*map_, batch, reporter);
      if (!rows.ok()) return rows.error();
    }
    return {};
  };
  std::vector<std::future<utils::Status>> threads;
  for (int t = 0; t < kThreads; ++t) threads.push_back(std::async(std::launch::async, report, t));
  for (auto& t : threads) {
    auto s = t.get();
    PM_ASSERT_OK(s);
  }

  EXPECT_EQ(Count("SELECT count(*) FROM transfer_log WHERE rulename = 'ruleY'"), kTransfers);
  EXPECT_EQ(Count("SELECT count(*) FROM transfer_log WHERE rulename = 'ruleY' AND status = '6' "
                  "AND duration = 120000000000"),
            kTransfers);
  EXPECT_EQ(Count("SELECT count(*) FROM transfer_log WHERE rulename = 'noop4'"), kTransfers);
  EXPECT_EQ(Count("SELECT count(DISTINCT filename) FROM transfer_log WHERE rulename = 'noop4' "
                  "AND destination_hostid = 'F1'"),
            kTransfers);
  EXPECT_EQ(Count("SELECT count(*) FROM transfer_log"), 2 * kTransfers);
}

TEST_F(ConcurrencyTest, ABatchThatADeadlockAbortedIsMergedAgain) {
  Report r1, r2;
  r1.file = "one.dat";
  r2.file = "two.dat";
  const std::vector<q37::rest::Transfer> batch = {Transfer(r1), Transfer(r2)};
  const std::int64_t k1 = model::MergeLockKey(batch[0]), k2 = model::MergeLockKey(batch[1]);
  const std::int64_t first = std::min(k1, k2), second = std::max(k1, k2);

  // Another writer holds the lock the batch takes second, then waits for the
  // one it takes first: the batch, which waits for less long before
  // PostgreSQL looks for a deadlock, is the one aborted.
  auto other = Begin();
  PM_ASSERT_OK(other->Exec("SET LOCAL deadlock_timeout = '20s'"));
  PM_ASSERT_OK(model::LockMergeKey(*other, second));
  auto merged = std::async(std::launch::async,
                           [&] { return model::SaveTransferLogsInTransaction(*map_, batch, "A"); });
  // Until the batch, holding the first lock, waits for the second.
  while (testing::AdvisoryWaits(*map_) == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  PM_ASSERT_OK(model::LockMergeKey(*other, first));
  PM_ASSERT_OK(other->Commit());

  auto rows = merged.get();
  PM_ASSERT_OK(rows);
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].FileName, "one.dat");
  EXPECT_EQ((*rows)[1].FileName, "two.dat");
  EXPECT_EQ(Count("SELECT count(*) FROM transfer_log"), 2);
}

}  // namespace
}  // namespace pm::transferstest
