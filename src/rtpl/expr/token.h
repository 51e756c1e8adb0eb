// The tokens of the template expression language: their kinds and the
// nine operators with their priorities.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pm::rtpl::expr {

enum class TokenType : std::uint8_t {
  kUnknown = 0,
  kOperator,
  kString,
  kInteger,
  kIdent,
  kBool,
  kIntegerArray,
};

enum class Operator : std::uint8_t { kNot = 0, kAdd, kSub, kMul, kEq, kNeq, kAnd, kOr, kIn };

namespace internal {

inline constexpr std::string_view kTypeNames[] = {"UNKNOWN", "OPERATOR", "STRING",       "INTEGER",
                                                  "IDENT",   "BOOL",     "INTEGER ARRAY"};

struct OperatorInfo {
  std::string_view name;
  int prio;
  int operands;
};
inline constexpr OperatorInfo kOperators[] = {
    {"NOT", 2, 1}, {"ADD", 5, 2}, {"SUB", 5, 2}, {"MUL", 6, 2}, {"EQ", 3, 2},
    {"NEQ", 3, 2}, {"AND", 1, 2}, {"OR", 1, 2},  {"IN", 4, 2},
};

}  // namespace internal

// "OPERATOR", "INTEGER ARRAY", ...
constexpr std::string_view String(TokenType type) {
  return internal::kTypeNames[static_cast<int>(type)];
}
// "NOT", "ADD", ...
constexpr std::string_view String(Operator op) {
  return internal::kOperators[static_cast<int>(op)].name;
}
// A higher priority binds tighter; "and" and "or" share the lowest.
constexpr int Prio(Operator op) { return internal::kOperators[static_cast<int>(op)].prio; }
constexpr int NOperands(Operator op) { return internal::kOperators[static_cast<int>(op)].operands; }

struct Token {
  TokenType type = TokenType::kUnknown;
  Operator op = Operator::kNot;  // kOperator
  std::string text;              // kString (as written, escapes kept), kIdent
  std::int64_t integer = 0;      // kInteger
  bool boolean = false;          // kBool

  static Token Op(Operator o) { return {TokenType::kOperator, o, {}, 0, false}; }
  static Token Text(std::string s) { return {TokenType::kString, {}, std::move(s), 0, false}; }
  static Token Ident(std::string s) { return {TokenType::kIdent, {}, std::move(s), 0, false}; }
  static Token Integer(std::int64_t i) { return {TokenType::kInteger, {}, {}, i, false}; }
  static Token Bool(bool b) { return {TokenType::kBool, {}, {}, 0, b}; }
};

}  // namespace pm::rtpl::expr
