#include "model/validation.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <charconv>
#include <nlohmann/json.hpp>

#include "rtpl/expr/expr.h"
#include "utils/utf8.h"

namespace pm::model {

void ValidationErrors::Add(std::string_view key, std::string message) {
  messages_[std::string(key)].push_back(std::move(message));
}

const std::vector<std::string>& ValidationErrors::operator[](std::string_view key) const {
  static const std::vector<std::string> kNone;
  auto it = messages_.find(std::string(key));
  return it == messages_.end() ? kNone : it->second;
}

std::string ValidationErrors::Text() const {
  std::string out = "Validation errors: map[";
  bool first = true;
  for (const auto& [key, messages] : messages_) {
    if (!first) out += ' ';
    first = false;
    out += fmt::format("{}:[{}]", key, fmt::join(messages, " "));
  }
  return out + "]";
}

db::JsonValue ValidationErrors::ToJson() const {
  db::JsonValue list = db::JsonValue::array();
  for (const auto& [key, messages] : messages_) {
    const std::string pointer = "data/attributes/" + key;
    for (const auto& message : messages) {
      db::JsonValue error = db::JsonValue::object();
      error["detail"] = message;
      error["source"] = db::JsonValue::object();
      error["source"]["pointer"] = pointer;
      list.push_back(std::move(error));
    }
  }
  // Texts are written as they were given; bytes that are not UTF-8 (a
  // refused condition can hold them) become U+FFFD, so that writing the
  // list never fails.
  return db::JsonValue::parse(list.dump(-1, ' ', false, db::JsonValue::error_handler_t::replace));
}

std::string ValidationErrors::JsonText() const { return ToJson().dump(); }

utils::Status ValidationErrors::ToStatus() const {
  if (empty()) return {};
  return utils::Error(Text(), *this);
}

std::int64_t Validator::Count(std::string_view table, std::string_view column, const db::Arg& value,
                              const std::int64_t* id) {
  std::string sql = fmt::format("SELECT count(1) FROM {} WHERE {} = $1", table, column);
  db::Args args{value};
  if (id) {
    sql += " AND id != $2";
    args.emplace_back(*id);
  }
  std::int64_t count = -1;
  // A failed query leaves -1, which no check accepts.
  (void)ex_->SelectOneArgs(count, sql, args);
  return count;
}

namespace {

// 32-bit FNV-1a: one half of a two-key advisory lock.
std::int32_t LockHalf(std::string_view text) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : text) {
    h ^= c;
    h *= 16777619u;
  }
  return static_cast<std::int32_t>(h);
}

}  // namespace

bool Validator::Unique(std::string_view table, std::string_view column, const db::Arg& value,
                       std::int64_t id, std::string_view key, std::string_view message) {
  // Two-key locks live apart from the one-key locks of the transfer log's
  // merge. A failed lock leaves the transaction failed, so the count fails
  // too and counts as a violation.
  // A text holding NUL cannot be stored, so no row holds it (the field's
  // own check refuses it).
  if (value.text() && value.text()->find('\0') != std::string::npos) return true;
  // Outside a transaction the lock would end with its statement: none is
  // taken (a bare check would also wait for the caller's own transaction).
  if (ex_->in_transaction()) {
    // The value's lock is one of kValueLocks per column: a transaction that
    // writes thousands of rows (an inventory import) holds at most that many
    // locks per column instead of one per value, which would exhaust the
    // server's lock table; two writers of one value still meet on one lock.
    constexpr std::uint32_t kValueLocks = 512;
    const std::string target = fmt::format("{}.{}", table, column);
    const auto bucket = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(LockHalf(value.text().value_or(""))) % kValueLocks);
    (void)ex_->Run("SELECT pg_advisory_xact_lock($1::integer, $2::integer)",
                   {LockHalf(target), bucket});
  }
  return Check(Count(table, column, value, &id) == 0, key, message);
}

void Validator::NoNulBytes(const db::RecordDesc& desc, const void* record) {
  for (const db::Field& f : desc.flat_fields()) {
    if (!f.stored() || !f.type->has(db::FieldType::kToSql)) continue;
    const std::optional<std::string> text = f.type->ToSql(f.In(record));
    if (!text || text->find('\0') == std::string::npos) continue;
    AddError(f.json != "-" ? f.json : f.column, "Ce champ ne peut pas contenir le caractère NUL");
  }
}

bool Validator::Exists(std::string_view table, std::string_view column, const db::Arg& value,
                       std::string_view key, std::string_view message) {
  return Check(Count(table, column, value, nullptr) > 0, key, message);
}

bool Validator::NotExists(std::string_view table, std::string_view column, const db::Arg& value,
                          std::string_view key, std::string_view message) {
  return Check(Count(table, column, value, nullptr) == 0, key, message);
}

bool Validator::NotEmpty(std::string_view text, std::string_view key, std::string_view message) {
  return Check(!text.empty(), key, message);
}

bool Validator::Mandatory(std::string_view text, std::string_view key) {
  return Check(!text.empty(), key, "Ce champ est obligatoire");
}

bool Validator::Match(std::string_view text, const re2::RE2& pattern, std::string_view key,
                      std::string_view message) {
  return Check(RE2::PartialMatch(std::string(text), pattern), key, message);
}

bool Validator::InRange(std::int64_t value, std::int64_t min, std::int64_t max,
                        std::string_view key, std::string_view message) {
  return Check(min <= value && value <= max, key, message);
}

bool Validator::IsValidExpr(std::string_view condition, std::string_view key,
                            std::string_view format) {
  rtpl::expr::Expr e;
  if (e.Compile(condition).ok()) return true;
  std::string message(format);
  if (const auto at = message.find("{}"); at != std::string::npos)
    message.replace(at, 2, condition);
  AddError(key, std::move(message));
  return false;
}

bool Validator::IsNumeric(std::string_view text, std::string_view key, std::string_view message) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  bool ok = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
  if (ok) {
    // The sign is given back to the reader for the range check, "+" dropped.
    const std::string_view signed_text = text.front() == '+' ? text.substr(1) : text;
    std::int64_t n = 0;
    const auto [end, ec] =
        std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), n);
    ok = ec == std::errc() && end == signed_text.data() + signed_text.size();
  }
  return Check(ok, key, message);
}

bool Validator::ValidPort(std::int32_t port, std::string_view key) {
  return Check(port >= 1 && port <= 65535, key,
               "Veuillez saisir un numéro de port compris entre 1 et 65535");
}

bool Validator::Length(std::string_view text, std::size_t min, std::size_t max,
                       std::string_view key) {
  const std::size_t n = utils::RuneCount(text);
  if (min <= n && n <= max) return true;
  AddError(key, fmt::format("La longueur de la valeur doit être comprise entre {} et {} caractères",
                            min, max));
  return false;
}

bool Validator::After(const utils::Time& t, const utils::Time& reference, std::string_view key,
                      std::string_view message) {
  return Check(!t.Before(reference), key, message);
}

bool Validator::InUTC(const utils::Time& t, std::string_view key, std::string_view message) {
  return Check(t.zone() == utils::Zone::kUTC, key, message);
}

}  // namespace pm::model
