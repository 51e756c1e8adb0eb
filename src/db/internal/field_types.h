// The template internals of field.h: the generic FieldTypes of lists,
// maps with text keys, optionals and records, and the FieldType of a codec
// (reached through db::ScalarType). Included by field.h only, where the
// declarations it needs come first.
#pragma once

namespace pm::db {

// Generic operations of containers and records (field.cpp).
namespace internal {
std::optional<std::string> ListToSql(const FieldType&, const void*);
utils::Status ListFromSql(const FieldType&, void*, const Cell&);
void ListToJson(const FieldType&, const void*, JsonValue&);
utils::Status ListFromJson(const FieldType&, void*, const JsonValue&);
void ListToYaml(const FieldType&, const void*, YAML::Node&);
utils::Status ListFromYaml(const FieldType&, void*, const YAML::Node&);
bool ListIsZero(const FieldType&, const void*);

void MapToJson(const FieldType&, const void*, JsonValue&);
utils::Status MapFromJson(const FieldType&, void*, const JsonValue&);
void MapToYaml(const FieldType&, const void*, YAML::Node&);
utils::Status MapFromYaml(const FieldType&, void*, const YAML::Node&);
bool MapIsZero(const FieldType&, const void*);

std::optional<std::string> PointerToSql(const FieldType&, const void*);
utils::Status PointerFromSql(const FieldType&, void*, const Cell&);
void PointerToJson(const FieldType&, const void*, JsonValue&);
utils::Status PointerFromJson(const FieldType&, void*, const JsonValue&);
void PointerToYaml(const FieldType&, const void*, YAML::Node&);
utils::Status PointerFromYaml(const FieldType&, void*, const YAML::Node&);
Scalar PointerToScalar(const FieldType&, const void*);
bool PointerIsZero(const FieldType&, const void*);

void RecordToJson(const FieldType&, const void*, JsonValue&);
utils::Status RecordFromJson(const FieldType&, void*, const JsonValue&);
void RecordToYaml(const FieldType&, const void*, YAML::Node&);
utils::Status RecordFromYaml(const FieldType&, void*, const YAML::Node&);

std::string ListTypeName(std::string_view elem);
std::string MapTypeName(std::string_view elem);

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsStringMap : std::false_type {};
template <class T, class C, class A>
struct IsStringMap<std::map<std::string, T, C, A>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsOptional<std::shared_ptr<T>> : std::true_type {};

template <class T>
struct HasTraits : std::false_type {};

template <class T>
const void* ZeroOf() {
  static const T zero{};
  return &zero;
}

template <class V>
const FieldType& MakeListType() {
  using E = typename V::value_type;
  static const ListView view{
      [] { return &TypeOf<E>(); },
      [](const void* l) { return static_cast<const V*>(l)->size(); },
      [](const void* l, std::size_t i) -> const void* { return &(*static_cast<const V*>(l))[i]; },
      [](void* l) -> void* { return &static_cast<V*>(l)->emplace_back(); },
      [](void* l) { static_cast<V*>(l)->clear(); },
  };
  static const std::string name = ListTypeName(TypeOf<E>().name);
  static const FieldType type = [] {
    FieldType t;
    t.name = name;
    t.to_sql = ListToSql;
    t.from_sql = ListFromSql;
    t.to_json = ListToJson;
    t.from_json = ListFromJson;
    t.to_yaml = ListToYaml;
    t.from_yaml = ListFromYaml;
    t.is_zero = ListIsZero;
    t.zero = ZeroOf<V>;
    t.list = &view;
    return t;
  }();
  return type;
}

template <class M>
const FieldType& MakeMapType() {
  using E = typename M::mapped_type;
  static const MapView view{
      [] { return &TypeOf<E>(); },
      [](const void* m, std::string_view key) -> const void* {
        const auto& map = *static_cast<const M*>(m);
        auto it = map.find(std::string(key));
        return it == map.end() ? nullptr : &it->second;
      },
      [](const void* m) {
        std::vector<std::string> keys;
        for (const auto& [k, v] : *static_cast<const M*>(m)) keys.push_back(k);
        return keys;
      },
      [](void* m, const std::string& key) -> void* { return &(*static_cast<M*>(m))[key]; },
      [](void* m) { static_cast<M*>(m)->clear(); },
  };
  static const std::string name = MapTypeName(TypeOf<E>().name);
  static const FieldType type = [] {
    FieldType t;
    t.name = name;
    t.to_json = MapToJson;
    t.from_json = MapFromJson;
    t.to_yaml = MapToYaml;
    t.from_yaml = MapFromYaml;
    t.is_zero = MapIsZero;
    t.zero = ZeroOf<M>;
    t.map = &view;
    return t;
  }();
  return type;
}

template <class P>
const FieldType& MakePointerType() {
  using E = std::remove_reference_t<decltype(*std::declval<P&>())>;
  static const PointerView view{
      [] { return &TypeOf<E>(); },
      [](const void* p) -> const void* {
        const auto& ptr = *static_cast<const P*>(p);
        return ptr ? &*ptr : nullptr;
      },
      [](void* p) -> void* {
        auto& ptr = *static_cast<P*>(p);
        if constexpr (std::is_same_v<P, std::optional<E>>) {
          ptr.emplace();
        } else {
          ptr = std::make_shared<E>();
        }
        return &*ptr;
      },
      [](void* p) { static_cast<P*>(p)->reset(); },
  };
  static const FieldType type = [] {
    FieldType t;
    t.name = TypeOf<E>().name;
    t.sql_type = TypeOf<E>().sql_type;
    t.to_sql = PointerToSql;
    t.from_sql = PointerFromSql;
    t.to_json = PointerToJson;
    t.from_json = PointerFromJson;
    t.to_yaml = PointerToYaml;
    t.from_yaml = PointerFromYaml;
    t.to_scalar = PointerToScalar;
    t.is_zero = PointerIsZero;
    t.zero = ZeroOf<P>;
    t.pointer = &view;
    return t;
  }();
  return type;
}

// A record whose fields hold references to its own type (directly or in a
// list) declares `static constexpr std::string_view kRecordName`, the name
// its Describe gives: its FieldType is then made without its description,
// which is still being built when the fields' types are made.
template <class R>
const FieldType& MakeRecordType() {
  static const FieldType type = [] {
    FieldType t;
    if constexpr (requires { R::kRecordName; }) {
      t.name = R::kRecordName;
    } else {
      t.name = R::Describe().name();
    }
    t.zero = ZeroOf<R>;
    t.to_json = RecordToJson;
    t.from_json = RecordFromJson;
    t.to_yaml = RecordToYaml;
    t.from_yaml = RecordFromYaml;
    t.record = [] { return &R::Describe(); };
    return t;
  }();
  return type;
}

// A FieldType from a traits struct with static functions (see FieldTraits).
template <class T, class Tr>
const FieldType& MakeScalarType() {
  static const FieldType type = [] {
    FieldType t;
    if constexpr (requires { Tr::kName; }) t.name = Tr::kName;
    if constexpr (requires { Tr::kSqlType; }) t.sql_type = Tr::kSqlType;
    if constexpr (requires { Tr::kSerialType; }) t.serial_type = Tr::kSerialType;
    if constexpr (requires(const T& v) { Tr::ToSql(v); }) {
      t.to_sql = [](const FieldType&, const void* v) -> std::optional<std::string> {
        return Tr::ToSql(*static_cast<const T*>(v));
      };
    }
    if constexpr (requires(T & v, const Cell& c) { Tr::FromSql(v, c); }) {
      t.from_sql = [](const FieldType&, void* v, const Cell& c) {
        return Tr::FromSql(*static_cast<T*>(v), c);
      };
    }
    if constexpr (requires(const T& v, JsonValue& j) { Tr::ToJson(v, j); }) {
      t.to_json = [](const FieldType&, const void* v, JsonValue& j) {
        Tr::ToJson(*static_cast<const T*>(v), j);
      };
    }
    if constexpr (requires(T & v, const JsonValue& j) { Tr::FromJson(v, j); }) {
      t.from_json = [](const FieldType&, void* v, const JsonValue& j) {
        return Tr::FromJson(*static_cast<T*>(v), j);
      };
    }
    if constexpr (requires(const T& v, YAML::Node& n) { Tr::ToYaml(v, n); }) {
      t.to_yaml = [](const FieldType&, const void* v, YAML::Node& n) {
        Tr::ToYaml(*static_cast<const T*>(v), n);
      };
    }
    if constexpr (requires(T & v, const YAML::Node& n) { Tr::FromYaml(v, n); }) {
      t.from_yaml = [](const FieldType&, void* v, const YAML::Node& n) {
        return Tr::FromYaml(*static_cast<T*>(v), n);
      };
    }
    if constexpr (requires(const T& v) { Tr::ToScalar(v); }) {
      t.to_scalar = [](const FieldType&, const void* v) -> Scalar {
        return Tr::ToScalar(*static_cast<const T*>(v));
      };
    }
    if constexpr (requires(const T& v) { Tr::ToLookup(v); }) {
      t.to_lookup = [](const FieldType&, const void* v) -> std::optional<Scalar> {
        return Tr::ToLookup(*static_cast<const T*>(v));
      };
    }
    if constexpr (requires(const T& v) { Tr::MarshalCSV(v); }) {
      t.marshal_csv = [](const FieldType&, const void* v) {
        return Tr::MarshalCSV(*static_cast<const T*>(v));
      };
    }
    if constexpr (requires { Tr::CSVColumns(); }) {
      t.csv_columns = [](const FieldType&) { return Tr::CSVColumns(); };
    }
    if constexpr (requires(const T& v) { Tr::IsZero(v); }) {
      t.is_zero = [](const FieldType&, const void* v) {
        return Tr::IsZero(*static_cast<const T*>(v));
      };
    }
    if constexpr (requires(T & v) { Tr::SetInt(v, std::int64_t{}); }) {
      t.set_int = [](void* v, std::int64_t n) { return Tr::SetInt(*static_cast<T*>(v), n); };
    }
    if constexpr (std::is_default_constructible_v<T>) t.zero = ZeroOf<T>;
    if constexpr (requires { Tr::kList; }) t.list = &Tr::kList;
    if constexpr (requires { Tr::kMap; }) t.map = &Tr::kMap;
    return t;
  }();
  return type;
}

}  // namespace internal

}  // namespace pm::db
