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

// "OPERATOR", "INTEGER ARRAY", ...
std::string_view String(TokenType type);
// "NOT", "ADD", ...
std::string_view String(Operator op);
// A higher priority binds tighter; "and" and "or" share the lowest.
int Prio(Operator op);
int NOperands(Operator op);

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
