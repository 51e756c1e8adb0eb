// The condition language of rule templates: names, decimal integers, texts
// in double quotes, the booleans (true, false, default, never) and the
// operators not, + - *, == !=, in, and, or; no parentheses.
//
//   Expr e;
//   PM_TRY(e.Compile("route_index == last_index - 1"));
//   PM_TRY_ASSIGN(Value v, e.Eval(Context(hop)));
//
// Evaluation reads names out of the context with Resolve. Both operands of
// "and" and "or" are always evaluated; integer arithmetic wraps around.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "rtpl/expr/resolve.h"
#include "rtpl/expr/token.h"
#include "rtpl/expr/value.h"
#include "utils/result.h"

namespace YAML {
class Node;
}

namespace pm::rtpl::expr {

class Expr {
 public:
  Expr() = default;

  // String() becomes `text` whatever the outcome; the compiled form changes
  // only when the compilation succeeds. The error is "Compilation error
  // for '<text>': <message>".
  utils::Status Compile(std::string_view text);

  // A boolean, a 64-bit integer, a text or a list of 64-bit integers; an
  // Expr without a compiled form (empty, blank, never compiled) is true.
  // Only reads the context.
  utils::Result<Value> Eval(const Context& context) const;

  // The text given to the last Compile.
  const std::string& String() const { return source_; }

  // Reads the expression from a YAML scalar: a text as it is, a boolean or
  // an integer from its plain form; anything else is refused with
  // "Unsupported expression '<value>' of type <type>", a text that does not
  // compile with its compilation error.
  utils::Status SetYAML(const YAML::Node& node);

 private:
  std::string source_;
  std::vector<Token> compiled_;
};

// The kind name of a value as the messages give it ("INTEGER ARRAY").
std::string_view KindName(const Value& v);

}  // namespace pm::rtpl::expr
