/*
 * Binds four vocabulary types to the record layer. Each traits struct holds static hooks that
 * ScalarType gathers into the FieldType returned by FieldTraits<T>::Type(), and a hook left out is
 * an ability the type lacks, as with CSV for ErrorCode. The JSON readers hand the value to the
 * vocabulary's own reader and report success, so an odd value becomes that reader's fallback
 * instead of failing the whole record.
 */
#include "model/q37_fields.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace pm::model {
namespace {

using q37::ErrorCode;
using q37::RuleMode;
using q37::Step;
using q37::TransferStatus;

using db::Cell;
using db::CellKind;
using db::JsonValue;
using db::Scalar;
using utils::Error;
using utils::Status;

// JSON output carries the long text, while ToScalar and IsZero look at the short code: code "K" is
// written as "EC_CANCELED_TRANSFER: " and its message.
struct ErrorCodeTraits {
  static constexpr std::string_view kName = "ErrorCode";
  static void ToJson(const ErrorCode& v, JsonValue& j) { j = v.FullString(); }
  static Status FromJson(ErrorCode& v, const JsonValue& j) {
    v = q37::ErrorCodeFromJson(j);
    return {};
  }
  static Scalar ToScalar(const ErrorCode& v) { return v.code(); }
  static bool IsZero(const ErrorCode& v) { return v.code().empty(); }
};

// Stored as its plain number, exactly like an 8-bit integer.
struct TransferStatusTraits {
  static constexpr std::string_view kName = "TransferStatus";
  static const db::FieldType& Byte() { return db::TypeOf<std::uint8_t>(); }
  static std::optional<std::string> ToSql(const TransferStatus& v) {
    // Widened first so that the number is printed: kCanceled gives "98", and a value without a
    // name, such as 7, still gives "7".
    return std::to_string(static_cast<unsigned>(v));
  }
  static Status FromSql(TransferStatus& v, const Cell& c) {
    std::uint8_t n = 0;
    // The 8-bit reader does the range check, so "256", "-1" and NULL are refused before v is
    // assigned and the caller's value stays as it was.
    PM_TRY(Byte().FromSql(&n, c));
    v = static_cast<TransferStatus>(n);
    return {};
  }
  static void ToJson(const TransferStatus& v, JsonValue& j) { j = std::string(q37::String(v)); }
  static Status FromJson(TransferStatus& v, const JsonValue& j) {
    v = q37::TransferStatusFromJson(j);
    return {};
  }
  static Scalar ToScalar(const TransferStatus& v) { return static_cast<std::uint64_t>(v); }
  static std::vector<std::string> MarshalCSV(const TransferStatus& v) { return q37::MarshalCSV(v); }
  static bool IsZero(const TransferStatus& v) { return v == TransferStatus::kUnknown; }
  static bool SetInt(TransferStatus& v, std::int64_t n) {
    v = static_cast<TransferStatus>(n);
    return true;
  }
};

// Stored by name.
struct RuleModeTraits {
  static constexpr std::string_view kName = "RuleMode";
  static std::optional<std::string> ToSql(const RuleMode& v) { return std::string(q37::String(v)); }
  static Status FromSql(RuleMode& v, const Cell& c) {
    // Integer cells are refused although JSON accepts a number for a mode. The text "7" passes
    // this test but names no mode, so it reads as kUnknown.
    if (c.null || (c.kind != CellKind::kText && c.kind != CellKind::kBytes)) {
      return Error("Cannot convert '" + c.Display() + "' to RuleMode");
    }
    v = q37::RuleModeByName(c.text);
    return {};
  }
  static void ToJson(const RuleMode& v, JsonValue& j) { j = std::string(q37::String(v)); }
  static Status FromJson(RuleMode& v, const JsonValue& j) {
    v = q37::RuleModeFromJson(j);
    return {};
  }
  static Scalar ToScalar(const RuleMode& v) { return static_cast<std::uint64_t>(v); }
  static std::vector<std::string> MarshalCSV(const RuleMode& v) { return q37::MarshalCSV(v); }
  static bool IsZero(const RuleMode& v) { return v == RuleMode::kUnknown; }
  static bool SetInt(RuleMode& v, std::int64_t n) {
    v = static_cast<RuleMode>(n);
    return true;
  }
};

struct StepTraits {
  static constexpr std::string_view kName = "Step";
  static void ToJson(const Step& v, JsonValue& j) { j = std::string(q37::String(v)); }
  static Status FromJson(Step& v, const JsonValue& j) {
    v = q37::StepFromJson(j);
    return {};
  }
  static Scalar ToScalar(const Step& v) { return static_cast<std::int64_t>(v); }
  // The zero is kNoTask, not kUnknown as in the two enums above; kUnknown is what the JSON reader
  // gives for a value it cannot place, such as the text "3".
  static bool IsZero(const Step& v) { return v == Step::kNoTask; }
};

}  // namespace
}  // namespace pm::model

namespace pm::db {

// The traits sit in an unnamed namespace, so these definitions have to stay in the same source
// file as them.
const FieldType& FieldTraits<q37::ErrorCode>::Type() {
  return ScalarType<q37::ErrorCode, model::ErrorCodeTraits>();
}
const FieldType& FieldTraits<q37::TransferStatus>::Type() {
  return ScalarType<q37::TransferStatus, model::TransferStatusTraits>();
}
const FieldType& FieldTraits<q37::RuleMode>::Type() {
  return ScalarType<q37::RuleMode, model::RuleModeTraits>();
}
const FieldType& FieldTraits<q37::Step>::Type() {
  return ScalarType<q37::Step, model::StepTraits>();
}

}  // namespace pm::db
