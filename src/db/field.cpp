/*
 * Moves records and containers between memory and their JSON, YAML and SQL forms without knowing
 * their C++ types. A RecordDesc lists the fields, each Field finds its member inside a record, and
 * the member's FieldType converts it. Flatten has to complete a description before the record
 * functions walk it. Lists, maps and pointers are reached through accessor objects and hand each
 * element to the element's own FieldType, so nested types recurse. Readers stop at the first error
 * and do not undo what they have already stored.
 */
#include "db/field.h"

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <nlohmann/json.hpp>

#include "db/internal/codec_support.h"
#include "utils/strings.h"

namespace pm::db {
namespace {

using utils::Error;
using utils::Status;

using internal::JsonTypeError;
using internal::ParseInt;
using internal::ScanError;
using utils::EqualFold;

std::string Lower(std::string_view s) { return utils::AsciiLower(s); }

}  // namespace

// --- record descriptions --------------------------------------------------------

void RecordDesc::Flatten() {
  // Default names are filled in before any field is copied into flat_, because the copies must
  // carry them. A field named UserID without a column gets "userid".
  for (auto& f : fields_) {
    if (f.column.empty()) f.column = Lower(f.name);
    if (f.yaml.empty()) f.yaml = Lower(f.name);
  }
  flat_.clear();
  for (const auto& f : fields_) {
    if (f.embedded && f.type->record) {
      for (Field inner : f.type->record()->flat_fields()) {
        // The embedded field's path goes in front, so that In can start from the outer record.
        // Fields from deeper levels arrive with their inner path already joined.
        inner.path.insert(inner.path.begin(), f.path.begin(), f.path.end());
        flat_.push_back(std::move(inner));
      }
    } else {
      flat_.push_back(f);
    }
  }
  // Scanning the flat list makes sealed or kept fields of embedded records count for the outer
  // record too.
  for (const auto& f : flat_) {
    has_sealed_ = has_sealed_ || f.sealing != Sealing::kNone;
    has_kept_ = has_kept_ || f.kept_when_empty;
  }
  // A record with sealed fields but no place for their sealed forms is a mistake in its
  // declaration, so the process stops here rather than at some later use.
  if (has_sealed_ && !seals) {
    std::cerr << "the record " << name_
              << " has sealed fields but no db::SealedForms Seals member\n";
    std::abort();
  }
}

// Compares addresses, so `member` must point into this very `record`; a member of another object
// of the same type gives nullptr.
const Field* RecordDesc::FieldAt(const void* record, const void* member) const {
  for (const auto& f : flat_) {
    if (f.In(record) == member) return &f;
  }
  return nullptr;
}

const Field* RecordDesc::FindField(std::string_view name) const {
  for (const auto& f : flat_) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// The fallback for types that do not override FromSql: reading a column into them is an error, not
// a silent skip.
Status FieldType::FromSql(void*, const Cell&) const {
  return Error("cannot read a column into " + std::string(name));
}

// Fields that are not stored are passed over, and case is ignored, unlike in FindField, which
// needs the exact name.
const Field* RecordDesc::FindColumn(std::string_view column) const {
  for (const auto& f : flat_) {
    if (f.stored() && EqualFold(f.column, column)) return &f;
  }
  return nullptr;
}

namespace {

// Walks the unflattened fields and recurses into embedded records with the same `obj`, so their
// members land beside the outer ones. The embedded test comes before the json settings, so those
// of the embedding field itself are not consulted. If two fields share a key, the later one
// overwrites the earlier.
void WriteFields(const RecordDesc& desc, const void* record, JsonValue& obj) {
  for (const auto& f : desc.fields()) {
    const void* v = f.In(record);
    if (f.embedded && f.type->record) {
      WriteFields(*f.type->record(), v, obj);
      continue;
    }
    if (f.json == "-") continue;
    // Each `continue` moves on to the next field, while `break` leads to the write below. The two
    // placeholder cases keep the key in the output without showing the value.
    switch (f.json_out) {
      case JsonOut::kNever:
        continue;
      case JsonOut::kAsEmptyText:
        obj[f.json] = "";
        continue;
      case JsonOut::kAsNull:
        obj[f.json] = nullptr;
        continue;
      case JsonOut::kOmitEmpty:
        if (f.type->IsZero(v)) continue;
        break;
      case JsonOut::kWrite:
        break;
    }
    JsonValue j;
    // A type without a JSON writer leaves `j` as null, so its key still appears.
    if (f.type->has(FieldType::kToJson)) f.type->ToJson(v, j);
    obj[f.json] = std::move(j);
  }
}

// The field a JSON member names: its exact key first, then without regard
// to case.
const Field* FieldForKey(const RecordDesc& desc, std::string_view key) {
  // Remembers the first match that ignores case but keeps searching. With fields "ID" and then
  // "id", the key "id" finds the second one, although the first matched loosely before it.
  const Field* folded = nullptr;
  for (const auto& f : desc.flat_fields()) {
    if (f.json == "-" || !f.json_in) continue;
    if (f.json == key) return &f;
    if (!folded && EqualFold(f.json, key)) folded = &f;
  }
  return folded;
}

}  // namespace

JsonValue ToJson(const RecordDesc& desc, const void* record) {
  JsonValue obj = JsonValue::object();
  WriteFields(desc, record, obj);
  return obj;
}

// Lays the JSON over the record: null changes nothing, fields without a member keep their values,
// and members without a readable field are ignored.
Status FromJson(const RecordDesc& desc, void* record, const JsonValue& json) {
  if (json.is_null()) return {};
  if (!json.is_object()) return JsonTypeError(json, desc.name());
  for (const auto& [key, value] : json.items()) {
    const Field* f = FieldForKey(desc, key);
    if (!f || !f->type->has(FieldType::kFromJson)) continue;
    PM_TRY(f->type->FromJson(f->In(record), value));
  }
  return {};
}

void ToYaml(const RecordDesc& desc, const void* record, YAML::Node& out) {
  out = YAML::Node(YAML::NodeType::Map);
  for (const auto& f : desc.flat_fields()) {
    if (f.yaml == "-" || !f.type->has(FieldType::kToYaml)) continue;
    // A YAML::Node is a handle to shared data, so each field needs a fresh one. Reusing a single
    // node would change the entries already placed in `out`.
    YAML::Node n;
    f.type->ToYaml(f.In(record), n);
    out[f.yaml] = n;
  }
}

// Driven by the fields rather than the document's keys, so unknown keys go unnoticed and a key
// must match f.yaml exactly.
Status FromYaml(const RecordDesc& desc, void* record, const YAML::Node& node) {
  if (node.IsNull()) return {};
  if (!node.IsMap()) return Error("yaml: cannot unmarshal into " + desc.name());
  for (const auto& f : desc.flat_fields()) {
    if (f.yaml == "-" || !f.type->has(FieldType::kFromYaml)) continue;
    // `node` is const, so looking up a missing key gives an undefined node and does not add the
    // key.
    const YAML::Node v = node[f.yaml];
    if (!v.IsDefined()) continue;
    PM_TRY(f.type->FromYaml(f.In(record), v));
  }
  return {};
}

bool YamlTextNeedsQuotes(std::string_view s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  }
  // The booleans and nulls of YAML 1.1, in any letter case.
  static constexpr std::string_view kWords[] = {"y",   "n",    "yes",   "no",   "on",
                                                "off", "true", "false", "null", "~"};
  // The longest word in the list has five letters, so longer text needs no lowering. "No" becomes
  // "no" and is quoted; "north" passes this test but is not in the list.
  if (s.size() > 5) return false;
  const std::string lower = Lower(s);
  return std::find(std::begin(kWords), std::end(kWords), lower) != std::end(kWords);
}

namespace {

// Writes one value by its shape, recursing for records, list elements, map values and pointer
// targets. Going down to single scalars lets each one be quoted on its own merits, which a
// finished node tree would not allow here.
void EmitValue(const FieldType& t, const void* v, YAML::Emitter& out) {
  if (t.record) {
    EmitYaml(*t.record(), v, out);
  } else if (t.list) {
    const FieldType& e = *t.list->elem();
    const std::size_t n = t.list->size(v);
    // An empty list has no items to show in block style, so it is written in flow style as []; an
    // empty map below becomes {} the same way.
    if (n == 0) out << YAML::Flow;
    out << YAML::BeginSeq;
    for (std::size_t i = 0; i < n; ++i) EmitValue(e, t.list->at(v, i), out);
    out << YAML::EndSeq;
  } else if (t.map) {
    const FieldType& e = *t.map->elem();
    const auto keys = t.map->keys(v);
    if (keys.empty()) out << YAML::Flow;
    out << YAML::BeginMap;
    for (const auto& key : keys) {
      out << YAML::Key;
      if (YamlTextNeedsQuotes(key)) out << YAML::DoubleQuoted;
      out << key << YAML::Value;
      EmitValue(e, t.map->find(v, key), out);
    }
    out << YAML::EndMap;
  } else if (t.pointer) {
    const void* inner = t.pointer->get(v);
    if (inner == nullptr) {
      out << YAML::Null;
    } else {
      EmitValue(*t.pointer->elem(), inner, out);
    }
  } else {
    // A scalar: its node form, one value at a time.
    YAML::Node n;
    if (t.has(FieldType::kToYaml)) t.ToYaml(v, n);
    if (!n.IsDefined() || n.IsNull()) {
      out << YAML::Null;
    } else if (!n.IsScalar()) {
      out << n;
    } else {
      // A boolean's node text is itself one of the words that call for quotes. Testing the scalar
      // type keeps a real true plain, while a text field holding "true" is quoted and reads back
      // as text.
      const bool is_bool =
          t.has(FieldType::kToScalar) && std::holds_alternative<bool>(t.ToScalar(v));
      if (!is_bool && YamlTextNeedsQuotes(n.Scalar())) out << YAML::DoubleQuoted;
      out << n.Scalar();
    }
  }
}

}  // namespace

// Skips the same fields as ToYaml, but writes straight to the emitter in field order. EmitValue
// calls it again for nested records, so it may run in the middle of an outer map.
void EmitYaml(const RecordDesc& desc, const void* record, YAML::Emitter& out) {
  out << YAML::BeginMap;
  for (const auto& f : desc.flat_fields()) {
    if (f.yaml == "-" || !f.type->has(FieldType::kToYaml)) continue;
    out << YAML::Key << f.yaml << YAML::Value;
    EmitValue(*f.type, f.In(record), out);
  }
  out << YAML::EndMap;
}

// --- generic containers ------------------------------------------------------

namespace internal {

// These names stand in the error messages of the container readers, for example "[]" followed by
// the element's type name.
std::string ListTypeName(std::string_view elem) { return "[]" + std::string(elem); }
std::string MapTypeName(std::string_view elem) { return "map[string]" + std::string(elem); }

void ListToJson(const FieldType& t, const void* v, JsonValue& out) {
  const FieldType& e = *t.list->elem();
  out = JsonValue::array();
  const std::size_t n = t.list->size(v);
  for (std::size_t i = 0; i < n; ++i) {
    JsonValue j;
    // An element type without a writer contributes null, so the array keeps the list's length and
    // positions.
    if (e.has(FieldType::kToJson)) e.ToJson(t.list->at(v, i), j);
    out.push_back(std::move(j));
  }
}

Status ListFromJson(const FieldType& t, void* v, const JsonValue& j) {
  if (j.is_null()) {
    t.list->clear(v);
    return {};
  }
  if (!j.is_array()) return JsonTypeError(j, t.name);
  const FieldType& e = *t.list->elem();
  // The list is cleared only once the value is known to be an array, so a value of the wrong kind
  // leaves it alone. An error in an element leaves the items read so far, with the failing one's
  // slot already appended.
  t.list->clear(v);
  for (const auto& item : j) {
    void* slot = t.list->append(v);
    if (e.has(FieldType::kFromJson)) PM_TRY(e.FromJson(slot, item));
  }
  return {};
}

// Stores the list as JSON text. An empty list becomes [] and not NULL.
std::optional<std::string> ListToSql(const FieldType& t, const void* v) {
  JsonValue j;
  ListToJson(t, v, j);
  return j.dump();
}

Status ListFromSql(const FieldType& t, void* v, const Cell& c) {
  if (c.null) {
    t.list->clear(v);
    return {};
  }
  // An integer array as PostgreSQL writes it ("{1,2,3}"), or JSON text.
  if (!c.text.empty() && c.text.front() == '{' && t.list->elem()->has(FieldType::kSetInt)) {
    // The brace form is taken only if elements accept integers; otherwise the text goes to the
    // JSON parser below. For {1,2,3} the body is "1,2,3": each round reads up to the comma and
    // removes it too, and the last item, with no comma after it, ends the loop. {} has an empty
    // body and gives an empty list.
    t.list->clear(v);
    std::string_view body = c.text.substr(1, c.text.size() - 2);
    while (!body.empty()) {
      const auto comma = body.find(',');
      const std::string_view item = body.substr(0, comma);
      std::int64_t n = 0;
      PM_TRY(ParseInt(item, n, t.name, &c));
      t.list->elem()->SetInt(t.list->append(v), n);
      if (comma == std::string_view::npos) break;
      body.remove_prefix(comma + 1);
    }
    return {};
  }
  // With exceptions turned off, bad text comes back as a discarded value, which becomes a scan
  // error. That includes an empty text that is not NULL.
  const auto j = JsonValue::parse(c.text, nullptr, false);
  if (j.is_discarded()) return ScanError(c, t.name, "invalid JSON");
  return ListFromJson(t, v, j);
}

void ListToYaml(const FieldType& t, const void* v, YAML::Node& out) {
  const FieldType& e = *t.list->elem();
  out = YAML::Node(YAML::NodeType::Sequence);
  const std::size_t n = t.list->size(v);
  for (std::size_t i = 0; i < n; ++i) {
    // A fresh node for each item, for the same reason as in ToYaml: a shared one would alias the
    // items already pushed.
    YAML::Node item;
    if (e.has(FieldType::kToYaml)) e.ToYaml(t.list->at(v, i), item);
    out.push_back(item);
  }
}

Status ListFromYaml(const FieldType& t, void* v, const YAML::Node& n) {
  // Clears before looking at the node, so unlike ListFromJson even a node of the wrong kind leaves
  // the list empty.
  t.list->clear(v);
  if (n.IsNull()) return {};
  if (!n.IsSequence()) return Error("yaml: cannot unmarshal into " + std::string(t.name));
  const FieldType& e = *t.list->elem();
  for (const auto& item : n) {
    void* slot = t.list->append(v);
    if (e.has(FieldType::kFromYaml)) PM_TRY(e.FromYaml(slot, item));
  }
  return {};
}

void MapToJson(const FieldType& t, const void* v, JsonValue& out) {
  const FieldType& e = *t.map->elem();
  out = JsonValue::object();
  for (const auto& key : t.map->keys(v)) {
    JsonValue j;
    if (e.has(FieldType::kToJson)) e.ToJson(t.map->find(v, key), j);
    out[key] = std::move(j);
  }
}

// An object is merged into the map: keys it does not mention stay, and only null clears.
// MapFromYaml instead starts from an empty map.
Status MapFromJson(const FieldType& t, void* v, const JsonValue& j) {
  if (j.is_null()) {
    t.map->clear(v);
    return {};
  }
  if (!j.is_object()) return JsonTypeError(j, t.name);
  const FieldType& e = *t.map->elem();
  for (const auto& [key, value] : j.items()) {
    void* slot = t.map->insert(v, key);
    if (e.has(FieldType::kFromJson)) PM_TRY(e.FromJson(slot, value));
  }
  return {};
}

void MapToYaml(const FieldType& t, const void* v, YAML::Node& out) {
  const FieldType& e = *t.map->elem();
  out = YAML::Node(YAML::NodeType::Map);
  for (const auto& key : t.map->keys(v)) {
    YAML::Node item;
    if (e.has(FieldType::kToYaml)) e.ToYaml(t.map->find(v, key), item);
    out[key] = item;
  }
}

Status MapFromYaml(const FieldType& t, void* v, const YAML::Node& n) {
  t.map->clear(v);
  if (n.IsNull()) return {};
  if (!n.IsMap()) return Error("yaml: cannot unmarshal into " + std::string(t.name));
  const FieldType& e = *t.map->elem();
  for (const auto& item : n) {
    // The key is the scalar's text, so a plain 1 and a quoted "1" name the same entry.
    void* slot = t.map->insert(v, item.first.Scalar());
    if (e.has(FieldType::kFromYaml)) PM_TRY(e.FromYaml(slot, item.second));
  }
  return {};
}

// NULL stands for an empty pointer, and also for a target whose type has no SQL form.
std::optional<std::string> PointerToSql(const FieldType& t, const void* v) {
  const void* inner = t.pointer->get(v);
  if (!inner) return std::nullopt;
  const FieldType& e = *t.pointer->elem();
  return e.has(FieldType::kToSql) ? e.ToSql(inner) : std::nullopt;
}

Status PointerFromSql(const FieldType& t, void* v, const Cell& c) {
  // NULL is settled before the element type is asked. A pointer to an enumeration thus accepts
  // NULL even where the enumeration's own FromSql would refuse it.
  if (c.null) {
    t.pointer->reset(v);
    return {};
  }
  const FieldType& e = *t.pointer->elem();
  // Checked before emplace, so the pointer is untouched if its element type cannot be read.
  if (!e.has(FieldType::kFromSql)) return Error("cannot read a column into " + std::string(t.name));
  return e.FromSql(t.pointer->emplace(v), c);
}

void PointerToJson(const FieldType& t, const void* v, JsonValue& out) {
  const void* inner = t.pointer->get(v);
  if (!inner) {
    out = nullptr;
    return;
  }
  const FieldType& e = *t.pointer->elem();
  if (e.has(FieldType::kToJson)) e.ToJson(inner, out);
}

Status PointerFromJson(const FieldType& t, void* v, const JsonValue& j) {
  if (j.is_null()) {
    t.pointer->reset(v);
    return {};
  }
  const FieldType& e = *t.pointer->elem();
  // An element type without a JSON reader is skipped with success and the pointer stays as it was,
  // where PointerFromSql reports an error.
  return e.has(FieldType::kFromJson) ? e.FromJson(t.pointer->emplace(v), j) : Status{};
}

void PointerToYaml(const FieldType& t, const void* v, YAML::Node& out) {
  const void* inner = t.pointer->get(v);
  if (!inner) {
    out = YAML::Node(YAML::NodeType::Null);
    return;
  }
  const FieldType& e = *t.pointer->elem();
  if (e.has(FieldType::kToYaml)) e.ToYaml(inner, out);
}

Status PointerFromYaml(const FieldType& t, void* v, const YAML::Node& n) {
  if (n.IsNull()) {
    t.pointer->reset(v);
    return {};
  }
  const FieldType& e = *t.pointer->elem();
  return e.has(FieldType::kFromYaml) ? e.FromYaml(t.pointer->emplace(v), n) : Status{};
}

Scalar PointerToScalar(const FieldType& t, const void* v) {
  const void* inner = t.pointer->get(v);
  const FieldType& e = *t.pointer->elem();
  // An empty pointer and an element type without a scalar form both give the empty alternative, so
  // callers cannot tell them apart.
  if (!inner || !e.has(FieldType::kToScalar)) return std::monostate{};
  return e.ToScalar(inner);
}

// This and the three functions below let a record serve as a field's type by passing its
// description to the record functions above. A record field that is not embedded thus becomes an
// object of its own under the field's key.
void RecordToJson(const FieldType& t, const void* v, JsonValue& out) {
  out = ToJson(*t.record(), v);
}
Status RecordFromJson(const FieldType& t, void* v, const JsonValue& j) {
  return FromJson(*t.record(), v, j);
}
void RecordToYaml(const FieldType& t, const void* v, YAML::Node& out) {
  ToYaml(*t.record(), v, out);
}
Status RecordFromYaml(const FieldType& t, void* v, const YAML::Node& n) {
  return FromYaml(*t.record(), v, n);
}

}  // namespace internal
}  // namespace pm::db
