/*
 * Implements the type name, the two printed forms and the equality of Value. Both printed forms
 * try the alternatives in turn and share Bracketed for lists, recursing into the items of a List,
 * so nesting shows as "[[1] []]".
 */
#include "rtpl/expr/value.h"

#include <fmt/format.h>

namespace pm::rtpl::expr {
namespace {

template <class T, class F>
std::string Bracketed(const std::vector<T>& items, F&& each) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ' ';
    out += each(items[i]);
  }
  return out + "]";
}

std::string IntText(std::int64_t i) { return fmt::format("%!s(int64={})", i); }

}  // namespace

std::string PlainList(const Value::IntList& list) {
  return Bracketed(list, [](std::int64_t i) { return std::to_string(i); });
}

// The cases are positions in the variant "v_"; reordering its alternatives means changing them
// too.
std::string Value::TypeName() const {
  switch (v_.index()) {
    case 0:
      return "bool";
    case 1:
      return "int64";
    case 2:
      return "string";
    case 3:
      return "[]int64";
    default:
      return std::get<List>(v_).type;
  }
}

std::string Value::Plain() const {
  if (const auto* b = AsBool()) return *b ? "true" : "false";
  if (const auto* i = AsInt()) return std::to_string(*i);
  if (const auto* s = AsString()) return *s;
  if (const auto* l = AsIntList()) return PlainList(*l);
  // AsList() is not null here, as the other four alternatives have already returned.
  return Bracketed(AsList()->items, [](const Value& v) { return v.Plain(); });
}

std::string Value::AsText() const {
  if (const auto* b = AsBool()) return fmt::format("%!s(bool={})", *b);
  if (const auto* i = AsInt()) return IntText(*i);
  if (const auto* s = AsString()) return *s;
  if (const auto* l = AsIntList()) return Bracketed(*l, IntText);
  return Bracketed(AsList()->items, [](const Value& v) { return v.AsText(); });
}

// The type counts too: an empty []string differs from an empty []bool.
bool operator==(const Value::List& a, const Value::List& b) {
  return a.type == b.type && a.items == b.items;
}

bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

}  // namespace pm::rtpl::expr
