// Record field descriptions: one declaration per record drives its SQL
// columns, JSON and YAML forms, CSV cells and lookups by field name.
//
// A record type R declares its fields once, each on one line that holds
// the whole column: its member, JSON and YAML names and SQL settings. Its
// table (name, keys) is registered apart:
//
//   struct Site {
//     std::int64_t Id = 0;
//     std::string Name;
//     std::int32_t Port = 0;
//     static const db::RecordDesc& Describe();
//   };
//   const db::RecordDesc& Site::Describe() {
//     static const auto desc = db::RecordDesc::Of<Site>("Site", {
//         PM_FIELD(Site, Id).Json("id"),
//         PM_FIELD(Site, Name).Json("name").Size(100).Unique(),
//         PM_FIELD(Site, Port).Column("port_q37").Json("port").Definition("integer default 6666"),
//     });
//     return desc;
//   }
//   map.AddTable<Site>("sites").SetKeys(true, {"Id"});
//
// Each C++ type a field may hold has one FieldType (TypeOf<T>()), the
// typed codec that stores, sends and shows its values. A scalar type gets
// it from a codec: static functions of the names FieldTraits lists, the
// ones left out missing from the type:
//
//   template <>
//   struct db::FieldTraits<Port> {
//     static constexpr std::string_view kName = "Port", kSqlType = "integer";
//     static std::optional<std::string> ToSql(const Port& p);
//     static utils::Status FromSql(Port& p, const db::Cell& c);
//     static void ToJson(const Port& p, db::JsonValue& j);
//   };
//
// A codec kept in a .cpp is named by `static const FieldType& Type();` in
// FieldTraits<Port> instead, defined there as
// `return db::ScalarType<Port, PortCodec>();`. Enumerations get theirs
// from PM_DB_ENUM (db/enum.h); lists, optionals, maps with text keys and
// records get generic ones from their element types.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "utils/result.h"
#include "utils/time.h"

namespace YAML {
class Emitter;
class Node;
}  // namespace YAML

namespace pm::db {

using JsonValue = nlohmann::ordered_json;

// The kind of a result cell, from its column's SQL type.
enum class CellKind : std::uint8_t { kText, kBytes, kInt, kFloat, kBool, kTime };

// One value of a result row in libpq's text form.
struct Cell {
  bool null = false;
  CellKind kind = CellKind::kText;
  std::string_view text;

  // The value as the error messages show it: "<nil>" for NULL, else its text.
  std::string Display() const { return null ? "<nil>" : std::string(text); }
};

// A plain value: what lookups by name and generic writers see of a field.
using Scalar = std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string,
                            utils::Time>;

class RecordDesc;
class FieldType;

// Views a FieldType may offer besides its scalar operations.
struct ListView {
  const FieldType* (*elem)();
  std::size_t (*size)(const void* list);
  const void* (*at)(const void* list, std::size_t i);
  void* (*append)(void* list);  // a new default element at the end
  void (*clear)(void* list);
};
struct MapView {  // maps with text keys
  const FieldType* (*elem)();
  // nullptr when the key is absent
  const void* (*find)(const void* map, std::string_view key);
  std::vector<std::string> (*keys)(const void* map);  // ascending
  void* (*insert)(void* map, const std::string& key);
  void (*clear)(void* map);
};
struct PointerView {  // std::optional<T>, std::shared_ptr<T>, T*
  const FieldType* (*elem)();
  const void* (*get)(const void* p);  // nullptr when empty
  void* (*emplace)(void* p);          // makes it hold a default value
  void (*reset)(void* p);
};

// The codec of one C++ type: what stores, sends and shows its values,
// given their address. Each kind of type has its own subclass (a scalar's
// from its codec through ScalarType, lists, maps, optionals, records and
// enumerations); what a type cannot do, has() tells, and the operation
// then does nothing (FromSql fails).
class FieldType {
 public:
  enum Op : std::uint16_t {
    kToSql = 1 << 0,
    kFromSql = 1 << 1,
    kToJson = 1 << 2,
    kFromJson = 1 << 3,
    kToYaml = 1 << 4,
    kFromYaml = 1 << 5,
    kToScalar = 1 << 6,
    kToLookup = 1 << 7,
    kMarshalCsv = 1 << 8,
    kCsvColumns = 1 << 9,
    kSetInt = 1 << 10,
    kIsZero = 1 << 11,
  };

  FieldType() = default;
  FieldType(const FieldType&) = delete;
  FieldType& operator=(const FieldType&) = delete;
  virtual ~FieldType() = default;

  bool has(Op op) const { return (ops_ & op) != 0; }

  // nullopt: NULL.
  virtual std::optional<std::string> ToSql(const void*) const { return std::nullopt; }
  virtual utils::Status FromSql(void*, const Cell&) const;
  virtual void ToJson(const void*, JsonValue&) const {}
  virtual utils::Status FromJson(void*, const JsonValue&) const { return {}; }
  virtual void ToYaml(const void*, YAML::Node&) const {}
  virtual utils::Status FromYaml(void*, const YAML::Node&) const { return {}; }
  // The value as a plain scalar (monostate when it has none).
  virtual Scalar ToScalar(const void*) const { return std::monostate{}; }
  // For lookups by name where a type shows itself otherwise than its
  // scalar (an enumeration shown by name): nullopt when the value has no
  // such form. Types without it are looked up by ToScalar.
  virtual std::optional<Scalar> ToLookup(const void*) const { return std::nullopt; }
  // The CSV writer's hooks: cells in place of its own encoding, and the
  // heading of a field that is one leaf.
  virtual std::vector<std::string> MarshalCsv(const void*) const { return {}; }
  virtual std::vector<std::string> CsvColumns() const { return {}; }
  // Integer access, for auto-increment keys and id lists.
  virtual bool SetInt(void*, std::int64_t) const { return false; }
  virtual bool IsZero(const void*) const { return false; }  // JSON omitempty
  // A default value of the type (what a missing map entry reads as), or
  // nullptr.
  virtual const void* Zero() const { return nullptr; }

  // The type's name as error messages give it ("int64", "string", "[]int64").
  std::string_view name;
  // SQL type of a column of this type when Register gives none;
  // "varchar" gets its size appended.
  std::string_view sql_type = "varchar";
  // The type of an auto-increment key ("serial", "bigserial"), or empty.
  std::string_view serial_type;

  const ListView* list = nullptr;
  const MapView* map = nullptr;
  const PointerView* pointer = nullptr;
  const RecordDesc* (*record)() = nullptr;

 protected:
  std::uint16_t ops_ = 0;
};

// How a type is stored, sent and shown. Specialize for a scalar type with
// static functions of these names (the unused ones may be left out):
//   static constexpr std::string_view kName, kSqlType, kSerialType;
//   std::optional<std::string> ToSql(const T&);   Status FromSql(T&, const Cell&);
//   void ToJson(const T&, JsonValue&);            Status FromJson(T&, const JsonValue&);
//   void ToYaml(const T&, YAML::Node&);           Status FromYaml(T&, const YAML::Node&);
//   Scalar ToScalar(const T&);                    std::optional<Scalar> ToLookup(const T&);
//   std::vector<std::string> MarshalCSV(const T&);  std::vector<std::string> CSVColumns();
//   bool IsZero(const T&);                        bool SetInt(T&, std::int64_t);
template <class T, class = void>
struct FieldTraits;

template <class T>
const FieldType& TypeOf();

// Record descriptions.

enum class JsonOut : std::uint8_t {
  kWrite,        // written as the value
  kOmitEmpty,    // left out when the value is empty (false, 0, "", empty list)
  kNever,        // never written (read only from requests)
  kAsEmptyText,  // always written as ""
  kAsNull,       // always written as null
};

// How a sealed field is held: in clear in the record, stored sealed (the
// table map seals its statement argument with the map's SealKey, NULL and
// "" stored as they are). A read either opens it into the record or only
// keeps its stored form for OpenSealed.
enum class Sealing : std::uint8_t {
  kNone,
  kOpenedOnRead,    // a value that cannot be opened reads as empty; the record's
                    // SealedForms tells why
  kOpenedOnDemand,  // reads as empty; OpenSealed opens the stored form
};

struct Field {
  std::string name;    // the field's declared name ("HostId")
  std::string column;  // "" until resolved; "-" means not stored
  std::string json;    // JSON member; "-" means none
  std::string yaml;    // YAML key, "" until resolved (the name in lower case); "-" means none
  JsonOut json_out = JsonOut::kWrite;
  bool json_in = true;
  bool embedded = false;       // its record's fields count as this record's own
  bool secret = false;         // masked in the SQL trace
  bool csv = true;             // a column of CSV exports
  bool null_as_zero = false;   // a NULL column reads as the type's zero ("", 0)
  bool empty_as_null = false;  // the empty text is stored as NULL
  // The column's clause in the table's creation statement: the SQL type
  // derived from the field's type (varchar of `max_size`, 255 when 0),
  // or `sql_type`, or the whole `definition` after the column's name.
  std::string sql_type;
  std::string definition;
  bool bare_name = false;  // the definition's column name written without quotes
  bool unique = false;
  int max_size = 0;
  // An update that leaves the value empty (NULL or "") keeps the stored one.
  bool kept_when_empty = false;
  Sealing sealing = Sealing::kNone;
  const FieldType* type = nullptr;
  // From the record to the value: one step, or several for a field of an
  // embedded record.
  std::vector<void* (*)(void*)> path;

  void* In(void* record) const {
    for (auto step : path) record = step(record);
    return record;
  }
  const void* In(const void* record) const { return In(const_cast<void*>(record)); }

  bool stored() const { return column != "-"; }
  // Masked in the SQL trace, and never named by list queries.
  bool masked() const { return secret || sealing != Sealing::kNone; }
};

// Builder returned by F(): chain the settings.
class FieldSpec {
 public:
  explicit FieldSpec(Field f) : f_(std::move(f)) {}
  FieldSpec&& Column(std::string c) && {
    f_.column = std::move(c);
    return std::move(*this);
  }
  FieldSpec&& NotStored() && {
    f_.column = "-";
    return std::move(*this);
  }
  FieldSpec&& Json(std::string key, JsonOut out = JsonOut::kWrite) && {
    f_.json = std::move(key);
    f_.json_out = out;
    return std::move(*this);
  }
  FieldSpec&& NoJson() && {
    f_.json = "-";
    return std::move(*this);
  }
  FieldSpec&& JsonReadOnly() && {
    f_.json_in = false;
    return std::move(*this);
  }
  FieldSpec&& Yaml(std::string key) && {
    f_.yaml = std::move(key);
    return std::move(*this);
  }
  FieldSpec&& NoYaml() && {
    f_.yaml = "-";
    return std::move(*this);
  }
  FieldSpec&& Embedded() && {
    f_.embedded = true;
    return std::move(*this);
  }
  FieldSpec&& Secret() && {
    f_.secret = true;
    return std::move(*this);
  }
  // Left out of CSV exports (lists and internal flags have no cell form).
  FieldSpec&& NoCsv() && {
    f_.csv = false;
    return std::move(*this);
  }
  // For tables other systems fill: NULL reads as the empty text or 0.
  FieldSpec&& NullAsZero() && {
    f_.null_as_zero = true;
    return std::move(*this);
  }
  // The empty text stored as NULL and NULL read as the empty text: a
  // unique column then holds any number of empty values.
  FieldSpec&& EmptyAsNull() && {
    f_.empty_as_null = f_.null_as_zero = true;
    return std::move(*this);
  }
  // SQL settings of the column (a field that is not stored takes none: the
  // table map refuses it at registration).
  // The column's SQL type in place of the derived one ("text",
  // "varchar(100) NOT NULL").
  FieldSpec&& Type(std::string sql_type) && {
    f_.sql_type = std::move(sql_type);
    return std::move(*this);
  }
  // The column's whole clause after its name ("integer default 6621"); the
  // table map writes the name, quoted.
  FieldSpec&& Definition(std::string definition) && {
    f_.definition = std::move(definition);
    return std::move(*this);
  }
  // The same with the name written bare, as older tables have it.
  FieldSpec&& BareDefinition(std::string definition) && {
    f_.bare_name = true;
    return std::move(*this).Definition(std::move(definition));
  }
  FieldSpec&& Unique() && {
    f_.unique = true;
    return std::move(*this);
  }
  // An update that leaves the value empty keeps the stored one (read back
  // into the record before the update's hooks).
  FieldSpec&& KeptWhenEmpty() && {
    f_.kept_when_empty = true;
    return std::move(*this);
  }
  // A secret held in clear and stored sealed, masked in the SQL trace and
  // kept when an update leaves it empty. The record declares a
  // `db::SealedForms Seals;` member (not a field) where the table map keeps
  // the stored forms.
  FieldSpec&& Sealed(Sealing how = Sealing::kOpenedOnRead) && {
    f_.sealing = how;
    f_.kept_when_empty = true;
    return std::move(*this);
  }
  // The size of a derived varchar type.
  FieldSpec&& Size(int max_size) && {
    f_.max_size = max_size;
    return std::move(*this);
  }
  Field Build() && { return std::move(f_); }

 private:
  Field f_;
};

template <class M>
struct MemberClass;
template <class C, class V>
struct MemberClass<V C::*> {
  using type = C;
  using value = V;
};

// The field `name` held in the member `Member`: F<&Site::Name>("Name").
// By default its column is its name in lower case, its JSON member its
// name and its YAML key its name in lower case.
template <auto Member>
FieldSpec F(std::string name);

// The field held in `R::member`, named as the member: PM_FIELD(Site, Name).
#define PM_FIELD(R, member) ::pm::db::F<&R::member>(#member)

// What the table map knows of the sealed fields of one record: their
// stored forms as its last read or write of the record left them, and the
// first one its last read could not open.
struct SealedForms {
  struct Unopened {
    std::string column;
    utils::Error error;
  };
  // By field name; nullopt: NULL.
  std::map<std::string, std::optional<std::string>, std::less<>> stored;
  std::optional<Unopened> unopened;
  // The fields an update in progress keeps in their stored form.
  std::vector<std::string> kept;

  const std::optional<std::string>* Stored(std::string_view field) const {
    auto it = stored.find(field);
    return it == stored.end() ? nullptr : &it->second;
  }
  bool Kept(std::string_view field) const {
    for (const auto& k : kept) {
      if (k == field) return true;
    }
    return false;
  }
};

class RecordDesc {
 public:
  template <class R>
  static RecordDesc Of(std::string name, std::initializer_list<FieldSpec> fields);

  const std::string& name() const { return name_; }
  // Declared fields, in order (embedded ones as one field).
  const std::vector<Field>& fields() const { return fields_; }
  // Fields with the embedded records' fields in place of their holder, in
  // order; each access reaches from the outer record.
  const std::vector<Field>& flat_fields() const { return flat_; }
  const Field* FindField(std::string_view name) const;     // declared name, exact
  const Field* FindColumn(std::string_view column) const;  // stored column, lower case
  // The record's SealedForms (nullptr when it has none).
  SealedForms* (*seals)(void* record) = nullptr;
  // Whether a field is sealed or kept when empty.
  bool has_sealed() const { return has_sealed_; }
  bool has_kept() const { return has_kept_; }
  // The field held at `member` of `record` (nullptr when none is).
  const Field* FieldAt(const void* record, const void* member) const;

 private:
  void Flatten();

  std::string name_;
  std::vector<Field> fields_;
  std::vector<Field> flat_;
  bool has_sealed_ = false;
  bool has_kept_ = false;
};

template <class R>
concept Record = requires {
  { R::Describe() } -> std::same_as<const RecordDesc&>;
};

// JSON and YAML forms of a whole record, through its description.
JsonValue ToJson(const RecordDesc& desc, const void* record);
utils::Status FromJson(const RecordDesc& desc, void* record, const JsonValue& json);
void ToYaml(const RecordDesc& desc, const void* record, YAML::Node& out);
utils::Status FromYaml(const RecordDesc& desc, void* record, const YAML::Node& node);
// The YAML form of ToYaml written straight to `out`, without a node tree:
// empty lists in flow style ("[]"), and in double quotes every text that
// holds a control character or that YAML 1.1 readers take for a boolean or
// null ("yes", "off", "null", "~").
void EmitYaml(const RecordDesc& desc, const void* record, YAML::Emitter& out);
// Whether EmitYaml writes the text `s` in double quotes.
bool YamlTextNeedsQuotes(std::string_view s);

// (J is JsonValue; a parameter so that this header needs only the
// declaration of the JSON type.)
template <Record R, class J = JsonValue>
J ToJson(const R& r) {
  return ToJson(R::Describe(), &r);
}
template <Record R, class J = JsonValue>
utils::Status FromJson(R& r, const J& j) {
  return FromJson(R::Describe(), &r, j);
}

// Built-in scalar traits (defined in field.cpp).

#define PM_DB_DECLARE_TRAITS(T)     \
  template <>                       \
  struct FieldTraits<T> {           \
    static const FieldType& Type(); \
  };

PM_DB_DECLARE_TRAITS(bool)
PM_DB_DECLARE_TRAITS(std::int8_t)
PM_DB_DECLARE_TRAITS(std::int16_t)
PM_DB_DECLARE_TRAITS(std::int32_t)
PM_DB_DECLARE_TRAITS(std::int64_t)
PM_DB_DECLARE_TRAITS(std::uint8_t)
PM_DB_DECLARE_TRAITS(std::uint16_t)
PM_DB_DECLARE_TRAITS(std::uint32_t)
PM_DB_DECLARE_TRAITS(std::uint64_t)
PM_DB_DECLARE_TRAITS(float)
PM_DB_DECLARE_TRAITS(double)
PM_DB_DECLARE_TRAITS(std::string)
PM_DB_DECLARE_TRAITS(utils::Time)
PM_DB_DECLARE_TRAITS(std::vector<std::uint8_t>)
#undef PM_DB_DECLARE_TRAITS

}  // namespace pm::db

#include "db/internal/field_types.h"  // IWYU pragma: export

namespace pm::db {

// The one way to define the FieldType of a scalar type T: from a codec, a
// struct with the static functions FieldTraits lists. A type whose codec
// lives in a .cpp declares `static const FieldType& Type();` in its
// FieldTraits and defines it as `return db::ScalarType<T, Codec>();`.
template <class T, class Codec>
const FieldType& ScalarType() {
  return internal::MakeScalarType<T, Codec>();
}

template <class T>
const FieldType& TypeOf() {
  if constexpr (requires { FieldTraits<T>::Type(); }) {
    return FieldTraits<T>::Type();
  } else if constexpr (requires { sizeof(FieldTraits<T>); }) {
    return internal::MakeScalarType<T, FieldTraits<T>>();
  } else if constexpr (Record<T>) {
    return internal::MakeRecordType<T>();
  } else if constexpr (internal::IsVector<T>::value) {
    return internal::MakeListType<T>();
  } else if constexpr (internal::IsStringMap<T>::value) {
    return internal::MakeMapType<T>();
  } else if constexpr (internal::IsOptional<T>::value) {
    return internal::MakePointerType<T>();
  } else {
    static_assert(sizeof(T) == 0, "no FieldTraits for this field type");
  }
}

template <auto Member>
FieldSpec F(std::string name) {
  using C = typename MemberClass<decltype(Member)>::type;
  using V = typename MemberClass<decltype(Member)>::value;
  Field f;
  f.name = std::move(name);
  f.json = f.name;
  f.type = &TypeOf<V>();
  f.path = {[](void* record) -> void* { return &(static_cast<C*>(record)->*Member); }};
  return FieldSpec(std::move(f));
}

template <class R>
RecordDesc RecordDesc::Of(std::string name, std::initializer_list<FieldSpec> fields) {
  RecordDesc d;
  d.name_ = std::move(name);
  for (const auto& spec : fields) d.fields_.push_back(FieldSpec(spec).Build());
  if constexpr (requires(R & r) {
                  { r.Seals } -> std::same_as<SealedForms&>;
                }) {
    d.seals = [](void* p) { return &static_cast<R*>(p)->Seals; };
  }
  d.Flatten();
  return d;
}

// The stored form of the sealed field held at `member` of `record`, as the
// table map last read or wrote it; nullptr when unknown.
template <Record R, class V>
const std::optional<std::string>* StoredForm(const R& record, const V& member) {
  const Field* f = R::Describe().FieldAt(&record, &member);
  return f ? record.Seals.Stored(f->name) : nullptr;
}

// Whether the update in progress keeps the stored form of the field at
// `member` (it was left empty and a stored value exists): validation counts
// it as set though its clear value may be unknown.
template <Record R, class V>
bool KeptStored(const R& record, const V& member) {
  const Field* f = R::Describe().FieldAt(&record, &member);
  return f && record.Seals.Kept(f->name);
}

}  // namespace pm::db
