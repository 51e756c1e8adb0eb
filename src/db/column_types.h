// Column types shared by the records: optional values and JSON-encoded
// structures, each with its database, JSON, YAML and CSV forms.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "db/field.h"
#include "utils/time.h"

namespace pm::db {

// A text that may be absent (NULL, null).
struct NullString {
  std::string String;
  bool Valid = false;

  NullString() = default;
  NullString(std::string s) : String(std::move(s)), Valid(true) {}  // NOLINT: a present text
  static NullString Null() { return {}; }
  friend bool operator==(const NullString&, const NullString&) = default;
};

// A signed 64-bit integer that may be absent.
struct NullInt64 {
  std::int64_t Int64 = 0;
  bool Valid = false;

  NullInt64() = default;
  NullInt64(std::int64_t v) : Int64(v), Valid(true) {}  // NOLINT: a present integer
  friend bool operator==(const NullInt64&, const NullInt64&) = default;
};

// A point in time that may be absent.
struct NullTime {
  utils::Time Time;
  bool Valid = false;

  NullTime() = default;
  NullTime(utils::Time t) : Time(t), Valid(true) {}  // NOLINT: a present time
  friend bool operator==(const NullTime& a, const NullTime& b) {
    return a.Valid == b.Valid && (!a.Valid || a.Time == b.Time);
  }
};

// A map from text to text stored as one JSON object with sorted keys.
class Json {
 public:
  Json() = default;
  Json(std::map<std::string, std::string> values) : values_(std::move(values)) {}  // NOLINT
  Json(std::initializer_list<std::pair<const std::string, std::string>> values) : values_(values) {}

  const std::map<std::string, std::string>& values() const { return values_; }
  std::map<std::string, std::string>& values() { return values_; }
  // The value of `key`, empty when absent.
  std::string Get(const std::string& key) const;
  void Set(const std::string& key, std::string value) { values_[key] = std::move(value); }
  bool empty() const { return values_.empty(); }

  // Copies every entry of `other` into this map; an equal key takes the
  // other's value.
  void Merge(const Json& other);
  // The JSON object: no blanks, keys in ascending byte order; {} when empty.
  std::string Text() const;

  friend bool operator==(const Json&, const Json&) = default;

 private:
  std::map<std::string, std::string> values_;
};

// A list of texts stored as a JSON array. A list never set is absent
// (null) and differs from an empty one ([]).
class StringArray {
 public:
  StringArray() = default;                      // absent
  StringArray(std::vector<std::string> values)  // NOLINT: a present list
      : values_(std::move(values)), present_(true) {}

  bool absent() const { return !present_; }
  const std::vector<std::string>& values() const { return values_; }
  void Set(std::vector<std::string> values) {
    values_ = std::move(values);
    present_ = true;
  }
  void SetAbsent() {
    values_.clear();
    present_ = false;
  }
  bool Contains(std::string_view text) const;
  // "null" when absent, else the JSON array.
  std::string Text() const;

  friend bool operator==(const StringArray&, const StringArray&) = default;

  // For the generic list view.
  std::vector<std::string>& mutable_values() { return values_; }

 private:
  std::vector<std::string> values_;
  bool present_ = false;
};

template <>
struct FieldTraits<NullString> {
  static const FieldType& Type();
};
template <>
struct FieldTraits<NullInt64> {
  static const FieldType& Type();
};
template <>
struct FieldTraits<NullTime> {
  static const FieldType& Type();
};
template <>
struct FieldTraits<Json> {
  static const FieldType& Type();
};
template <>
struct FieldTraits<StringArray> {
  static const FieldType& Type();
};

}  // namespace pm::db
