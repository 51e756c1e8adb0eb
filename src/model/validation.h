// Validation of records before they are written: a Validator runs checks,
// each adding its message under a field key when it fails, and never stops
// at the first failure; the collected messages are a ValidationErrors,
// the error that refuses a write.
//
//   Validator v(ex);
//   v.Mandatory(site.Name, "name");
//   v.Unique("sites", "name", site.Name, site.Id, "name", "Ce nom est déjà utilisé");
//   return v.Errors();
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "db/field.h"
#include "db/table_map.h"
#include "utils/result.h"
#include "utils/time.h"

namespace re2 {
class RE2;
}

namespace pm::model {

// Field key to its messages, in the order they were added. Empty means
// valid. As an error detail it tells a refused write from other failures:
// `status.error().As<ValidationErrors>()`.
class ValidationErrors : public utils::ErrorDetail {
 public:
  using Map = std::map<std::string, std::vector<std::string>>;

  ValidationErrors() = default;
  explicit ValidationErrors(Map messages) : messages_(std::move(messages)) {}

  void Add(std::string_view key, std::string message);

  const Map& messages() const { return messages_; }
  Map::const_iterator begin() const { return messages_.begin(); }
  Map::const_iterator end() const { return messages_.end(); }
  bool empty() const { return messages_.empty(); }
  std::size_t size() const { return messages_.size(); }
  // The messages of `key`, none when it has none.
  const std::vector<std::string>& operator[](std::string_view key) const;

  // "Validation errors: map[k1:[m1 m2] k2:[m3]]", keys in ascending order.
  std::string Text() const;
  // The JSON error list: for each key in ascending byte order, for each of
  // its messages in order, {"detail": message, "source": {"pointer":
  // "data/attributes/<key>"}}; [] when empty.
  db::JsonValue ToJson() const;
  std::string JsonText() const;
  // No error when empty, else an error with Text() carrying this detail.
  utils::Status ToStatus() const;

  friend bool operator==(const ValidationErrors& a, const ValidationErrors& b) {
    return a.messages_ == b.messages_;
  }

 private:
  Map messages_;
};

class Validator {
 public:
  // The database checks run on `ex`: a transaction sees its own rows.
  explicit Validator(db::Executor& ex) : ex_(&ex) {}
  // The same, starting with the check every stored text of `record` gets:
  // a text the database would receive holding a NUL byte adds "Ce champ ne
  // peut pas contenir le caractère NUL" under the field's JSON key (its
  // column when it has none).
  template <db::Record R>
  Validator(db::Executor& ex, const R& record) : ex_(&ex) {
    NoNulBytes(R::Describe(), &record);
  }

  void AddError(std::string_view key, std::string message) { errors_.Add(key, std::move(message)); }
  const ValidationErrors& Errors() const { return errors_; }

  // Each check returns true when the value passes; otherwise it adds its
  // message under `key` and returns false. A count query that fails counts
  // as a violation. Table and column names are the callers' fixed names,
  // never input.

  // "SELECT count(1) FROM <table> WHERE <column> = $1 AND id != $2" is 0.
  // In a transaction the count runs after a transaction-level advisory
  // lock on (table and column, value): a second writer of the same value
  // waits until the first one's transaction ends, then counts its row.
  bool Unique(std::string_view table, std::string_view column, const db::Arg& value,
              std::int64_t id, std::string_view key, std::string_view message);
  // "SELECT count(1) FROM <table> WHERE <column> = $1" is above 0.
  bool Exists(std::string_view table, std::string_view column, const db::Arg& value,
              std::string_view key, std::string_view message);
  // The same count is 0.
  bool NotExists(std::string_view table, std::string_view column, const db::Arg& value,
                 std::string_view key, std::string_view message);

  // Blanks count as content.
  bool NotEmpty(std::string_view text, std::string_view key, std::string_view message);
  // "Ce champ est obligatoire".
  bool Mandatory(std::string_view text, std::string_view key);
  // The expression matches somewhere in the text (callers anchor it).
  bool Match(std::string_view text, const re2::RE2& pattern, std::string_view key,
             std::string_view message);

  template <class T>
  bool Equal(const T& a, const T& b, std::string_view key, std::string_view message) {
    return Check(a == b, key, message);
  }
  template <class T>
  bool NotEqual(const T& a, const T& b, std::string_view key, std::string_view message) {
    return Check(!(a == b), key, message);
  }
  template <class N>
  requires std::is_arithmetic_v<N>
  bool IsStrictlyPositive(N n, std::string_view key, std::string_view message) {
    return Check(n > 0, key, message);
  }
  template <class N>
  requires std::is_arithmetic_v<N>
  bool IsPositive(N n, std::string_view key, std::string_view message) {
    return Check(n >= 0, key, message);
  }
  // Both bounds included.
  bool InRange(std::int64_t value, std::int64_t min, std::int64_t max, std::string_view key,
               std::string_view message);

  // The condition compiles in the template expression language; the
  // message is `format` with the condition text in place of its "{}".
  bool IsValidExpr(std::string_view condition, std::string_view key, std::string_view format);
  // A base-10 signed 64-bit integer: an optional sign and digits only.
  bool IsNumeric(std::string_view text, std::string_view key, std::string_view message);
  // 1 to 65535: "Veuillez saisir un numéro de port compris entre 1 et 65535".
  bool ValidPort(std::int32_t port, std::string_view key);
  // Between `min` and `max` characters, both included: "La longueur de la
  // valeur doit être comprise entre <min> et <max> caractères".
  bool Length(std::string_view text, std::size_t min, std::size_t max, std::string_view key);

  template <class T>
  bool InList(const T& value, const std::vector<T>& list, std::string_view key,
              std::string_view message) {
    return Check(Contains(list, value), key, message);
  }
  template <class T>
  bool NotInList(const T& value, const std::vector<T>& list, std::string_view key,
                 std::string_view message) {
    return Check(!Contains(list, value), key, message);
  }
  template <class Map>
  bool KeyInMap(const typename Map::key_type& value, const Map& map, std::string_view key,
                std::string_view message) {
    return Check(map.find(value) != map.end(), key, message);
  }

  // `t` is not before `reference` (equal times pass).
  bool After(const utils::Time& t, const utils::Time& reference, std::string_view key,
             std::string_view message);
  // `t` is in the UTC zone itself; another zone fails even at offset zero.
  bool InUTC(const utils::Time& t, std::string_view key, std::string_view message);

 private:
  bool Check(bool ok, std::string_view key, std::string_view message) {
    if (!ok) AddError(key, std::string(message));
    return ok;
  }
  template <class T>
  static bool Contains(const std::vector<T>& list, const T& value) {
    for (const auto& v : list) {
      if (v == value) return true;
    }
    return false;
  }
  // The count of rows where `column` equals $1 (and the id differs from
  // $2 with `id`), -1 when the query fails.
  std::int64_t Count(std::string_view table, std::string_view column, const db::Arg& value,
                     const std::int64_t* id);

  void NoNulBytes(const db::RecordDesc& desc, const void* record);

  db::Executor* ex_;
  ValidationErrors errors_;
};

}  // namespace pm::model
