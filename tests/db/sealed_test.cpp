// Sealed fields: held in clear in the record, stored sealed by the table
// map, opened on read or on demand, kept when an update leaves them empty.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "db/column_types.h"
#include "db/database.h"
#include "db/table_map.h"
#include "tests/support/assert_ok.h"
#include "tests/support/buffer_sink.h"
#include "tests/support/pg_suite.h"

namespace pm::dbtest {
namespace {

// Seals as "s:" and the text reversed; opens only what it sealed.
class ReversingKey final : public db::SealKey {
 public:
  std::string Seal(std::string_view clear) const override {
    return "s:" + std::string(clear.rbegin(), clear.rend());
  }
  utils::Result<std::string> Open(std::string_view stored) const override {
    if (stored.substr(0, 2) != "s:") return utils::Error("not sealed by this key");
    stored.remove_prefix(2);
    return std::string(stored.rbegin(), stored.rend());
  }
};

bool key_readable = true;

utils::Result<std::shared_ptr<const db::SealKey>> TestKey() {
  if (!key_readable) return utils::Error("the key cannot be read");
  return std::shared_ptr<const db::SealKey>(std::make_shared<ReversingKey>());
}

struct Vault {
  std::int64_t Id = 0;
  std::string Name;
  db::NullString Secret;
  std::string Token;  // opened on demand
  std::string Label;  // kept when empty, not sealed
  db::SealedForms Seals;

  static const db::RecordDesc& Describe() {
    static const auto desc = db::RecordDesc::Of<Vault>(
        "Vault",
        {
            // clang-format off
                     PM_FIELD(Vault, Id),
                     PM_FIELD(Vault, Name).Unique(),
                     PM_FIELD(Vault, Secret).Json("secret", db::JsonOut::kAsNull).Type("text").Sealed(),
                     PM_FIELD(Vault, Token)
                         .Json("token", db::JsonOut::kAsEmptyText)
                         .Type("text NOT NULL DEFAULT ''")
                         .Sealed(db::Sealing::kOpenedOnDemand),
                     PM_FIELD(Vault, Label).KeptWhenEmpty(),
            // clang-format on
        });
    return desc;
  }

  // Refuses a name, after the map read the kept values.
  utils::Status PreUpdate(db::Executor&) {
    if (Name == "refused") return utils::Error("refused");
    return {};
  }
};

void RegisterVaults(db::TableMap& map) {
  map.SetSealKeySource(TestKey);
  map.AddTable<Vault>("vaults").SetKeys(true, {"Id"});
}

class SealedTest : public testing::PgSuiteTest {
 protected:
  static void SetUpTestSuite() {
    OpenSuite({.name = "sealed", .register_tables = RegisterVaults, .trace = true});
    sink_ = sql_trace_;
  }

  void SetUp() override {
    ASSERT_NE(map_, nullptr);
    testing::MustExec(*map_, "delete from vaults");
    key_readable = true;
    sink_->Take();
  }

  // The stored columns of a row: "<null>" for NULL.
  std::vector<std::string> Stored(std::int64_t id) {
    auto s = map_->SelectOne(
        row_, "select coalesce(secret, '<null>') as name, token, label from vaults where id = $1",
        id);
    PM_EXPECT_OK(s);
    return {row_.Name, row_.Token, row_.Label};
  }

  struct Row {
    std::string Name, Token, Label;
    static const db::RecordDesc& Describe() {
      static const auto desc = db::RecordDesc::Of<Row>(
          "Row", {PM_FIELD(Row, Name), PM_FIELD(Row, Token), PM_FIELD(Row, Label)});
      return desc;
    }
  } row_;

  static Vault Given(const std::string& name) {
    Vault v;
    v.Name = name;
    v.Secret = std::string("open sesame");
    v.Token = "tok";
    v.Label = "label";
    return v;
  }

  static std::shared_ptr<testing::BufferSink> sink_;
};

std::shared_ptr<testing::BufferSink> SealedTest::sink_;

TEST_F(SealedTest, ArgumentsAreSealedAndTheRecordKeepsItsClearValues) {
  Vault v = Given("a");
  PM_ASSERT_OK(map_->Insert(v));
  EXPECT_EQ(v.Secret, db::NullString("open sesame"));
  EXPECT_EQ(v.Token, "tok");
  EXPECT_EQ(Stored(v.Id), (std::vector<std::string>{"s:emases nepo", "s:kot", "label"}));
  const std::string trace = sink_->Take();
  EXPECT_EQ(trace.find("sesame"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("emases"), std::string::npos) << trace;
  EXPECT_EQ(db::ToJson(v).dump(), R"({"Id":)" + std::to_string(v.Id) +
                                      R"(,"Name":"a","secret":null,"token":"","Label":"label"})");

  // A statement that fails after the sealing leaves the record in clear,
  // so that saving it again stores the same sealed text once.
  Vault twin = Given("a");
  auto refused = map_->Insert(twin);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(twin.Secret, db::NullString("open sesame"));
  EXPECT_EQ(twin.Token, "tok");
  twin.Name = "b";
  PM_ASSERT_OK(map_->Insert(twin));
  EXPECT_EQ(Stored(twin.Id), Stored(v.Id));

  // NULL and "" are stored as they are.
  Vault none;
  none.Name = "none";
  PM_ASSERT_OK(map_->Insert(none));
  EXPECT_EQ(Stored(none.Id), (std::vector<std::string>{"<null>", "", ""}));
}

TEST_F(SealedTest, ReadsOpenOnReadFieldsAndKeepOnDemandOnesSealed) {
  Vault v = Given("a");
  Vault bad = Given("bad");
  PM_ASSERT_OK(map_->Insert(v, bad));
  testing::MustExec(*map_, "update vaults set secret = 'garbage' where name = 'bad'");

  std::vector<Vault> all;
  PM_ASSERT_OK(map_->Select(all, "select * from vaults order by id"));
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].Secret, db::NullString("open sesame"));
  EXPECT_FALSE(all[0].Seals.unopened.has_value());
  EXPECT_EQ(all[0].Token, "");
  ASSERT_NE(db::StoredForm(all[0], all[0].Token), nullptr);
  EXPECT_EQ(*db::StoredForm(all[0], all[0].Token), std::optional<std::string>("s:kot"));
  // One value that cannot be opened fails neither the read nor the row.
  EXPECT_FALSE(all[1].Secret.Valid);
  ASSERT_TRUE(all[1].Seals.unopened.has_value());
  EXPECT_EQ(all[1].Seals.unopened->column, "secret");
  EXPECT_EQ(all[1].Seals.unopened->error.message(), "not sealed by this key");
  EXPECT_EQ(all[1].Name, "bad");

  // Without a key, reads go on and tell why.
  key_readable = false;
  Vault read;
  PM_ASSERT_OK(map_->Get(read, v.Id));
  EXPECT_FALSE(read.Secret.Valid);
  ASSERT_TRUE(read.Seals.unopened.has_value());
  EXPECT_EQ(read.Seals.unopened->error.message(), "the key cannot be read");
  // A read that shows no sealed column needs no key.
  PM_ASSERT_OK(map_->SelectOne(read, "select id, name from vaults where id = $1", v.Id));
  EXPECT_FALSE(read.Seals.unopened.has_value());
}

TEST_F(SealedTest, AnUpdateLeavingAValueEmptyKeepsTheStoredOne) {
  Vault v = Given("a");
  PM_ASSERT_OK(map_->Insert(v));
  const auto stored = Stored(v.Id);

  // A record that was never read, its kept values empty.
  Vault blind;
  blind.Id = v.Id;
  blind.Name = "renamed";
  auto n = map_->Update(blind);
  PM_ASSERT_OK(n);
  EXPECT_EQ(*n, 1);
  EXPECT_EQ(Stored(v.Id), stored);
  // The record now holds them: opened, kept as stored, read back.
  EXPECT_EQ(blind.Secret, db::NullString("open sesame"));
  EXPECT_EQ(blind.Token, "");
  EXPECT_EQ(*db::StoredForm(blind, blind.Token), std::optional<std::string>("s:kot"));
  EXPECT_EQ(blind.Label, "label");

  // A refused update leaves the record as it was given.
  Vault refused;
  refused.Id = v.Id;
  refused.Name = "refused";
  EXPECT_FALSE(map_->Update(refused).ok());
  EXPECT_FALSE(refused.Secret.Valid);
  EXPECT_EQ(refused.Label, "");

  // A new value replaces the stored one; without a key it cannot be sealed.
  blind.Secret = std::string("new");
  key_readable = false;
  EXPECT_FALSE(map_->Update(blind).ok());
  EXPECT_EQ(blind.Secret, db::NullString("new"));
  EXPECT_EQ(Stored(v.Id), stored);
  key_readable = true;
  PM_ASSERT_OK(map_->Update(blind));
  EXPECT_EQ(Stored(v.Id), (std::vector<std::string>{"s:wen", stored[1], stored[2]}));
}

// A stored value that cannot be opened reads as empty: saved back, the row
// keeps it rather than storing the empty value.
TEST_F(SealedTest, AValueThatCannotBeOpenedIsKeptWhenSavedBack) {
  Vault v = Given("a");
  PM_ASSERT_OK(map_->Insert(v));
  testing::MustExec(*map_, "update vaults set secret = 'garbage', token = 'junk' where name = 'a'");
  for (bool readable : {true, false}) {
    key_readable = true;
    Vault read;
    PM_ASSERT_OK(map_->Get(read, v.Id));
    ASSERT_FALSE(read.Secret.Valid);
    key_readable = readable;
    read.Label = "edited";
    PM_ASSERT_OK(map_->Update(read)) << readable;
    EXPECT_EQ(Stored(v.Id), (std::vector<std::string>{"garbage", "junk", "edited"})) << readable;
    EXPECT_FALSE(read.Secret.Valid);
  }
}

TEST_F(SealedTest, WithoutAKeyOnlyEmptyValuesAreWritten) {
  key_readable = false;
  Vault v = Given("a");
  auto s = map_->Insert(v);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "the key cannot be read");
  v.Secret = db::NullString();
  v.Token.clear();
  PM_ASSERT_OK(map_->Insert(v));
  EXPECT_EQ(Stored(v.Id), (std::vector<std::string>{"<null>", "", "label"}));
}

}  // namespace
}  // namespace pm::dbtest
