/*
 * Compares the tables, names and JSON readers of the Q37 vocabulary with expected values, held
 * partly in a data file and partly in tables inside the tests. Reader cases go from
 * LoadReaderCases to Read, which takes the raw text, and then to ReadValue when the text survives
 * a parse and dump unchanged. The other tests loop over local cases, or over the whole 8-bit range
 * for the sending and receiving modes. No test leaves state behind for another, so their order
 * does not matter.
 */
#include "q37/vocabulary.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "tests/support/case_file.h"

namespace pm::q37 {
namespace {

// --- the readers, from a data file of cases -----------------------------------

struct ReaderCase {
  // Used in failure messages, to lead back to the failing case.
  std::string where;
  // One of "code", "status", "mode" and "step", the words Read chooses by.
  std::string reader;
  std::string raw;
  // The result as Read prints it: a code between brackets, otherwise a decimal number, such as -1
  // for an unreadable step.
  std::string expected;
};

// Problems are reported with EXPECT_TRUE and ADD_FAILURE because the ASSERT macros return without
// a value and so cannot be used in a function that returns one.
std::vector<ReaderCase> LoadReaderCases() {
  auto read = testing::ReadSourceCases("src/q37", "json_readers.txt");
  // The streamed part is evaluated only when the check fails, so error() is not asked of a
  // successful read.
  EXPECT_TRUE(read.ok()) << read.error().message();
  std::vector<ReaderCase> cases;
  for (const testing::Case& c : read.value_or({})) {
    // A malformed case is reported and skipped, so the others still run. The check also guarantees
    // that expected[0] below exists. No input line is accepted; two are not.
    if (c.input.size() > 1 || c.expected.size() != 1) {
      ADD_FAILURE() << c.where << ": a case is at most one raw line and one expected line";
      continue;
    }
    cases.push_back({c.where, c.header, c.Input(), c.expected[0]});
  }
  return cases;
}

// What a reader gives, in the data file's form.
std::string Read(const std::string& reader, std::string_view raw) {
  // The brackets keep the empty code visible: "H" prints as [H], the empty code as [].
  if (reader == "code") return "[" + ErrorCodeFromJsonText(raw).code() + "]";
  // Numbers tell apart what names would merge: statuses 0 and 7 are both called "unknown".
  if (reader == "status") return std::to_string(static_cast<int>(TransferStatusFromJsonText(raw)));
  if (reader == "mode") return std::to_string(static_cast<int>(RuleModeFromJsonText(raw)));
  if (reader == "step") return std::to_string(static_cast<long long>(StepFromJsonText(raw)));
  // A mistyped reader word ends up in the compared text, so the case fails instead of passing
  // unnoticed.
  return "no reader " + reader;
}

// A template because the readers accept exactly two JSON types, and both must give the same
// result.
template <class J>
std::string ReadValue(const std::string& reader, const J& v) {
  if (reader == "code") return "[" + ErrorCodeFromJson(v).code() + "]";
  if (reader == "status") return std::to_string(static_cast<int>(TransferStatusFromJson(v)));
  if (reader == "mode") return std::to_string(static_cast<int>(RuleModeFromJson(v)));
  // Any other word is taken as "step" here; a wrong word is caught by Read, which the test calls
  // first.
  return std::to_string(static_cast<long long>(StepFromJson(v)));
}

TEST(JsonReadersTest, CasesOfTheDataFile) {
  const auto cases = LoadReaderCases();
  // Stops the test when the file could not be read or has lost many cases, since a loop over an
  // empty list would check nothing.
  ASSERT_GT(cases.size(), 50u);
  std::set<std::string> readers;
  for (const auto& c : cases) {
    readers.insert(c.reader);
    EXPECT_EQ(Read(c.reader, c.raw), c.expected) << c.where << ": " << c.raw;
    // A parsed value reads the same whenever its compact text is the raw text.
    const auto ordered = nlohmann::ordered_json::parse(c.raw, nullptr, false);
    if (!ordered.is_discarded() && ordered.dump() == c.raw) {
      EXPECT_EQ(ReadValue(c.reader, ordered), c.expected) << c.where << ": " << c.raw;
      // This parse may throw in general, but the same text has just been parsed successfully
      // above.
      EXPECT_EQ(ReadValue(c.reader, nlohmann::json::parse(c.raw)), c.expected)
          << c.where << ": " << c.raw;
    }
  }
  // Equality catches both a reader without any case and a word that names no reader.
  EXPECT_EQ(readers, (std::set<std::string>{"code", "mode", "status", "step"}));
}

TEST(JsonReadersTest, ParsedValuesReadThroughResolvedEscapes) {
  EXPECT_EQ(ErrorCodeFromJson(nlohmann::json::parse(R"("\u0048")")).code(), "H");
  EXPECT_EQ(TransferStatusFromJson(nlohmann::json::parse(R"("d\u006Fne")")), TransferStatus::kDone);
  // A text built in memory with invalid UTF-8 does not throw.
  EXPECT_EQ(ErrorCodeFromJson(nlohmann::json(std::string("\xff"))).code(), "");
}

// --- ErrorCode ----------------------------------------------------------------

TEST(ErrorCodeTest, TableHoldsThirtyFourDistinctCodes) {
  // The size is asserted before codes[0] is touched, so an empty table ends the test instead of
  // being read out of bounds.
  const auto codes = ErrorCodes();
  ASSERT_EQ(codes.size(), 34u);
  EXPECT_EQ(codes[0].code, "");
  EXPECT_EQ(codes[0].name, "EC_PM_UNKNOWN");
  // insert().second is false for a value already present, which is how a duplicate code or name
  // shows up.
  std::set<std::string_view> seen_codes, seen_names;
  for (const auto& info : codes) {
    EXPECT_LE(info.code.size(), 1u) << info.name;
    EXPECT_TRUE(seen_codes.insert(info.code).second) << info.code;
    EXPECT_TRUE(seen_names.insert(info.name).second) << info.name;
    // ToJsonText puts the message between quotes without escaping it, so either character in a new
    // message would break the JSON.
    EXPECT_EQ(info.message.find_first_of("\"\\"), std::string_view::npos) << info.name;
    // Looks the row up again by its code, which ties the lookup methods to the table for each row.
    const ErrorCode code(info.code);
    EXPECT_TRUE(code.Known());
    EXPECT_EQ(code.Name(), info.name);
    EXPECT_EQ(code.String(), info.message);
  }
}

// The comparison is byte for byte, accents and irregular spellings such as "reqête" included.
// Tidying a message in the table makes this test fail.
TEST(ErrorCodeTest, MessagesAreKeptVerbatim) {
  struct Case {
    std::string_view code, full;
  };
  const Case cases[] = {
      {"", "EC_PM_UNKNOWN: Erreur inconnue de Plovo Manager"},
      {"i", "EC_INIT_OK: Transfert initialisé avec succès"},
      {"B", "EC_PRE_PROCESSING_OK: Pré-traitements efféctués avec succès"},
      {"l",
       "EC_SERVER_OVERLOADED: L'action demandée est ne peut être effectuée par manque de "
       "ressources"},
      {"u", "EC_QUERY_REMOTELY_UNKNOWN: La reqête n'a pas été trouvée sur le partenaire distant"},
      {"f", "EC_FILE_NOT_FOUND: Le fichier a transférer n'a pas été trouvé"},
      {"s", "EC_QUERY_STILL_RUNNING: La requête est toujours en cours"},
      {"S", "EC_SHUTDOWN: L'arrêt du serveur est en cours"},
      {"r", "EC_REMOTE_SHUTDOWN: L'arrêt du serveur a été demandé"},
      {"R", "EC_REMOTE_ERROR: Une erreur s'est produite sur le partenaire distant"},
      {"c", "EC_COMMAND_NOT_FOUND: La commande demandée n'a pas été trouvée"},
      {"C", "EC_CONNECTION_IMPOSSIBLE: La connexion avec le partenaire a échouée"},
      {"p",
       "EC_PASS_THROUGH_MODE: Le transfert est en mode passthrough, et l'action demandée est "
       "incompatible avec ce mode"},
      {"d", "EC_SIZE_NOT_ALLOWED: La taille n'est pas autorisée"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorCode(c.code).FullString(), c.full) << c.code;
}

TEST(ErrorCodeTest, UnknownCodesHaveNoNameNorMessage) {
  // "h" and " H" are near misses of the known code "H": lookup neither folds case nor trims, and
  // the constructor keeps the text as given.
  for (std::string_view code : {"?", "HH", "h", " H"}) {
    const ErrorCode unknown(code);
    EXPECT_FALSE(unknown.Known()) << code;
    EXPECT_EQ(unknown.Name(), "") << code;
    EXPECT_EQ(unknown.String(), "") << code;
    EXPECT_EQ(unknown.FullString(), ": ") << code;
    EXPECT_EQ(ToJsonText(unknown), "\": \"") << code;
  }
}

// Going through the two constants also checks that each one names the intended row.
TEST(ErrorCodeTest, WritesItsFullStringAsJson) {
  EXPECT_EQ(ToJsonText(ErrorCode(kCodeStoppedTransfer)),
            "\"EC_STOPPED_TRANSFER: Le transfert a été stoppé par un administrateur\"");
  EXPECT_EQ(ToJsonText(ErrorCode(kCodeCanceledTransfer)),
            "\"EC_CANCELED_TRANSFER: Le transfert a été annulé par un administrateur\"");
}

// --- TransferStatus -----------------------------------------------------------

TEST(TransferStatusTest, NamesJsonAndCsvCells) {
  struct Case {
    int value;
    std::string_view name;
  };
  const Case cases[] = {
      {0, "unknown"},
      {1, "not updated"},
      {2, "interrupted"},
      {3, "to submit"},
      {4, "error"},
      {5, "running"},
      {6, "done"},
      {98, "canceled"},
      {99, "stopped"},
      // Values without a row take the name of 0.
      {7, "unknown"},
      {97, "unknown"},
      {255, "unknown"},
  };
  for (const auto& c : cases) {
    // The enum has a fixed 8-bit underlying type, so a number without an enumerator, such as 7, is
    // still a valid value to hold.
    const auto status = static_cast<TransferStatus>(c.value);
    EXPECT_EQ(String(status), c.name) << c.value;
    EXPECT_EQ(ToJsonText(status), "\"" + std::string(c.name) + "\"") << c.value;
    EXPECT_EQ(MarshalCSV(status), std::vector<std::string>{std::string(c.name)}) << c.value;
    // "unknown" is also the name of 7, 97 and 255, so it cannot lead back to them. The names left
    // must give their own value again.
    if (c.name != "unknown") {
      EXPECT_EQ(TransferStatusByName(c.name), status) << c.value;
    }
  }
  EXPECT_EQ(TransferStatusByName("Done"), TransferStatus::kUnknown);
  EXPECT_EQ(TransferStatusByName("done "), TransferStatus::kUnknown);
}

// --- RuleMode -----------------------------------------------------------------

TEST(RuleModeTest, NamesAndJson) {
  struct Case {
    int value;
    std::string_view name;
  };
  const Case cases[] = {
      {0, "unknown"},
      {1, "send"},
      {2, "receive"},
      {3, "send+md5"},
      {4, "receive+md5"},
      {5, "sendthrough"},
      {6, "receivethrough"},
      {7, "sendthrough+md5"},
      {8, "receivethrough+md5"},
      {99, "noop"},
      // No mode 9, and none between 9 and 99.
      {9, ""},
      {42, ""},
      {255, ""},
  };
  for (const auto& c : cases) {
    const auto mode = static_cast<RuleMode>(c.value);
    EXPECT_EQ(String(mode), c.name) << c.value;
    EXPECT_EQ(ToJsonText(mode), "\"" + std::string(c.name) + "\"") << c.value;
    EXPECT_EQ(MarshalCSV(mode), std::vector<std::string>{std::string(c.name)}) << c.value;
    // 9, 42 and 255 have an empty name, which reads as 0, so they cannot make the round trip. Here
    // "unknown" belongs to 0 alone and is checked too.
    if (!c.name.empty()) {
      EXPECT_EQ(RuleModeByName(c.name), mode) << c.value;
    }
  }
  EXPECT_EQ(RuleModeByName("NOOP"), RuleMode::kUnknown);
  EXPECT_EQ(RuleModeByName(""), RuleMode::kUnknown);
}

TEST(RuleModeTest, SendingAndReceivingModes) {
  const std::set<int> sending{1, 3, 5, 7}, receiving{2, 4, 6, 8};
  // The counter is an int because an 8-bit one would wrap from 255 to 0 and never end the loop.
  // Going through all values shows that 0, 99 and numbers without a mode are neither sending nor
  // receiving.
  for (int v = 0; v <= 255; ++v) {
    const auto mode = static_cast<RuleMode>(v);
    EXPECT_EQ(IsSend(mode), sending.count(v) == 1) << v;
    EXPECT_EQ(IsRecv(mode), receiving.count(v) == 1) << v;
  }
}

// --- Step ---------------------------------------------------------------------

TEST(StepTest, Names) {
  struct Case {
    // Signed and wide, since the table starts at -1. The cases 6 and -2 lie just outside it at
    // either end.
    long long value;
    std::string_view name;
  };
  const Case cases[] = {
      {-1, "S_PM_UNKNOWN"}, {0, "NOTASK"},   {1, "PRETASK"},
      {2, "TRANSFERTASK"},  {3, "POSTTASK"}, {4, "ALLDONETASK"},
      {5, "ERRORTASK"},     {6, ""},         {-2, ""},
  };
  for (const auto& c : cases) {
    const auto step = static_cast<Step>(c.value);
    EXPECT_EQ(String(step), c.name) << c.value;
    EXPECT_EQ(ToJsonText(step), "\"" + std::string(c.name) + "\"") << c.value;
  }
}

}  // namespace
}  // namespace pm::q37
