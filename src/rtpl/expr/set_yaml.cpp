// Reading an expression from YAML: plain scalars are resolved as YAML 1.1
// resolves them (null, booleans, integers, floating point numbers, texts).
#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <variant>

#include "rtpl/expr/expr.h"

namespace pm::rtpl::expr {
namespace {

// YAML's null as an alternative of its own, which keeps it apart from an empty text.
struct Null {};
using Scalar = std::variant<Null, bool, std::int64_t, std::uint64_t, double, std::string>;

bool OneOf(std::string_view s, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), s) != words.end();
}

// An integer with an optional sign and a base prefix (0x, 0o, 0b, or a
// leading 0 for octal).
template <class I>
std::optional<I> ParseInteger(std::string_view s) {
  // The whole text must be digits of the base; anything left over, or a value out of range, gives
  // nothing. So "010" is 8, while "09" is no integer, since 9 is not an octal digit.
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    // An explicit sign is refused for unsigned types, so "+5" can only come from the signed
    // attempt.
    if constexpr (std::is_unsigned_v<I>) return std::nullopt;
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  // Needs something after the prefix: a bare "0x" falls to the octal branch and fails there.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16, s.remove_prefix(2);
  } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'b' || s[1] == 'B')) {
    base = 2, s.remove_prefix(2);
  } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'o' || s[1] == 'O')) {
    base = 8, s.remove_prefix(2);
  } else if (s.size() > 1 && s[0] == '0') {
    base = 8, s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  if constexpr (std::is_unsigned_v<I>) {
    return magnitude;
  } else {
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // The negative side reaches one further: 9223372036854775808 is accepted only with a minus.
    if (magnitude > kMax + (negative ? 1 : 0)) return std::nullopt;
    // Subtracting while unsigned wraps instead of overflowing, which makes the smallest int64
    // reachable.
    return negative ? static_cast<std::int64_t>(0 - magnitude)
                    : static_cast<std::int64_t>(magnitude);
  }
}

std::optional<double> ParseFloat(const std::string& s) {
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  const double d = std::strtod(s.c_str(), &end);
  // strtod stops at the first character it cannot use, so "3 + 4" ends early and is no number.
  if (end != s.c_str() + s.size()) return std::nullopt;
  return d;
}

// Tries null, booleans and special floats by exact spelling, then numbers, and falls back to the
// text itself; "yEs" is thus a text.
Scalar ResolvePlain(const std::string& text) {
  if (OneOf(text, {"", "~", "null", "Null", "NULL"})) return Null{};
  if (OneOf(text, {"y", "Y", "yes", "Yes", "YES", "on", "On", "ON", "true", "True", "TRUE"}))
    return true;
  if (OneOf(text, {"n", "N", "no", "No", "NO", "off", "Off", "OFF", "false", "False", "FALSE"}))
    return false;
  if (OneOf(text, {".inf", ".Inf", ".INF", "+.inf", "+.Inf", "+.INF"})) return HUGE_VAL;
  if (OneOf(text, {"-.inf", "-.Inf", "-.INF"})) return -HUGE_VAL;
  if (OneOf(text, {".nan", ".NaN", ".NAN"})) return std::nan("");
  // An empty text was taken as null above, so there is a first character.
  const char first = text[0];
  if (first == '.') {
    if (auto d = ParseFloat(text)) return *d;
    return text;
  }
  if (!(first == '+' || first == '-' || (first >= '0' && first <= '9'))) return text;
  // Underscores are dropped in a copy only: "1_000" reads as 1000, while "1 + a_b" is returned
  // with its underscore.
  std::string plain = text;
  plain.erase(std::remove(plain.begin(), plain.end(), '_'), plain.end());
  if (auto i = ParseInteger<std::int64_t>(plain)) return *i;
  // Catches integers just above the int64 range, such as 9223372036854775808.
  if (auto u = ParseInteger<std::uint64_t>(plain)) return *u;
  if (auto d = ParseFloat(plain)) return *d;
  return text;
}

// A floating-point number as a shortest %v shows it ("1.5", "1e+06").
std::string FloatText(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
  std::array<char, 64> buf{};
  auto sci = std::to_chars(buf.data(), buf.data() + buf.size(), d, std::chars_format::scientific);
  const std::string_view s(buf.data(), static_cast<std::size_t>(sci.ptr - buf.data()));
  // atoi copes with the exponent's sign and leading zero: "1e+06" gives 6 and stays scientific,
  // while 1.5 is first "1.5e+00", gives 0 and is written fixed.
  const int exponent = std::atoi(std::string(s.substr(s.find('e') + 1)).c_str());
  if (exponent < -4 || exponent >= 6) return std::string(s);
  auto fixed = std::to_chars(buf.data(), buf.data() + buf.size(), d, std::chars_format::fixed);
  return std::string(buf.data(), fixed.ptr);
}

struct Shown {
  std::string value;
  std::string type;
};

Shown Show(const YAML::Node& node);

Shown ShowScalar(const Scalar& s) {
  struct {
    Shown operator()(Null) const { return {"<nil>", "<nil>"}; }
    Shown operator()(bool b) const { return {b ? "true" : "false", "bool"}; }
    Shown operator()(std::int64_t i) const { return {std::to_string(i), "int"}; }
    Shown operator()(std::uint64_t u) const { return {std::to_string(u), "uint64"}; }
    Shown operator()(double d) const { return {FloatText(d), "float64"}; }
    Shown operator()(const std::string& t) const { return {t, "string"}; }
  } visit;
  return std::visit(visit, s);
}

// yaml-cpp tags a quoted scalar "!", and an explicit !!str tag counts the same. Such a scalar
// skips ResolvePlain, so a quoted yes stays a text.
bool Quoted(const YAML::Node& node) {
  return node.Tag() == "!" || node.Tag() == "tag:yaml.org,2002:str";
}

Shown Show(const YAML::Node& node) {
  if (node.IsSequence()) {
    std::string out = "[";
    for (std::size_t i = 0; i < node.size(); ++i) {
      if (i) out += ' ';
      out += Show(node[i]).value;
    }
    return {out + "]", "[]interface {}"};
  }
  if (node.IsMap()) {
    std::vector<std::string> entries;
    for (const auto& item : node)
      entries.push_back(Show(item.first).value + ":" + Show(item.second).value);
    // Sorted as text, so the message does not depend on the order of the entries; key 10 comes
    // before key 2.
    std::sort(entries.begin(), entries.end());
    return {"map[" + fmt::format("{}", fmt::join(entries, " ")) + "]",
            "map[interface {}]interface {}"};
  }
  if (!node.IsScalar()) return ShowScalar(Null{});
  if (Quoted(node)) return ShowScalar(node.Scalar());
  return ShowScalar(ResolvePlain(node.Scalar()));
}

}  // namespace

// Texts, booleans and integers are compiled; null, floats, sequences and maps fall through to the
// error.
utils::Status Expr::SetYAML(const YAML::Node& node) {
  if (node.IsScalar()) {
    if (Quoted(node)) return Compile(node.Scalar());
    const Scalar s = ResolvePlain(node.Scalar());
    if (const auto* text = std::get_if<std::string>(&s)) return Compile(*text);
    if (std::holds_alternative<bool>(s) || std::holds_alternative<std::int64_t>(s) ||
        std::holds_alternative<std::uint64_t>(s)) {
      // Compiled from the normal form, not the spelling: "yes" becomes "true" and "0x10" becomes
      // "16".
      return Compile(ShowScalar(s).value);
    }
  }
  const Shown shown = Show(node);
  return utils::Error(
      fmt::format("Unsupported expression '{}' of type {}", shown.value, shown.type));
}

}  // namespace pm::rtpl::expr
