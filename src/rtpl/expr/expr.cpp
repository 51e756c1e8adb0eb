/*
 * Turns condition texts into postfix token lists and computes their values on a stack.
 * Expr::Compile runs the text through the parser and the postfix conversion and keeps the result.
 * Expr::Eval walks that list, pushes constants and resolved names, and lets operators replace
 * their operands by a result. Apply picks the function for a two-operand operator, and that
 * function checks the kinds of both values before it computes. Errors travel up as Result values
 * and end the work at once. Eval leaves the Expr unchanged, so one compiled form can serve many
 * contexts.
 */
#include "rtpl/expr/expr.h"

#include <fmt/format.h>

#include <algorithm>

#include "rtpl/expr/parse.h"

namespace pm::rtpl::expr {
namespace {

using utils::Error;
using utils::Result;

// How a two-operand operator names itself when it refuses its operands.
struct Refusal {
  // Stands right after "Cannot" in the message.
  std::string_view verb;
  std::string_view undefined;  // why operands of one kind are refused
};

constexpr Refusal kAdd{"add", "addition is not defined for these types"};
constexpr Refusal kSub{"substract", "subtraction is not defined for these types"};
constexpr Refusal kMul{"multiply", "multiplication is not defined for these types"};
constexpr Refusal kCompare{"compare", "comparison is not defined for these types"};
constexpr Refusal kAnd{"compare", "the 'and' operator is not defined for these types"};
constexpr Refusal kOr{"compare", "the 'or' operator is not defined for these types"};

// Operands of one kind get the operator's own reason and their kind once; operands of different
// kinds get a type mismatch that names both types. So true + false takes the first form and 1 +
// "a" the second.
Error Refuse(const Refusal& r, const Value& left, const Value& right) {
  if (KindName(left) == KindName(right)) {
    return Error(fmt::format("Cannot {} {} and {} (type {}): {}", r.verb, left.Plain(),
                             right.AsText(), KindName(right), r.undefined));
  }
  return Error(fmt::format("Cannot {} {} (type {}) and {} (type {}): type mismatch", r.verb,
                           left.Plain(), left.TypeName(), right.Plain(), right.TypeName()));
}

// Two's complement arithmetic that wraps around instead of overflowing.
template <class F>
std::int64_t Wrapping(std::int64_t a, std::int64_t b, F op) {
  // Signed overflow is undefined in C++, so the operation runs on unsigned values and its bits are
  // read back as signed: 9223372036854775807 + 1 gives -9223372036854775808.
  return static_cast<std::int64_t>(
      op(static_cast<std::uint64_t>(a), static_cast<std::uint64_t>(b)));
}

Result<Value> ProcessNot(const Value& v) {
  if (const bool* b = v.AsBool()) return Value(!*b);
  return Error(
      fmt::format("Cannot negate {} (type {}): the 'not' operator is not defined for this types",
                  v.Plain(), KindName(v)));
}

// Integers are added and texts are joined. Nothing is converted between the two, so a text plus an
// integer is refused.
Result<Value> ProcessAdd(const Value& l, const Value& r) {
  if (l.AsInt() && r.AsInt()) return Value(Wrapping(*l.AsInt(), *r.AsInt(), std::plus<>()));
  if (l.AsString() && r.AsString()) return Value(*l.AsString() + *r.AsString());
  return Refuse(kAdd, l, r);
}

Result<Value> ProcessSub(const Value& l, const Value& r) {
  if (l.AsInt() && r.AsInt()) return Value(Wrapping(*l.AsInt(), *r.AsInt(), std::minus<>()));
  return Refuse(kSub, l, r);
}

Result<Value> ProcessMul(const Value& l, const Value& r) {
  if (l.AsInt() && r.AsInt()) return Value(Wrapping(*l.AsInt(), *r.AsInt(), std::multiplies<>()));
  return Refuse(kMul, l, r);
}

// Only values of one kind compare: 1 == "1" is an error, not false, and integer lists are refused
// even against each other. == and != both go through here, so they refuse the same operands.
Result<bool> Equal(const Value& l, const Value& r) {
  if (l.AsString() && r.AsString()) return *l.AsString() == *r.AsString();
  if (l.AsInt() && r.AsInt()) return *l.AsInt() == *r.AsInt();
  if (l.AsBool() && r.AsBool()) return *l.AsBool() == *r.AsBool();
  return Refuse(kCompare, l, r);
}

Result<Value> ProcessEq(const Value& l, const Value& r) {
  PM_TRY_ASSIGN(const bool eq, Equal(l, r));
  return Value(eq);
}

Result<Value> ProcessNeq(const Value& l, const Value& r) {
  PM_TRY_ASSIGN(const bool eq, Equal(l, r));
  return Value(!eq);
}

Result<Value> ProcessAnd(const Value& l, const Value& r) {
  // Both kinds are checked before either value counts, so "false and 1" is refused although the
  // left operand would settle the answer.
  if (l.AsBool() && r.AsBool()) return Value(*l.AsBool() && *r.AsBool());
  return Refuse(kAnd, l, r);
}

Result<Value> ProcessOr(const Value& l, const Value& r) {
  if (l.AsBool() && r.AsBool()) return Value(*l.AsBool() || *r.AsBool());
  return Refuse(kOr, l, r);
}

Result<Value> ProcessIn(const Value& l, const Value& r) {
  // Membership is defined for an integer on the left and an integer list on the right; an empty
  // list gives false.
  if (l.AsInt() && r.AsIntList()) {
    const auto& list = *r.AsIntList();
    return Value(std::find(list.begin(), list.end(), *l.AsInt()) != list.end());
  }
  return Error(
      fmt::format("Cannot check inclusion of a value of type {} in type {}: the 'in' operator is "
                  "not defined for this types",
                  l.TypeName(), r.TypeName()));
}

Result<Value> Apply(Operator op, const Value& l, const Value& r) {
  switch (op) {
    case Operator::kAdd:
      return ProcessAdd(l, r);
    case Operator::kSub:
      return ProcessSub(l, r);
    case Operator::kMul:
      return ProcessMul(l, r);
    case Operator::kEq:
      return ProcessEq(l, r);
    case Operator::kNeq:
      return ProcessNeq(l, r);
    case Operator::kAnd:
      return ProcessAnd(l, r);
    case Operator::kOr:
      return ProcessOr(l, r);
    case Operator::kIn:
      return ProcessIn(l, r);
    case Operator::kNot:
      // Eval gives one-operand operators to ProcessNot and does not come here with them; leaving
      // the switch turns such a call into an error.
      break;
  }
  return Error(fmt::format("Operator {} does not take two operands", String(op)));
}

}  // namespace

std::string_view KindName(const Value& v) {
  if (v.AsBool()) return String(TokenType::kBool);
  if (v.AsInt()) return String(TokenType::kInteger);
  if (v.AsString()) return String(TokenType::kString);
  if (v.AsIntList()) return String(TokenType::kIntegerArray);
  return String(TokenType::kUnknown);
}

utils::Status Expr::Compile(std::string_view text) {
  source_ = std::string(text);
  // The lambda gives PM_TRY_ASSIGN a function to return from, so a failure of either step arrives
  // here and gets the same prefix with the source text.
  auto postfix = [&]() -> Result<std::vector<Token>> {
    PM_TRY_ASSIGN(auto tokens, internal::Parse(text));
    return internal::ToPostfix(std::move(tokens));
  }();
  if (!postfix.ok()) {
    return Error(fmt::format("Compilation error for '{}': {}", text, postfix.error().message()));
  }
  // Replaced last, after both steps have succeeded, which is what keeps the previous form usable
  // after a failed compilation.
  compiled_ = std::move(postfix).value();
  return {};
}

Result<Value> Expr::Eval(const Context& context) const {
  // Without this exit an empty list would leave an empty stack and fail the single-value check at
  // the end.
  if (compiled_.empty()) return Value(true);
  std::vector<Value> stack;
  stack.reserve(compiled_.size());
  for (const Token& t : compiled_) {
    switch (t.type) {
      case TokenType::kString:
        stack.emplace_back(t.text);
        break;
      case TokenType::kInteger:
        stack.emplace_back(t.integer);
        break;
      case TokenType::kBool:
        stack.emplace_back(t.boolean);
        break;
      case TokenType::kIdent: {
        auto v = Resolve(context, t.text);
        if (!v) {
          return Error(fmt::format("Cannot resolve the value of token '{}' (type {})", t.text,
                                   expr::String(TokenType::kIdent)));
        }
        // Resolve can return lists that no operator here accepts. They are refused before they
        // reach the stack, so such a list can't become the result either.
        if (v->AsList()) {
          return Error(fmt::format("Token '{}' resolved to value {} of unsupported type {}", t.text,
                                   v->Plain(), v->TypeName()));
        }
        stack.push_back(std::move(*v));
        break;
      }
      case TokenType::kOperator: {
        // The conversion to postfix order guarantees the operands.
        if (stack.size() < static_cast<std::size_t>(NOperands(t.op)))
          return Error("Not enough operands");
        // The result overwrites its operand, so the stack keeps its height.
        if (NOperands(t.op) == 1) {
          PM_TRY_ASSIGN(stack.back(), ProcessNot(stack.back()));
          break;
        }
        // The right operand was pushed last and comes off first; the result then overwrites the
        // left one. For "route_index == last_index - 1" with 3 and 4, the stack goes from 3, 4, 1
        // to 3, 3 and then to true.
        Value right = std::move(stack.back());
        stack.pop_back();
        PM_TRY_ASSIGN(stack.back(), Apply(t.op, stack.back(), right));
        break;
      }
      default:
        return Error(fmt::format("Cannot evaluate a token of type {}", expr::String(t.type)));
    }
  }
  // Operands with no operator between them get past Compile and are caught here: "1 2" leaves two
  // values.
  if (stack.size() != 1) return Error("An expression must result in a single value");
  return std::move(stack.back());
}

}  // namespace pm::rtpl::expr
