// Statements sent in a pipeline go out without waiting: their answers are
// read together at the next statement waited for, in order, and a failure
// among them is reported there once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/pq.h"
#include "db/table_map.h"
#include "tests/support/assert_ok.h"
#include "tests/support/pg.h"

namespace pm::dbtest {
namespace {

// A record without Post hooks, refused when its text is empty.
struct Note {
  std::int64_t Id = 0;
  std::string Text;

  static const db::RecordDesc& Describe() {
    static const auto desc =
        db::RecordDesc::Of<Note>("Note", {PM_FIELD(Note, Id), PM_FIELD(Note, Text)});
    return desc;
  }
  // Runs before the insert is sent, so an empty note costs the transaction nothing: the database
  // never sees it.
  utils::Status PreInsert(db::Executor&) {
    if (Text.empty()) return utils::Error("empty note");
    return {};
  }
};

// Turns an error into one comparable line. A database error gives "earlier error 22012: division
// by zero", where "earlier" marks a failure of a statement sent before the one that reports it. An
// error of another type gives "error: " and its message.
std::string Failure(const utils::Error& e) {
  const auto* sql = e.As<db::SqlError>();
  if (!sql) return "error: " + e.message();
  return std::string(sql->earlier ? "earlier " : "") + "error " + sql->sqlstate + ": " +
         e.message();
}

std::string Failure(const utils::Status& s) { return s.ok() ? "ok" : Failure(s.error()); }

class PipelineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto params = testing::FreshDatabase("pipeline");
    PM_ASSERT_OK(params);
    params_ = new testing::PgParams(*params);
    map_ = new db::TableMap(std::make_unique<db::Pool>(*params_), false);
    map_->AddTable<Note>("notes").SetKeys(true, {"Id"});
    PM_ASSERT_OK(map_->Exec(map_->CreateStatements()["notes"]));
    // The index name is part of the duplicate key messages expected below, so the two must change
    // together.
    PM_ASSERT_OK(map_->Exec("CREATE UNIQUE INDEX notes_text ON notes (text)"));
  }

  // Each test gets a new connection, so prepared statements, open transactions and pipeline state
  // do not carry over. The table is shared by the suite and is emptied instead.
  void SetUp() override {
    auto c = db::PgConnection::Connect(*params_);
    PM_ASSERT_OK(c);
    conn_ = std::move(*c);
    PM_ASSERT_OK(map_->Exec("DELETE FROM notes"));
  }

  // GoogleTest's ASSERT macros need a function returning void, so a failure is recorded with
  // EXPECT and null is returned; callers must check for it before using the transaction.
  std::unique_ptr<db::Transaction> Begin() {
    auto tx = map_->Begin();
    EXPECT_TRUE(tx.ok()) << tx.error().message();
    return tx.ok() ? std::move(*tx) : nullptr;
  }

  // Sends `sql` and notes its first cell in `answers` when it is read.
  utils::Status Send(const std::string& sql, std::vector<std::string>& answers) {
    // The callback holds a reference to `answers`, which must therefore outlive the wait that
    // reads this statement's answer, not just this call.
    return conn_->Send(sql, {}, [&answers](db::PgResult& r) -> utils::Status {
      answers.emplace_back(r.cell(0, 0).text);
      return {};
    });
  }

  static testing::PgParams* params_;
  static db::TableMap* map_;
  std::unique_ptr<db::PgConnection> conn_;
};

testing::PgParams* PipelineTest::params_ = nullptr;
db::TableMap* PipelineTest::map_ = nullptr;

TEST_F(PipelineTest, ARunOfStatementsCostsOneWaitAndTheirAnswersComeInOrder) {
  PM_ASSERT_OK(conn_->Exec("CREATE TEMP TABLE t (k integer PRIMARY KEY)", {}));
  PM_ASSERT_OK(conn_->Exec("BEGIN", {}));
  // Returning k * 10 tells the answer apart from the parameter: sending "3" must give "30".
  const std::string insert = "INSERT INTO t VALUES ($1) RETURNING k * 10";
  std::vector<std::string> answers;
  // The connection has already waited for the statements above, so only the difference from this
  // count is checked.
  const auto before = conn_->waits();
  db::Pipeline pipe(*conn_);
  ASSERT_TRUE(conn_->pipelined());
  for (int i = 0; i < 5; ++i) {
    PM_ASSERT_OK(conn_->Send(insert, {std::to_string(i)}, [&](db::PgResult& r) -> utils::Status {
      answers.emplace_back(r.cell(0, 0).text);
      return {};
    }));
  }
  EXPECT_TRUE(answers.empty()) << "nothing is read before a wait";
  // Exec needs its own answer, so it first reads the five queued ones. That makes one wait for six
  // statements, and a count of 5 shows that the inserts ran before it.
  auto count = conn_->Exec("SELECT count(*) FROM t", {});
  PM_ASSERT_OK(count);
  EXPECT_EQ(count->cell(0, 0).text, "5");
  EXPECT_EQ(answers, (std::vector<std::string>{"0", "10", "20", "30", "40"}));
  EXPECT_EQ(conn_->waits() - before, 1u);

  // A pipeline opened inside another reads its answers at its end and
  // leaves the outer one open.
  {
    db::Pipeline nested(*conn_);
    PM_ASSERT_OK(conn_->Send(insert, {"5"}, [&](db::PgResult& r) -> utils::Status {
      answers.emplace_back(r.cell(0, 0).text);
      return {};
    }));
    // The nested end has one answer outstanding, so it costs the second wait.
    PM_ASSERT_OK(nested.Finish());
  }
  EXPECT_TRUE(conn_->pipelined());
  EXPECT_EQ(answers.back(), "50");
  EXPECT_EQ(conn_->waits() - before, 2u);

  // Refused before anything is sent: a script, a NUL byte.
  EXPECT_EQ(Failure(conn_->ExecScript("SELECT 1; SELECT 2").error()),
            "error: sql: a script cannot be sent in a pipeline");
  EXPECT_EQ(Failure(conn_->Send("SELECT $1", {std::string("a\0b", 3)}, nullptr)),
            "error: Cannot send the parameter $1: a text sent to the database cannot hold a NUL "
            "byte");
  PM_ASSERT_OK(pipe.Finish());
  EXPECT_FALSE(conn_->pipelined());
  EXPECT_EQ(conn_->waits() - before, 2u) << "a pipeline with nothing left ends without a wait";

  // The text sent again and again was prepared once, inside the pipeline.
  auto prepared =
      conn_->Exec("SELECT count(*) FROM pg_prepared_statements WHERE statement = $1", {insert});
  PM_ASSERT_OK(prepared);
  // The insert was sent six times, for keys 0 to 5, and still left a single prepared statement.
  EXPECT_EQ(prepared->cell(0, 0).text, "1");
  PM_ASSERT_OK(conn_->Exec("COMMIT", {}));
  // Outside a pipeline, Send runs at once.
  answers.clear();
  // With no pipeline open, the callback has run by the time Send returns, so no Wait is needed
  // before looking at the answer.
  PM_ASSERT_OK(Send("SELECT 'now'", answers));
  EXPECT_EQ(answers, (std::vector<std::string>{"now"}));
}

TEST_F(PipelineTest, AFailureIsReportedOnceByTheNextWaitAndTheStatementsAfterItDoNotRun) {
  // Which call reads the queued answers and so has to report the failure: a further statement, a
  // bare wait or the end of the pipeline.
  enum Waiter { kExec, kWait, kFinish };
  // In `after`, 25P02 is PostgreSQL's code for a statement refused because its transaction has
  // already failed. The case with a refused answer expects "ok" there, since the error arose in
  // the callback and the server saw none.
  const struct {
    const char* name;
    std::vector<std::string> sent;  // "!" first: its answer is refused
    Waiter waiter;
    std::string own;  // what the waiting Exec runs
    std::string report;
    std::vector<std::string> answered;
    std::string after;  // the transaction's next statement
  } cases[] = {
      {"a statement sent before fails",
       {"SELECT 'a'", "SELECT 1/0", "SELECT 'c'"},
       kExec,
       "SELECT 'own'",
       "earlier error 22012: division by zero",
       {"a"},
       "25P02"},
      {"the waiting statement fails",
       {"SELECT 'a'"},
       kExec,
       "SELECT 1/0",
       "error 22012: division by zero",
       {"a"},
       "25P02"},
      {"the first of two failures is reported",
       {"SELECT 1/0", "SELECT nosuchcolumn"},
       kWait,
       "",
       "earlier error 22012: division by zero",
       {},
       "25P02"},
      {"an answer refused: the statements after it ran",
       {"SELECT 'a'", "!SELECT 'b'", "SELECT 'c'"},
       kFinish,
       "",
       "earlier error : refused b",
       {"a", "b", "c"},
       "ok"},
      {"a unique key taken twice",
       {"INSERT INTO notes (text) VALUES ('x') RETURNING text",
        "INSERT INTO notes (text) VALUES ('x') RETURNING text", "SELECT 'c'"},
       kFinish,
       "",
       "earlier error 23505: duplicate key value violates unique constraint \"notes_text\"",
       {"x"},
       "25P02"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PM_ASSERT_OK(conn_->Exec("BEGIN", {}));
    std::vector<std::string> answered;
    {
      db::Pipeline pipe(*conn_);
      for (std::string sql : c.sent) {
        if (sql[0] != '!') {
          PM_ASSERT_OK(Send(sql, answered));
          continue;
        }
        // The "!" is cut off before sending. The callback notes the answer and then refuses it, so
        // "!SELECT 'b'" leaves "b" in `answered` and "refused b" in the report.
        PM_ASSERT_OK(conn_->Send(sql.substr(1), {}, [&](db::PgResult& r) -> utils::Status {
          answered.emplace_back(r.cell(0, 0).text);
          return utils::Error("refused " + answered.back());
        }));
      }
      utils::Status report;
      if (c.waiter == kExec) {
        auto r = conn_->Exec(c.own, {});
        if (!r.ok()) report = r.error();
      } else if (c.waiter == kWait) {
        report = conn_->Wait();
      } else {
        report = pipe.Finish();
      }
      EXPECT_EQ(Failure(report), c.report);
      EXPECT_EQ(answered, c.answered);
      // Reported once.
      EXPECT_EQ(Failure(conn_->Wait()), "ok");
      // The failure was handed over by the first waiter, so neither a second wait nor the end of
      // the pipeline may repeat it.
      EXPECT_EQ(Failure(pipe.Finish()), "ok");
    }
    auto after = conn_->Exec("SELECT 1", {});
    const auto* sql = after.ok() ? nullptr : after.error().As<db::SqlError>();
    // Reduces the outcome to "ok", the SQLSTATE of a database error, or the message of another
    // error.
    EXPECT_EQ(after.ok() ? "ok" : sql ? sql->sqlstate : after.error().message(), c.after);
    // This failure belongs to the statement itself, so it must not be marked as coming from an
    // earlier one.
    EXPECT_FALSE(sql && sql->earlier);
    // ROLLBACK is accepted in a failed transaction too, and gives the next case a fresh start. It
    // also undoes the inserted note.
    PM_ASSERT_OK(conn_->Exec("ROLLBACK", {}));
  }
  // A statement that cannot be prepared fails each time, as when parsed.
  PM_ASSERT_OK(conn_->Exec("BEGIN", {}));
  {
    db::Pipeline pipe(*conn_);
    for (int use = 1; use <= 3; ++use) {
      // The savepoint comes before the bad statement so that the transaction can be brought back
      // after it. Without the return to it, the next round's SAVEPOINT would fail first, with
      // 25P02 instead of the syntax error.
      PM_ASSERT_OK(conn_->Send("SAVEPOINT s", {}, nullptr));
      PM_ASSERT_OK(conn_->Send("SELEC 1", {}, nullptr));
      EXPECT_EQ(Failure(conn_->Wait()), "earlier error 42601: syntax error at or near \"SELEC\"")
          << "use " << use;
      PM_ASSERT_OK(conn_->Exec("ROLLBACK TO SAVEPOINT s", {}));
    }
    PM_ASSERT_OK(pipe.Finish());
  }
  auto prepared =
      conn_->Exec("SELECT count(*) FROM pg_prepared_statements WHERE statement = 'SELEC 1'", {});
  PM_ASSERT_OK(prepared);
  EXPECT_EQ(prepared->cell(0, 0).text, "0");
  PM_ASSERT_OK(conn_->Exec("ROLLBACK", {}));
}

// The merge's pattern: items in savepoints, each write sent without
// waiting; a record refused before it is sent is skipped alone, a write the
// database refuses stops the batch wherever it is reported.
TEST_F(PipelineTest, QueuedWritesInSavepointsKeepTheirKeysAndTheirFailures) {
  const struct {
    const char* name;
    std::vector<std::string> notes;
    bool wait_in_items;  // each item reads the table after its write
    std::string result;  // of EachInSavepoint, then of the pipeline's end
    // The indexes of the refused notes, as text: {"a", "", "b", ""} gives "1" and "3".
    std::vector<std::string> skipped;
    std::vector<std::string> stored;
  } cases[] = {
      {"refused records skipped", {"a", "", "b", ""}, false, "ok ok", {"1", "3"}, {"a", "b"}},
      {"refused records skipped, items waiting", {"", "a", "b"}, true, "ok ok", {"0"}, {"a", "b"}},
      {"a duplicate reported by the next item",
       {"a", "a", "b"},
       true,
       "earlier error 23505: duplicate key value violates unique constraint \"notes_text\" ok",
       {},
       {}},
      {"a duplicate reported at the end",
       {"a", "a", "b"},
       false,
       "ok earlier error 23505: duplicate key value violates unique constraint \"notes_text\"",
       {},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Earlier cases may have committed notes, and a leftover "a" would break the unique index in
    // the next one.
    PM_ASSERT_OK(map_->Exec("DELETE FROM notes"));
    auto tx = Begin();
    ASSERT_NE(tx, nullptr);
    // Sized once and kept until the pipeline has ended: the keys are checked only after Finish,
    // and the queued inserts refer to these elements until their answers are read.
    std::vector<Note> notes(c.notes.size());
    std::vector<std::string> skipped;
    // Declared after `tx`, so it is destroyed before the transaction it works on, also when a
    // failed case leaves the loop early.
    db::Pipeline pipe = tx->StartPipeline();
    ASSERT_TRUE(tx->pipelined());
    auto each = db::EachInSavepoint(
        *tx, notes.size(),
        [&](std::size_t i, db::Executor& ex) -> utils::Status {
          notes[i].Text = c.notes[i];
          PM_TRY(ex.InsertQueued(notes[i]));
          // Waiting here brings out a failure while the items still run: with {"a", "a", "b"} the
          // batch itself returns the duplicate error. Without it the batch returns "ok" and the
          // error first shows at Finish.
          if (c.wait_in_items) PM_TRY(ex.Run("SELECT count(*) FROM notes", {}));
          return {};
        },
        [&](std::size_t i, const utils::Error& e) {
          // Only the refusal by PreInsert may arrive here, and returning true skips that record.
          // In the duplicate cases `skipped` stays empty, as a database failure ends the batch
          // without asking.
          EXPECT_EQ(e.message(), "empty note");
          skipped.push_back(std::to_string(i));
          return true;
        });
    const utils::Status end = pipe.Finish();
    EXPECT_EQ(Failure(each) + " " + Failure(end), c.result);
    EXPECT_EQ(skipped, c.skipped);
    if (!each.ok() || !end.ok()) continue;  // the transaction is lost: rolled back
    // A stored note has received its key by now, while a refused one keeps the Id 0 it started
    // with.
    for (const Note& n : notes) EXPECT_EQ(n.Id > 0, !n.Text.empty()) << n.Text;
    PM_ASSERT_OK(tx->Commit());
    std::vector<std::string> stored;
    PM_ASSERT_OK(map_->Select(stored, "SELECT text FROM notes ORDER BY id"));
    EXPECT_EQ(stored, c.stored);
  }

  // Reads and scripts in a pipeline.
  auto tx = Begin();
  ASSERT_NE(tx, nullptr);
  db::Pipeline pipe = tx->StartPipeline();
  std::vector<std::string> texts;
  // The transaction's RunScript is accepted in a pipeline, unlike the connection's ExecScript, and
  // the read queued after it sees both rows.
  PM_ASSERT_OK(
      tx->RunScript("INSERT INTO notes (text) VALUES ('s1'); INSERT INTO notes (text) "
                    "VALUES ('s2')"));
  PM_ASSERT_OK(tx->SelectQueued(texts, "SELECT text FROM notes ORDER BY text", {}));
  EXPECT_TRUE(texts.empty());
  PM_ASSERT_OK(tx->Wait());
  EXPECT_EQ(texts, (std::vector<std::string>{"s1", "s2"}));
  PM_ASSERT_OK(pipe.Finish());
  PM_ASSERT_OK(tx->Commit());
  // On the table map itself there is no pipeline: queued statements run at
  // once.
  db::Pipeline none = map_->StartPipeline();
  EXPECT_FALSE(map_->pipelined());
  PM_ASSERT_OK(map_->SelectQueued(texts, "SELECT text FROM notes WHERE text = 's1'", {}));
  // The two texts from the earlier read are gone: a queued select replaces what the vector held.
  EXPECT_EQ(texts, (std::vector<std::string>{"s1"}));
}

TEST_F(PipelineTest, ALostConnectionEndsThePipelineWithAnError) {
  auto pid = conn_->Exec("SELECT pg_backend_pid()", {});
  PM_ASSERT_OK(pid);
  // A second connection ends the first one's server process, so `conn_` finds out about the loss
  // only when it is next used.
  auto other = db::PgConnection::Connect(*params_);
  PM_ASSERT_OK(other);
  PM_ASSERT_OK(conn_->Exec("BEGIN", {}));
  db::Pipeline pipe(*conn_);
  PM_ASSERT_OK(conn_->Send("SELECT 1", {}, nullptr));
  PM_ASSERT_OK(conn_->Wait());
  PM_ASSERT_OK((*other)->Exec("SELECT pg_terminate_backend($1::integer)",
                              {std::string(pid->cell(0, 0).text)}));
  // Sent into a closed connection, or answered by its end: an error, and no
  // wait for answers that never come.
  utils::Status sent = conn_->Send("SELECT 2", {}, nullptr);
  // Whether the send or the wait notices the loss depends on timing, so an error from either one
  // passes.
  utils::Status waited = sent.ok() ? conn_->Wait() : sent;
  EXPECT_FALSE(waited.ok());
  (void)pipe.Finish();
  // A connection lost in this way must not be offered for further use, even after its pipeline has
  // ended.
  EXPECT_FALSE(conn_->Reusable());
}

}  // namespace
}  // namespace pm::dbtest
