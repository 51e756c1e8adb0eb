// Validation of flow parameters, with the exact keys and messages, in order.
#include "model/flow_param.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "tests/flows/fixture.h"
#include "tests/support/assert_ok.h"

namespace pm::flowstest {
namespace {

using model::FlowParam;

constexpr const char* kLength =
    "La longueur de la valeur doit être comprise entre 1 et 100 caractères";
constexpr const char* kChars =
    "Le nom ne doit contenir que des caractères alphanumériques et des underscores ('_')";
constexpr const char* kNotChoice =
    "La valeur par défaut doit être une des valeurs de la liste de choix";
constexpr const char* kNotNumber = "La valeur par défaut doit être un nombre";
constexpr const char* kUnknownType = "Le type doit être un type existant: text, number, choice";

// Counts copies, not bytes: Repeat("é", 60) is 120 bytes long in UTF-8. Zero or a negative n gives
// an empty string.
std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Fills in a label, the order 1 and the enabled flag, so that a case differs from an acceptable
// parameter only in what it passes or changes afterwards.
FlowParam Param(std::string name, std::string type,
                std::optional<std::string> default_value = std::nullopt,
                std::vector<std::string> values = {}) {
  FlowParam p;
  p.Name = std::move(name);
  p.Label = "Label";
  p.Type = std::move(type);
  // Without a default the field keeps its initial null, which is not the same as an empty text:
  // for a number, "" is refused while no default at all is accepted.
  if (default_value) p.DefaultValue = db::NullString(*default_value);
  p.Values = db::StringArray(std::move(values));
  p.Order = 1;
  p.Enabled = true;
  return p;
}

using FlowParamTest = FlowsDbTest;

TEST_F(FlowParamTest, ChecksEveryFieldWithItsMessages) {
  // Stored first so that the case "name of another" has a row to collide with.
  FlowParam taken = Param("taken", "text");
  PM_ASSERT_OK(map_->Insert(taken));

  // Left as constructed, to show that one validation reports all the fields at once. The empty
  // type gets two messages, one for being missing and one for not being a known type.
  FlowParam empty;
  FlowParam no_order = Param("p", "text");
  no_order.Order = 0;
  FlowParam negative_order = Param("p", "text");
  negative_order.Order = -1;
  // Takes 64 bits so that values outside the 32-bit range reach the validation uncut. The case
  // 2^32 matters here: its low 32 bits are all zero, so cut to 32 bits it would read as order 0
  // and get the message for a missing order instead of the one for the bounds.
  auto with_order = [](std::int64_t order) {
    FlowParam p = Param("p", "text");
    p.Order = order;
    return p;
  };
  const std::string beyond = "L'ordre doit être compris entre -2147483648 et 2147483647";
  // The explicit length keeps the NUL inside the string; built from the literal alone, it would
  // end at "a" and the case would test an ordinary name.
  FlowParam nul_name = Param(std::string("a\0b", 3), "text");
  nul_name.Label = std::string("x\0", 2);
  const struct {
    const char* name;
    FlowParam param;
    Messages want;
  } cases[] = {
      {"every field empty",
       empty,
       {{"label", {"Le label ne peut pas être vide"}},
        {"name", {"Le nom ne peut pas être vide"}},
        {"order", {"L'ordre doit être renseigné"}},
        {"type", {"Le type doit être renseigné", kUnknownType}}}},
      {"100 bytes", Param(Repeat("a", 100), "text"), {}},
      {"101 bytes", Param(Repeat("a", 101), "text"), {{"name", {kLength}}}},
      // 120 bytes in 60 characters: the length counts bytes.
      {"accented and long", Param(Repeat("é", 60), "text"), {{"name", {kLength, kChars}}}},
      {"accented", Param("é", "text"), {{"name", {kChars}}}},
      {"blank", Param("a b", "text"), {{"name", {kChars}}}},
      {"underscores and digits", Param("Ab_09_", "text"), {}},
      {"name of another", Param("taken", "text"), {{"name", {"Ce nom est déjà utilisé"}}}},
      {"capital type", Param("p", "Number"), {{"type", {kUnknownType}}}},
      {"order 0", no_order, {{"order", {"L'ordre doit être renseigné"}}}},
      {"order -1", negative_order, {}},
      {"order at the 32-bit bounds", with_order(-2147483648LL), {}},
      {"order 2^31 - 1", with_order(2147483647LL), {}},
      {"order 2^31", with_order(2147483648LL), {{"order", {beyond}}}},
      {"order below 32 bits", with_order(-2147483649LL), {{"order", {beyond}}}},
      {"order 2^32", with_order(std::int64_t{1} << 32), {{"order", {beyond}}}},
      {"a NUL byte in texts",
       nul_name,
       {{"label", {"Ce champ ne peut pas contenir le caractère NUL"}},
        {"name", {"Ce champ ne peut pas contenir le caractère NUL", kChars}}}},

      {"choice outside the values",
       Param("p", "choice", "c", {"a", "b"}),
       {{"defaultValue", {kNotChoice}}}},
      {"choice among the values", Param("p", "choice", "b", {"a", "b"}), {}},
      {"choice, byte for byte",
       Param("p", "choice", "A", {"a", "b"}),
       {{"defaultValue", {kNotChoice}}}},
      {"choice without values", Param("p", "choice", "c"), {}},
      {"choice without default", Param("p", "choice", std::nullopt, {"a", "b"}), {}},

      {"number 42", Param("p", "number", "42"), {}},
      {"number -7", Param("p", "number", "-7"), {}},
      {"number 4.2", Param("p", "number", "4.2"), {{"defaultValue", {kNotNumber}}}},
      {"number 12a", Param("p", "number", "12a"), {{"defaultValue", {kNotNumber}}}},
      {"number empty", Param("p", "number", ""), {{"defaultValue", {kNotNumber}}}},
      {"number past 64 bits",
       Param("p", "number", "9223372036854775808"),
       {{"defaultValue", {kNotNumber}}}},
      {"number without default", Param("p", "number"), {}},

      {"text empty default", Param("p", "text", ""), {}},
      {"text any default", Param("p", "text", "4.2 or anything"), {}},
  };
  for (const auto& c : cases) {
    // A copy, because the insert writes the new id into the parameter and the table of cases is
    // const.
    FlowParam p = c.param;
    EXPECT_EQ(p.Validate(*map_).messages(), c.want) << c.name;
    // The same messages are expected through the insert, which shows that the write runs the
    // validation itself and does not count on its caller for it.
    EXPECT_EQ(Refusal(map_->Insert(p)), c.want) << c.name;
    // An id means that the row was stored, which may happen only when no message was expected. The
    // row is deleted at once because many cases share the name "p": left in place, it would have
    // the next ones refused as duplicates.
    if (p.Id != 0) {
      EXPECT_TRUE(c.want.empty()) << c.name;
      auto removed = map_->Delete(p);
      PM_ASSERT_OK(removed);
    }
  }
  // What remains is the row "taken": accepted cases were deleted and refused ones wrote nothing.
  EXPECT_EQ(Count("SELECT count(*) FROM flow_params"), 1);
}

// A second writer of a name waits for the first one's transaction, then is
// refused with the validation message, whether it wrote in a transaction of
// its own or on the bare table map.
TEST_F(FlowParamTest, ConcurrentWritersOfOneNameAreKeptApart) {
  for (const bool bare : {false, true}) {
    SCOPED_TRACE(bare ? "on the table map" : "in a transaction");
    // The first pass leaves a committed row "same" behind, which would refuse the first writer of
    // the second pass.
    testing::MustExec(*map_, "DELETE FROM flow_params");
    auto first = Begin();
    FlowParam a = Param("same", "text");
    PM_ASSERT_OK(first->Insert(a));
    // The async policy starts the writer on its own thread now; a deferred one would not run until
    // get(), and nothing would ever wait for the lock.
    auto second = std::async(std::launch::async, [&] {
      FlowParam b = Param("same", "text");
      if (bare) return map_->Insert(b);
      auto tx = Begin();
      utils::Status s = tx->Insert(b);
      // A refused insert skips the commit and is returned as it is, so both ways of writing hand
      // back the same kind of status.
      if (s.ok()) s = tx->Commit();
      return s;
    });
    // The second writer waits for the lock the first one holds.
    ASSERT_TRUE(testing::WaitsForALock(*map_, second)) << "the second writer did not wait";
    // Committing only once the wait has been seen makes sure that the second writer started while
    // the name was not yet visible to it. The commit also has to come before get(), which would
    // otherwise block on a writer that waits for this very transaction.
    PM_ASSERT_OK(first->Commit());
    EXPECT_EQ(Refusal(second.get()), (Messages{{"name", {"Ce nom est déjà utilisé"}}}));
    // The row is the first writer's; the second one added nothing.
    EXPECT_EQ(Count("SELECT count(*) FROM flow_params WHERE name = 'same'"), 1);
  }
}

TEST_F(FlowParamTest, AnUpdateKeepingItsNameIsNotADuplicate) {
  FlowParam p = Param("prio", "choice", "low", {"low", "high"});
  PM_ASSERT_OK(map_->Insert(p));
  p.Label = "Priorité";
  // The uniqueness check has to leave out the row being updated, whose stored name is also "prio".
  // The value returned is the number of rows changed.
  auto n = map_->Update(p);
  PM_ASSERT_OK(n);
  EXPECT_EQ(*n, 1);

  FlowParam other = Param("other", "text");
  PM_ASSERT_OK(map_->Insert(other));
  // Taking the name of a different row is still refused, so leaving out the row itself does not
  // switch the check off.
  other.Name = "prio";
  auto refused = map_->Update(other);
  ASSERT_FALSE(refused.ok());
  // An update returns a row count or an error, so its error is wrapped in a status to be read by
  // Refusal.
  EXPECT_EQ(Refusal(utils::Status(refused.error())),
            (Messages{{"name", {"Ce nom est déjà utilisé"}}}));

  // Read back from the database to show that the new label was written and that the default and
  // the list of values survive the round trip.
  FlowParam read;
  PM_ASSERT_OK(map_->Get(read, p.Id));
  EXPECT_EQ(read.Label, "Priorité");
  EXPECT_EQ(read.DefaultValue, db::NullString("low"));
  EXPECT_EQ(read.Values, db::StringArray({"low", "high"}));
}

}  // namespace
}  // namespace pm::flowstest
