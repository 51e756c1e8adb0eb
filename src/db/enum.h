// One-byte enumerations that travel by name: in the database, JSON, YAML
// and CSV. Each enumeration describes itself once with an EnumSpec; the
// PM_DB_ENUM macro gives it its FieldType.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/field.h"

namespace pm::db {

struct EnumSpec {
  std::string_view type_name;  // "AuditAction", as errors name it
  std::vector<std::pair<std::uint8_t, std::string_view>> names;
  std::string_view unknown_name;  // the name of a value not in the table
  bool null_scan_fails = true;    // else a NULL leaves the value unchanged
  bool json_by_name = true;       // else written as its number
  bool json_readable = true;      // read by name from JSON
  bool csv_by_name = false;       // offers CSV cells holding the name
  bool lookup_by_name = false;    // lookups by field name see the name, not the number

  std::string_view Name(std::uint8_t value) const;
  // Exact, case-sensitive; no match gives 0.
  std::uint8_t ByName(std::string_view name) const;
  bool Known(std::uint8_t value) const;
};

// The FieldType of the enumeration `spec` describes, made once per spec
// (which must outlive it).
const FieldType& EnumType(const EnumSpec& spec);

}  // namespace pm::db

// Declares the FieldType of enumeration E (an enum class over uint8_t)
// described by the EnumSpec returned by `spec_fn()`.
#define PM_DB_ENUM(E, spec_fn)                         \
  template <>                                          \
  struct pm::db::FieldTraits<E> {                      \
    static const FieldType& Type() {                   \
      static const FieldType& t = EnumType(spec_fn()); \
      return t;                                        \
    }                                                  \
  };
