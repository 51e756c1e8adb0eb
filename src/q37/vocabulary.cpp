/*
 * Translates error codes, transfer statuses, rule modes and steps between their values and their
 * text through constant tables. Reading JSON takes one route: the FromJson templates turn the
 * value back into compact text, quotes included, and the matching FromJsonText function strips it
 * and looks it up. Input that is not recognised gives a default value, not an error, and the four
 * types differ in which numbers, names and quotes they accept. Writing uses the tables' names or
 * messages, so for error codes and steps the written text is not the form that is read.
 */
#include "q37/vocabulary.h"

#include <array>
#include <charconv>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

namespace pm::q37 {
namespace {

// Codes are case-sensitive and must stay unique: "i" is a successful start while "I" is an
// internal error, and a lookup stops at the first match. The first row gives the empty code, which
// a default ErrorCode holds, a name and message. The messages end up in status texts that tests
// compare byte for byte.
constexpr std::array<ErrorCodeInfo, 34> kErrorCodes{{
    {"", "EC_PM_UNKNOWN", "Erreur inconnue de Plovo Manager"},
    {"i", "EC_INIT_OK", "Transfert initialisé avec succès"},
    {"B", "EC_PRE_PROCESSING_OK", "Pré-traitements efféctués avec succès"},
    {"X", "EC_TRANSFER_OK", "Données transferées avec succès"},
    {"P", "EC_POST_PROCESSING_OK", "Post-traitements efféctués avec succès"},
    {"O", "EC_COMPLETE_OK", "Transfert terminé avec succès"},
    {"C", "EC_CONNECTION_IMPOSSIBLE", "La connexion avec le partenaire a échouée"},
    {"l", "EC_SERVER_OVERLOADED",
     "L'action demandée est ne peut être effectuée par manque de ressources"},
    {"A", "EC_BAD_AUTHENT", "L'authentification entre les partenaires a échouée"},
    {"E", "EC_EXTERNAL_OP", "Une opération externe a échouée"},
    {"T", "EC_TRANSFER_ERROR", "Une erreur s'est produite durant le transfert des données"},
    {"M", "EC_MD5_ERROR", "La vérification MD5 du transfert a échouée"},
    {"D", "EC_DISCONNECTION", "Le réseau n'est plus accessible"},
    {"r", "EC_REMOTE_SHUTDOWN", "L'arrêt du serveur a été demandé"},
    {"F", "EC_FINAL_OP", "Une erreur s'est produite durant la finalisation du transfert"},
    {"U", "EC_UNIMPLEMENTED", "Une fonctionnalité demandée n'est pas implémentée"},
    {"S", "EC_SHUTDOWN", "L'arrêt du serveur est en cours"},
    {"R", "EC_REMOTE_ERROR", "Une erreur s'est produite sur le partenaire distant"},
    {"I", "EC_INTERNAL", "Une erreur interne s'est produite"},
    {"H", "EC_STOPPED_TRANSFER", "Le transfert a été stoppé par un administrateur"},
    {"K", "EC_CANCELED_TRANSFER", "Le transfert a été annulé par un administrateur"},
    {"W", "EC_WARNING", "Une opération externe a renvoyé un warning"},
    {"-", "EC_UNKNOWN", "Une erreur inconnue s'est produite"},
    {"Q", "EC_QUERY_ALREADY_FINISHED", "La requête est déjà terminée chez le partenaire"},
    {"s", "EC_QUERY_STILL_RUNNING", "La requête est toujours en cours"},
    {"N", "EC_NOT_KNOWN_HOST", "Le partenaire demandé est inconnu"},
    {"u", "EC_QUERY_REMOTELY_UNKNOWN", "La reqête n'a pas été trouvée sur le partenaire distant"},
    {"f", "EC_FILE_NOT_FOUND", "Le fichier a transférer n'a pas été trouvé"},
    {"c", "EC_COMMAND_NOT_FOUND", "La commande demandée n'a pas été trouvée"},
    {"p", "EC_PASS_THROUGH_MODE",
     "Le transfert est en mode passthrough, et l'action demandée est incompatible avec ce mode"},
    {"z", "EC_RUNNING", "L'étape est en cours"},
    {"n", "EC_INCORRECT_COMMAND", "La commande demandée est incorrecte"},
    {"a", "EC_FILE_NOT_ALLOWED", "Ce fichier n'est pas autorisé"},
    {"d", "EC_SIZE_NOT_ALLOWED", "La taille n'est pas autorisée"},
}};

// A std::array does not deduce to this span, so callers name V explicitly, as in
// FindName<Step>(kSteps, step).
template <class V>
using NameTable = std::span<const std::pair<V, std::string_view>>;

// kUnknown has to stay first: String(TransferStatus) uses row 0 as its fallback. Names are matched
// exactly, including case and the space in "to submit".
constexpr std::array<std::pair<TransferStatus, std::string_view>, 9> kStatuses{{
    {TransferStatus::kUnknown, "unknown"},
    {TransferStatus::kNotUpdated, "not updated"},
    {TransferStatus::kInterrupted, "interrupted"},
    {TransferStatus::kToSubmit, "to submit"},
    {TransferStatus::kError, "error"},
    {TransferStatus::kRunning, "running"},
    {TransferStatus::kDone, "done"},
    {TransferStatus::kCanceled, "canceled"},
    {TransferStatus::kStopped, "stopped"},
}};

// Adding a row also raises the largest number accepted when a mode is read, since that limit is
// computed from the table's size.
constexpr std::array<std::pair<RuleMode, std::string_view>, 10> kModes{{
    {RuleMode::kUnknown, "unknown"},
    {RuleMode::kSend, "send"},
    {RuleMode::kReceive, "receive"},
    {RuleMode::kSendMd5, "send+md5"},
    {RuleMode::kReceiveMd5, "receive+md5"},
    {RuleMode::kSendThrough, "sendthrough"},
    {RuleMode::kReceiveThrough, "receivethrough"},
    {RuleMode::kSendThroughMd5, "sendthrough+md5"},
    {RuleMode::kReceiveThroughMd5, "receivethrough+md5"},
    {RuleMode::kNoop, "noop"},
}};
// The largest mode read as a number: the table's row count less one.
constexpr unsigned kLargestNumericMode = kModes.size() - 1;

// Serves as a filter too: a number read as a step is kept only if it has a row here.
constexpr std::array<std::pair<Step, std::string_view>, 7> kSteps{{
    {Step::kUnknown, "S_PM_UNKNOWN"},
    {Step::kNoTask, "NOTASK"},
    {Step::kPreTask, "PRETASK"},
    {Step::kTransferTask, "TRANSFERTASK"},
    {Step::kPostTask, "POSTTASK"},
    {Step::kAllDoneTask, "ALLDONETASK"},
    {Step::kErrorTask, "ERRORTASK"},
}};

// Returns a pointer so that a value without a row (null) can be handled by each caller in its own
// way. It points into a constant table and stays valid for the life of the program.
template <class V>
const std::string_view* FindName(NameTable<V> table, V value) {
  for (const auto& [v, name] : table) {
    if (v == value) return &name;
  }
  return nullptr;
}

template <class V>
V FindValue(NameTable<V> table, std::string_view name) {
  for (const auto& [v, n] : table) {
    if (n == name) return v;
  }
  // The enum's zero value stands for an unlisted name; callers cannot tell it from a name that
  // maps to zero.
  return V{};
}

// Compares the whole text, so "HH" does not match the row for "H".
const ErrorCodeInfo* FindCode(std::string_view code) {
  for (const auto& info : kErrorCodes) {
    if (info.code == code) return &info;
  }
  return nullptr;
}

// Adds quotes without escaping. This gives valid JSON because the table texts hold no double
// quote, backslash or control character, a rule that new rows have to keep.
std::string Quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  out += text;
  out += '"';
  return out;
}

// The UTF-8 forms of the Unicode white-space characters.
constexpr std::array<std::string_view, 25> kSpaces{
    " ",
    "\t",
    "\n",
    "\v",
    "\f",
    "\r",
    "\xC2\x85",
    "\xC2\xA0",
    "\xE1\x9A\x80",
    "\xE2\x80\x80",
    "\xE2\x80\x81",
    "\xE2\x80\x82",
    "\xE2\x80\x83",
    "\xE2\x80\x84",
    "\xE2\x80\x85",
    "\xE2\x80\x86",
    "\xE2\x80\x87",
    "\xE2\x80\x88",
    "\xE2\x80\x89",
    "\xE2\x80\x8A",
    "\xE2\x80\xA8",
    "\xE2\x80\xA9",
    "\xE2\x80\xAF",
    "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

// Works on whole UTF-8 sequences, as a space may take one, two or three bytes; cutting byte by
// byte could split a character. Each removal restarts the search, so mixed runs go too: a no-break
// space, a tab and "T" leave "T". The result is a view into the caller's text.
std::string_view TrimSpace(std::string_view s) {
  for (bool trimmed = true; trimmed && !s.empty();) {
    trimmed = false;
    for (auto sp : kSpaces) {
      if (s.starts_with(sp)) {
        s.remove_prefix(sp.size());
        trimmed = true;
        break;
      }
    }
  }
  for (bool trimmed = true; trimmed && !s.empty();) {
    trimmed = false;
    for (auto sp : kSpaces) {
      if (s.ends_with(sp)) {
        s.remove_suffix(sp.size());
        trimmed = true;
        break;
      }
    }
  }
  return s;
}

// Treats chars as a set, not as a sequence, and removes any number of them from both ends. Text
// made only of them gives an empty view.
std::string_view TrimAny(std::string_view s, std::string_view chars) {
  const auto first = s.find_first_not_of(chars);
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(chars);
  return s.substr(first, last - first + 1);
}

// Digits only (leading zeros allowed, no sign) with a value of at most `max`.
std::optional<unsigned> SmallNumber(std::string_view s, unsigned max) {
  // Without this check an empty text would pass the loop untouched and count as 0.
  if (s.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Checked after each digit, not at the end, so a long run of digits stops before the value can
    // wrap around. With a max of 255, "007" gives 7 and "256" gives nothing.
    if (value > max) return std::nullopt;
  }
  return value;
}

// A parsed value's compact text; strings the parser did not check (built in
// memory) have their invalid bytes replaced rather than throwing.
template <class J>
std::string RawText(const J& value) {
  return value.dump(-1, ' ', false, J::error_handler_t::replace);
}

}  // namespace

// --- ErrorCode ----------------------------------------------------------------

std::span<const ErrorCodeInfo> ErrorCodes() { return kErrorCodes; }

// True for the empty code as well, since it has a row of its own.
bool ErrorCode::Known() const { return FindCode(code_) != nullptr; }

std::string_view ErrorCode::Name() const {
  const auto* info = FindCode(code_);
  return info ? info->name : std::string_view();
}

std::string_view ErrorCode::String() const {
  const auto* info = FindCode(code_);
  return info ? info->message : std::string_view();
}

// The empty code gives "EC_PM_UNKNOWN: Erreur inconnue de Plovo Manager"; a code without a row
// gives just the separator ": ".
std::string ErrorCode::FullString() const {
  std::string out(Name());
  out += ": ";
  out += String();
  return out;
}

// Writes the name and message, not the code, so ErrorCodeFromJsonText does not read this text back
// to the same code.
std::string ToJsonText(const ErrorCode& code) { return Quoted(code.FullString()); }

ErrorCode ErrorCodeFromJsonText(std::string_view raw) {
  // Guards the subtraction below, which would wrap around for shorter text. A one-digit number
  // also ends here as the default code.
  if (raw.size() < 2) return {};
  // Drops the first and last byte without checking that they are quotes: "T" in quotes gives T,
  // while null becomes "ul", finds no row and gives the default code.
  const auto* info = FindCode(TrimSpace(raw.substr(1, raw.size() - 2)));
  return info ? ErrorCode(info->code) : ErrorCode();
}
template <JsonValueType J>
ErrorCode ErrorCodeFromJson(const J& value) {
  return ErrorCodeFromJsonText(RawText(value));
}
// The template's body is in this source file, so each JSON type in use needs its own instantiation
// here; another type would fail to link. The same holds for the other three vocabularies.
template ErrorCode ErrorCodeFromJson(const nlohmann::json&);
template ErrorCode ErrorCodeFromJson(const nlohmann::ordered_json&);

// --- TransferStatus -----------------------------------------------------------

std::string_view String(TransferStatus status) {
  const auto* name = FindName<TransferStatus>(kStatuses, status);
  // A status without a row reads "unknown", whereas modes and steps without one give an empty
  // text.
  return name ? *name : kStatuses[0].second;
}

TransferStatus TransferStatusByName(std::string_view name) {
  return FindValue<TransferStatus>(kStatuses, name);
}

std::string ToJsonText(TransferStatus status) { return Quoted(String(status)); }

TransferStatus TransferStatusFromJsonText(std::string_view raw) {
  // Strips single quotes as well as double ones, so a number or name quoted twice over is still
  // read.
  const std::string_view text = TrimAny(raw, "\"'");
  // Numbers up to 255 are cast without a look at the table, so the result may be a status without
  // a name. 256 or -1 is tried as a name instead and ends as the zero value.
  if (auto n = SmallNumber(text, 255)) return static_cast<TransferStatus>(*n);
  return TransferStatusByName(text);
}
template <JsonValueType J>
TransferStatus TransferStatusFromJson(const J& value) {
  return TransferStatusFromJsonText(RawText(value));
}
template TransferStatus TransferStatusFromJson(const nlohmann::json&);
template TransferStatus TransferStatusFromJson(const nlohmann::ordered_json&);

std::vector<std::string> MarshalCSV(TransferStatus status) { return {std::string(String(status))}; }

// --- RuleMode -----------------------------------------------------------------

bool IsSend(RuleMode mode) {
  // kNoop and kUnknown are neither send nor receive, so a false result here does not imply IsRecv.
  // A new mode has to be added to one of the two switches, or it counts as having no direction.
  switch (mode) {
    case RuleMode::kSend:
    case RuleMode::kSendMd5:
    case RuleMode::kSendThrough:
    case RuleMode::kSendThroughMd5:
      return true;
    default:
      return false;
  }
}

bool IsRecv(RuleMode mode) {
  switch (mode) {
    case RuleMode::kReceive:
    case RuleMode::kReceiveMd5:
    case RuleMode::kReceiveThrough:
    case RuleMode::kReceiveThroughMd5:
      return true;
    default:
      return false;
  }
}

std::string_view String(RuleMode mode) {
  const auto* name = FindName<RuleMode>(kModes, mode);
  // Empty for a mode without a row, which ToJsonText then writes as an empty JSON string.
  return name ? *name : std::string_view();
}

RuleMode RuleModeByName(std::string_view name) { return FindValue<RuleMode>(kModes, name); }

std::string ToJsonText(RuleMode mode) { return Quoted(String(mode)); }

RuleMode RuleModeFromJsonText(std::string_view raw) {
  // Only double quotes are stripped here, unlike for statuses.
  const std::string_view text = TrimAny(raw, "\"");
  // Accepts 0 to 9, quoted or not. 10 and above fall through to the name lookup, match nothing and
  // give the zero value.
  if (auto n = SmallNumber(text, kLargestNumericMode)) return static_cast<RuleMode>(*n);
  return RuleModeByName(text);
}
template <JsonValueType J>
RuleMode RuleModeFromJson(const J& value) {
  return RuleModeFromJsonText(RawText(value));
}
template RuleMode RuleModeFromJson(const nlohmann::json&);
template RuleMode RuleModeFromJson(const nlohmann::ordered_json&);

std::vector<std::string> MarshalCSV(RuleMode mode) { return {std::string(String(mode))}; }

// --- Step ---------------------------------------------------------------------

std::string_view String(Step step) {
  const auto* name = FindName<Step>(kSteps, step);
  return name ? *name : std::string_view();
}

// Writes the name while StepFromJsonText reads digits: a written "TRANSFERTASK" reads back as
// kUnknown.
std::string ToJsonText(Step step) { return Quoted(String(step)); }

Step StepFromJsonText(std::string_view raw) {
  std::int64_t n = 0;
  const char* end = raw.data() + raw.size();
  auto [p, ec] = std::from_chars(raw.data(), end, n);
  // The whole text has to be one integer. from_chars skips no spaces and takes no quotes or plus
  // sign, so 2 is kTransferTask while a quoted 2, 2.0 and null are kUnknown; a number beyond 64
  // bits sets ec and ends the same way.
  if (raw.empty() || ec != std::errc() || p != end) return Step::kUnknown;
  const auto step = static_cast<Step>(n);
  // A step without a row is replaced, so the result has a name in every case, which is not so for
  // statuses and modes read from numbers.
  return FindName<Step>(kSteps, step) ? step : Step::kUnknown;
}
template <JsonValueType J>
Step StepFromJson(const J& value) {
  return StepFromJsonText(RawText(value));
}
template Step StepFromJson(const nlohmann::json&);
template Step StepFromJson(const nlohmann::ordered_json&);

}  // namespace pm::q37
