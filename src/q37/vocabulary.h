// The managed Q37 servers' vocabulary: step codes (ErrorCode), transfer
// statuses, rule modes and transfer steps, with their fixed tables and their
// text forms for display, JSON, CSV and the database.
//
// JSON readers. Each type has two readers that never fail: what they cannot
// understand becomes the type's fallback value. Both take ONE JSON value:
//   - `...FromJsonText(std::string_view raw)`: the value's raw JSON text
//     exactly as received, without surrounding blanks: `"done"`, `6`, `null`;
//   - `...FromJson(value)`: a parsed nlohmann::ordered_json or nlohmann::json
//     value, read through its compact text (dump()), which equals the raw
//     text but for escapes the parser resolved ("\u0048" reads as "H").
// Pass null members to the readers too: null has its own result (the empty
// code, status 0, mode 0, step -1).
//
// Their column, JSON and CSV bindings as record fields are the model's
// (model/q37_fields.h).
//
// The tables are constant data: any thread may read them without a lock.
#pragma once

#include <concepts>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pm::q37 {

// The parsed JSON values the readers take (defined for these two only).
template <class J>
concept JsonValueType = std::same_as<J, nlohmann::json> || std::same_as<J, nlohmann::ordered_json>;

// --- ErrorCode ----------------------------------------------------------------

// One row of the error-code table.
struct ErrorCodeInfo {
  std::string_view code;     // case-sensitive; the empty text is a code too
  std::string_view name;     // "EC_INIT_OK"
  std::string_view message;  // French, verbatim
};

// The 34 rows, the empty code first.
std::span<const ErrorCodeInfo> ErrorCodes();

// A managed server's one-character step code. Any text may be held; codes
// outside the table have no name and no message.
class ErrorCode {
 public:
  ErrorCode() = default;  // the empty code, EC_PM_UNKNOWN
  explicit ErrorCode(std::string_view code) : code_(code) {}

  const std::string& code() const { return code_; }
  bool Known() const;
  // The constant name, "" for a code not in the table.
  std::string_view Name() const;
  // The message, "" for a code not in the table.
  std::string_view String() const;
  // "<name>: <message>"; ": " for a code not in the table.
  std::string FullString() const;

  friend bool operator==(const ErrorCode&, const ErrorCode&) = default;

 private:
  std::string code_;
};

// The codes the rest of the system tests for.
inline constexpr std::string_view kCodeStoppedTransfer = "H";   // EC_STOPPED_TRANSFER
inline constexpr std::string_view kCodeCanceledTransfer = "K";  // EC_CANCELED_TRANSFER

// A double quote, FullString, a double quote; not escaped further (no
// message holds a quote or a backslash).
std::string ToJsonText(const ErrorCode& code);
// Drops the first and last byte (the quotes), trims Unicode white space and
// keeps the result when it is a code of the table; anything else, null, a
// number and a text shorter than 2 bytes included, gives the empty code.
ErrorCode ErrorCodeFromJsonText(std::string_view raw);
template <JsonValueType J>
ErrorCode ErrorCodeFromJson(const J& value);

// --- TransferStatus -----------------------------------------------------------

// Any 8-bit value may be held; the table names 9 of them.
enum class TransferStatus : std::uint8_t {
  kUnknown = 0,
  kNotUpdated = 1,
  kInterrupted = 2,
  kToSubmit = 3,
  kError = 4,
  kRunning = 5,
  kDone = 6,
  kCanceled = 98,
  kStopped = 99,
};

// The name; "unknown" for a value not in the table.
std::string_view String(TransferStatus status);
// Exact, case-sensitive; an unknown name gives 0.
TransferStatus TransferStatusByName(std::string_view name);
// The name between double quotes.
std::string ToJsonText(TransferStatus status);
// Double quotes and apostrophes are stripped at both ends; digits only with
// a value of 0 to 255 give that value (named or not); anything else is read
// by name. "done", 'done' and 6 give 6; "DONE" gives 0; 7 gives 7.
TransferStatus TransferStatusFromJsonText(std::string_view raw);
template <JsonValueType J>
TransferStatus TransferStatusFromJson(const J& value);
// The CSV writer's cells: one, holding the name.
std::vector<std::string> MarshalCSV(TransferStatus status);

// --- RuleMode -----------------------------------------------------------------

enum class RuleMode : std::uint8_t {
  kUnknown = 0,
  kSend = 1,
  kReceive = 2,
  kSendMd5 = 3,
  kReceiveMd5 = 4,
  kSendThrough = 5,
  kReceiveThrough = 6,
  kSendThroughMd5 = 7,
  kReceiveThroughMd5 = 8,
  kNoop = 99,
};

// The sending modes 1, 3, 5 and 7.
bool IsSend(RuleMode mode);
// The receiving modes 2, 4, 6 and 8.
bool IsRecv(RuleMode mode);
// The name; "" for a value not in the table.
std::string_view String(RuleMode mode);
// Exact, case-sensitive; an unknown name gives 0.
RuleMode RuleModeByName(std::string_view name);
// The name between double quotes ("" for a value not in the table).
std::string ToJsonText(RuleMode mode);
// Double quotes are stripped at both ends; digits only with a value of at
// most 9 give that value (9 included, though no mode has it); anything else
// is read by name. So "99" and 99 give 0: the no-op mode reads only as "noop".
RuleMode RuleModeFromJsonText(std::string_view raw);
template <JsonValueType J>
RuleMode RuleModeFromJson(const J& value);
// The CSV writer's cells: one, holding the name.
std::vector<std::string> MarshalCSV(RuleMode mode);

// --- Step ---------------------------------------------------------------------

enum class Step : std::int64_t {
  kUnknown = -1,  // S_PM_UNKNOWN
  kNoTask = 0,
  kPreTask = 1,
  kTransferTask = 2,
  kPostTask = 3,
  kAllDoneTask = 4,
  kErrorTask = 5,
};

// The name ("TRANSFERTASK"); "" for a value not in the table.
std::string_view String(Step step);
// The name between double quotes.
std::string ToJsonText(Step step);
// A signed decimal integer that the table holds; anything else (a quoted
// number, null, an unknown number) gives -1.
Step StepFromJsonText(std::string_view raw);
template <JsonValueType J>
Step StepFromJson(const J& value);

}  // namespace pm::q37
