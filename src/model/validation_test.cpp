/*
 * Runs the checks that need no database against a table map whose server cannot be reached, then
 * checks how collected errors are ordered and written. The single checks are rows of one table:
 * each row calls a check on a new Validator and states both the returned bool and the full map of
 * messages. Later tests gather several messages and compare the text, the JSON list and the status
 * made from them. The last test covers SafeHostId, which judges the bytes of a host id.
 */
#include "model/validation.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "model/partner.h"
#include "tests/support/assert_ok.h"
#include "tests/support/pg.h"

namespace pm::model {
namespace {

using Messages = ValidationErrors::Map;

constexpr const char* kPort = "Veuillez saisir un numéro de port compris entre 1 et 65535";

// A table map over a server that is not there: the checks that do not
// query must not try.
db::TableMap& Offline() {
  // Built on the first call and kept until the program ends, because a Validator holds only a
  // pointer to the map it is given.
  static db::TableMap map(std::make_unique<db::Pool>(testing::UnreachableParams()), false);
  return map;
}

// Here n counts copies and not bytes: "é" 100 times is 200 bytes but 100 characters, which is why
// Length accepts it with a maximum of 100. A count of zero or less gives an empty string.
std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The call is wrapped in a function so that a row can be built before its Validator exists. A row
// that passes must leave messages empty.
struct CheckCase {
  std::string name;
  std::function<bool(Validator&)> check;
  bool passes;
  Messages messages;  // what a failure adds
};

TEST(ValidatorTest, ChecksPassOrAddTheirMessage) {
  // Static, so the lambdas below can use the patterns without capturing them; the local utc has to
  // be captured by reference instead.
  static const RE2 kWord("^[a-z]+$");
  // Has no anchors, so it is found inside "abc": Match looks anywhere in the text, and only the
  // pattern can demand the whole of it.
  static const RE2 kB("b");
  const auto utc = utils::Time::UnixUTC(1600000000);
  // Many rows sit on the edge of a rule. For IsNumeric, "+-1" loses its first sign and fails on
  // the second, while "9223372036854775808" is all digits but one above the signed 64-bit maximum,
  // so from_chars reports it out of range. Length includes both bounds, so "ab" passes with 2 and
  // 2.
  const std::vector<CheckCase> cases = {
      {"port 1", [](Validator& v) { return v.ValidPort(1, "port"); }, true, {}},
      {"port 65535", [](Validator& v) { return v.ValidPort(65535, "port"); }, true, {}},
      {"port 0", [](Validator& v) { return v.ValidPort(0, "port"); }, false, {{"port", {kPort}}}},
      {"port -1", [](Validator& v) { return v.ValidPort(-1, "port"); }, false, {{"port", {kPort}}}},
      {"port 65536",
       [](Validator& v) { return v.ValidPort(65536, "port"); },
       false,
       {{"port", {kPort}}}},

      {"length empty",
       [](Validator& v) { return v.Length("", 1, 100, "name"); },
       false,
       {{"name", {"La longueur de la valeur doit être comprise entre 1 et 100 caractères"}}}},
      {"length 101",
       [](Validator& v) { return v.Length(Repeat("a", 101), 1, 100, "name"); },
       false,
       {{"name", {"La longueur de la valeur doit être comprise entre 1 et 100 caractères"}}}},
      {"length 100 accented",
       [](Validator& v) { return v.Length(Repeat("é", 100), 1, 100, "name"); },
       true,
       {}},
      {"length 101 accented",
       [](Validator& v) { return v.Length(Repeat("é", 101), 1, 100, "name"); },
       false,
       {{"name", {"La longueur de la valeur doit être comprise entre 1 et 100 caractères"}}}},
      {"length bounds", [](Validator& v) { return v.Length("ab", 2, 2, "code"); }, true, {}},
      {"length 0 to 3",
       [](Validator& v) { return v.Length("abcd", 0, 3, "code"); },
       false,
       {{"code", {"La longueur de la valeur doit être comprise entre 0 et 3 caractères"}}}},

      {"numeric -12", [](Validator& v) { return v.IsNumeric("-12", "n", "nan"); }, true, {}},
      {"numeric +7", [](Validator& v) { return v.IsNumeric("+7", "n", "nan"); }, true, {}},
      {"numeric max",
       [](Validator& v) { return v.IsNumeric("9223372036854775807", "n", "nan"); },
       true,
       {}},
      {"numeric min",
       [](Validator& v) { return v.IsNumeric("-9223372036854775808", "n", "nan"); },
       true,
       {}},
      {"numeric empty",
       [](Validator& v) { return v.IsNumeric("", "n", "nan"); },
       false,
       {{"n", {"nan"}}}},
      {"numeric 1.5",
       [](Validator& v) { return v.IsNumeric("1.5", "n", "nan"); },
       false,
       {{"n", {"nan"}}}},
      {"numeric blank",
       [](Validator& v) { return v.IsNumeric(" 1", "n", "nan"); },
       false,
       {{"n", {"nan"}}}},
      {"numeric sign only",
       [](Validator& v) { return v.IsNumeric("-", "n", "nan"); },
       false,
       {{"n", {"nan"}}}},
      {"numeric two signs",
       [](Validator& v) { return v.IsNumeric("+-1", "n", "nan"); },
       false,
       {{"n", {"nan"}}}},
      {"numeric 20 nines",
       [](Validator& v) { return v.IsNumeric(Repeat("9", 20), "n", "nan"); },
       false,
       {{"n", {"nan"}}}},
      {"numeric past max",
       [](Validator& v) { return v.IsNumeric("9223372036854775808", "n", "nan"); },
       false,
       {{"n", {"nan"}}}},
      {"numeric hex",
       [](Validator& v) { return v.IsNumeric("0x10", "n", "nan"); },
       false,
       {{"n", {"nan"}}}},

      {"mandatory",
       [](Validator& v) { return v.Mandatory("", "name"); },
       false,
       {{"name", {"Ce champ est obligatoire"}}}},
      {"mandatory blank", [](Validator& v) { return v.Mandatory(" ", "name"); }, true, {}},
      {"not empty",
       [](Validator& v) { return v.NotEmpty("", "k", "vide"); },
       false,
       {{"k", {"vide"}}}},
      {"not empty blank", [](Validator& v) { return v.NotEmpty("\t", "k", "vide"); }, true, {}},
      {"match", [](Validator& v) { return v.Match("abc", kWord, "k", "m"); }, true, {}},
      {"match fails",
       [](Validator& v) { return v.Match("ab1", kWord, "k", "m"); },
       false,
       {{"k", {"m"}}}},
      {"match somewhere", [](Validator& v) { return v.Match("abc", kB, "k", "m"); }, true, {}},

      {"equal",
       [](Validator& v) {
         // The type comes from the first argument alone, since a braced list takes no part in
         // template deduction; that is why one vector is written out.
         return v.Equal(std::vector<int>{1, 2}, {1, 2}, "k", "m");
       },
       true,
       {}},
      {"equal fails",
       [](Validator& v) {
         return v.Equal(std::vector<int>{1, 2}, {2, 1}, "k", "m");
       },
       false,
       {{"k", {"m"}}}},
      {"not equal",
       [](Validator& v) { return v.NotEqual(std::string("a"), std::string("a"), "k", "m"); },
       false,
       {{"k", {"m"}}}},
      {"strictly positive 0",
       [](Validator& v) { return v.IsStrictlyPositive(0, "k", "m"); },
       false,
       {{"k", {"m"}}}},
      {"strictly positive 0.5",
       [](Validator& v) { return v.IsStrictlyPositive(0.5, "k", "m"); },
       true,
       {}},
      {"positive 0",
       [](Validator& v) { return v.IsPositive(std::int64_t{0}, "k", "m"); },
       true,
       {}},
      {"positive -0.5",
       [](Validator& v) { return v.IsPositive(-0.5, "k", "m"); },
       false,
       {{"k", {"m"}}}},
      {"in range low", [](Validator& v) { return v.InRange(1, 1, 3, "k", "m"); }, true, {}},
      {"in range high", [](Validator& v) { return v.InRange(3, 1, 3, "k", "m"); }, true, {}},
      {"in range above",
       [](Validator& v) { return v.InRange(4, 1, 3, "k", "m"); },
       false,
       {{"k", {"m"}}}},
      {"in list",
       [](Validator& v) {
         // The value is made a std::string because it sets the element type of the list; a bare
         // literal would be deduced as a character array.
         return v.InList(std::string("b"), {"a", "b"}, "k", "m");
       },
       true,
       {}},
      {"in list fails",
       [](Validator& v) {
         return v.InList(3, {1, 2}, "k", "m");
       },
       false,
       {{"k", {"m"}}}},
      {"not in list",
       [](Validator& v) {
         return v.NotInList(2, {1, 2}, "k", "m");
       },
       false,
       {{"k", {"m"}}}},
      {"key in map",
       [](Validator& v) {
         return v.KeyInMap(std::string("x"), std::map<std::string, int>{{"x", 1}}, "k", "m");
       },
       true,
       {}},
      {"key not in map",
       [](Validator& v) {
         return v.KeyInMap(std::string("y"), std::map<std::string, int>{{"x", 1}}, "k", "m");
       },
       false,
       {{"k", {"m"}}}},

      {"after equal", [&](Validator& v) { return v.After(utc, utc, "end", "m"); }, true, {}},
      {"after later",
       [&](Validator& v) { return v.After(utc.Add(std::chrono::nanoseconds(1)), utc, "end", "m"); },
       true,
       {}},
      {"after earlier",
       [&](Validator& v) { return v.After(utc, utc.Add(std::chrono::seconds(1)), "end", "m"); },
       false,
       {{"end", {"m"}}}},
      {"in utc", [&](Validator& v) { return v.InUTC(utc, "t", "m"); }, true, {}},
      {"in utc parsed Z",
       [](Validator& v) {
         // A Z suffix is read as the UTC zone itself, unlike the fixed zone at offset zero in the
         // next row, which fails.
         return v.InUTC(*utils::Time::ParseRFC3339("2020-01-01T00:00:00Z"), "t", "m");
       },
       true,
       {}},
      {"fixed zone at offset zero",
       [&](Validator& v) { return v.InUTC(utc.InFixed(0), "t", "m"); },
       false,
       {{"t", {"m"}}}},
      {"local zone",
       [&](Validator& v) { return v.InUTC(utc.Local(), "t", "m"); },
       false,
       {{"t", {"m"}}}},
      {"fixed zone",
       [&](Validator& v) { return v.InUTC(utc.InFixed(3600), "t", "m"); },
       false,
       {{"t", {"m"}}}},

      {"valid expression",
       [](Validator& v) { return v.IsValidExpr("route_index == 1", "when", "{} ?"); },
       true,
       {}},
      {"empty expression",
       [](Validator& v) { return v.IsValidExpr("", "when", "{} ?"); },
       true,
       {}},
      {"invalid expression",
       [](Validator& v) {
         // A single = does not compile in the expression language, and the text "a = b" then takes
         // the place of {} in the message. A format without {} is used as it stands, as the next
         // row shows.
         return v.IsValidExpr("a = b", "when", "La condition '{}' n'est pas valide");
       },
       false,
       {{"when", {"La condition 'a = b' n'est pas valide"}}}},
      {"invalid expression, no placeholder",
       [](Validator& v) { return v.IsValidExpr("-1", "when", "invalide"); },
       false,
       {{"when", {"invalide"}}}},
  };
  for (const auto& c : cases) {
    // A new Validator for each row, or messages of earlier rows would still be in the map compared
    // below.
    Validator v(Offline());
    EXPECT_EQ(c.check(v), c.passes) << c.name;
    // Compares the whole map, so a message under a wrong key, or one added by a check that passes,
    // fails the row too.
    EXPECT_EQ(v.Errors().messages(), c.messages) << c.name;
  }
}

TEST(ValidatorTest, CollectsEveryMessagePerKeyInOrder) {
  Validator v(Offline());
  EXPECT_FALSE(v.Mandatory("", "name"));
  EXPECT_TRUE(v.ValidPort(21, "port"));
  // Runs although Mandatory already refused the same empty text: the second message joins the
  // first under name.
  EXPECT_FALSE(v.Length("", 1, 100, "name"));
  EXPECT_FALSE(v.ValidPort(0, "origin"));
  v.AddError("name", "déjà pris");
  // The messages of name stand in the order of the calls, and port has no entry because its check
  // passed.
  EXPECT_EQ(v.Errors().messages(),
            (Messages{{"name",
                       {"Ce champ est obligatoire",
                        "La longueur de la valeur doit être comprise entre 1 et 100 caractères",
                        "déjà pris"}},
                      {"origin", {kPort}}}));
  EXPECT_EQ(v.Errors()["name"].size(), 3u);
  EXPECT_TRUE(v.Errors()["port"].empty());
}

TEST(ValidationErrorsTest, JsonListAndTextByteForByte) {
  ValidationErrors errors;
  // Added before name but written after it: keys are sorted, while the messages of one key keep
  // the order in which they came.
  errors.Add("origin", "Ce partenaire n'existe pas");
  errors.Add("name", "Ce champ est obligatoire");
  errors.Add("name", "Ce nom est déjà utilisé");
  EXPECT_EQ(
      errors.JsonText(),
      R"([{"detail":"Ce champ est obligatoire","source":{"pointer":"data/attributes/name"}},)"
      R"({"detail":"Ce nom est déjà utilisé","source":{"pointer":"data/attributes/name"}},)"
      R"({"detail":"Ce partenaire n'existe pas","source":{"pointer":"data/attributes/origin"}}])");
  EXPECT_EQ(errors.Text(),
            "Validation errors: map[name:[Ce champ est obligatoire Ce nom est déjà utilisé] "
            "origin:[Ce partenaire n'existe pas]]");

  const utils::Status s = errors.ToStatus();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), errors.Text());
  const auto* detail = s.error().As<ValidationErrors>();
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(*detail, errors);
  // Wrapped by a layer that gives up, it stays a validation error.
  EXPECT_NE(s.error().Wrap("Cannot save").As<ValidationErrors>(), nullptr);
}

TEST(ValidationErrorsTest, EmptyAndOrderedForms) {
  const ValidationErrors none;
  EXPECT_EQ(none.JsonText(), "[]");
  EXPECT_EQ(none.Text(), "Validation errors: map[]");
  // An empty list is a success, so a caller can return ToStatus without first asking whether a
  // check failed.
  PM_EXPECT_OK(none.ToStatus());

  ValidationErrors keys;
  // Keys sort by byte, not by alphabet or number: B is 0x42 and comes before a at 0x61,
  // destination_10 comes before destination_9 because 1 is below 9 at the first difference, and é
  // starts with 0xC3, above the ASCII letters.
  for (const char* k : {"é", "b", "a", "B", "destination_10", "destination_9"}) keys.Add(k, "m");
  EXPECT_EQ(keys.Text(),
            "Validation errors: map[B:[m] a:[m] b:[m] destination_10:[m] destination_9:[m] é:[m]]");
  std::vector<std::string> pointers;
  for (const auto& e : keys.ToJson()) pointers.push_back(e["source"]["pointer"]);
  EXPECT_EQ(pointers,
            (std::vector<std::string>{"data/attributes/B", "data/attributes/a", "data/attributes/b",
                                      "data/attributes/destination_10",
                                      "data/attributes/destination_9", "data/attributes/é"}));
}

TEST(ValidationErrorsTest, TextThatIsNotUtf8CannotBreakTheJsonList) {
  Validator v(Offline());
  // The format is only {}, so the message is the refused condition itself, with its byte 0xFF,
  // which UTF-8 never uses.
  EXPECT_FALSE(v.IsValidExpr("a \xff", "when", "{}"));
  // ToJson puts U+FFFD, the bytes EF BF BD, in place of 0xFF; without that the dump in JsonText
  // would throw, as nlohmann::json is strict by default.
  EXPECT_EQ(v.Errors().JsonText(),
            "[{\"detail\":\"a \xEF\xBF\xBD\",\"source\":{\"pointer\":\"data/attributes/when\"}}]");
}

TEST(SafeHostIdTest, AByteThatStartsNoCharacterIsRefused) {
  struct Case {
    std::string_view what, id;
    bool safe;
  };
  // The refused rows are not valid UTF-8. An overlong form spells a character with more bytes than
  // it needs: C0 AF would decode to a slash, E0 80 A0 to a blank and C1 81 to A. ED A0 80 would be
  // the surrogate U+D800, and F4 90 80 80 would be U+110000, one past the last code point. The
  // stray byte row splits its literal because the b would be read as one more hex digit of the
  // escape.
  const Case cases[] = {
      {"letters, digits and accents", "Q37_PARIS-01.é", true},
      {"a four-byte character", "a\xf0\x9f\x98\x80", true},
      {"a lead byte before a slash", "a\xe0/b", false},
      {"a lead byte before a backslash", "a\xc2\\b", false},
      {"a lead byte before a blank", "a\xe1 \x80", false},
      {"an overlong slash", "a\xc0\xaf", false},
      {"an overlong blank", "a\xe0\x80\xa0", false},
      {"an overlong letter", "\xc1\x81", false},
      {"a Latin-1 byte", "caf\xe9", false},
      {"a stray continuation byte",
       "a\xbf"
       "b",
       false},
      {"a surrogate", "a\xed\xa0\x80", false},
      {"above U+10FFFF", "a\xf4\x90\x80\x80", false},
      {"a cut sequence", "a\xe2\x82", false},
  };
  for (const auto& c : cases) EXPECT_EQ(SafeHostId(c.id), c.safe) << c.what;
}

}  // namespace
}  // namespace pm::model
