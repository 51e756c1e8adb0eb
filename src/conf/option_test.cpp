/*
 * Checks how option values convert text into a bound field and back, and how an Option presents
 * itself and refuses a value. Each test binds a Value to a member of a local Fields with
 * BindValue, so a successful Set can be seen both through String and in the field itself. Error
 * texts are compared in full, which makes their wording part of what these tests hold fixed.
 */
#include "conf/option.h"

#include <gtest/gtest.h>

#include "tests/support/assert_ok.h"

namespace pm::conf {
namespace {

// One field per plain value type. The bound values keep pointers into it, so it has to outlive
// them.
struct Fields {
  std::string text;
  std::int64_t i64 = 0;
  std::uint16_t u16 = 0;
  bool flag = false;
  utils::Duration d{0};
};

TEST(Values, ConvertWithinTheirTypes) {
  Fields f;
  // The int64 cases take both limits and then one step below the minimum, a range error rather
  // than a syntax error. For uint16 "-1" is invalid syntax, not out of range, because the sign
  // itself is refused. An empty text turns a flag on but is an error for a number. Durations come
  // back normalised: -1.5h is written as -1h30m0s.
  const struct {
    std::unique_ptr<Value> value;
    const char* in;
    const char* out;  // the text written back, or the error
    bool ok;
  } cases[] = {
      {BindValue(&f.i64), "9223372036854775807", "9223372036854775807", true},
      {BindValue(&f.i64), "-9223372036854775808", "-9223372036854775808", true},
      {BindValue(&f.i64), "+42", "42", true},
      {BindValue(&f.i64), "-9223372036854775809",
       "parsing \"-9223372036854775809\": value out of range", false},
      {BindValue(&f.i64), "", "parsing \"\": invalid syntax", false},
      {BindValue(&f.i64), "-", "parsing \"-\": invalid syntax", false},
      {BindValue(&f.i64), " 1", "parsing \" 1\": invalid syntax", false},
      {BindValue(&f.u16), "65535", "65535", true},
      {BindValue(&f.u16), "0", "0", true},
      {BindValue(&f.u16), "99999999999999999999",
       "parsing \"99999999999999999999\": value out of range", false},
      {BindValue(&f.u16), "-1", "parsing \"-1\": invalid syntax", false},
      {BindValue(&f.flag), "", "true", true},
      {BindValue(&f.flag), "0", "false", true},
      {BindValue(&f.flag), "yes", "parsing \"yes\": invalid syntax", false},
      {BindValue(&f.d), "-1.5h", "-1h30m0s", true},
      {BindValue(&f.d), "1us", "1\xC2\xB5s", true},
      {BindValue(&f.text), " as is ", " as is ", true},
  };
  // Several cases share one field, so each String is compared right after its own Set, before the
  // next case overwrites the field.
  for (const auto& c : cases) {
    auto status = c.value->Set(c.in);
    EXPECT_EQ(status.ok(), c.ok) << c.in;
    EXPECT_EQ(status.ok() ? c.value->String() : status.error().message(), c.out) << c.in;
  }
}

TEST(Values, NameTheirTypesAsMessagesShowThem) {
  Fields f;
  // Left empty, since only its type name is asked for and it is not run.
  Action a;
  EXPECT_EQ(BindValue(&f.i64)->TypeName(), "int64");
  EXPECT_EQ(BindValue(&f.u16)->TypeName(), "uint16");
  EXPECT_EQ(BindValue(&f.d)->TypeName(), "time.Duration");
  EXPECT_EQ(BindValue(&f.text)->TypeName(), "string");
  EXPECT_EQ(BindValue(&f.flag)->TypeName(), "bool");
  EXPECT_EQ(BindValue(&a)->TypeName(), "");
  EXPECT_TRUE(BindValue(&f.i64)->IsSigned());
  EXPECT_TRUE(BindValue(&f.d)->IsSigned());
  EXPECT_FALSE(BindValue(&f.u16)->IsSigned());
  EXPECT_TRUE(BindValue(&f.u16)->IsNumber());
  EXPECT_TRUE(BindValue(&f.d)->IsNumber());
  EXPECT_FALSE(BindValue(&f.text)->IsNumber());
}

TEST(Option, DisplayNameAndChoices) {
  Fields f;
  Option both({.field = "F", .short_name = 'p', .long_name = "port"}, BindValue(&f.text));
  Option shortly({.field = "F", .short_name = 'x'}, BindValue(&f.text));
  Option longly({.field = "F", .long_name = "name", .choices = {"overwrite", "error", "ignore"}},
                BindValue(&f.text));
  EXPECT_EQ(both.DisplayName(), "-p, --port");
  EXPECT_EQ(shortly.DisplayName(), "-x");
  EXPECT_EQ(longly.DisplayName(), "--name");
  // A text field would take "bad" as it is, so this refusal can only come from the choices.
  auto refused = longly.Set("bad");
  ASSERT_FALSE(refused.ok());
  // The detail's type lets a caller tell a refused choice from a failed conversion without reading
  // the message.
  EXPECT_TRUE(refused.error().Is<ChoiceError>());
  EXPECT_EQ(
      refused.error().message(),
      "Invalid value `bad' for option `--name'. Allowed values are: overwrite, error or ignore");
  PM_EXPECT_OK(longly.Set("ignore"));
  EXPECT_EQ(f.text, "ignore");
}

}  // namespace
}  // namespace pm::conf
