// The flow-log consolidation over a real database: flow logs made and
// updated from marked transfer-log rows, their status along the flow's
// rules, and the rows that merges hold or that cannot be folded.
#include "jobs/background/flow_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "model/transfer_log.h"
#include "q37/rest/transfers.h"
#include "tests/jobs/fixture.h"
#include "tests/support/assert_ok.h"
#include "tests/support/sql.h"

namespace pm::jobstest {
namespace {

using jobs::background::ConsolidateFlowLog;
using q37::TransferStatus;
using S = TransferStatus;
using std::chrono::hours;
using std::chrono::seconds;

// Partners: origin O, relays R and R2, destinations D and D2, gateway G
// feeding FC, an FTP partner that is only a client.
constexpr std::int64_t O = 1, R = 2, D = 3, D2 = 4, R2 = 5, G = 6, FC = 7;

// One hop as a managed server reported it.
struct Hop {
  // The defaults describe a finished hop from O to R in the flow "relay", so a test names only
  // what differs. Designated initializers have to follow the order of the fields, so moving a
  // field here breaks the calls that name it.
  std::string file = "f.txt";
  std::string flow = "relay";
  std::int64_t from = O;
  std::int64_t to = R;
  S status = S::kDone;
  int start = 0;  // seconds after the base time
  int end = 60;
  std::int64_t size = 100;
  std::int64_t link = 0;  // flow_log_id; 0: none
  std::int64_t transfer_id = 1;
};

// The id is the index, with an unused slot for 0, so it has to lie between 0 and 7. The names have
// to match the hostid values inserted by SetUp.
const char* HostOf(std::int64_t id) {
  static const char* const names[] = {"", "O", "R", "D", "D2", "R2", "G", "FC"};
  return names[id];
}

class FlowLogJobTest : public JobsDbTest {
 protected:
  // The base setup empties the partners and the transfer log first, which frees the fixed partner
  // ids inserted here.
  void SetUp() override {
    JobsDbTest::SetUp();
    for (const char* table : {"flow_log", "flow_log_dest", "flows", "flow_dest", "rules"}) {
      testing::MustExec(*map_, std::string("DELETE FROM ") + table);
    }
    testing::MustExec(*map_,
                      "INSERT INTO partners (id, hostid, type, is_client, is_server, ip) VALUES "
                      "(1, 'O', 'q37', true, true, 'o'), (2, 'R', 'q37', true, true, 'r'), "
                      "(3, 'D', 'q37', true, true, 'd'), (4, 'D2', 'q37', true, true, 'd2'), "
                      "(5, 'R2', 'q37', true, true, 'r2'), (6, 'G', 'gwftp', true, true, 'g'), "
                      "(7, 'FC', 'ftp', true, false, 'fc')");
    // The ids have to agree with FlowIdOf, which gives the rows their flow.
    testing::MustExec(
        *map_,
        "INSERT INTO flows (id, name, origin_id) VALUES (100, 'relay', 1), (101, 'ftp', 1), "
        "(102, 'two', 1), (103, 'bad', 1)");
    // The flow "two" has two destinations, D and D2. The flow "bad" names its own origin, 1, as
    // its destination; inserting it by SQL goes around the model's validation.
    testing::MustExec(
        *map_,
        "INSERT INTO flow_dest (flow_id, partner_id) VALUES (100, 3), (101, 7), (102, 3), "
        "(102, 4), (103, 1)");
    // The hops each flow is made of: "relay" goes O, R, D; "ftp" goes O, G, FC; "two" goes O, R, D
    // and O, R2, D2. The last hop of "ftp" has the mode noop, and the tests add no transfer for
    // it.
    testing::MustExec(*map_,
                      "INSERT INTO rules (name, flow_id, origin_id, destination_id, mode) VALUES "
                      "('OR', 100, 1, 2, 'send'), ('RD', 100, 2, 3, 'send'), "
                      "('OG', 101, 1, 6, 'send'), ('GFC', 101, 6, 7, 'noop'), "
                      "('OR2', 102, 1, 2, 'send'), ('R2D', 102, 2, 3, 'send'), "
                      "('OR5', 102, 1, 5, 'send'), ('R5D2', 102, 5, 4, 'send')");
  }

  static utils::Time At(int seconds_after) {
    return utils::Time::UnixUTC(1'700'000'000 + seconds_after);
  }

  // Gives 0 for an unknown name, and Add then leaves the row's flow id null, as for a transfer
  // whose flow does not exist.
  std::int64_t FlowIdOf(const std::string& flow) {
    if (flow == "relay") return 100;
    if (flow == "ftp") return 101;
    if (flow == "two") return 102;
    if (flow == "bad") return 103;
    return 0;
  }

  // A marked row, as the merge leaves it.
  std::int64_t Add(const Hop& h) {
    model::TransferLog row;
    row.FileName = h.file;
    row.FlowName = h.flow;
    if (std::int64_t id = FlowIdOf(h.flow)) row.FlowId = db::NullInt64(id);
    // The rule is named after the two hosts, so a hop from O to R has the rule "OR".
    row.RuleName = std::string(HostOf(h.from)) + HostOf(h.to);
    row.Origin = db::NullInt64(h.from);
    row.OriginHostId = HostOf(h.from);
    row.Destination = db::NullInt64(h.to);
    row.DestinationHostId = HostOf(h.to);
    row.StartTime = At(h.start);
    row.EndTime = At(h.end);
    // Stored in nanoseconds: the default hop of 60 seconds gives 60,000,000,000.
    row.Duration = std::chrono::nanoseconds(seconds(h.end - h.start)).count();
    row.Size = h.size;
    row.Status = h.status;
    row.OriginTransferId = h.transfer_id;
    // The mark that makes the job pick the row up; a fold that succeeds clears it.
    row.Updated = true;
    if (h.link != 0) row.FlowLogId = db::NullInt64(h.link);
    auto s = map_->Insert(row);
    PM_EXPECT_OK(s);
    return row.Id;
  }

  // One run of the job, committed as the controller commits it.
  utils::Status Fold(int chunk_rows = jobs::background::kFoldChunkRows) {
    // The job works inside a transaction it is given and does not end it, so this helper commits
    // on success and rolls back on an error, then hands the status on to the caller.
    auto tx = testing::Begin(*map_);
    const std::string id = "fold";
    // Appears in the job's log lines, which is why the tests look for "(fold)".
    jobs::JobContext ctx{logging::GetLogger("jobs"), id, *tx, time_};
    utils::Status s = ConsolidateFlowLog(ctx, chunk_rows);
    if (s.ok()) {
      PM_EXPECT_OK(tx->Commit());
    } else {
      PM_EXPECT_OK(tx->Rollback());
    }
    return s;
  }
  void MustFold(int chunk_rows = jobs::background::kFoldChunkRows) {
    auto s = Fold(chunk_rows);
    PM_ASSERT_OK(s);
  }

  // Follows the link the fold wrote into the row. If the row has no link yet, the test fails but
  // goes on with an empty flow log.
  model::FlowLog FlowLogOf(std::int64_t row) {
    model::FlowLog fl;
    auto s = map_->SelectOne(
        fl, "SELECT f.* FROM flow_log f JOIN transfer_log t ON t.flow_log_id = f.id WHERE t.id=$1",
        row);
    PM_EXPECT_OK(s) << "row " << row;
    return fl;
  }
  S StatusOf(std::int64_t row) { return FlowLogOf(row).Status; }
  std::int64_t Marked() { return Count("SELECT count(*) FROM transfer_log WHERE updated"); }
  std::int64_t Hidden() { return Count("SELECT count(*) FROM transfer_log WHERE hidden"); }
  std::int64_t FlowLogs() { return Count("SELECT count(*) FROM flow_log"); }

  // Sessions of this database waiting for a row or table lock.
  std::int64_t LockWaits() {
    // Read from PostgreSQL's own list of sessions, limited to this database so that others on the
    // same server do not count.
    return Count(
        "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND "
        "wait_event_type = "
        "'Lock'");
  }
  template <class T>
  bool WaitsForARowLock(const std::future<T>& other) {
    // Ends with true as soon as some session waits for a lock, or with false if the other task
    // finishes first and so had nothing to wait for. The short wait on the future also paces the
    // polling.
    while (LockWaits() == 0) {
      if (other.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready) return false;
    }
    return true;
  }
};

TEST_F(FlowLogJobTest, RelayFlowReadsRunningThenDoneAndItsRowsGetHidden) {
  // The hop is done, but it only brings the file to R. The flow's destination is D, so the flow
  // log has to read running.
  const std::int64_t first = Add({.to = R, .start = 0, .end = 60, .size = 100});
  MustFold();
  const std::string log = log_->Take();
  EXPECT_NE(log.find("INFO (fold) Updating flow log\n"), std::string::npos) << log;
  EXPECT_NE(log.find("INFO (fold) Flow log updated\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;

  model::FlowLog fl = FlowLogOf(first);
  EXPECT_EQ(fl.Status, S::kRunning);
  EXPECT_EQ(fl.Filename, "f.txt");
  EXPECT_EQ(fl.FlowName, "relay");
  EXPECT_EQ(fl.Origin.Int64, O);
  EXPECT_EQ(fl.OriginHostId, "O");
  EXPECT_EQ(fl.Destinations, std::vector<std::int64_t>{D});
  // Taken from the flow's destinations and not from the hop, whose destination is R.
  EXPECT_EQ(fl.DestinationHostId, "D");
  EXPECT_EQ(Marked(), 0);
  // The row was folded but stays visible while its flow log is still running; both rows get hidden
  // below, once the file has reached D.
  EXPECT_EQ(Hidden(), 0);

  const std::int64_t second = Add({.from = R, .to = D, .start = 70, .end = 200, .size = 80});
  MustFold();
  fl = FlowLogOf(second);
  EXPECT_EQ(FlowLogs(), 1);
  EXPECT_EQ(fl.Id, FlowLogOf(first).Id);
  EXPECT_EQ(fl.Status, S::kDone);
  EXPECT_EQ(fl.StartTime, At(0));
  EXPECT_EQ(fl.EndTime, At(200));
  // Measured from the earliest start to the latest end, here 0 to 200. The pause between the hops
  // counts: adding up their own 60 and 130 seconds would give 190.
  EXPECT_EQ(fl.Duration, std::chrono::nanoseconds(seconds(200)).count());
  EXPECT_EQ(fl.Size, 80);  // the row folded last, not a sum
  EXPECT_EQ(fl.Destinations, std::vector<std::int64_t>{D});
  // The second fold must not add the destination D again.
  EXPECT_EQ(Count("SELECT count(*) FROM flow_log_dest"), 1);
  EXPECT_EQ(Hidden(), 2);
  EXPECT_EQ(Marked(), 0);
}

// Each case folds its hops in one run and reads the status they give together. With two
// destinations, an error on one outweighs the unknown state of the other, while running and
// unknown give unknown. Interrupted and stopped hops are passed over: with R to D interrupted,
// what is left is the finished hop to R, so the flow reads running.
TEST_F(FlowLogJobTest, StatusCases) {
  const struct {
    const char* name;
    std::vector<Hop> hops;
    S want;
  } cases[] = {
      {"last hop in error", {{.to = R}, {.from = R, .to = D, .status = S::kError}}, S::kError},
      {"last hop running", {{.to = R}, {.from = R, .to = D, .status = S::kRunning}}, S::kRunning},
      {"last hop to submit",
       {{.to = R}, {.from = R, .to = D, .status = S::kToSubmit}},
       S::kRunning},
      {"interrupted last hop is no report",
       {{.to = R}, {.from = R, .to = D, .status = S::kInterrupted}},
       S::kRunning},
      {"stopped first hop is no report", {{.to = R, .status = S::kStopped}}, S::kUnknown},
      {"FTP client fed by a done gateway", {{.flow = "ftp", .to = G}}, S::kDone},
      {"FTP client fed by a running gateway",
       {{.flow = "ftp", .to = G, .status = S::kRunning}},
       S::kRunning},
      {"D1 done, D2 through a done R2",
       {{.flow = "two", .from = R, .to = D}, {.flow = "two", .to = R2}},
       S::kRunning},
      {"D1 in error, D2 unknown",
       {{.flow = "two", .from = R, .to = D, .status = S::kError}},
       S::kError},
      {"D1 running, nothing on the way to D2",
       {{.flow = "two", .from = R, .to = D, .status = S::kRunning}},
       S::kUnknown},
      {"no such flow", {{.flow = "nowhere"}}, S::kUnknown},
  };
  // Numbers the files, so that the hops of one case cannot join the flow log of an earlier one.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::int64_t last = 0;
    const std::string file = "case" + std::to_string(++n);
    // By value, because the file name is overwritten and the cases are const.
    for (Hop h : c.hops) {
      h.file = file;
      last = Add(h);
    }
    MustFold();
    // The hops of a case share one flow log, so asking through the last row is enough.
    EXPECT_EQ(StatusOf(last), c.want);
  }
}

TEST_F(FlowLogJobTest, FtpClientKeepsItsDestinationAndUnknownFlowGetsNone) {
  // The hop ends at the gateway G, yet the flow log below has to name FC, the destination the flow
  // declares.
  const std::int64_t ftp = Add({.file = "a", .flow = "ftp", .to = G});
  const std::int64_t none = Add({.file = "b", .flow = "nowhere"});
  MustFold();
  model::FlowLog fl = FlowLogOf(ftp);
  EXPECT_EQ(fl.Destinations, std::vector<std::int64_t>{FC});
  EXPECT_EQ(fl.DestinationHostId, "FC");
  fl = FlowLogOf(none);
  // Accepts both a null origin and a stored 0 as no origin.
  EXPECT_FALSE(fl.Origin.Valid && fl.Origin.Int64 != 0);
  EXPECT_EQ(fl.OriginHostId, "");
  EXPECT_TRUE(fl.Destinations.empty());
  EXPECT_EQ(fl.DestinationHostId, "");
  EXPECT_EQ(fl.Status, S::kUnknown);
}

TEST_F(FlowLogJobTest, RowsOfANewFileInOneRunShareOneFlowLog) {
  // Neither row has a flow log when the run begins, so the second has to find the one the first
  // has just made in the same run. Its size, 80, then replaces the 100.
  const std::int64_t a = Add({.to = R, .size = 100});
  const std::int64_t b =
      Add({.from = R, .to = D, .status = S::kRunning, .start = 70, .end = 80, .size = 80});
  MustFold();
  EXPECT_EQ(FlowLogs(), 1);
  EXPECT_EQ(FlowLogOf(a).Id, FlowLogOf(b).Id);
  EXPECT_EQ(FlowLogOf(b).Size, 80);
  EXPECT_EQ(FlowLogOf(b).Status, S::kRunning);
}

TEST_F(FlowLogJobTest, DanglingLinkMakesANewFlowLog) {
  // Still running, so without a link the next hop of the same file could join this flow log. That
  // leaves the dangling link as the reason for a new one.
  const std::int64_t first = Add({.to = R, .status = S::kRunning});
  MustFold();
  const std::int64_t old_id = FlowLogOf(first).Id;
  // No flow log has this id. The row must neither fail nor fall back on the running flow log of
  // the same file.
  const std::int64_t dangling = Add({.from = R, .to = D, .link = old_id + 1000});
  MustFold();
  EXPECT_EQ(FlowLogs(), 2);
  EXPECT_NE(FlowLogOf(dangling).Id, old_id);
  EXPECT_EQ(FlowLogOf(dangling).Filename, "f.txt");
}

TEST_F(FlowLogJobTest, ARowMarkedAgainFoldsIntoItsLinkedFlowLog) {
  const std::int64_t a = Add({.to = R});
  const std::int64_t b = Add({.from = R, .to = D, .status = S::kRunning});
  MustFold();
  EXPECT_EQ(StatusOf(b), S::kRunning);
  // Stands in for a later report of the same hop: 6 is how the done status is stored. The mark has
  // to be set as well, since the job takes marked rows only.
  testing::MustExec(
      *map_, "UPDATE transfer_log SET status = 6, updated = true WHERE id = " + std::to_string(b));
  MustFold();
  EXPECT_EQ(FlowLogs(), 1);
  // The first row was not marked again, but it shares the flow log and so reads done too.
  EXPECT_EQ(StatusOf(a), S::kDone);
  EXPECT_EQ(Hidden(), 2);
}

TEST_F(FlowLogJobTest, TheSameFileSentTheNextDayAndFailingShowsAsAnError) {
  const int day = 24 * 3600;
  Add({.to = R, .start = 0, .end = 60, .transfer_id = 1});
  const std::int64_t delivered =
      Add({.from = R, .to = D, .start = 70, .end = 100, .transfer_id = 2});
  MustFold();
  // The rest of the test depends on this: it is a finished flow log that refuses the next day's
  // hop.
  ASSERT_EQ(StatusOf(delivered), S::kDone);

  // A hop of the first delivery reported late still joins it.
  const std::int64_t late = Add({.from = R, .to = D, .start = 90, .end = 95, .transfer_id = 3});
  // Starts at 86,400 seconds, far past the first delivery, which ran from 0 to 100, so it gets a
  // flow log of its own. The late hop above starts at 90, within that span, and joins the
  // delivery.
  const std::int64_t failed =
      Add({.to = R, .status = S::kError, .start = day, .end = day + 60, .transfer_id = 4});
  MustFold();
  EXPECT_EQ(FlowLogs(), 2);
  EXPECT_EQ(FlowLogOf(late).Id, FlowLogOf(delivered).Id);
  // The next day's failure must not turn the finished delivery into an error.
  EXPECT_EQ(StatusOf(delivered), S::kDone);
  EXPECT_NE(FlowLogOf(failed).Id, FlowLogOf(delivered).Id);
  EXPECT_EQ(StatusOf(failed), S::kError);
  EXPECT_EQ(FlowLogOf(failed).StartTime, At(day));

  // A flow log that is not done yet takes the next day's hop in.
  const std::int64_t retry =
      Add({.to = R, .status = S::kDone, .start = day + 100, .end = day + 160, .transfer_id = 5});
  MustFold();
  EXPECT_EQ(FlowLogOf(retry).Id, FlowLogOf(failed).Id);
  // The newer report of O to R replaces the failed one. That hop is now done, but D has not been
  // reached, so the status is running and no longer an error.
  EXPECT_EQ(StatusOf(retry), S::kRunning);
}

TEST_F(FlowLogJobTest, APoisonRowIsLoggedAndLeftMarkedWhileTheOthersFold) {
  std::vector<std::int64_t> good;
  for (int i = 0; i < 3; ++i) good.push_back(Add({.file = "g" + std::to_string(i)}));
  // Its flow names its origin among its destinations: the flow log's
  // validation refuses it.
  const std::int64_t poison = Add({.file = "p", .flow = "bad"});
  // Good rows are added on both sides of the refused one, so that a run stopping there would leave
  // some of them marked.
  for (int i = 3; i < 6; ++i) good.push_back(Add({.file = "g" + std::to_string(i)}));
  // Two rows per chunk spread the seven over several chunks, to show that the refusal stops
  // neither its own chunk nor the others.
  MustFold(2);
  const std::string log = log_->Take();
  EXPECT_NE(log.find("ERROR (fold) Cannot fold transfer " + std::to_string(poison) +
                     " into its flow log: "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Origin cannot be in Destinations"), std::string::npos) << log;
  EXPECT_NE(log.find("DEBUG (fold) 7 transfers to process\n"), std::string::npos) << log;
  EXPECT_EQ(Marked(), 1);
  EXPECT_EQ(
      Count("SELECT count(*) FROM transfer_log WHERE updated AND id = " + std::to_string(poison)),
      1);
  // One for each good file, since their names differ.
  EXPECT_EQ(FlowLogs(), 6);
  for (std::int64_t id : good) EXPECT_EQ(StatusOf(id), S::kRunning);
  // Nothing of the refused fold stays.
  EXPECT_EQ(Count("SELECT count(*) FROM flow_log WHERE filename = 'p'"), 0);
  // It is tried again at every run, and the others are not held up.
  Add({.file = "g9"});
  MustFold(2);
  EXPECT_EQ(Marked(), 1);
  // The new file brought the seventh flow log, while the refused row is still the single marked
  // one.
  EXPECT_EQ(FlowLogs(), 7);
}

// Describes a hop the way a server reports it, with host names in place of partner ids. The
// transfer id, the hosts and the rule are those Add gives the row, so that a merge finds this row
// instead of inserting another. The base time has to stay equal to the one in At.
q37::rest::Transfer ReportOf(const Hop& h) {
  q37::rest::Transfer t;
  t.Id = h.transfer_id;
  t.Filename = h.file;
  t.Rule = std::string(HostOf(h.from)) + HostOf(h.to);
  t.Origin = HostOf(h.from);
  t.Destination = HostOf(h.to);
  t.StartTime = utils::Time::UnixUTC(1'700'000'000 + h.start);
  t.EndTime = utils::Time::UnixUTC(1'700'000'000 + h.end);
  t.Duration = t.EndTime.Sub(t.StartTime);
  t.Size = h.size;
  t.Status = h.status;
  return t;
}

TEST_F(FlowLogJobTest, ARowAMergeHoldsStaysMarkedForTheNextRun) {
  const Hop hop{.to = R, .status = S::kRunning};
  const std::int64_t held = Add(hop);
  const std::int64_t other = Add({.file = "other"});
  // Gives both rows their flow logs first, so that the later runs have an earlier status to show.
  MustFold();
  testing::MustExec(*map_,
                    "UPDATE transfer_log SET updated = true WHERE id = " + std::to_string(held));

  // A merge of the same transfer, still open, holds its row.
  auto merge = testing::Begin(*map_);
  Hop done = hop;
  done.status = S::kDone;
  auto merged = model::SaveTransferLogFromRest(*merge, ReportOf(done), "O");
  PM_ASSERT_OK(merged);
  // The merge has to have updated the very row under test; otherwise the lock it holds would be on
  // something else.
  ASSERT_EQ(merged->Id, held);

  const auto started = std::chrono::steady_clock::now();
  // The job has to skip the locked row. If it waited for it, this call would not return, since the
  // merge is committed further down on the same thread.
  MustFold();
  EXPECT_LT(std::chrono::steady_clock::now() - started, seconds(5));
  EXPECT_EQ(
      Count("SELECT count(*) FROM transfer_log WHERE updated AND id = " + std::to_string(held)), 1);
  EXPECT_EQ(StatusOf(other), S::kRunning);
  // Still the status of the first fold: the merge is not committed, and its row was not folded.
  EXPECT_EQ(StatusOf(held), S::kRunning);

  PM_ASSERT_OK(merge->Commit());
  MustFold();
  EXPECT_EQ(Marked(), 0);
  EXPECT_EQ(StatusOf(held), S::kRunning);  // O to R done: D still unknown
  // Shows that the merge's news did reach the row, as the flow log reads running before and after.
  EXPECT_EQ(Count("SELECT count(*) FROM transfer_log WHERE status = '6' AND id = " +
                  std::to_string(held)),
            1);
}

TEST_F(FlowLogJobTest, AMergeArrivingDuringAFoldWaitsAndIsFoldedNextTime) {
  const Hop hop{.to = R, .status = S::kRunning};
  const std::int64_t row = Add(hop);
  MustFold();
  const std::int64_t fl = FlowLogOf(row).Id;
  testing::MustExec(*map_,
                    "UPDATE transfer_log SET updated = true WHERE id = " + std::to_string(row));

  // Hold the flow log, so that the fold stops while it holds the row.
  auto blocker = testing::Begin(*map_);
  // A row lock on the flow log: the fold can take its transfer row but then stops when it comes to
  // the flow log.
  testing::MustExec(*blocker,
                    "SELECT id FROM flow_log WHERE id = " + std::to_string(fl) + " FOR UPDATE");
  auto fold = std::async(std::launch::async, [this] { return Fold(); });
  // The merge may start only after this. Started earlier, it could reach the transfer row before
  // the fold and have nothing to wait for.
  ASSERT_TRUE(WaitsForARowLock(fold));

  Hop done = hop;
  done.status = S::kDone;
  auto merge = std::async(std::launch::async, [&] {
    return model::SaveTransferLogsInTransaction(*map_, {ReportOf(done)}, "O");
  });
  // The merge waits for the fold's chunk.
  while (LockWaits() < 2) {
    // Two waiting sessions are needed, the fold behind the blocker and the merge behind the fold.
    // A merge that finishes early fails the test here instead of leaving the loop waiting for a
    // second one.
    ASSERT_NE(merge.wait_for(std::chrono::milliseconds(10)), std::future_status::ready);
  }
  // Releases the chain in order: the fold gets the flow log and commits, which frees the transfer
  // row for the merge.
  PM_ASSERT_OK(blocker->Rollback());
  auto folded = fold.get();
  PM_ASSERT_OK(folded);
  auto merged = merge.get();
  PM_ASSERT_OK(merged);

  // The merge kept the link and marked the row again with its news.
  EXPECT_EQ(
      Count("SELECT count(*) FROM transfer_log WHERE updated AND status = '6' AND flow_log_id = " +
            std::to_string(fl)),
      1);
  MustFold();
  EXPECT_EQ(Marked(), 0);
  // The news went into the flow log the row was already linked to, not into a new one.
  EXPECT_EQ(FlowLogOf(row).Id, fl);
}

TEST_F(FlowLogJobTest, AFailingReadEndsTheRun) {
  Add({});
  testing::MustExec(*map_, "ALTER TABLE transfer_log RENAME TO transfer_log_away");
  auto s = Fold();
  // Put back before the first assertion, because a fatal one would leave the test with the table
  // still renamed for those that follow.
  testing::MustExec(*map_, "ALTER TABLE transfer_log_away RENAME TO transfer_log");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message().rfind("Cannot get new transfers: ", 0), 0u) << s.error().message();
  // The run was rolled back, so the row keeps its mark and is taken up by a later run.
  EXPECT_EQ(Marked(), 1);
}

}  // namespace
}  // namespace pm::jobstest
