// The values that names resolve to and expressions compute, with the
// printed forms that messages and placeholders use.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace pm::rtpl::expr {

class Value {
 public:
  using IntList = std::vector<std::int64_t>;
  // Any other list ([]string, []bool, [][]int64): expressions refuse it,
  // placeholders print it.
  struct List {
    std::string type;  // "[]string"
    std::vector<Value> items;
    friend bool operator==(const List& a, const List& b);
  };

  Value(bool b) : v_(b) {}                      // NOLINT
  Value(std::int64_t i) : v_(i) {}              // NOLINT
  Value(std::string s) : v_(std::move(s)) {}    // NOLINT
  Value(const char* s) : v_(std::string(s)) {}  // NOLINT
  Value(IntList l) : v_(std::move(l)) {}        // NOLINT
  Value(List l) : v_(std::move(l)) {}           // NOLINT

  const bool* AsBool() const { return std::get_if<bool>(&v_); }
  const std::int64_t* AsInt() const { return std::get_if<std::int64_t>(&v_); }
  const std::string* AsString() const { return std::get_if<std::string>(&v_); }
  const IntList* AsIntList() const { return std::get_if<IntList>(&v_); }
  const List* AsList() const { return std::get_if<List>(&v_); }

  // The type name: "bool", "int64", "string", "[]int64" or the list's.
  std::string TypeName() const;
  // The plain form: decimal integers, texts as they are, true or false,
  // lists as their elements between brackets separated by blanks ("[3 7]").
  std::string Plain() const;
  // The form a text verb gives: a text unchanged, a list element by
  // element, anything else as "%!s(<type>=<plain>)".
  std::string AsText() const;

  friend bool operator==(const Value& a, const Value& b);

 private:
  std::variant<bool, std::int64_t, std::string, IntList, List> v_;
};

// "[1 2 3]".
std::string PlainList(const Value::IntList& list);

}  // namespace pm::rtpl::expr
