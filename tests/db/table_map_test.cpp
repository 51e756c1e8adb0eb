/*
 * Checks the table map against a live PostgreSQL database: writes and reads of records,
 * transactions and savepoints, conversions between fields and columns, the SQL trace and the JSON
 * forms. One suite opens the database with its test tables and a trace sink, and the tests share
 * them. SetUp empties the tables, the hook journal and the sink, so a test can count rows or
 * compare the whole journal from a known start. Tests write either through map_ directly or
 * through a transaction from Begin(), and then often read back through map_ to see what was really
 * committed.
 */
#include "db/table_map.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "db/database.h"
#include "tests/db/records.h"
#include "tests/support/assert_ok.h"
#include "tests/support/buffer_sink.h"
#include "tests/support/pg_suite.h"

namespace pm::dbtest {
namespace {

using db::Executor;

class TableMapTest : public testing::PgSuiteTest {
 protected:
  static void SetUpTestSuite() {
    OpenSuite({.name = "table_map", .register_tables = RegisterTestTables, .trace = true});
    // Has to follow OpenSuite, which is asked for the trace here; SetUp uses sink_ without
    // checking it.
    sink_ = sql_trace_;
  }

  void SetUp() override {
    // A fatal failure in SetUp keeps googletest from running the test body, so the tests can use
    // map_ without a check of their own.
    ASSERT_NE(map_, nullptr);
    // Deleting rows does not restart a key sequence. Tests therefore compare generated ids with
    // one another, never with fixed numbers.
    PM_ASSERT_OK(map_->Exec("delete from items"));
    PM_ASSERT_OK(map_->Exec("delete from pairs"));
    Journal().clear();
    // The journal and the sink are emptied after the deletes, so that nothing recorded while
    // cleaning up shows in the test.
    sink_->Take();
  }

  static std::shared_ptr<testing::BufferSink> sink_;
};

std::shared_ptr<testing::BufferSink> TableMapTest::sink_;

TEST_F(TableMapTest, CreateStatementsMatchTheGoldenText) {
  std::ifstream in(PM_SOURCE_DIR "/tests/db/create_statements.golden");
  std::stringstream golden;
  // If the golden file cannot be opened, nothing is copied and golden stays empty. The comparison
  // then still fails, because its left side holds at least two newlines.
  golden << in.rdbuf();
  auto stmts = map_->CreateStatements();
  // The golden text has a fixed order, items before pairs, with a newline after each statement, so
  // the file must end in a newline.
  EXPECT_EQ(stmts["items"] + "\n" + stmts["pairs"] + "\n", golden.str());
}

TEST_F(TableMapTest, HooksRunInOrderAndPostInsertSeesTheKey) {
  Item a, b;
  a.Name = "a";
  b.Name = "b";
  // Insert writes the generated key back into the record it is given, so a.Id and b.Id can be used
  // from here on.
  PM_ASSERT_OK(map_->Insert(a, b));
  EXPECT_GT(a.Id, 0);
  // Consecutive ids hold only while nothing else draws a key between the two inserts.
  EXPECT_EQ(b.Id, a.Id + 1);
  a.Name = "a2";
  auto n = map_->Update(a);
  PM_ASSERT_OK(n);
  EXPECT_EQ(*n, 1);
  auto d = map_->Delete(b);
  PM_ASSERT_OK(d);
  EXPECT_EQ(*d, 1);
  // Both hooks of a run before the first hook of b: a call with several records handles them one
  // after the other. The pre-insert entries show id=0 because the key does not exist yet, and a
  // appears under its old name because the rename to "a2" comes later.
  const std::vector<std::string> want{
      "PreInsert a id=0",
      "PostInsert a id=" + std::to_string(a.Id),
      "PreInsert b id=0",
      "PostInsert b id=" + std::to_string(b.Id),
      "PreUpdate " + std::to_string(a.Id),
      "PostUpdate " + std::to_string(a.Id),
      "PreDelete " + std::to_string(b.Id),
      "PostDelete " + std::to_string(b.Id),
  };
  EXPECT_EQ(Journal(), want);
}

TEST_F(TableMapTest, MissingKeysChangeNothingButStillRunPostHooks) {
  Item ghost;
  ghost.Id = 987654;
  ghost.Name = "ghost";
  auto n = map_->Update(ghost);
  PM_ASSERT_OK(n);
  // A key that matches no row is a success with count 0, not an error. A caller that needs the row
  // to exist has to look at the count, since the hooks run either way.
  EXPECT_EQ(*n, 0);
  auto d = map_->Delete(ghost);
  PM_ASSERT_OK(d);
  EXPECT_EQ(*d, 0);
  EXPECT_EQ(Journal(), (std::vector<std::string>{"PreUpdate 987654", "PostUpdate 987654",
                                                 "PreDelete 987654", "PostDelete 987654"}));
}

TEST_F(TableMapTest, AFailedSecondInsertLeavesTheFirstInTheTransactionUntilRollback) {
  auto tx = Begin();
  Item a, b;
  a.Name = "same";
  b.Name = "same";  // unique column
  // The first record goes in and the second breaks the unique constraint. Insert reports that
  // error but rolls nothing back itself; that is left to the transaction.
  auto s = tx->Insert(a, b);
  ASSERT_FALSE(s.ok());
  const auto* sql = s.error().As<db::SqlError>();
  ASSERT_NE(sql, nullptr);
  EXPECT_EQ(sql->sqlstate, "23505");
  // The transaction failed: the commit must not report success.
  auto c = tx->Commit();
  // PostgreSQL answers a COMMIT in a failed transaction with a rollback and no error, so the
  // outcome has to be checked for the caller to learn that its rows are gone.
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().message(), "Could not complete operation in a failed transaction");
  // Starts at -1 so that a read which never set it could not pass for a count of 0.
  std::int64_t count = -1;
  PM_ASSERT_OK(map_->SelectOne(count, "select count(*) from items"));
  EXPECT_EQ(count, 0);

  auto tx2 = Begin();
  Item c1, c2;
  c1.Name = "c1";
  c2.Name = "fail-post-insert";
  // This failure does not abort the transaction on the server: the next SelectOne through tx2
  // still works and finds c1. Compare the duplicate above, after which the commit failed.
  ASSERT_FALSE(tx2->Insert(c1, c2).ok());
  PM_ASSERT_OK(tx2->SelectOne(count, "select count(*) from items where name = $1", "c1"));
  EXPECT_EQ(count, 1);
  PM_ASSERT_OK(tx2->Rollback());
  // Read through map_, outside the transaction, to see that the rollback took c1 away too.
  PM_ASSERT_OK(map_->SelectOne(count, "select count(*) from items"));
  EXPECT_EQ(count, 0);
}

TEST_F(TableMapTest, ASavepointUndoesOnlyWhatItsFunctionWroteAndTheTransactionGoesOn) {
  auto insert = [](Executor& ex, const char* name) {
    Item item;
    item.Name = name;
    return ex.Insert(item);
  };
  auto tx = Begin();
  // This row is written outside any savepoint. It is the one the duplicate below collides with,
  // and it must survive every undo that follows.
  PM_ASSERT_OK(insert(*tx, "kept"));
  // A statement that fails inside: the transaction is usable again after.
  auto duplicate = db::InSavepoint(*tx, [&](Executor& ex) -> utils::Status {
    // PM_TRY leaves the lambda on an error. Here "inner" succeeds and the second insert fails, so
    // undoing the savepoint has a good row to remove as well as the failed statement.
    PM_TRY(insert(ex, "inner"));
    return insert(ex, "kept");
  });
  ASSERT_FALSE(duplicate.ok());
  const auto* sql = duplicate.error().As<db::SqlError>();
  ASSERT_NE(sql, nullptr) << duplicate.error().message();
  EXPECT_EQ(sql->sqlstate, "23505");
  // An error of the function's own, with its value type.
  auto refused = db::InSavepoint(*tx, [&](Executor& ex) -> utils::Result<int> {
    PM_TRY(insert(ex, "refused"));
    // The database saw no failure here; returning an error is enough to have "refused" undone.
    return utils::Error("refused");
  });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "refused");
  // Nested: the inner one fails alone.
  auto nested = db::InSavepoint(*tx, [&](Executor& ex) -> utils::Result<int> {
    PM_TRY(insert(ex, "outer"));
    auto inner = db::InSavepoint(ex, [&](Executor& deeper) -> utils::Status {
      PM_TRY(insert(deeper, "deep"));
      return utils::Error("deep");
    });
    // The inner error is looked at but not returned, so the outer savepoint is kept. Returning it
    // would undo "outer" as well.
    EXPECT_FALSE(inner.ok());
    PM_TRY(insert(ex, "after-deep"));
    return 5;
  });
  PM_ASSERT_OK(nested);
  // The value the function returns comes through InSavepoint unchanged.
  EXPECT_EQ(*nested, 5);
  PM_ASSERT_OK(tx->Commit());
  std::vector<std::string> names;
  PM_ASSERT_OK(map_->Select(names, "select name from items order by id"));
  // Of the seven inserts tried, "inner", "refused" and "deep" were undone with their savepoints
  // and the second "kept" was refused, which leaves three names in insertion order.
  EXPECT_EQ(names, (std::vector<std::string>{"kept", "outer", "after-deep"}));

  bool ran = false;
  // map_ is not a transaction, so the call is refused before its function runs; ran proves that.
  auto outside = db::InSavepoint(*map_, [&](Executor&) -> utils::Status {
    ran = true;
    return {};
  });
  ASSERT_FALSE(outside.ok());
  EXPECT_EQ(outside.error().message(), "A savepoint needs a transaction");
  EXPECT_FALSE(ran);
}

// Items in savepoints of their own: a failing one is undone alone, and the
// caller says whether the batch goes on.
TEST_F(TableMapTest, EachItemOfABatchIsUndoneAloneWhenItFails) {
  // "x" inserts x; "x!" inserts x, then fails with an error of its own;
  // "x#" inserts x twice, which the database refuses.
  auto item = [](Executor& ex, std::string spec) -> utils::Status {
    // The last character selects the behaviour, so a spec must not be empty: back() on an empty
    // string is undefined.
    const char last = spec.back();
    if (last == '!' || last == '#') spec.pop_back();
    Item i;
    i.Name = spec;
    // The insert comes before either failure, so a failing item has always written a row that must
    // be undone.
    PM_TRY(ex.Insert(i));
    if (last == '!') return utils::Error("own " + spec);
    if (last == '#') {
      Item twice;
      twice.Name = spec;
      return ex.Insert(twice);
    }
    return {};
  };
  const struct {
    std::vector<std::string> items;
    // Decides what the error callback answers for a database error: true goes on with the next
    // item, false ends the batch with that error.
    bool skip_database_errors;
    std::string result;
    std::vector<std::string> kept;
    // Lists each error the callback was told of, including one that ends the batch. In the second
    // case "c#" is reported as "2 23505" and then stops the run, so "d" is never tried while "a"
    // stays.
    std::vector<std::string> skipped;
  } cases[] = {
      {{"a", "b!", "c#", "d"}, true, "ok", {"a", "d"}, {"1 own b", "2 23505"}},
      {{"a", "b!", "c#", "d"}, false, "23505", {"a"}, {"1 own b", "2 23505"}},
      {{"a!", "b#"}, true, "ok", {}, {"0 own a", "1 23505"}},
      {{"a", "b", "c"}, true, "ok", {"a", "b", "c"}, {}},
      {{}, true, "ok", {}, {}},
  };
  for (const auto& c : cases) {
    // SetUp runs once per test, not per case, and each case commits its rows, so the table is
    // emptied here again.
    PM_ASSERT_OK(map_->Exec("delete from items"));
    auto tx = Begin();
    std::vector<std::string> skipped;
    auto s = db::EachInSavepoint(
        *tx, c.items.size(), [&](std::size_t i, Executor& ex) { return item(ex, c.items[i]); },
        [&](std::size_t i, const utils::Error& e) {
          const auto* sql = e.As<db::SqlError>();
          skipped.push_back(std::to_string(i) + " " + (sql ? sql->sqlstate : e.message()));
          // An error of the item's own has no SqlError and is always skipped, which is why "b!"
          // never ends a batch, even where skip_database_errors is false.
          return !sql || c.skip_database_errors;
        });
    const auto* sql = s.ok() ? nullptr : s.error().As<db::SqlError>();
    EXPECT_EQ(s.ok() ? "ok" : sql ? sql->sqlstate : s.error().message(), c.result);
    // The transaction goes on after the batch, whatever became of it.
    Item after;
    // An insert and a commit that both succeed show that the batch left the transaction usable;
    // the query below filters this row out.
    after.Name = "after";
    PM_ASSERT_OK(tx->Insert(after));
    PM_ASSERT_OK(tx->Commit());
    std::vector<std::string> names;
    ASSERT_TRUE(
        map_->Select(names, "select name from items where name <> 'after' order by id").ok());
    EXPECT_EQ(names, c.kept) << ::testing::PrintToString(c.items);
    EXPECT_EQ(skipped, c.skipped) << ::testing::PrintToString(c.items);
  }
  bool ran = false;
  auto outside = db::EachInSavepoint(
      *map_, 1,
      [&](std::size_t, Executor&) -> utils::Status {
        ran = true;
        return {};
      },
      [](std::size_t, const utils::Error&) { return true; });
  ASSERT_FALSE(outside.ok());
  EXPECT_EQ(outside.error().message(), "A savepoint needs a transaction");
  EXPECT_FALSE(ran);
}

TEST_F(TableMapTest, TextArraysCarryEveryTextAsItIs) {
  // Each text is one that an array literal could garble: quotes, backslashes, commas and braces
  // are syntax, an unquoted NULL means a null element, and unquoted outer spaces are dropped. In
  // the last text the character after \xbc must not be a hex digit, or it would become part of the
  // escape.
  const std::vector<std::string> texts = {
      "plain", "with \"quotes\"", "back\\slash",   "comma, {braces}", "",
      "NULL",  "  spaced  ",      "\xc3\xbcnicode"};
  // The empty vector is a case of its own: unnest then gives no rows and back must stay empty.
  for (const auto& given : {texts, std::vector<std::string>{}}) {
    std::vector<std::string> back;
    PM_ASSERT_OK(map_->Select(back, "select unnest($1::text[])", db::Arg::TextArray(given)));
    EXPECT_EQ(back, given);
  }
}

// libpq would send a text parameter up to its NUL: such a statement is
// refused before anything is sent.
TEST_F(TableMapTest, ATextParameterHoldingNulIsRefused) {
  // The length is needed: without it the constructor stops at the NUL and the text would be just
  // "abc".
  const std::string text("abc\0def", 7);
  auto r = map_->Exec("select $1::text", text);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().Is<db::NulInTextError>());
  EXPECT_EQ(r.error().message(),
            "Cannot send the parameter $1: a text sent to the database cannot hold a NUL byte");
  // The same refusal has to hold when the text comes from a record's field, not only for a
  // parameter passed directly.
  auto tx = Begin();
  Item item;
  item.Name = text;
  auto s = tx->Insert(item);
  ASSERT_FALSE(s.ok());
  EXPECT_TRUE(s.error().Is<db::NulInTextError>()) << s.error().message();
  PM_ASSERT_OK(tx->Rollback());
  std::int64_t count = -1;
  PM_ASSERT_OK(map_->SelectOne(count, "select count(*) from items"));
  EXPECT_EQ(count, 0);
}

TEST_F(TableMapTest, ReadsWithoutARowGiveTheNoRowError) {
  Item it;
  auto g = map_->Get(it, 424242);
  ASSERT_FALSE(g.ok());
  EXPECT_TRUE(db::IsNoRow(g.error()));
  EXPECT_EQ(g.error().message(), "sql: no rows in result set");
  std::int64_t n = 0;
  auto one = map_->SelectOne(n, "select id from items where id = $1", 1);
  ASSERT_FALSE(one.ok());
  EXPECT_TRUE(db::IsNoRow(one.error()));
  Pair p;
  // A composite key takes one value per key column, in order.
  auto gp = map_->Get(p, 1, 2);
  EXPECT_TRUE(!gp.ok() && db::IsNoRow(gp.error()));
}

TEST_F(TableMapTest, CompositeKeysAddressOneRow) {
  // Both rows share the first key value, so an update or read that used only half of the key would
  // hit the wrong row or both.
  Pair a{1, 2, "x"}, b{1, 3, "y"};
  PM_ASSERT_OK(map_->Insert(a, b));
  a.Label = "changed";
  ASSERT_EQ(*map_->Update(a), 1);
  Pair got;
  PM_ASSERT_OK(map_->Get(got, 1, 2));
  EXPECT_EQ(got.Label, "changed");
  PM_ASSERT_OK(map_->Get(got, 1, 3));
  EXPECT_EQ(got.Label, "y");
}

TEST_F(TableMapTest, AResultColumnWithoutAFieldFailsTheRead) {
  Item a;
  a.Name = "a";
  PM_ASSERT_OK(map_->Insert(a));
  std::vector<Small> few;
  PM_ASSERT_OK(map_->Select(few, "select id, name from items"));
  ASSERT_EQ(few.size(), 1u);
  EXPECT_EQ(few[0].Name, "a");
  // Small has no field for note. The read fails and names the column, where dropping the value
  // silently would hide a mismatch between query and record.
  auto bad = map_->Select(few, "select id, name, note from items");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().message().find("\"note\""), std::string::npos) << bad.error().message();
}

TEST_F(TableMapTest, PostGetRunsPerElementInRowOrderInTheCallersTransaction) {
  auto tx = Begin();
  // Inserted in an order that differs from the sorted one, so the journal below can only match if
  // the hooks follow the rows of the result.
  for (const char* name : {"b", "c", "a"}) {
    Item it;
    it.Name = name;
    PM_ASSERT_OK(tx->Insert(it));
  }
  Journal().clear();
  std::vector<Item> items;
  // The rows are not committed, so only a read through tx can see them.
  PM_ASSERT_OK(tx->Select(items, "select * from items order by name"));
  EXPECT_EQ(Journal(),
            (std::vector<std::string>{"PostGet a of 3", "PostGet b of 3", "PostGet c of 3"}));
  PM_ASSERT_OK(tx->Rollback());
}

TEST_F(TableMapTest, ColumnTypesAndEnumerationsRoundTrip) {
  Item full;
  full.Name = "full";
  full.Note = db::NullString("a note");
  full.Count = db::NullInt64(-12);
  // The offset makes this 07:49:57.5 UTC; the check below compares the time read back with this
  // one.
  full.When = db::NullTime(*utils::Time::ParseRFC3339("2018-07-06T09:49:57.5+02:00"));
  full.Data = db::Json({{"b", "x"}, {"a", "back\\slash"}});
  full.Tags = db::StringArray({"t1", "t\"2"});
  full.Flag = true;
  full.Speed = 1.5;
  full.Small = -7;
  full.Created = utils::Time();  // year 1
  full.Kind = Kind::kGwsftp;
  full.Secure = Secure::kExplicit;
  // Neither 42 nor the 7 below is a known value. They are stored as "other" and as an empty text,
  // and so come back as kOther and kUnknown rather than as the numbers set here.
  full.Action = static_cast<Action>(42);
  full.When2 = static_cast<Stage>(7);
  PM_ASSERT_OK(map_->Insert(full));

  Item got;
  PM_ASSERT_OK(map_->Get(got, full.Id));
  EXPECT_EQ(got.Note, full.Note);
  EXPECT_EQ(got.Count, full.Count);
  ASSERT_TRUE(got.When.Valid);
  EXPECT_EQ(got.When.Time, full.When.Time);
  EXPECT_EQ(got.Data, full.Data);
  EXPECT_EQ(got.Tags, full.Tags);
  EXPECT_TRUE(got.Flag);
  EXPECT_EQ(got.Speed, 1.5);
  EXPECT_EQ(got.Small, -7);
  EXPECT_TRUE(got.Created.IsZero()) << got.Created.RFC3339();
  EXPECT_EQ(got.Kind, Kind::kGwsftp);
  EXPECT_EQ(got.Secure, Secure::kExplicit);
  EXPECT_EQ(got.Action, Action::kOther);
  EXPECT_EQ(got.When2, Stage::kUnknown);

  std::vector<std::string> raw;
  // Reads the stored text itself, which a round trip through the same conversions could not check.
  // The members of data come out sorted, "a" before "b", and the two bars in a row enclose the
  // empty when2.
  PM_ASSERT_OK(map_->Select(raw,
                            "select data || '|' || tags || '|' || action || '|' || when2 || '|' || "
                            "kind from items where id = $1",
                            full.Id));
  ASSERT_EQ(raw.size(), 1u);
  EXPECT_EQ(raw[0], R"({"a":"back\\slash","b":"x"}|["t1","t\"2"]|other||gwsftp)");

  Item empty;
  empty.Name = "empty";
  PM_ASSERT_OK(map_->Insert(empty));
  PM_ASSERT_OK(map_->Select(raw,
                            "select concat_ws('|', note is null, count is null, when_at is null, "
                            "data, tags) from items where id = $1",
                            empty.Id));
  // concat_ws leaves out SQL NULLs, so the fifth part shows that absent tags are stored as the
  // text null and not as a NULL column.
  EXPECT_EQ(raw[0], "t|t|t|{}|null");
  // got still holds the values of the full row, so these checks also show that a NULL clears what
  // a field held before.
  PM_ASSERT_OK(map_->Get(got, empty.Id));
  EXPECT_FALSE(got.Note.Valid);
  EXPECT_FALSE(got.Count.Valid);
  EXPECT_FALSE(got.When.Valid);
  EXPECT_TRUE(got.Tags.absent());
  // An empty list is not an absent one: it is stored as [] where absent tags are stored as null.
  empty.Tags = db::StringArray(std::vector<std::string>{});
  PM_ASSERT_OK(map_->Update(empty));
  PM_ASSERT_OK(map_->Select(raw, "select tags from items where id = $1", empty.Id));
  EXPECT_EQ(raw[0], "[]");
}

TEST_F(TableMapTest, NullPoliciesOfTheEnumerationsAndJsonColumns) {
  Item it;
  it.Name = "nulls";
  it.Secure = Secure::kImplicit;
  PM_ASSERT_OK(map_->Insert(it));
  const struct {
    const char* column;
    const char* error;  // empty: the read succeeds
  } cases[] = {
      {"secure", ""},
      {"kind", "Cannot convert '<nil>' to Kind"},
      {"action", "Cannot convert '<nil>' to Action"},
      {"when2", "Cannot convert '<nil>' to Stage"},
      {"data", "Incompatible type for JsonText"},
  };
  // Each case sets one column to NULL and rolls back, so the row is whole again for the next and
  // an error can only come from the column under test.
  for (const auto& c : cases) {
    auto tx = Begin();
    PM_ASSERT_OK(
        tx->Exec(std::string("update items set ") + c.column + " = NULL where id = $1", it.Id));
    Item got;
    // Set to something other than the default, so that a read which reset the field on NULL would
    // be noticed.
    got.Secure = Secure::kImplicit;
    auto s = tx->Get(got, it.Id);
    if (*c.error == '\0') {
      PM_ASSERT_OK(s) << c.column;
      EXPECT_EQ(got.Secure, Secure::kImplicit);  // unchanged by NULL
    } else {
      ASSERT_FALSE(s.ok()) << c.column;
      EXPECT_NE(s.error().message().find(c.error), std::string::npos) << s.error().message();
    }
    PM_ASSERT_OK(tx->Rollback());
  }
  std::vector<Item> bad;
  // Needs the row inserted above: with an empty table there would be no value to convert and the
  // read would succeed.
  auto s = map_->Select(bad, "select id, 5 as kind from items");
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().message().find("Cannot convert '5' to Kind"), std::string::npos);
}

// Fields that take NULL as their type's zero, each set to something else
// first so that the read is seen to overwrite it.
struct Zeros {
  std::string Text = "x";
  std::string TextOfInt = "x";
  std::int64_t Number = 7;
  std::uint8_t Code = 7;  // a small number kept in a text column
  double Real = 7;
  bool Flag = true;
  utils::Time At = utils::Time::Unix(1000, 0);
  db::NullInt64 Ref{7};  // without the option: NULL stays NULL

  static const db::RecordDesc& Describe() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const auto desc =
        db::RecordDesc::Of<Zeros>("Zeros", {
                                               PM_FIELD(Zeros, Text).NullAsZero(),
                                               PM_FIELD(Zeros, TextOfInt).NullAsZero(),
                                               PM_FIELD(Zeros, Number).NullAsZero(),
                                               PM_FIELD(Zeros, Code).NullAsZero(),
                                               PM_FIELD(Zeros, Real).NullAsZero(),
                                               PM_FIELD(Zeros, Flag).NullAsZero(),
                                               PM_FIELD(Zeros, At).NullAsZero(),
                                               PM_FIELD(Zeros, Ref),
                                           });
    return desc;
  }
};

TEST_F(TableMapTest, NullReadsAsTheZeroOfTheFieldsTypeWhateverTheColumnsType) {
  std::vector<Zeros> rows;
  // The columns TextOfInt and Code have types unlike their fields, a bigint for a string and a
  // varchar for a number, because a NULL must give the field's zero whatever type it comes with.
  // The select has no FROM and yields exactly one row.
  PM_ASSERT_OK(map_->Select(rows,
                            "select NULL::varchar as text, NULL::bigint as textofint, "
                            "NULL::bigint as number, NULL::varchar as code, NULL::real as real, "
                            "NULL::boolean as flag, NULL::timestamptz as at, NULL::bigint as ref"));
  ASSERT_EQ(rows.size(), 1u);
  const Zeros& z = rows[0];
  EXPECT_EQ(z.Text, "");
  EXPECT_EQ(z.TextOfInt, "");
  EXPECT_EQ(z.Number, 0);
  EXPECT_EQ(z.Code, 0);
  EXPECT_EQ(z.Real, 0);
  EXPECT_FALSE(z.Flag);
  EXPECT_TRUE(z.At.IsZero()) << z.At.RFC3339Nano();
  // Ref started as a valid 7 and lacks NullAsZero, so it must end up null, not 0.
  EXPECT_FALSE(z.Ref.Valid);
}

TEST_F(TableMapTest, TimesKeepTheirInstantAndReadBackWithTheirOffset) {
  Item it;
  it.Name = "times";
  // The instant is 18:29:59.123456 UTC on the leap day. Six decimals are all that a PostgreSQL
  // timestamp keeps; a finer time would not come back equal.
  it.Created = *utils::Time::ParseRFC3339("2020-02-29T23:59:59.123456+05:30");
  PM_ASSERT_OK(map_->Insert(it));
  Item got;
  PM_ASSERT_OK(map_->Get(got, it.Id));
  EXPECT_EQ(got.Created, it.Created);
  std::string zone;
  PM_ASSERT_OK(map_->SelectOne(zone, "select current_setting('TimeZone')"));
  utils::Time now_db;
  PM_ASSERT_OK(map_->SelectOne(now_db, "select now()"));
  // The difference is in nanoseconds, so the limit is 60 seconds, which leaves room for the clocks
  // of the two sides to differ.
  EXPECT_LT(std::abs(now_db.Sub(utils::Time::Now()).count()), 60'000'000'000LL) << zone;
}

TEST_F(TableMapTest, TheTraceMasksSecretsAndShowsStatements) {
  Item it;
  it.Name = "traced";
  it.Password = "hunter2";
  PM_ASSERT_OK(map_->Insert(it));
  std::string n;
  // Secret hides the value in the trace only: the query still finds the row by its password, so
  // the real text reached the database.
  PM_ASSERT_OK(map_->SelectOne(n, "select name from items where password = $1 and name = $2",
                               db::Secret("hunter2"), "traced"));
  auto tx = Begin();
  PM_ASSERT_OK(tx->Commit());
  const std::string log = sink_->Take();
  // Covers the insert and the select alike: the field's value and the wrapped parameter must both
  // be missing from the log.
  EXPECT_EQ(log.find("hunter2"), std::string::npos) << log;
  EXPECT_NE(
      log.find(
          "database: select name from items where password = $1 and name = $2 [******** traced]\n"),
      std::string::npos)
      << log;
  EXPECT_NE(log.find("[DEBUG   ] database: begin; []\n"), std::string::npos) << log;
  EXPECT_NE(log.find("database: commit; []\n"), std::string::npos) << log;
}

TEST_F(TableMapTest, JsonFormsFollowFieldOrderAndMasks) {
  Item it;
  it.Id = 3;
  it.Name = "n";
  it.Password = "secret";
  it.Kind = Kind::kQ37;
  const std::string text = db::ToJson(it).dump();
  // With position 0, rfind matches only at the very start of the text, so this is a prefix check.
  EXPECT_EQ(
      text.rfind(
          R"({"id":3,"name":"n","note":null,"count":null,"when":null,"data":{},"tags":null,)", 0),
      0u)
      << text;
  EXPECT_NE(text.find(R"("kind":"q37","secure":"no","action":"other","password":""})"),
            std::string::npos)
      << text;

  Item in;
  PM_ASSERT_OK(
      db::FromJson(in, db::JsonValue::parse(R"({"NAME":"upper","kind":"Q37","password":"p"})")));
  EXPECT_EQ(in.Name, "upper");  // member names also match without regard to case
  // Values, unlike member names, are matched with regard to case: "Q37" is not "q37" and gives
  // kUnknown without an error.
  EXPECT_EQ(in.Kind, Kind::kUnknown);
  // A password is read from JSON although ToJson writes it as an empty text, so a record sent
  // through both loses its password.
  EXPECT_EQ(in.Password, "p");
}

}  // namespace
}  // namespace pm::dbtest
