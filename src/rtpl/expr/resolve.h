// Reading values out of a context record by dotted names, as conditions
// and the placeholders of generated rules do.
#pragma once

#include <concepts>
#include <optional>
#include <string_view>

#include "db/field.h"
#include "rtpl/expr/value.h"

namespace pm::rtpl::expr {

// What names are resolved in: a value described by a db::FieldType, most
// often a record or a reference to one. It must outlive the Context.
class Context {
 public:
  template <class T>
  requires(!std::same_as<T, Context>) explicit Context(const T& value)
      : type_(&db::TypeOf<T>()), value_(&value) {}
  Context(const db::FieldType& type, const void* value) : type_(&type), value_(value) {}

  const db::FieldType& type() const { return *type_; }
  const void* value() const { return value_; }

 private:
  const db::FieldType* type_;
  const void* value_;
};

// The value of `name` in `context`, or nothing when it is not found.
//
// The name is cut at its first dot. The first part is the declared name of
// a field (exact case; fields of embedded records, and of records embedded
// by reference, included); a reference in it is followed. Then:
// - a map with text keys: the rest is the key; a missing key, and a map
//   that is empty when no key follows, give the zero value of its element
//   type; a non-empty map without a key is not found;
// - a list followed by more of the name: the rest in each element, as a
//   list (an empty list gives an empty list of texts);
// - a record followed by more of the name: the rest in that record;
// - anything else gives its plain value, ignoring what follows: booleans,
//   integers of any width as 64-bit (an unsigned value past the signed
//   range keeps its bits), texts, NullInt64 and NullString (0 and "" when
//   null), FtpSecure by name, lists of these; records, maps, references
//   inside lists, times and floating point numbers are not found.
std::optional<Value> Resolve(const Context& context, std::string_view name);

}  // namespace pm::rtpl::expr
