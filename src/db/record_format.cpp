/*
 * Turns a described record into one line of text by walking its field types recursively. The two
 * entry points differ only in the typed flag they give the Writer. Record goes through the fields
 * and hands unmasked ones to Value, which chooses a form by the type's shape and calls itself for
 * elements or Record for nested records. The recursion appends to one shared string, so the text
 * follows the order of the visit.
 */
#include "db/record_format.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <type_traits>
#include <variant>

namespace pm::db {
namespace {

constexpr std::string_view kMask = "********";

struct Writer {
  bool typed;  // "%#v": type and field names, quoted texts
  std::string out;

  void Text(const std::string& s) {
    // The JSON dump adds the quotes and escapes, so a,"b comes out as "a,\"b" and its comma cannot
    // be taken for a separator.
    if (typed) {
      out += JsonValue(s).dump();
    } else {
      out += s;
    }
  }

  void Float(double v) {
    // These are handled before to_chars, which would spell them nan and inf.
    if (std::isnan(v)) {
      out += "NaN";
    } else if (std::isinf(v)) {
      out += v < 0 ? "-Inf" : "+Inf";
    } else {
      char buf[64];
      // Without a precision, to_chars writes the shortest text that reads back as the same double:
      // 0.25 gives 0.25.
      auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
      (void)ec;  // 64 characters hold the shortest form
      out.append(buf, end);
    }
  }

  void Scalar(const db::Scalar& s) {
    std::visit(
        [this](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, std::monostate>) {
            out += "nil";
          } else if constexpr (std::is_same_v<V, bool>) {
            out += v ? "true" : "false";
          } else if constexpr (std::is_same_v<V, double>) {
            Float(v);
          } else if constexpr (std::is_same_v<V, std::string>) {
            Text(v);
          } else if constexpr (std::is_same_v<V, utils::Time>) {
            Text(v.RFC3339Nano());
          } else {
            out += std::to_string(v);
          }
        },
        s);
  }

  void Value(const FieldType& t, const void* v) {
    // Shapes are tested before the scalar and JSON abilities, so a type that has both is shown by
    // its parts.
    if (t.pointer) {
      const void* inner = t.pointer->get(v);
      if (inner == nullptr) {
        out += "nil";
      } else {
        Value(*t.pointer->elem(), inner);
      }
    } else if (t.list) {
      const FieldType& elem = *t.list->elem();
      if (typed)
        out += fmt::format("{}{{", t.name);
      else
        out += '[';
      for (std::size_t i = 0, n = t.list->size(v); i < n; ++i) {
        if (i > 0) out += typed ? ", " : " ";
        Value(elem, t.list->at(v, i));
      }
      out += typed ? '}' : ']';
    } else if (t.map) {
      const FieldType& elem = *t.map->elem();
      out += typed ? fmt::format("{}{{", t.name) : std::string("map[");
      bool first = true;
      for (const auto& key : t.map->keys(v)) {
        if (!first) out += typed ? ", " : " ";
        first = false;
        Text(key);
        out += ':';
        Value(elem, t.map->find(v, key));
      }
      out += typed ? '}' : ']';
    } else if (t.record) {
      Record(*t.record(), v);
    } else if (t.has(FieldType::kToScalar)) {
      Scalar(t.ToScalar(v));
    } else if (t.has(FieldType::kToJson)) {
      JsonValue j;
      t.ToJson(v, j);
      out += j.dump();
    } else {
      out += "?";
    }
  }

  void Record(const RecordDesc& desc, const void* record) {
    if (typed) out += desc.name();
    out += '{';
    bool first = true;
    for (const auto& f : desc.fields()) {
      if (!first) out += typed ? ", " : " ";
      first = false;
      if (typed) out += f.name + ":";
      const void* v = f.In(record);
      // A type that cannot tell its zero is masked whatever it holds. The mask goes through Text
      // and so is quoted in the typed form.
      if (f.secret && !(f.type->has(FieldType::kIsZero) && f.type->IsZero(v))) {
        Text(std::string(kMask));
      } else {
        Value(*f.type, v);
      }
    }
    out += '}';
  }
};

}  // namespace

std::string FormatRecord(const RecordDesc& desc, const void* record) {
  Writer w{true, {}};
  w.Record(desc, record);
  return std::move(w.out);
}

std::string FormatRecordValues(const RecordDesc& desc, const void* record) {
  Writer w{false, {}};
  w.Record(desc, record);
  return std::move(w.out);
}

}  // namespace pm::db
