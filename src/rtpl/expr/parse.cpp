/*
 * Turns an expression text into tokens and puts them into postfix order. Scanner splits the text
 * into names, numbers, texts and single characters; Parse joins dotted names, recognises keywords
 * and builds operators from those pieces. ToPostfix then reorders the tokens by priority and
 * checks that operators have enough operands. Both functions stop at the first error and return
 * it. The scanner's pieces are views into the given text, while the tokens for names and texts
 * hold their own strings.
 */
#include "rtpl/expr/parse.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <limits>

#include "utils/utf8.h"

namespace pm::rtpl::expr::internal {
namespace {

using utils::DecodedRune;
using utils::Error;
using utils::Result;
using utils::Status;

bool IsAsciiLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char32_t c) { return c >= '0' && c <= '9'; }

std::string Utf8(std::string_view text, const DecodedRune& r) {
  return std::string(text.substr(0, r.size));
}

// Letters and decimal digits in the Unicode sense; `text` holds the
// character's bytes.
bool IsLetter(std::string_view text, const DecodedRune& r) {
  // ASCII is decided without the regular expression, which is compiled once, on the first
  // character beyond it.
  if (r.code < 0x80) return IsAsciiLetter(r.code);
  static const RE2 kLetter(R"(\p{L})");
  return RE2::FullMatch(Utf8(text, r), kLetter);
}
// Used for characters inside a name. A number has to start with an ASCII digit, so another
// script's digit at the start of a token is neither a number nor a name.
bool IsDigit(std::string_view text, const DecodedRune& r) {
  if (r.code < 0x80) return IsAsciiDigit(r.code);
  static const RE2 kDigit(R"(\p{Nd})");
  return RE2::FullMatch(Utf8(text, r), kDigit);
}

// Anything that is not a digit gives 16, which fails the "less than base" test for every base used
// here: 8, 10 and 16.
int DigitValue(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return 16;
}

// A run of decimal digits as a signed 64-bit value; beyond the range it is
// the largest value.
std::int64_t DecimalValue(std::string_view digits) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::uint64_t v = 0;
  for (char c : digits) {
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so v never goes past kMax. With v at 922337203685477580, a 7 still
    // fits and gives exactly 9223372036854775807, while an 8 returns the maximum.
    if (v > (kMax - d) / 10) return static_cast<std::int64_t>(kMax);
    v = v * 10 + d;
  }
  return static_cast<std::int64_t>(v);
}

enum class RawKind { kEnd, kName, kInteger, kText, kChar };

// A default Raw marks the end of the text. The view is valid only as long as the scanned text, and
// value has a meaning for integers alone.
struct Raw {
  RawKind kind = RawKind::kEnd;
  std::string_view text;  // a text literal without its quotes
  std::int64_t value = 0;
};

// The character level: names, integer literals, text literals and single
// characters, blanks dropped.
class Scanner {
 public:
  explicit Scanner(std::string_view src) : src_(src) {}

  // The first character after the blanks decides the kind of token. ASCII is handled byte by byte,
  // and the rest is decoded as UTF-8 first.
  Result<Raw> Next() {
    while (!AtEnd() && IsBlank(src_[pos_])) ++pos_;
    if (AtEnd()) return Raw{};
    const char c = src_[pos_];
    if (IsAsciiDigit(static_cast<unsigned char>(c))) return Number();
    if (c == '"') return Text();
    if (c == '_' || IsAsciiLetter(static_cast<unsigned char>(c))) return Name();
    // NUL is left out so that it reaches Peek, which reports it as an error.
    if (c != '\0' && static_cast<unsigned char>(c) < 0x80)
      return Raw{RawKind::kChar, src_.substr(pos_++, 1)};
    PM_TRY_ASSIGN(const DecodedRune r, Peek());
    if (r.code == '_' || IsLetter(Rest(), r)) return Name();
    // A valid character that is no letter is passed on with all its bytes, so the error in Parse
    // can show it whole.
    Raw raw{RawKind::kChar, src_.substr(pos_, r.size)};
    pos_ += r.size;
    return raw;
  }

  // Takes the character directly after the last token when it is `c`.
  bool Take(char c) {
    if (AtEnd() || src_[pos_] != c) return false;
    ++pos_;
    return true;
  }

 private:
  static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  bool AtEnd() const { return pos_ >= src_.size(); }
  std::string_view Rest() const { return src_.substr(pos_); }

  // The character at the read position (not at the end).
  Result<DecodedRune> Peek() const {
    if (src_[pos_] == '\0') return Error("illegal character NUL");
    const DecodedRune r = utils::DecodeUtf8(Rest());
    if (!r.valid) return Error("illegal UTF-8 encoding");
    return r;
  }

  Result<Raw> Name() {
    const std::size_t start = pos_;
    while (!AtEnd()) {
      const auto c = static_cast<unsigned char>(src_[pos_]);
      if (c == '_' || IsAsciiLetter(c) || IsAsciiDigit(c)) {
        ++pos_;
        continue;
      }
      // Other ASCII characters end the name and stay for the next token. NUL goes on to Peek, so
      // it gives an error instead of a silent end.
      if (c < 0x80 && c != '\0') break;
      PM_TRY_ASSIGN(const DecodedRune r, Peek());
      if (r.code != '_' && !IsLetter(Rest(), r) && !IsDigit(Rest(), r)) break;
      pos_ += r.size;
    }
    return Raw{RawKind::kName, src_.substr(start, pos_ - start)};
  }

  Result<Raw> Number() {
    const std::size_t start = pos_;
    // Moves past the digits valid in the base and returns how many there were. Scanning stops at
    // the first other character, so 12ab gives the integer 12 and then the name ab.
    auto digits = [&](int base) {
      int n = 0;
      while (!AtEnd() && DigitValue(static_cast<unsigned char>(src_[pos_])) < base) ++pos_, ++n;
      return n;
    };
    if (src_[pos_] == '0' && pos_ + 1 < src_.size() &&
        (src_[pos_ + 1] == 'x' || src_[pos_ + 1] == 'X')) {
      pos_ += 2;
      // At least one digit must follow the prefix; 0x alone is an error.
      if (digits(16) == 0) return Error("illegal hexadecimal number");
      // Read as a decimal text, a hexadecimal literal is 0.
      return Raw{RawKind::kInteger, src_.substr(start, pos_ - start), 0};
    }
    digits(10);
    const std::string_view text = src_.substr(start, pos_ - start);
    // A leading zero rules out 8 and 9 but does not change the base: 089 is refused and 017 is
    // read as decimal 17.
    if (text.front() == '0' && text.find_first_of("89") != std::string_view::npos) {
      return Error("illegal octal number");
    }
    return Raw{RawKind::kInteger, text, DecimalValue(text)};
  }

  Result<Raw> Text() {
    // Steps over the opening quote, which leaves start at the first character of the content.
    const std::size_t start = ++pos_;
    for (;;) {
      // A text can't span lines. This test comes first because Peek would accept a line break.
      if (AtEnd() || src_[pos_] == '\n') return Error("literal not terminated");
      if (src_[pos_] == '"') break;
      if (src_[pos_] == '\\') {
        ++pos_;
        // Moves past the escaped character, so an escaped quote does not end the literal.
        PM_TRY(Escape());
        continue;
      }
      PM_TRY_ASSIGN(const DecodedRune r, Peek());
      pos_ += r.size;
    }
    Raw raw{RawKind::kText, src_.substr(start, pos_ - start)};
    ++pos_;
    return raw;
  }

  // What follows a backslash; only checked, the literal keeps it as written.
  Status Escape() {
    const Error illegal("illegal char escape");
    if (AtEnd()) return illegal;
    PM_TRY_ASSIGN(const DecodedRune r, Peek());
    // Requires exactly count digits of the base, starting at the read position.
    auto digits = [&](int base, int count) -> Status {
      for (; count > 0; --count) {
        if (AtEnd()) return illegal;
        PM_TRY_ASSIGN(const DecodedRune d, Peek());
        if (DigitValue(d.code) >= base) return illegal;
        // One byte is enough, since a character that passes the base test is ASCII.
        ++pos_;
      }
      return {};
    };
    switch (r.code) {
      case 'a':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
      case 'v':
      case '\\':
      case '"':
        ++pos_;
        return {};
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
        // The digit just seen is the first of the three, so the position is not moved beforehand:
        // \101 passes and \18 is refused. The x, u and U forms step over their letter first.
        return digits(8, 3);
      case 'x':
        ++pos_;
        return digits(16, 2);
      case 'u':
        ++pos_;
        return digits(16, 4);
      case 'U':
        ++pos_;
        return digits(16, 8);
      default:
        return illegal;
    }
  }

  std::string_view src_;
  std::size_t pos_ = 0;
};

// Matches whole words in lower case, so True or AND remain ordinary names.
std::optional<Token> Keyword(std::string_view word) {
  if (word == "and") return Token::Op(Operator::kAnd);
  if (word == "or") return Token::Op(Operator::kOr);
  if (word == "not") return Token::Op(Operator::kNot);
  if (word == "in") return Token::Op(Operator::kIn);
  if (word == "true" || word == "default") return Token::Bool(true);
  if (word == "false" || word == "never") return Token::Bool(false);
  return std::nullopt;
}

Error UnknownToken(std::string_view text) { return Error(fmt::format("Unknown token '{}'", text)); }

}  // namespace

Result<std::vector<Token>> Parse(std::string_view text) {
  Scanner scanner(text);
  std::vector<Token> tokens;
  tokens.reserve(16);
  // A dotted name is gathered across its dots (and the blanks around
  // them) and emitted when a token other than a dot follows a part.
  std::string pending;
  bool open = false;
  bool after_dot = false;
  for (;;) {
    PM_TRY_ASSIGN(const Raw raw, scanner.Next());
    const bool dot = raw.kind == RawKind::kChar && raw.text == ".";
    // Two names in a row, as in "a b", are kept apart: the second closes the first because no dot
    // came between them. The end of the text counts as such a token too, so the last name is
    // emitted before the return.
    if (open && !dot && !after_dot) {
      tokens.push_back(Token::Ident(std::move(pending)));
      pending.clear();
      open = false;
    }
    after_dot = dot;
    switch (raw.kind) {
      case RawKind::kEnd:
        return tokens;
      case RawKind::kName:
        if (auto keyword = Keyword(raw.text)) {
          tokens.push_back(std::move(*keyword));
        } else {
          pending += raw.text;
          open = true;
        }
        continue;
      case RawKind::kInteger:
        tokens.push_back(Token::Integer(raw.value));
        continue;
      case RawKind::kText:
        tokens.push_back(Token::Text(std::string(raw.text)));
        continue;
      case RawKind::kChar:
        break;
    }
    if (dot) {
      // A dot with no name before it is dropped, which makes 1.5 the two integers 1 and 5.
      if (open) pending += '.';
      continue;
    }
    // A character of several bytes becomes NUL here, matches no operator and is refused as
    // unknown.
    const char c = raw.text.size() == 1 ? raw.text[0] : '\0';
    switch (c) {
      case '+':
        tokens.push_back(Token::Op(Operator::kAdd));
        break;
      case '-':
        tokens.push_back(Token::Op(Operator::kSub));
        break;
      case '*':
        tokens.push_back(Token::Op(Operator::kMul));
        break;
      case '=':
        // Take skips no blanks, so "= =" is not read as == but refused at the first sign.
        if (!scanner.Take('=')) return UnknownToken(raw.text);
        tokens.push_back(Token::Op(Operator::kEq));
        break;
      case '!':
        if (!scanner.Take('=')) return UnknownToken(raw.text);
        tokens.push_back(Token::Op(Operator::kNeq));
        break;
      default:
        return UnknownToken(raw.text);
    }
  }
}

// Operands go straight to the output, while operators wait on a stack until one of lower or equal
// priority, or the end, releases them. The arity check at each release is what lets Eval find its
// operands on the stack.
Result<std::vector<Token>> ToPostfix(std::vector<Token> tokens) {
  std::vector<Token> out;
  out.reserve(tokens.size());
  std::vector<Operator> stack;
  // How many values the output leaves on the evaluation stack.
  int values = 0;
  auto move_top = [&](std::string_view refusal) -> Status {
    const Operator top = stack.back();
    // An operator uses up its operands and leaves one value. For "route_index ==" the count is 1
    // when == needs 2, so it is refused.
    if (values < NOperands(top)) return Error(std::string(refusal));
    out.push_back(Token::Op(top));
    stack.pop_back();
    values = values - NOperands(top) + 1;
    return {};
  };
  for (Token& t : tokens) {
    if (t.type != TokenType::kOperator) {
      out.push_back(std::move(t));
      ++values;
      continue;
    }
    // A one-operand operator stands before its operand and so releases nothing. In "a and not b",
    // releasing "and" at "not" would find a alone and fail.
    if (NOperands(t.op) == 2) {
      // Equal priority releases the earlier operator first, which groups from the left: a - b - c
      // becomes a b - c -.
      while (!stack.empty() && Prio(stack.back()) >= Prio(t.op))
        PM_TRY(move_top("Not enough operands"));
    }
    stack.push_back(t.op);
  }
  while (!stack.empty()) PM_TRY(move_top("Not enough operands 2"));
  return out;
}

}  // namespace pm::rtpl::expr::internal
