/*
 * Checks the nullable, map and list column types through the FieldType that TypeOf finds for each,
 * so the conversions are tested as record code uses them. WriteJson and ReadJson carry values
 * between C++ and JSON text, and the YAML cases call the FieldType directly. Many reads start from
 * a value that differs from the expected one, which shows both that a good read stores its result
 * and that a failed read leaves the old value in place.
 */
#include "db/column_types.h"

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <nlohmann/json.hpp>

#include "db/field.h"
#include "tests/support/assert_ok.h"

namespace pm::db {
namespace {

template <class T>
std::string WriteJson(const T& v) {
  const FieldType& t = TypeOf<T>();
  JsonValue j;
  t.ToJson(&v, j);
  return j.dump();
}

// JsonValue::parse throws on malformed text, so `text` must be well-formed JSON. The returned
// status then speaks for the type's own FromJson, not for the parser.
template <class T>
utils::Status ReadJson(T& v, std::string_view text) {
  const FieldType& t = TypeOf<T>();
  return t.FromJson(&v, JsonValue::parse(text));
}

TEST(NullInt64, JsonAcceptsOnlyIntegersAndNull) {
  const struct {
    const char* json;
    const char* error;  // empty: accepted
    NullInt64 want;
  } cases[] = {
      {"12", "", NullInt64(12)},
      {"-3", "", NullInt64(-3)},
      {"null", "", NullInt64()},
      {R"("12")", R"('"12"' is not a valid JSON int)", {}},
      {"1.5", "'1.5' is not a valid JSON int", {}},
      {"true", "'true' is not a valid JSON int", {}},
  };
  for (const auto& c : cases) {
    // 99 is no case's expected result, so a read that reports success without storing anything
    // fails the comparison, even for null.
    NullInt64 v(99);
    auto s = ReadJson(v, c.json);
    if (*c.error == '\0') {
      PM_ASSERT_OK(s) << c.json;
      EXPECT_EQ(v, c.want) << c.json;
    } else {
      ASSERT_FALSE(s.ok()) << c.json;
      EXPECT_EQ(s.error().message(), c.error);
      EXPECT_EQ(v, NullInt64(99)) << "unchanged on error";
    }
  }
  EXPECT_EQ(WriteJson(NullInt64()), "null");
  EXPECT_EQ(WriteJson(NullInt64(7)), "7");
  const FieldType& t = TypeOf<NullInt64>();
  NullInt64 absent;
  EXPECT_EQ(t.MarshalCsv(&absent), std::vector<std::string>{""});
  ASSERT_TRUE(t.has(FieldType::kCsvColumns));
  EXPECT_TRUE(t.CsvColumns().empty());
}

TEST(NullTime, JsonUsesRfc3339WithTheNeededFraction) {
  NullTime v;
  PM_ASSERT_OK(ReadJson(v, R"("2018-07-06T09:49:57Z")"));
  EXPECT_EQ(WriteJson(v), R"("2018-07-06T09:49:57Z")");
  PM_ASSERT_OK(ReadJson(v, R"("2018-07-06T09:49:57.5+02:00")"));
  EXPECT_EQ(WriteJson(v), R"("2018-07-06T09:49:57.5+02:00")");
  // The offset is taken off and the fraction is left out: 09:49:57.5 at +02:00 is 07:49:57 in UTC.
  // WriteJson above keeps both.
  EXPECT_EQ(v.Time.UTC().RFC3339(), "2018-07-06T07:49:57Z");
  PM_ASSERT_OK(ReadJson(v, "null"));
  EXPECT_FALSE(v.Valid);
  NullTime keep(utils::Time::UnixUTC(5));
  EXPECT_FALSE(ReadJson(keep, R"("yesterday")").ok());
  EXPECT_TRUE(keep.Valid);
}

TEST(Json, WritesSortedCompactEscapedAndMerges) {
  Json m({{"b", "x"}, {"a", "one\\two"}});
  EXPECT_EQ(m.Text(), R"({"a":"one\\two","b":"x"})");
  EXPECT_EQ(WriteJson(m), m.Text());
  EXPECT_EQ(Json().Text(), "{}");
  Json back;
  PM_ASSERT_OK(ReadJson(back, m.Text()));
  EXPECT_EQ(back, m);
  EXPECT_EQ(Json({{"q", "\"\n\x01"}}).Text(), R"({"q":"\"\n\u0001"})");

  Json keep({{"k", "v"}});
  // A member that is not text and a value that is not an object are both refused, and the old
  // entry survives both. A null is accepted below and empties the map.
  EXPECT_FALSE(ReadJson(keep, R"({"k":1})").ok());
  EXPECT_FALSE(ReadJson(keep, "[]").ok());
  EXPECT_EQ(keep.Get("k"), "v");
  PM_ASSERT_OK(ReadJson(keep, "null"));
  EXPECT_TRUE(keep.empty());

  Json base({{"a", "1"}, {"b", "2"}});
  base.Merge(Json({{"b", "3"}, {"c", "4"}}));
  EXPECT_EQ(base.Text(), R"({"a":"1","b":"3","c":"4"})");
  Json empty;
  empty.Merge(base);
  EXPECT_EQ(empty, base);
}

TEST(StringArray, AbsentDiffersFromEmpty) {
  EXPECT_EQ(StringArray().Text(), "null");
  EXPECT_EQ(StringArray(std::vector<std::string>{}).Text(), "[]");
  EXPECT_EQ(WriteJson(StringArray({"a", "b\"c"})), R"(["a","b\"c"])");
  StringArray v({"x"});
  PM_ASSERT_OK(ReadJson(v, "null"));
  EXPECT_TRUE(v.absent());
  PM_ASSERT_OK(ReadJson(v, R"(["p","q"])"));
  EXPECT_TRUE(v.Contains("q"));
  EXPECT_FALSE(v.Contains("Q"));
  // The number is refused inside the array, and the two texts read before it must remain.
  EXPECT_FALSE(ReadJson(v, "[1]").ok());
  EXPECT_EQ(v.values().size(), 2u);
}

TEST(NullString, YamlNullFormsAndJson) {
  const FieldType& t = TypeOf<NullString>();
  // Plain null forms and a missing value read as absent. Quoting turns the same characters into
  // text, and plain 12 or true keep their written form as text.
  const struct {
    const char* yaml;
    bool valid;
    const char* text;
  } cases[] = {
      {"v: null", false, ""},        {"v:", false, ""},         {"v: ~", false, ""},
      {"v: \"null\"", true, "null"}, {"v: '~'", true, "~"},     {"v: \"\"", true, ""},
      {"v: 12", true, "12"},         {"v: true", true, "true"}, {"v: text", true, "text"},
  };
  for (const auto& c : cases) {
    NullString v("before");
    PM_ASSERT_OK(t.FromYaml(&v, YAML::Load(c.yaml)["v"])) << c.yaml;
    EXPECT_EQ(v.Valid, c.valid) << c.yaml;
    EXPECT_EQ(v.String, c.text) << c.yaml;
  }
  NullString absent;
  YAML::Node n;
  t.ToYaml(&absent, n);
  YAML::Emitter out;
  out << n;
  EXPECT_EQ(std::string(out.c_str()), "~");
  EXPECT_EQ(WriteJson(absent), "null");
  EXPECT_EQ(WriteJson(NullString("a\"b")), R"("a\"b")");
  NullString keep("k");
  EXPECT_FALSE(ReadJson(keep, "5").ok());
  EXPECT_EQ(keep, NullString("k"));
}

}  // namespace
}  // namespace pm::db
