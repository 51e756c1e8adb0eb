// The merge of reported transfers into the transfer log, scenario by
// scenario, and the transfer log's own validation and JSON form.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "model/tables.h"
#include "model/transfer_log.h"
#include "tests/support/assert_ok.h"
#include "tests/support/buffer_sink.h"
#include "tests/transfers/fixture.h"

namespace pm::transferstest {
namespace {

using model::TransferLog;
using q37::TransferStatus;

// Formats one end of a transfer: "A(1 appA #7)" for partner 1, "F2(11 #0)" when the partner has no
// application name and "X(- #0)" when the host id belongs to no partner. A transfer id of 0 means
// that this end has not reported its own.
std::string End(const std::string& hostid, const db::NullInt64& partner, const std::string& app,
                std::int64_t transfer_id) {
  return fmt::format("{}({}{} #{})", hostid, partner.Valid ? std::to_string(partner.Int64) : "-",
                     app.empty() ? "" : " " + app, transfer_id);
}

// One row in one line: file, rule, both ends (partner, application,
// transfer id), flow, status, size, speed, times in seconds after the base
// time, duration, file information and flags.
std::string Summary(const TransferLog& r) {
  // Times are shown relative to the base time, so that the expected lines hold small numbers such
  // as @0..60. The duration is stored in nanoseconds and cut to whole seconds by the division. The
  // row's id is not shown.
  const auto base = TransferDbTest::Base().Unix();
  return fmt::format(
      "{} {} {} -> {} flow {} {}{} size {} speed {} @{}..{} {}s {}{}{}", r.FileName, r.RuleName,
      End(r.OriginHostId, r.Origin, r.OriginApp, r.OriginTransferId),
      End(r.DestinationHostId, r.Destination, r.DestinationApp, r.DestinationTransferId),
      r.FlowId.Valid ? fmt::format("{} {}", r.FlowId.Int64, r.FlowName) : "-",
      q37::String(r.Status), r.StatusInfo.empty() ? "" : " [" + r.StatusInfo + "]", r.Size, r.Speed,
      r.StartTime.Unix() - base, r.EndTime.Unix() - base, r.Duration / 1'000'000'000,
      r.FileInfo.Text(), r.Updated ? " updated" : "", r.Hidden ? " hidden" : "");
}

// One report together with the server that sends it. The last two members change the converted
// transfer itself, for values that a Report has no member for.
struct Merge {
  Report report;
  // Either the host id or the SSL host id of a partner: "A-ssl" is taken as A.
  std::string reporter;
  std::optional<double> speed = std::nullopt;  // in place of the converted one
  // Empty keeps the text that the conversion gave.
  std::string status_info = "";
};

// Converts first and then overrides, since the conversion would otherwise replace the values given
// here.
q37::rest::Transfer TransferOf(const Merge& m) {
  q37::rest::Transfer t = TransferDbTest::Transfer(m.report);
  if (m.speed) t.Speed = *m.speed;
  if (!m.status_info.empty()) t.StatusInfo = m.status_info;
  return t;
}

// Takes the report by value and returns the changed copy, so the shared constants stay as they are
// and calls can be nested in an initializer.
Report With(Report r, auto&& change) {
  change(r);
  return r;
}

// The defaults of Report: transfer 7 of f.txt from A to B under ruleAB, 6000 in size and 60
// seconds long.
const Report kRunning{};
// Built from kRunning at start-up. Objects of one source file are initialized in the order of
// their definitions, so this one has to stay below it.
const Report kDone = With(kRunning, [](Report& r) { r.status = TransferStatus::kDone; });

class MergeTest : public TransferDbTest {
 protected:
  // Runs a single merge in a transaction of its own and ends that transaction before returning, so
  // a later merge or a query on another connection sees the result.
  utils::Result<TransferLog> MergeOne(const Merge& m) {
    auto tx = Begin();
    auto row = model::SaveTransferLogFromRest(*tx, TransferOf(m), m.reporter);
    // A refused merge may already have written FTP legs, so its transaction is rolled back, not
    // committed. The result of either ending is checked here, while the merge's own result goes to
    // the caller to judge.
    EXPECT_TRUE(row.ok() ? tx->Commit().ok() : tx->Rollback().ok());
    return row;
  }
};

// Each case compares the whole transfer log after one merge, so a surplus row fails it just as a
// wrong field does. The cases show who may write: a report from an end of the transfer writes the
// row even if it brings nothing new, whereas one from C, which is neither end, writes only for a
// later status, a later end time or a size still missing.
TEST_F(MergeTest, Scenarios) {
  // The row that a first running report by A leaves, without its flags. Size 6000 over 60 seconds
  // gives speed 100, and B's transfer id is 0 until B reports. Cases append " updated" where the
  // merge must have written the row; the bare text says that it must not.
  const std::string row_a =
      "f.txt ruleAB A(1 appA #7) -> B(2 appB #0) flow 100 flowX running size 6000 "
      "speed 100 @0..60 60s {}";
  // The cases that set a done row back to status '4' and merge it as done again turn on how legs
  // are recognized. With the hop ending at 60 again, the legs at 61 are found and left alone; with
  // an end of 90 none are stored at 91, so two more are written.
  const struct {
    const char* name;
    std::vector<Merge> earlier;  // each merged and committed in order
    // Clearing the updated flag makes a write visible: the merge sets the flag again, so a rewrite
    // with equal values differs from no write. Some cases also use the statement to store a state
    // that their reports do not produce, such as size -1.
    const char* then_sql;        // run after them: "" for nothing
    Merge merge;
    // A hop first stored as done comes after its legs, while a hop that was already stored comes
    // before them. A leg starts and ends one second after the hop's end but carries the hop's
    // duration: a hop @0..60 gives legs @61..61 with 60s, one @0..90 gives @91..91 with 90s. Only
    // noop1 and noop2 give legs for this hop.
    std::vector<std::string> rows;  // every row afterwards, by id
    // A refused case also lists no rows, so the check of the table below shows that nothing was
    // stored.
    const char* refusal = "";       // "key: message" of a refused merge
  } cases[] = {
      {"a first report by the origin creates the row",
       {},
       "",
       {kRunning, "A"},
       {row_a + " updated"}},
      {"the destination's report fills in its own id",
       {{kRunning, "A"}},
       "UPDATE transfer_log SET updated=false",
       {kRunning, "B"},
       {"f.txt ruleAB A(1 appA #7) -> B(2 appB #7) flow 100 flowX running size 6000 speed 100 "
        "@0..60 60s {} updated"}},
      {"the destination may report first",
       {{kRunning, "B"}},
       "",
       {kRunning, "A-ssl"},
       {"f.txt ruleAB A(1 appA #7) -> B(2 appB #7) flow 100 flowX running size 6000 speed 100 "
        "@0..60 60s {} updated"}},
      {"the same report again from one of its ends rewrites the row",
       {{kRunning, "A"}},
       "UPDATE transfer_log SET updated=false",
       {kRunning, "A"},
       {row_a + " updated"}},
      {"the same report from a server that is neither end writes nothing",
       {{kRunning, "A"}},
       "UPDATE transfer_log SET updated=false",
       {kRunning, "C"},
       {row_a}},
      {"a later status is copied with its text",
       {{kRunning, "A"}},
       "UPDATE transfer_log SET updated=false",
       {With(kRunning, [](Report& r) { r.status = TransferStatus::kError; }), "C", {}, "broken"},
       {"f.txt ruleAB A(1 appA #7) -> B(2 appB #0) flow 100 flowX error [broken] size 6000 speed "
        "100 @0..60 60s {} updated"}},
      {"a later end time is copied with the start and the duration",
       {{kRunning, "A"}},
       "UPDATE transfer_log SET updated=false",
       {With(kRunning, [](Report& r) { r.start = 30, r.end = 90; }), "C"},
       {"f.txt ruleAB A(1 appA #7) -> B(2 appB #0) flow 100 flowX running size 6000 speed 100 "
        "@30..90 60s {} updated"}},
      {"a canceled transfer is hidden",
       {{kRunning, "A"}},
       "",
       {With(kRunning, [](Report& r) { r.status = TransferStatus::kCanceled; }), "B"},
       {"f.txt ruleAB A(1 appA #7) -> B(2 appB #7) flow 100 flowX canceled size 6000 speed 100 "
        "@0..60 60s {} updated hidden"}},
      {"a hop that becomes done writes the legs into the FTP servers it feeds",
       {{kRunning, "A"}},
       "UPDATE transfer_log SET updated=false",
       {kDone, "A"},
       {"f.txt ruleAB A(1 appA #7) -> B(2 appB #0) flow 100 flowX done size 6000 speed 100 @0..60 "
        "60s {} updated",
        "f.txt noop1 B(2 appB #0) -> F1(10 ftpapp1 #0) flow 100 flowX done size 0 speed 0 @61..61 "
        "60s {} updated",
        "f.txt noop2 B(2 appB #0) -> F2(11 #0) flow 100 flowX done size 0 speed 0 @61..61 60s {} "
        "updated"}},
      {"the legs of a new done row come before it",
       {},
       "",
       {kDone, "B"},
       {"f.txt noop1 B(2 appB #0) -> F1(10 ftpapp1 #0) flow 100 flowX done size 0 speed 0 @61..61 "
        "60s {} updated",
        "f.txt noop2 B(2 appB #0) -> F2(11 #0) flow 100 flowX done size 0 speed 0 @61..61 60s {} "
        "updated",
        "f.txt ruleAB A(1 appA #0) -> B(2 appB #7) flow 100 flowX done size 6000 speed 100 @0..60 "
        "60s {} updated"}},
      {"only the merge in which the status becomes done writes the legs",
       {{kDone, "A"}},
       "UPDATE transfer_log SET updated=false",
       {kDone, "B"},
       {"f.txt noop1 B(2 appB #0) -> F1(10 ftpapp1 #0) flow 100 flowX done size 0 speed 0 @61..61 "
        "60s {}",
        "f.txt noop2 B(2 appB #0) -> F2(11 #0) flow 100 flowX done size 0 speed 0 @61..61 60s {}",
        "f.txt ruleAB A(1 appA #7) -> B(2 appB #7) flow 100 flowX done size 6000 speed 100 @0..60 "
        "60s {} updated"}},
      {"a late report of an earlier state never moves a done row back",
       {{kDone, "A"}},
       "UPDATE transfer_log SET updated=false",
       {With(kRunning, [](Report& r) { r.start = 10, r.end = 30; }), "B"},
       {"f.txt noop1 B(2 appB #0) -> F1(10 ftpapp1 #0) flow 100 flowX done size 0 speed 0 @61..61 "
        "60s {}",
        "f.txt noop2 B(2 appB #0) -> F2(11 #0) flow 100 flowX done size 0 speed 0 @61..61 60s {}",
        "f.txt ruleAB A(1 appA #7) -> B(2 appB #7) flow 100 flowX done size 6000 speed 100 @0..60 "
        "60s {} updated"}},
      {"a row made done again finds its legs written",
       {{kDone, "A"}},
       "UPDATE transfer_log SET updated=false, status=CASE rulename WHEN 'ruleAB' THEN '4' ELSE "
       "status END",
       {kDone, "B"},
       {"f.txt noop1 B(2 appB #0) -> F1(10 ftpapp1 #0) flow 100 flowX done size 0 speed 0 @61..61 "
        "60s {}",
        "f.txt noop2 B(2 appB #0) -> F2(11 #0) flow 100 flowX done size 0 speed 0 @61..61 60s {}",
        "f.txt ruleAB A(1 appA #7) -> B(2 appB #7) flow 100 flowX done size 6000 speed 100 @0..60 "
        "60s {} updated"}},
      {"a row made done again at another end writes its new legs",
       {{kDone, "A"}},
       "UPDATE transfer_log SET updated=false, status=CASE rulename WHEN 'ruleAB' THEN '4' ELSE "
       "status END",
       {With(kDone, [](Report& r) { r.end = 90; }), "B"},
       {"f.txt noop1 B(2 appB #0) -> F1(10 ftpapp1 #0) flow 100 flowX done size 0 speed 0 @61..61 "
        "60s {}",
        "f.txt noop2 B(2 appB #0) -> F2(11 #0) flow 100 flowX done size 0 speed 0 @61..61 60s {}",
        "f.txt ruleAB A(1 appA #7) -> B(2 appB #7) flow 100 flowX done size 6000 speed 100 @0..90 "
        "90s {} updated",
        "f.txt noop1 B(2 appB #0) -> F1(10 ftpapp1 #0) flow 100 flowX done size 0 speed 0 @91..91 "
        "90s {} updated",
        "f.txt noop2 B(2 appB #0) -> F2(11 #0) flow 100 flowX done size 0 speed 0 @91..91 90s {} "
        "updated"}},
      {"a done hop without a known origin writes no legs",
       {},
       "",
       {With(kDone, [](Report& r) { r.origin = "X"; }), "B"},
       {"f.txt ruleAB X(- #0) -> B(2 appB #7) flow 100 flowX done size 6000 speed 100 @0..60 60s "
        "{} "
        "updated"}},
      {"a file information change alone, from neither end, writes nothing",
       {{With(kRunning, [](Report& r) { r.fileinfo = "a=1 b=2"; }), "A"}},
       "UPDATE transfer_log SET updated=false",
       {With(kRunning, [](Report& r) { r.fileinfo = "b=3 c=4"; }), "C"},
       {"f.txt ruleAB A(1 appA #7) -> B(2 appB #0) flow 100 flowX running size 6000 speed 100 "
        "@0..60 60s {\"a\":\"1\",\"b\":\"2\"}"}},
      {"file information entries are merged into a written row",
       {{With(kRunning, [](Report& r) { r.fileinfo = "a=1 b=2"; }), "A"}},
       "UPDATE transfer_log SET updated=false",
       {With(kRunning, [](Report& r) { r.fileinfo = "b=3 c=4"; }), "B"},
       {"f.txt ruleAB A(1 appA #7) -> B(2 appB #7) flow 100 flowX running size 6000 speed 100 "
        "@0..60 60s {\"a\":\"1\",\"b\":\"3\",\"c\":\"4\"} updated"}},
      {"a stored size of -1 takes the next reported size with its speed",
       {{With(kRunning, [](Report& r) { r.size = 0; }), "A"}},
       "UPDATE transfer_log SET size=-1, speed=0, updated=false",
       {kRunning, "C"},
       {row_a + " updated"}},
      {"a known size is never replaced",
       {{With(kRunning, [](Report& r) { r.size = 1200; }), "A"}},
       "UPDATE transfer_log SET updated=false",
       {With(kRunning, [](Report& r) { r.size = 2400; }), "C"},
       {"f.txt ruleAB A(1 appA #7) -> B(2 appB #0) flow 100 flowX running size 1200 speed 20 "
        "@0..60 60s {}"}},
      {"a transfer that took no time has speed 0",
       {},
       "",
       {With(kRunning, [](Report& r) { r.end = 0; }), "A",
        std::numeric_limits<double>::quiet_NaN()},
       {"f.txt ruleAB A(1 appA #7) -> B(2 appB #0) flow 100 flowX running size 6000 speed 0 @0..0 "
        "0s {} updated"}},
      {"an end before the start is refused",
       {},
       "",
       {With(kRunning, [](Report& r) { r.start = 60, r.end = 0; }), "A"},
       {},
       "EndTime: EndTime cannot be before StartTime"},
      {"host ids of no partner leave both ends empty and set no transfer id",
       {},
       "",
       {With(kRunning, [](Report& r) { r.origin = "X", r.destination = "Y"; }), "A"},
       {"f.txt ruleAB X(- #0) -> Y(- #0) flow 100 flowX running size 6000 speed 100 @0..60 60s {} "
        "updated"}},
      {"a destination host id of no partner leaves that end empty",
       {},
       "",
       {With(kRunning, [](Report& r) { r.destination = "Y"; }), "A"},
       {"f.txt ruleAB A(1 appA #7) -> Y(- #0) flow 100 flowX running size 6000 speed 100 @0..60 "
        "60s {} updated"}},
      {"a rule of no flow leaves the flow empty",
       {},
       "",
       {With(kRunning, [](Report& r) { r.rule = "lonely"; }), "A"},
       {"f.txt lonely A(1 appA #7) -> B(2 appB #0) flow - running size 6000 speed 100 @0..60 60s "
        "{} updated"}},
      {"another transfer of the same file under the same rule gets a row of its own",
       {{kRunning, "A"}},
       "",
       {With(kRunning, [](Report& r) { r.id = 8; }), "A"},
       {row_a + " updated",
        "f.txt ruleAB A(1 appA #8) -> B(2 appB #0) flow 100 flowX running size 6000 speed 100 "
        "@0..60 60s {} updated"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the transfer log is emptied. The partners, flows and rules from SetUp are read and not
    // changed, so the cases can share them.
    Exec("DELETE FROM transfer_log");
    for (const Merge& m : c.earlier) {
      auto row = MergeOne(m);
      // The earlier merges are preparation; if one fails, the expected rows mean nothing and the
      // test stops.
      PM_ASSERT_OK(row);
    }
    // Runs after the earlier merges are committed and before the merge under test begins, so it
    // can change the rows that this merge will find.
    if (*c.then_sql) Exec(c.then_sql);

    auto merged = MergeOne(c.merge);
    if (*c.refusal) {
      ASSERT_FALSE(merged.ok());
      const auto* errors = merged.error().As<model::ValidationErrors>();
      ASSERT_NE(errors, nullptr) << merged.error().message();
      // Exactly one field may be at fault. Further messages would mean that the report is refused
      // for a reason the case does not name.
      ASSERT_EQ(errors->size(), 1u);
      EXPECT_EQ(errors->begin()->first + ": " + errors->begin()->second.at(0), c.refusal);
    } else {
      PM_ASSERT_OK(merged);
    }

    std::vector<std::string> rows;
    for (const auto& r : Rows()) rows.push_back(Summary(r));
    // Checked after refusals too, where the list must be empty.
    EXPECT_EQ(rows, c.rows);
    // When the merge wrote nothing, the row it returns is not compared with the table.
    if (merged.ok() && merged->Updated) {
      // The merge answers the row as it wrote it.
      auto stored = std::find_if(rows.begin(), rows.end(),
                                 [&](const std::string& s) { return s == Summary(*merged); });
      EXPECT_NE(stored, rows.end()) << Summary(*merged);
    }
  }
}

// The report names an empty origin and is done into B, so the origin would count as known if the
// empty text were matched against G's empty SSL host id.
TEST_F(MergeTest, AnEmptyHostIdNamesNoPartnerSoARefusedReportWritesNothing) {
  // A gateway without an SSL host id must not pass for the missing origin:
  // it would make the hop's FTP legs be written before the refusal.
  Exec(
      "INSERT INTO partners (id, type, is_client, is_server, hostid, hostidssl, ip) VALUES "
      "(20, 'gwftp', true, true, 'G', '', 'g.example')");
  // Not through MergeOne, which would roll the refused merge back and so hide any leg written
  // before the refusal.
  auto tx = Begin();
  auto row = model::SaveTransferLogFromRest(
      *tx, Transfer(With(kDone, [](Report& r) { r.origin = ""; })), "B");
  ASSERT_FALSE(row.ok());
  const auto* errors = row.error().As<model::ValidationErrors>();
  ASSERT_NE(errors, nullptr) << row.error().message();
  EXPECT_EQ((*errors)["OriginHostId"],
            (std::vector<std::string>{"OriginHostId cannot be empty string"}));
  // Starts at -1 so that a read which sets nothing cannot pass for a count of 0.
  std::int64_t written = -1;
  // Asked in the same, still open transaction, which sees its own uncommitted rows.
  PM_ASSERT_OK(tx->SelectOne(written, "SELECT count(*) FROM transfer_log"));
  EXPECT_EQ(written, 0);
}

// Covers the two ways a transfer can fail in a batch: a validation error costs that transfer
// alone, a database error costs the whole batch.
TEST_F(MergeTest, ABatchSkipsARefusedTransferWithItsFtpLegsAndGoesOn) {
  auto log = testing::CaptureMessages("merge batch");
  // The refused one is done into B, so its FTP legs are written before its
  // own row is refused.
  const Report first = With(kRunning, [](Report& r) { r.file = "first.txt"; });
  // The end at 0 lies before the start at 60, which is refused, while the done status still calls
  // for legs into F1 and F2.
  const Report refused = With(kDone, [](Report& r) {
    r.id = 8;
    r.file = "refused.txt";
    r.start = 60;
    r.end = 0;
  });
  const Report last = With(kDone, [](Report& r) {
    r.id = 9;
    r.file = "last.txt";
  });
  auto rows = model::SaveTransferLogsInTransaction(
      *map_, {Transfer(first), Transfer(refused), Transfer(last)}, "A",
      logging::GetLogger("merge batch"));
  PM_ASSERT_OK(rows);
  // The answer leaves out the refused transfer and keeps the others in the order of the batch, so
  // last.txt moves up to index 1.
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].FileName, "first.txt");
  EXPECT_EQ((*rows)[1].FileName, "last.txt");
  // Legs carry the file name of their hop, so this also shows that the legs of the refused
  // transfer were undone.
  EXPECT_EQ(Count("SELECT count(*) FROM transfer_log WHERE filename = 'refused.txt'"), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM transfer_log WHERE filename = 'first.txt'"), 1);
  // The hop and its two FTP legs.
  EXPECT_EQ(Count("SELECT count(*) FROM transfer_log WHERE filename = 'last.txt'"), 3);
  // One line for the refused transfer, naming its id and the reporter. The two merged transfers
  // log nothing here.
  EXPECT_EQ(log->Take(),
            "ERROR Transfer 8 reported by A refused and skipped: Validation errors: "
            "map[EndTime:[EndTime cannot be before StartTime]]\n");

  // A database error still ends the batch, and nothing of it is kept.
  Exec("DELETE FROM transfer_log");
  const Report unreadable = With(kRunning, [](Report& r) {
    r.id = 10;
    // The byte 0xff occurs in no valid UTF-8 text, so the row passes validation and fails in
    // PostgreSQL. The '.' is no hex digit and therefore ends the escape.
    r.file = "bad-\xff.txt";
  });
  auto failed = model::SaveTransferLogsInTransaction(
      *map_, {Transfer(first), Transfer(unreadable), Transfer(last)}, "A",
      logging::GetLogger("merge batch"));
  ASSERT_FALSE(failed.ok());
  // Callers can tell the two failures apart by the type of the error: this one is a db::SqlError
  // with PostgreSQL's code for a character that does not fit the encoding.
  const auto* sql = failed.error().As<db::SqlError>();
  ASSERT_NE(sql, nullptr) << failed.error().message();
  EXPECT_EQ(sql->sqlstate, "22021");
  // The good transfer first.txt is gone as well, since the batch is one transaction.
  EXPECT_EQ(Count("SELECT count(*) FROM transfer_log"), 0);
  // The error goes back to the caller and is not logged as a skipped transfer.
  EXPECT_EQ(log->Take(), "");
}

// Reports that name one row more than once in a batch, or name a leg an
// earlier merge of the batch wrote, are merged in turn: each sees what the
// merges before it wrote.
TEST_F(MergeTest, ABatchMergesReportsOfOneRowInTurn) {
  // The leg into F1 that the done hop writes, as a server would report it,
  // of a file whose leg the batch merges after the hop (merges go in lock
  // key order).
  Report running = kRunning, leg;
  // Tries f0.txt, f1.txt and so on until the key of the leg is greater than that of its hop. The
  // keys depend on the file, so the order differs from one name to another, and with the wrong
  // order the leg's report would be merged before the hop had written the leg.
  for (int k = 0;; ++k) {
    running.file = fmt::format("f{}.txt", k);
    // Has the default running status and end 60, although the leg that the hop writes is done at
    // 61.
    leg = With(running, [](Report& r) {
      r.id = 9;
      r.origin = "B";
      r.destination = "F1";
      r.rule = "noop1";
    });
    if (model::MergeLockKey(Transfer(leg)) > model::MergeLockKey(Transfer(running))) break;
  }
  // Still transfer 7, so it has to meet the row that the running report created earlier in the
  // batch.
  const Report done = With(running, [](Report& r) { r.status = TransferStatus::kDone; });
  const Report again = With(running, [](Report& r) { r.id = 8; });  // another transfer
  auto rows = model::SaveTransferLogsInTransaction(
      *map_, {Transfer(running), Transfer(done), Transfer(again), Transfer(leg)}, "A");
  PM_ASSERT_OK(rows);
  ASSERT_EQ(rows->size(), 4u);
  // Each answer shows the row as its own merge left it: the first stays running although the
  // second merge then made the same row done.
  EXPECT_EQ((*rows)[0].Status, TransferStatus::kRunning);
  EXPECT_EQ((*rows)[1].Status, TransferStatus::kDone);
  EXPECT_EQ((*rows)[1].Id, (*rows)[0].Id);
  // The other transfer id keeps the third report from being taken for the first transfer, in spite
  // of the same file, rule and ends.
  EXPECT_NE((*rows)[2].Id, (*rows)[0].Id);
  EXPECT_EQ((*rows)[2].OriginTransferId, 8);
  std::vector<std::string> stored;
  // The file name depends on where the search above stopped, so it is cut down to "f". All rows
  // have the same file, which makes one length fit them all.
  for (const auto& r : Rows()) stored.push_back(Summary(r).replace(0, running.file.size(), "f"));
  // Four reports leave four rows, because the fourth report finds the noop1 leg. That leg takes
  // the reported size 6000 and speed 100 but stays done @61..61, as the report is of an earlier
  // state. Its transfer ids stay 0, since the reporter A is neither B nor F1. The noop2 leg, which
  // no report names, keeps size 0.
  EXPECT_EQ(stored,
            (std::vector<std::string>{
                "f ruleAB A(1 appA #7) -> B(2 appB #0) flow 100 flowX done size 6000 speed 100 "
                "@0..60 60s {} updated",
                "f noop1 B(2 appB #0) -> F1(10 ftpapp1 #0) flow 100 flowX done size 6000 speed "
                "100 @61..61 60s {} updated",
                "f noop2 B(2 appB #0) -> F2(11 #0) flow 100 flowX done size 0 speed 0 @61..61 "
                "60s {} updated",
                "f ruleAB A(1 appA #8) -> B(2 appB #0) flow 100 flowX running size 6000 speed "
                "100 @0..60 60s {} updated",
            }));
}

// The merge's cost is its statements: a batch reads what it needs in a few
// statements, then writes each transfer with one more for its savepoint.
TEST_F(MergeTest, ABatchSendsTwoStatementsPerTransferAndAFewMore) {
  // A map of its own on the same database, with tracing on, so that the log holds the statements
  // of the batch.
  db::TableMap traced(std::make_unique<db::Pool>(params_), true);
  model::RegisterTables(traced);
  auto trace = testing::CaptureLogger("database");
  constexpr int kTransfers = 20;
  // Builds transfers 100 to 119 of the files n0.txt to n19.txt. The destination comes out as B for
  // both reporters used below, so the two batches describe the same transfers.
  auto batch = [](q37::TransferStatus status, const std::string& reporter) {
    std::vector<q37::rest::Transfer> out;
    for (int i = 0; i < kTransfers; ++i) {
      out.push_back(Transfer(With(kRunning, [&](Report& r) {
        r.id = 100 + i;
        r.file = fmt::format("n{}.txt", i);
        r.destination = reporter == "A" ? "B" : reporter;
        r.status = status;
        r.end = status == TransferStatus::kDone ? 120 : 60;
      })));
    }
    return out;
  };
  // The order matters: the first batch creates the rows that the second must find. Both are
  // running, so no FTP legs add statements to the count.
  const struct {
    const char* name;
    std::vector<q37::rest::Transfer> transfers;
    std::string reporter;
  } cases[] = {
      {"new rows", batch(TransferStatus::kRunning, "A"), "A"},
      {"rows found and updated", batch(TransferStatus::kRunning, "B"), "B"},
  };
  for (const auto& c : cases) {
    // Drops the statements traced before this batch, so that the cases are counted apart.
    trace->Take();
    auto rows = model::SaveTransferLogsInTransaction(traced, c.transfers, c.reporter);
    PM_ASSERT_OK(rows);
    ASSERT_EQ(rows->size(), static_cast<std::size_t>(kTransfers));
    const std::string text = trace->Take();
    std::size_t statements = 0;
    // Takes each "]" at the end of a trace line as one statement.
    for (auto at = text.find("]\n"); at != std::string::npos; at = text.find("]\n", at + 1))
      ++statements;
    // For 20 transfers the limit is 48: a savepoint and a write for each, and 8 for the statements
    // that the batch shares. One read per transfer would add 20 and go over it.
    EXPECT_LE(statements, 2u * kTransfers + 8) << c.name << ":\n" << text;
  }
  // The second batch reports as B and fills in B's ids from 100 up, so 20 matches mean that each
  // row was found and updated.
  EXPECT_EQ(Count("SELECT count(*) FROM transfer_log WHERE destination_transfer_id >= 100"),
            kTransfers);
}

TEST_F(MergeTest, StoresTimesAsUtcInstantsAndComparesThemAtMicroseconds) {
  // Equal to the first report except for the part of the end time added below.
  q37::rest::Transfer t = Transfer(kRunning);
  // A nanosecond part that the database rounds away is no change.
  t.EndTime = t.EndTime.Add(std::chrono::nanoseconds(300));
  auto first = MergeOne({kRunning, "A"});
  PM_ASSERT_OK(first);
  EXPECT_EQ(first->StartTime.zone(), utils::Zone::kUTC);
  // Equal compares the instants: the stored time is in UTC and the converted one is not, yet both
  // are the same moment.
  EXPECT_TRUE(first->StartTime.Equal(Transfer(kRunning).StartTime));
  Exec("UPDATE transfer_log SET updated=false");

  // MergeOne converts a Report, whose times are whole seconds, so the transfer with the extra 300
  // nanoseconds is merged by hand.
  auto tx = Begin();
  // C is neither end of the transfer, so the row is written only if something is taken for a
  // change. A report by A would rewrite it in any case and show nothing.
  auto again = model::SaveTransferLogFromRest(*tx, t, "C");
  PM_ASSERT_OK(again);
  PM_ASSERT_OK(tx->Commit());
  EXPECT_FALSE(again->Updated);
  // The flag was cleared in the table before this merge, so a count of 0 confirms that no write
  // took place.
  EXPECT_EQ(Count("SELECT count(*) FROM transfer_log WHERE updated"), 0);
}

TEST_F(MergeTest, ValidationMessagesAreEnglishAndKeyedByFieldName) {
  TransferLog row;
  row.StartTime = Base();  // local time
  // An offset of zero is still a zone other than UTC here, so the end time breaks two rules at
  // once: the zone and the order of the times.
  row.EndTime = Base().Add(std::chrono::seconds(-1)).InFixed(0);
  // Called without the write hooks, so the times are judged in the zones they were given.
  const auto errors = row.Validate(*map_);
  const model::ValidationErrors::Map want = {
      {"FileName", {"FileName cannot be empty string"}},
      {"RuleName", {"RuleName cannot be empty string"}},
      {"OriginHostId", {"OriginHostId cannot be empty string"}},
      {"DestinationHostId", {"DestinationHostId cannot be empty string"}},
      {"StartTime", {"StartTime should be in UTC"}},
      {"EndTime", {"EndTime should be in UTC", "EndTime cannot be before StartTime"}},
  };
  EXPECT_EQ(errors.messages(), want);

  // The write hooks turn both times to UTC first.
  row.FileName = "f";
  row.RuleName = "r";
  row.OriginHostId = "A";
  row.DestinationHostId = "B";
  // Equal to the start time, which passes: only an end before the start is refused.
  row.EndTime = Base();
  PM_EXPECT_OK(map_->Insert(row));
  // The insert changes the caller's row itself: the time is now in UTC and still the same instant.
  EXPECT_EQ(row.StartTime.zone(), utils::Zone::kUTC);
  EXPECT_TRUE(row.StartTime.Equal(Base()));
}

TEST_F(MergeTest, JsonKeepsItsIrregularKeysAndLeavesOutTheFlags) {
  // X is no partner, so the row has a host id for its origin but no partner id, and the hop writes
  // no legs.
  auto row = MergeOne({With(kDone, [](Report& r) { r.origin = "X"; }), "B"});
  PM_ASSERT_OK(row);
  // With this the row has both a flow id and a flow log id set, while the list below holds a
  // single "flow_id" key.
  row->FlowLogId = db::NullInt64(5);
  const auto json = db::ToJson(*row);
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  // Compared as a list, so the order counts too. Spellings such as "originHostid" beside
  // "origin_app" are part of the format, and a reader of the JSON would miss a renamed key.
  const std::vector<std::string> want = {"id",
                                         "flow_id",
                                         "filename",
                                         "fileinfo",
                                         "rulename",
                                         "transferMode",
                                         "flowname",
                                         "origin",
                                         "originHostid",
                                         "origin_app",
                                         "destination",
                                         "destinationHostid",
                                         "destination_app",
                                         "starttime",
                                         "endtime",
                                         "duration",
                                         "size",
                                         "speed",
                                         "status",
                                         "status_info",
                                         "origin_transfer_id",
                                         "destination_transfer_id"};
  EXPECT_EQ(keys, want);
  EXPECT_EQ(json["status"], "done");
  EXPECT_EQ(json["transferMode"], "send");
  // A missing partner keeps its key with the value null; the key is not left out.
  EXPECT_TRUE(json["origin"].is_null());
  EXPECT_EQ(json["destination"], kB);
  // Without file information the value is an empty object, not null or an empty text.
  EXPECT_EQ(json["fileinfo"], nlohmann::ordered_json::object());
}

}  // namespace
}  // namespace pm::transferstest
