// The template internals of field.h: the FieldTypes of lists, maps with
// text keys, optionals and records, and the FieldType of a codec (reached
// through db::ScalarType). Included by field.h only, where the
// declarations it needs come first.
#pragma once

namespace pm::db {

// Generic operations of containers and records (field.cpp), over the views
// of `t`.
namespace internal {
// Turns C++ types into FieldTypes that work on untyped addresses. TypeOf or ScalarType reaches one
// of the Make functions, which builds a single static FieldType per C++ type (or per type and
// codec). The overrides of lists, maps, pointers and records pass themselves to the free functions
// declared here, which see the value only through the type's view or record description, while
// CodecType calls its codec directly. Making a container's type first makes its element's type, so
// nested types are built from the inside out.
std::optional<std::string> ListToSql(const FieldType& t, const void*);
utils::Status ListFromSql(const FieldType& t, void*, const Cell&);
void ListToJson(const FieldType& t, const void*, JsonValue&);
utils::Status ListFromJson(const FieldType& t, void*, const JsonValue&);
void ListToYaml(const FieldType& t, const void*, YAML::Node&);
utils::Status ListFromYaml(const FieldType& t, void*, const YAML::Node&);

// Maps have no SQL pair: MapType leaves those two operations to the base class, whose FromSql
// fails.
void MapToJson(const FieldType& t, const void*, JsonValue&);
utils::Status MapFromJson(const FieldType& t, void*, const JsonValue&);
void MapToYaml(const FieldType& t, const void*, YAML::Node&);
utils::Status MapFromYaml(const FieldType& t, void*, const YAML::Node&);

std::optional<std::string> PointerToSql(const FieldType& t, const void*);
utils::Status PointerFromSql(const FieldType& t, void*, const Cell&);
void PointerToJson(const FieldType& t, const void*, JsonValue&);
utils::Status PointerFromJson(const FieldType& t, void*, const JsonValue&);
void PointerToYaml(const FieldType& t, const void*, YAML::Node&);
utils::Status PointerFromYaml(const FieldType& t, void*, const YAML::Node&);
// Pointers alone among these have a scalar form, since an optional can wrap a scalar while a list,
// map or record has no single plain value.
Scalar PointerToScalar(const FieldType& t, const void*);

void RecordToJson(const FieldType& t, const void*, JsonValue&);
utils::Status RecordFromJson(const FieldType& t, void*, const JsonValue&);
void RecordToYaml(const FieldType& t, const void*, YAML::Node&);
utils::Status RecordFromYaml(const FieldType& t, void*, const YAML::Node&);

std::string ListTypeName(std::string_view elem);
std::string MapTypeName(std::string_view elem);

template <class T>
struct IsVector : std::false_type {};
// std::vector<std::uint8_t> matches too, but TypeOf looks for FieldTraits first, so bytes get
// their own codec and not a list.
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsStringMap : std::false_type {};
// Keys must be std::string; the comparator and allocator are free.
template <class T, class C, class A>
struct IsStringMap<std::map<std::string, T, C, A>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
// A shared_ptr counts as an optional whose empty state is null. A raw pointer matches nothing
// here, so without FieldTraits of its own it stops at the static_assert in TypeOf.
template <class T>
struct IsOptional<std::shared_ptr<T>> : std::true_type {};

// One value-initialized T for the whole program, built at the first call. All callers share it,
// hence the const address: it must not be written through.
template <class T>
const void* ZeroOf() {
  static const T zero{};
  return &zero;
}

template <class V>
class ListType final : public FieldType {
  using E = typename V::value_type;

 public:
  ListType() : name_(ListTypeName(TypeOf<E>().name)) {
    // `name` is only a view, so it is set here, after the initializer list has built the string it
    // points into.
    name = name_;
    list = &kView;
    // These bits tell what the list type itself implements. Whether the elements support an
    // operation is asked of the element type, through the view.
    ops_ = kToSql | kFromSql | kToJson | kFromJson | kToYaml | kFromYaml | kIsZero;
  }
  std::optional<std::string> ToSql(const void* v) const override { return ListToSql(*this, v); }
  utils::Status FromSql(void* v, const Cell& c) const override { return ListFromSql(*this, v, c); }
  void ToJson(const void* v, JsonValue& j) const override { ListToJson(*this, v, j); }
  utils::Status FromJson(void* v, const JsonValue& j) const override {
    return ListFromJson(*this, v, j);
  }
  void ToYaml(const void* v, YAML::Node& n) const override { ListToYaml(*this, v, n); }
  utils::Status FromYaml(void* v, const YAML::Node& n) const override {
    return ListFromYaml(*this, v, n);
  }
  bool IsZero(const void* v) const override { return static_cast<const V*>(v)->empty(); }
  const void* Zero() const override { return ZeroOf<V>(); }

 private:
  // The captureless lambdas become plain function pointers, which lets code that knows no V walk
  // the list. `at` checks no bounds: i must be below size. A pointer from `at` or `append` lasts
  // only until the vector next reallocates, so fill each new element before appending another.
  static inline const ListView kView{
      [] { return &TypeOf<E>(); },
      [](const void* l) { return static_cast<const V*>(l)->size(); },
      [](const void* l, std::size_t i) -> const void* { return &(*static_cast<const V*>(l))[i]; },
      [](void* l) -> void* { return &static_cast<V*>(l)->emplace_back(); },
      [](void* l) { static_cast<V*>(l)->clear(); },
  };
  // Owns the text behind `name`. FieldType cannot be copied, so the view cannot end up pointing
  // into another object's string.
  std::string name_;
};

template <class M>
class MapType final : public FieldType {
  using E = typename M::mapped_type;

 public:
  MapType() : name_(MapTypeName(TypeOf<E>().name)) {
    name = name_;
    map = &kView;
    // Without kToSql and kFromSql, has() tells callers that a map has no column form of its own.
    ops_ = kToJson | kFromJson | kToYaml | kFromYaml | kIsZero;
  }
  void ToJson(const void* v, JsonValue& j) const override { MapToJson(*this, v, j); }
  utils::Status FromJson(void* v, const JsonValue& j) const override {
    return MapFromJson(*this, v, j);
  }
  void ToYaml(const void* v, YAML::Node& n) const override { MapToYaml(*this, v, n); }
  utils::Status FromYaml(void* v, const YAML::Node& n) const override {
    return MapFromYaml(*this, v, n);
  }
  bool IsZero(const void* v) const override { return static_cast<const M*>(v)->empty(); }
  const void* Zero() const override { return ZeroOf<M>(); }

 private:
  // The entries follow the order of the ListView and MapView members, as the initializers are
  // positional: elem, find, keys, insert, clear.
  static inline const MapView kView{
      [] { return &TypeOf<E>(); },
      [](const void* m, std::string_view key) -> const void* {
        const auto& map = *static_cast<const M*>(m);
        // The key is copied into a std::string because the map's comparator need not accept a
        // string_view.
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
  std::string name_;
};

// P is std::optional<E> or std::shared_ptr<E>; dereferencing it gives the element type for both.
template <class P>
class PointerType final : public FieldType {
  using E = std::remove_reference_t<decltype(*std::declval<P&>())>;

 public:
  PointerType() {
    // The wrapper takes the element's name and SQL type, so an optional integer gets the same
    // column type as a plain one. `serial_type` is not taken over and stays empty. The views
    // remain valid because the element's static type is complete before this one and is thus
    // destroyed after it.
    name = TypeOf<E>().name;
    sql_type = TypeOf<E>().sql_type;
    pointer = &kView;
    ops_ = kToSql | kFromSql | kToJson | kFromJson | kToYaml | kFromYaml | kToScalar | kIsZero;
  }
  std::optional<std::string> ToSql(const void* v) const override { return PointerToSql(*this, v); }
  utils::Status FromSql(void* v, const Cell& c) const override {
    return PointerFromSql(*this, v, c);
  }
  void ToJson(const void* v, JsonValue& j) const override { PointerToJson(*this, v, j); }
  utils::Status FromJson(void* v, const JsonValue& j) const override {
    return PointerFromJson(*this, v, j);
  }
  void ToYaml(const void* v, YAML::Node& n) const override { PointerToYaml(*this, v, n); }
  utils::Status FromYaml(void* v, const YAML::Node& n) const override {
    return PointerFromYaml(*this, v, n);
  }
  Scalar ToScalar(const void* v) const override { return PointerToScalar(*this, v); }
  // Only emptiness counts: an optional holding 0 or "" is not zero.
  bool IsZero(const void* v) const override { return !*static_cast<const P*>(v); }
  const void* Zero() const override { return ZeroOf<P>(); }

 private:
  static inline const PointerView kView{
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
};

// A record whose fields hold references to its own type (directly or in a
// list) declares `static constexpr std::string_view kRecordName`, the name
// its Describe gives: its FieldType is then made without its description,
// which is still being built when the fields' types are made.
template <class R>
class RecordType final : public FieldType {
 public:
  // Without kRecordName this constructor runs Describe, which makes the types of all the record's
  // fields. If one of them led back to this record, the initialization of a static would be
  // entered again while still running, which is undefined behavior.
  RecordType() {
    if constexpr (requires { R::kRecordName; }) {
      name = R::kRecordName;
    } else {
      name = R::Describe().name();
    }
    // Kept as a function, so the description is fetched when the type is used and not while it is
    // being made.
    record = [] { return &R::Describe(); };
    // kIsZero is absent, so the inherited IsZero answers false: a record never counts as empty,
    // even with all its fields at their defaults.
    ops_ = kToJson | kFromJson | kToYaml | kFromYaml;
  }
  void ToJson(const void* v, JsonValue& j) const override { RecordToJson(*this, v, j); }
  utils::Status FromJson(void* v, const JsonValue& j) const override {
    return RecordFromJson(*this, v, j);
  }
  void ToYaml(const void* v, YAML::Node& n) const override { RecordToYaml(*this, v, n); }
  utils::Status FromYaml(void* v, const YAML::Node& n) const override {
    return RecordFromYaml(*this, v, n);
  }
  const void* Zero() const override { return ZeroOf<R>(); }
};

// The FieldType of a codec: a struct with the static functions FieldTraits
// lists, each operation it leaves out missing from the type.
template <class T, class Codec>
class CodecType final : public FieldType {
  // Each flag asks whether the call compiles with these argument types. A codec function with a
  // misspelled name or unfitting parameters therefore counts as left out, with no compile error;
  // has() is where it shows.
  static constexpr bool kToSqlOk = requires(const T& v) { Codec::ToSql(v); };
  static constexpr bool kFromSqlOk = requires(T & v, const Cell& c) { Codec::FromSql(v, c); };
  static constexpr bool kToJsonOk = requires(const T& v, JsonValue& j) { Codec::ToJson(v, j); };
  static constexpr bool kFromJsonOk = requires(T & v, const JsonValue& j) {
    Codec::FromJson(v, j);
  };
  static constexpr bool kToYamlOk = requires(const T& v, YAML::Node& n) { Codec::ToYaml(v, n); };
  static constexpr bool kFromYamlOk = requires(T & v, const YAML::Node& n) {
    Codec::FromYaml(v, n);
  };
  static constexpr bool kToScalarOk = requires(const T& v) { Codec::ToScalar(v); };
  static constexpr bool kToLookupOk = requires(const T& v) { Codec::ToLookup(v); };
  // The codec's names are MarshalCSV and CSVColumns, spelled differently from the virtual
  // functions they serve.
  static constexpr bool kMarshalCsvOk = requires(const T& v) { Codec::MarshalCSV(v); };
  static constexpr bool kCsvColumnsOk = requires { Codec::CSVColumns(); };
  static constexpr bool kSetIntOk = requires(T & v) { Codec::SetInt(v, std::int64_t{}); };
  static constexpr bool kIsZeroOk = requires(const T& v) { Codec::IsZero(v); };

  // The cast is unchecked: the address must be that of a T, as a Field's path yields for the
  // field's own type.
  static const T& Of(const void* v) { return *static_cast<const T*>(v); }
  static T& Of(void* v) { return *static_cast<T*>(v); }

 public:
  CodecType() {
    // What the codec leaves out keeps the base defaults: an empty name, "varchar" and no serial
    // type. The constants are held as views, so their text must live as long as the program.
    if constexpr (requires { Codec::kName; }) name = Codec::kName;
    if constexpr (requires { Codec::kSqlType; }) sql_type = Codec::kSqlType;
    if constexpr (requires { Codec::kSerialType; }) serial_type = Codec::kSerialType;
    // A scalar's codec may also offer a list or map view by declaring kList or kMap. Only the
    // address is stored, so these must be static members.
    if constexpr (requires { Codec::kList; }) list = &Codec::kList;
    if constexpr (requires { Codec::kMap; }) map = &Codec::kMap;
    // A codec with just ToSql, FromSql and ToJson gives 1 | 2 | 4 = 7; has(kFromJson) then tests 7
    // & 8 and answers false.
    ops_ = (kToSqlOk ? kToSql : 0) | (kFromSqlOk ? kFromSql : 0) | (kToJsonOk ? kToJson : 0) |
           (kFromJsonOk ? kFromJson : 0) | (kToYamlOk ? kToYaml : 0) |
           (kFromYamlOk ? kFromYaml : 0) | (kToScalarOk ? kToScalar : 0) |
           (kToLookupOk ? kToLookup : 0) | (kMarshalCsvOk ? kMarshalCsv : 0) |
           (kCsvColumnsOk ? kCsvColumns : 0) | (kSetIntOk ? kSetInt : 0) |
           (kIsZeroOk ? kIsZero : 0);
  }

  std::optional<std::string> ToSql(const void* v) const override {
    // `if constexpr` drops the call when the codec lacks the function; a plain `if` would not
    // compile.
    if constexpr (kToSqlOk) return Codec::ToSql(Of(v));
    return std::nullopt;
  }
  utils::Status FromSql(void* v, const Cell& c) const override {
    if constexpr (kFromSqlOk) {
      return Codec::FromSql(Of(v), c);
    } else {
      // Unlike the other operations, a missing FromSql must not pass silently, so the base version
      // is called for its error.
      return FieldType::FromSql(v, c);
    }
  }
  void ToJson(const void* v, JsonValue& j) const override {
    if constexpr (kToJsonOk) Codec::ToJson(Of(v), j);
  }
  utils::Status FromJson(void* v, const JsonValue& j) const override {
    if constexpr (kFromJsonOk) return Codec::FromJson(Of(v), j);
    // Success with the value untouched: a caller that must know whether anything was read asks
    // has(kFromJson) first.
    return {};
  }
  void ToYaml(const void* v, YAML::Node& n) const override {
    if constexpr (kToYamlOk) Codec::ToYaml(Of(v), n);
  }
  utils::Status FromYaml(void* v, const YAML::Node& n) const override {
    if constexpr (kFromYamlOk) return Codec::FromYaml(Of(v), n);
    return {};
  }
  Scalar ToScalar(const void* v) const override {
    if constexpr (kToScalarOk) return Codec::ToScalar(Of(v));
    return std::monostate{};
  }
  std::optional<Scalar> ToLookup(const void* v) const override {
    if constexpr (kToLookupOk) return Codec::ToLookup(Of(v));
    return std::nullopt;
  }
  std::vector<std::string> MarshalCsv(const void* v) const override {
    if constexpr (kMarshalCsvOk) return Codec::MarshalCSV(Of(v));
    return {};
  }
  std::vector<std::string> CsvColumns() const override {
    if constexpr (kCsvColumnsOk) return Codec::CSVColumns();
    return {};
  }
  bool SetInt(void* v, std::int64_t n) const override {
    if constexpr (kSetIntOk) return Codec::SetInt(Of(v), n);
    return false;
  }
  bool IsZero(const void* v) const override {
    if constexpr (kIsZeroOk) return Codec::IsZero(Of(v));
    return false;
  }
  const void* Zero() const override {
    // A T without a default constructor has no zero value, so callers must be ready for nullptr.
    if constexpr (std::is_default_constructible_v<T>) return ZeroOf<T>();
    return nullptr;
  }
};

template <class V>
const FieldType& MakeListType() {
  // A function-local static is initialized once, even with several threads calling, and its
  // address never changes, so a Field can keep a bare pointer to it.
  static const ListType<V> type;
  return type;
}
template <class M>
const FieldType& MakeMapType() {
  static const MapType<M> type;
  return type;
}
template <class P>
const FieldType& MakePointerType() {
  static const PointerType<P> type;
  return type;
}
template <class R>
const FieldType& MakeRecordType() {
  static const RecordType<R> type;
  return type;
}
// The instance belongs to the pair of T and Codec: the same T with two codecs gives two distinct
// FieldTypes.
template <class T, class Codec>
const FieldType& MakeScalarType() {
  static const CodecType<T, Codec> type;
  return type;
}

}  // namespace internal

}  // namespace pm::db
