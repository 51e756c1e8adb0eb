/*
 * Looks up a dotted name in a context by walking db::FieldType descriptions side by side with raw
 * value addresses. ResolveIn takes one part of the name per call, finds the field with FieldOf,
 * follows a reference with Deref, and recurses with the rest into records and list elements.
 * PlainValue and ListOf turn what is reached into a Value. A failed step travels up as an empty
 * optional, so one bad list element makes the whole name not found.
 */
#include "rtpl/expr/resolve.h"

#include <utility>
#include <vector>

namespace pm::rtpl::expr {
namespace {

using db::FieldType;

// Borrows both addresses: the value must stay alive, and be of the described type, while the Ref
// is used.
struct Ref {
  const FieldType* type;
  const void* value;
};

// Follows a reference; nothing when it is absent.
std::optional<Ref> Deref(Ref r) {
  // One level only: a reference to a reference comes out as a reference still, which PlainValue
  // refuses.
  if (!r.type->pointer) return r;
  const void* target = r.type->pointer->get(r.value);
  if (!target) return std::nullopt;
  return Ref{r.type->pointer->elem(), target};
}

std::optional<Value> FromScalar(const db::Scalar& s) {
  if (const auto* b = std::get_if<bool>(&s)) return Value(*b);
  if (const auto* i = std::get_if<std::int64_t>(&s)) return Value(*i);
  // Past the signed range the result is negative: 18446744073709551615 becomes -1.
  if (const auto* u = std::get_if<std::uint64_t>(&s)) return Value(static_cast<std::int64_t>(*u));
  if (const auto* t = std::get_if<std::string>(&s)) return Value(*t);
  return std::nullopt;
}

// A list of values of one kind: []int64 for integers, else a list named
// after its elements' type. `kind` is a value of the elements' kind, which
// an empty list needs.
std::optional<Value> ListOf(std::vector<Value> items, const Value& kind) {
  if (kind.AsInt()) {
    Value::IntList ints;
    ints.reserve(items.size());
    for (const Value& v : items) {
      if (!v.AsInt()) return std::nullopt;
      ints.push_back(*v.AsInt());
    }
    return Value(std::move(ints));
  }
  // Type names nest: elements that are []int64 make a [][]int64, and a []string among them refuses
  // the whole list.
  std::string elem = kind.TypeName();
  for (const Value& v : items) {
    if (v.TypeName() != elem) return std::nullopt;
  }
  return Value(Value::List{"[]" + elem, std::move(items)});
}

std::optional<Value> PlainValue(Ref r);

std::optional<Value> PlainList(Ref r) {
  const db::ListView& list = *r.type->list;
  const FieldType& elem = *list.elem();
  const std::size_t n = list.size(r.value);
  std::vector<Value> items;
  items.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    auto v = PlainValue({&elem, list.at(r.value, i)});
    if (!v) return std::nullopt;
    items.push_back(std::move(*v));
  }
  if (!items.empty()) {
    // Copied because the call moves from "items", so "kind" must not refer into it.
    const Value kind = items.front();
    return ListOf(std::move(items), kind);
  }
  // An empty list has the kind its element type converts to.
  if (!elem.Zero()) return std::nullopt;
  auto kind = PlainValue({&elem, elem.Zero()});
  if (!kind) return std::nullopt;
  return ListOf({}, *kind);
}

std::optional<Value> PlainValue(Ref r) {
  const FieldType& t = *r.type;
  if (t.pointer || t.map || t.record) return std::nullopt;
  // Asked before the list and scalar forms, so a type's own look-up conversion wins; it may give
  // nothing, as for an unknown FtpSecure.
  if (t.has(db::FieldType::kToLookup)) {
    auto s = t.ToLookup(r.value);
    return s ? FromScalar(*s) : std::nullopt;
  }
  if (t.list) return PlainList(r);
  if (t.has(db::FieldType::kToScalar)) return FromScalar(t.ToScalar(r.value));
  return std::nullopt;
}

// The field named `name` in the record `r`, searched through the records
// it embeds by reference when it has none of its own.
std::optional<Ref> FieldOf(Ref r, std::string_view name) {
  // The caller must have checked that the type is a record. A field found here hides one of the
  // same name behind an embedded reference; among those, the first match in field order, depth
  // first, wins.
  const db::RecordDesc& desc = *r.type->record();
  if (const db::Field* f = desc.FindField(name)) return Ref{f->type, f->In(r.value)};
  for (const db::Field& f : desc.flat_fields()) {
    if (!f.embedded || !f.type->pointer) continue;
    auto inner = Deref({f.type, f.In(r.value)});
    if (!inner || !inner->type->record) continue;
    if (auto found = FieldOf(*inner, name)) return found;
  }
  return std::nullopt;
}

std::optional<Value> ResolveIn(Ref context, std::string_view name) {
  auto record = Deref(context);
  if (!record || !record->type->record) return std::nullopt;
  const std::size_t dot = name.find('.');
  const bool has_rest = dot != std::string_view::npos;
  const std::string_view rest = has_rest ? name.substr(dot + 1) : std::string_view();
  auto field = FieldOf(*record, name.substr(0, dot));
  if (!field) return std::nullopt;
  auto value = Deref(*field);
  if (!value) return std::nullopt;
  const FieldType& t = *value->type;

  if (t.map) {
    // The rest is the key, uncut: "params.a.b" looks up the key "a.b".
    const void* entry = has_rest ? t.map->find(value->value, rest) : nullptr;
    if (!has_rest && !t.map->keys(value->value).empty()) return std::nullopt;
    const FieldType& elem = *t.map->elem();
    if (!entry) {
      if (!elem.Zero()) return std::nullopt;
      entry = elem.Zero();
    }
    return PlainValue({&elem, entry});
  }
  if (t.list && has_rest) {
    const db::ListView& list = *t.list;
    const std::size_t n = list.size(value->value);
    std::vector<Value> items;
    items.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      auto v = ResolveIn({list.elem(), list.at(value->value, i)}, rest);
      if (!v) return std::nullopt;
      items.push_back(std::move(*v));
    }
    // There is no element to resolve the rest in, so the result is a []string even where the field
    // is an integer.
    if (items.empty()) return ListOf({}, Value(std::string()));
    const Value kind = items.front();
    return ListOf(std::move(items), kind);
  }
  if (t.record && has_rest) return ResolveIn(*value, rest);
  return PlainValue(*value);
}

}  // namespace

std::optional<Value> Resolve(const Context& context, std::string_view name) {
  return ResolveIn({&context.type(), context.value()}, name);
}

}  // namespace pm::rtpl::expr
