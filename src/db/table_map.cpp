/*
 * Derives SQL from record descriptions, runs it and moves values between records and result rows.
 * A Table holds the columns and the statements built from them; the row functions pair these with
 * arguments in the same order and pass both to an Executor. TableMap takes a pooled connection for
 * each statement, while Transaction keeps one until it ends. Sealed fields are sealed on writing
 * and opened on reading, and their stored forms stay in the record's SealedForms so that a later
 * write can repeat them. Keys must be set before a statement is first asked for, as the texts are
 * built once.
 */
#include "db/table_map.h"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <iostream>
#include <mutex>
#include <thread>

#include "utils/strings.h"

namespace pm::db {
namespace {

using utils::Error;
using utils::Status;

std::string Lower(std::string_view s) { return utils::AsciiLower(s); }

// PostgreSQL keeps the case of a quoted name and accepts reserved words in it, such as user.
std::string Quote(std::string_view name) { return "\"" + std::string(name) + "\""; }

// An automatic key prefers the serial type. A bare varchar gets a length: 255 if max_size is 0, or
// 40 if it is 40.
std::string DerivedType(const ColumnMap& c, bool serial) {
  const FieldType& t = *c.field().type;
  if (serial && !t.serial_type.empty()) return std::string(t.serial_type);
  if (t.sql_type == "varchar")
    return fmt::format("varchar({})", c.max_size() > 0 ? c.max_size() : 255);
  return std::string(t.sql_type);
}

// The cell a NULL reads as in a field that takes NULL as its zero.
Cell ZeroCell(CellKind kind) {
  Cell cell;
  cell.kind = kind;
  switch (kind) {
    case CellKind::kInt:
    case CellKind::kFloat:
      cell.text = "0";
      break;
    case CellKind::kBool:
      cell.text = "f";
      break;
    // Other kinds keep the empty text, which is the zero of a string.
    default:
      break;
  }
  return cell;
}

// The seal key of one statement, asked for at its first use.
class StatementKey {
 public:
  explicit StatementKey(Executor& ex) : ex_(ex) {}
  const utils::Result<std::shared_ptr<const SealKey>>& Get() {
    // The first result is kept, even an error, so one statement uses a single key and does not
    // repeat a failed lookup. A statement that touches no sealed value does not ask at all.
    if (!key_) key_.emplace(ex_.map().CurrentSealKey());
    return *key_;
  }

 private:
  Executor& ex_;
  std::optional<utils::Result<std::shared_ptr<const SealKey>>> key_;
};

// NULL and "" count alike here; neither is sealed or opened.
bool Empty(const std::optional<std::string>& text) { return !text || text->empty(); }

// A field's value as a text cell (NULL for nullopt).
Status SetText(const Field& f, void* record, const std::optional<std::string>& text) {
  // A missing text becomes a NULL cell, which many types refuse, so callers must look at the
  // status.
  Cell cell;
  cell.null = !text;
  if (text) cell.text = *text;
  return f.type->FromSql(f.In(record), cell);
}

// A sealed field that reads as absent: NULL, or the type's zero.
void SetAbsent(const Field& f, void* record) {
  // Types that take NULL, such as bytes, are done after the first try. A string refuses it and is
  // then set from an empty text cell.
  if (!SetText(f, record, std::nullopt).ok())
    (void)f.type->FromSql(f.In(record), ZeroCell(CellKind::kText));
}

// Opens a stored form into the field; one that cannot be opened leaves the
// field as it is and, the first time, is told in `seals`.
Status OpenInto(const Field& f, void* record, const std::string& stored, StatementKey& key,
                SealedForms& seals) {
  // A failure to get the key or to open the value still returns success, so the read can go on. An
  // error comes back only if the opened text does not fit the field's type.
  const auto& k = key.Get();
  auto clear = k.ok() ? (*k)->Open(stored) : utils::Result<std::string>(k.error());
  if (clear.ok()) return SetText(f, record, *clear);
  if (!seals.unopened) seals.unopened = SealedForms::Unopened{f.column, clear.error()};
  return {};
}

// The argument of a sealed field: the kept stored form, or the value
// sealed (NULL and "" as they are). `written` receives the stored form.
utils::Result<Arg> SealedArg(const Field& f, const void* record, const SealedForms& seals,
                             StatementKey& key, std::optional<std::string>& written) {
  // A kept form goes back exactly as it was read, with no key needed. A name without a stored form
  // is written as NULL.
  if (seals.Kept(f.name)) {
    const auto* stored = seals.Stored(f.name);
    written = stored ? *stored : std::nullopt;
    return Arg::Masked(written);
  }
  written = Arg::FromField(f, record).text();
  // Empty values skip the key lookup, so a record whose sealed fields are empty can be written
  // while no key is set.
  if (!Empty(written)) {
    const auto& k = key.Get();
    if (!k.ok()) return k.error();
    written = (*k)->Seal(*written);
  }
  return Arg::Masked(written);
}

// The arguments of a write's columns (all, or all but the keys, then the
// keys), with the stored forms of the sealed ones.
utils::Result<Args> WriteArgs(
    Executor& ex, const Table& t, const void* record, const ColumnMap* skip, bool keys_last,
    std::vector<std::pair<const Field*, std::optional<std::string>>>& sealed) {
  Args args;
  args.reserve(t.columns().size());
  // The accessor wants a mutable record, but the forms are only read here, through a pointer to
  // const.
  const SealedForms* seals =
      t.desc().has_sealed() ? t.desc().seals(const_cast<void*>(record)) : nullptr;
  StatementKey key(ex);
  auto is_key = [&](const ColumnMap& c) {
    // Keys are compared by address, which works because keys_ points into the table's own columns.
    return std::find(t.keys().begin(), t.keys().end(), &c) != t.keys().end();
  };
  for (const auto& c : t.columns()) {
    // The order of the arguments must match the placeholders made in Build. For an update of id
    // (key), login and hash, that is login as $1, hash as $2 and id as $3.
    if (&c == skip || (keys_last && is_key(c))) continue;
    const Field& f = c.field();
    if (f.sealing == Sealing::kNone) {
      args.push_back(Arg::FromField(f, record));
      continue;
    }
    std::optional<std::string> written;
    PM_TRY_ASSIGN(Arg a, SealedArg(f, record, *seals, key, written));
    args.push_back(std::move(a));
    // The stored forms are collected aside and reach the record through Written, once the
    // statement has succeeded.
    sealed.emplace_back(&f, std::move(written));
  }
  if (keys_last) {
    for (const auto* k : t.keys()) args.push_back(Arg::FromField(k->field(), record));
  }
  return args;
}

// After a write: the record's sealed fields are stored as written.
void Written(const Table& t, void* record,
             std::vector<std::pair<const Field*, std::optional<std::string>>>& sealed) {
  if (!t.desc().has_sealed()) return;
  SealedForms& seals = *t.desc().seals(record);
  // Kept marks hold for one write. Clearing them makes the next write seal the field's current
  // value again.
  seals.kept.clear();
  for (auto& [f, text] : sealed) seals.stored[f->name] = std::move(text);
}

}  // namespace

Arg::Arg(double v) : text_(fmt::format("{}", v)) {}

Arg::Arg(const std::vector<std::int64_t>& ids) {
  std::string s = "{";
  // Writes a PostgreSQL array literal, so a whole list travels as one parameter: 1 and 2 give
  // {1,2}, an empty list gives {}.
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) s += ',';
    s += std::to_string(ids[i]);
  }
  text_ = s + "}";
}

Arg Arg::TextArray(const std::vector<std::string>& texts) {
  std::string s = "{";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) s += ',';
    // Each element is quoted, so commas, braces, empty texts and the word NULL stay plain text.
    // Inside the quotes only the quote and the backslash need escaping: a"b becomes "a\"b".
    s += '"';
    for (char c : texts[i]) {
      if (c == '"' || c == '\\') s += '\\';
      s += c;
    }
    s += '"';
  }
  Arg a;
  a.text_ = s + "}";
  return a;
}

Arg Arg::FromField(const Field& f, const void* record) {
  Arg a;
  const FieldType& t = *f.type;
  // A type that has no SQL form is sent as NULL.
  a.text_ = t.has(FieldType::kToSql) ? t.ToSql(f.In(record)) : std::nullopt;
  // Runs after the conversion, so it concerns any type whose text is empty, not strings alone.
  if (f.empty_as_null && a.text_ && a.text_->empty()) a.text_.reset();
  a.secret_ = f.masked();
  return a;
}

Arg Arg::Masked(std::optional<std::string> text) {
  Arg a;
  a.text_ = std::move(text);
  a.secret_ = true;
  return a;
}

// The mark changes what Display shows; the text sent to the server stays the same.
Arg Secret(Arg a) {
  a.secret_ = true;
  return a;
}

std::string Arg::Display() const {
  // Tested before the NULL case, so a log line does not tell whether a secret is set.
  if (secret_) return "********";
  return text_ ? *text_ : "<nil>";
}

// --- tables ---------------------------------------------------------------

Table::Table(std::string name, const RecordDesc& desc) : name_(std::move(name)), desc_(&desc) {
  // The columns keep pointers to the descriptor's fields, so the descriptor must outlive the
  // table.
  for (const auto& f : desc.flat_fields()) {
    if (f.stored()) {
      columns_.emplace_back(&f);
    } else if (!f.sql_type.empty() || !f.definition.empty() || f.unique || f.max_size != 0) {
      std::cerr << "table " << name_ << ": the field " << f.name
                << " is not stored but has SQL settings\n";
      // SQL settings on a field without a column contradict each other. That is a mistake in the
      // program's own tables, so it stops at once.
      std::abort();
    }
  }
}

Table& Table::SetKeys(bool auto_increment, std::initializer_list<std::string_view> keys) {
  auto_increment_ = auto_increment;
  keys_.clear();
  // Column aborts on an unknown name, so the pointers are valid. Their order is the one GetRow
  // expects its key values in.
  for (auto k : keys) keys_.push_back(&Column(k));
  return *this;
}

const ColumnMap& Table::Column(std::string_view name) const {
  const std::string lower = Lower(name);
  for (auto& c : columns_) {
    // Callers may use the field's name or the column's, and the name they give is lowered first.
    if (Lower(c.field().name) == lower || c.name() == lower) return c;
  }
  std::cerr << "table " << name_ << " has no column " << name << "\n";
  std::abort();
}

std::string Table::CreateStatement() const {
  std::string s = "create table " + Quote(name_) + " (\n";
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const ColumnMap& c = columns_[i];
    const bool key = std::find(keys_.begin(), keys_.end(), &c) != keys_.end();
    const bool serial = key && auto_increment_;
    if (i) s += ",\n";
    s += "    ";
    // A definition replaces the derived type and the column's own not null, unique and primary key
    // parts.
    if (!c.definition().empty()) {
      s += (c.field().bare_name ? c.name() : Quote(c.name())) + " " + c.definition();
      continue;
    }
    s += Quote(c.name()) + " " + (c.sql_type().empty() ? DerivedType(c, serial) : c.sql_type());
    if (key) {
      s += " not null";
      // A single key is marked on its column. With several, PostgreSQL wants one clause for the
      // table, which is added after the loop.
      if (keys_.size() == 1) s += " primary key";
    }
    if (c.unique()) s += " unique";
    if (serial) s += " ";
  }
  if (keys_.size() > 1) {
    s += ", primary key (";
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      if (i) s += ", ";
      s += Quote(keys_[i]->name());
    }
    s += ")";
  }
  return s + ");";
}

void Table::Build() const {
  // The const getters may be called from several threads, so the texts are built under call_once.
  // Keys changed after that would not show in them.
  std::call_once(built_, [this] {
    auto is_key = [this](const ColumnMap& c) {
      return std::find(keys_.begin(), keys_.end(), &c) != keys_.end();
    };
    std::string names, values, sets, where;
    int n = 0;
    for (const auto& c : columns_) {
      if (!names.empty()) {
        names += ",";
        values += ",";
      }
      names += Quote(c.name());
      // An automatic key takes no placeholder, so the numbers go on without a gap: id and login
      // give values (default,$1).
      if (auto_increment_ && is_key(c))
        values += "default";
      else
        values += "$" + std::to_string(++n);
    }
    sql_.insert = "insert into " + Quote(name_) + " (" + names + ") values (" + values + ")";
    // InsertRow reads the new key from this one returned column.
    if (auto_increment_ && !keys_.empty()) sql_.insert += " returning " + Quote(keys_[0]->name());

    // The numbering starts again for the update, where keys are left out of the set list and
    // follow in the where clause.
    n = 0;
    for (const auto& c : columns_) {
      if (is_key(c)) continue;
      if (!sets.empty()) sets += ", ";
      sets += Quote(c.name()) + "=$" + std::to_string(++n);
    }
    // Numbers the key conditions from a given start. With two set columns the update passes 3,
    // while delete and get begin at 1.
    auto key_where = [this](int first) {
      std::string w;
      for (std::size_t i = 0; i < keys_.size(); ++i) {
        if (i) w += " and ";
        w += Quote(keys_[i]->name()) + "=$" + std::to_string(first + static_cast<int>(i));
      }
      return w;
    };
    sql_.update = "update " + Quote(name_) + " set " + sets + " where " + key_where(n + 1);
    sql_.del = "delete from " + Quote(name_) + " where " + key_where(1);
    sql_.get = "select " + names + " from " + Quote(name_) + " where " + key_where(1);
  });
}

const std::string& Table::insert_sql() const {
  Build();
  return sql_.insert;
}
const std::string& Table::update_sql() const {
  Build();
  return sql_.update;
}
const std::string& Table::delete_sql() const {
  Build();
  return sql_.del;
}
const std::string& Table::get_sql() const {
  Build();
  return sql_.get;
}

// --- executor -------------------------------------------------------------

utils::Result<std::int64_t> Executor::ExecArgs(std::string_view sql, const Args& args) {
  PM_TRY_ASSIGN(PgResult r, Run(sql, args));
  return r.rows_affected();
}

Status Executor::RunScript(std::string_view) {
  return Error("sql: this executor cannot run a script");
}

// The default runs the statement at once and calls done before it returns. Transaction replaces
// this with a real send, so callers must not count on either timing.
Status Executor::Queue(std::string_view sql, const Args& args, Answer done) {
  PM_TRY_ASSIGN(PgResult r, Run(sql, args));
  return done ? done(r) : Status();
}

utils::Result<const Table*> Executor::TableOf(const RecordDesc& desc) {
  // Finds the table by the descriptor's address, so the type must return the same descriptor
  // object each time.
  const Table* t = map().FindTable(desc);
  if (!t) return Error("no table is registered for the type " + desc.name());
  return t;
}

namespace internal {

// Fetches the stored values of kept_when_empty fields that are empty in the record, so that a
// following UpdateRow writes them back instead of erasing them. It must run before that update and
// with the key fields filled.
Status ReadKept(Executor& ex, const Table& t, void* record) {
  SealedForms* seals = t.desc().has_sealed() ? t.desc().seals(record) : nullptr;
  // Marks left by an earlier call would make SealedArg repeat an old form.
  if (seals) seals->kept.clear();
  if (t.keys().empty()) return {};
  std::vector<const Field*> kept;
  std::string names;
  for (const auto& c : t.columns()) {
    const Field& f = c.field();
    // Only fields that are empty now are read; a value the caller has set is left to replace the
    // stored one.
    if (!f.kept_when_empty || !Empty(Arg::FromField(f, record).text())) continue;
    kept.push_back(&f);
    names += (names.empty() ? "" : ",") + Quote(f.column);
  }
  if (kept.empty()) return {};
  std::string sql = "select " + names + " from " + Quote(t.name()) + " where ";
  Args keys;
  for (std::size_t i = 0; i < t.keys().size(); ++i) {
    if (i) sql += " and ";
    sql += Quote(t.keys()[i]->name()) + "=$" + std::to_string(i + 1);
    keys.push_back(Arg::FromField(t.keys()[i]->field(), record));
  }
  PM_TRY_ASSIGN(PgResult r, ex.Run(sql, keys));
  // With no such row there is nothing to keep, and this is not an error; the update then reports
  // zero rows.
  if (r.rows() == 0) return {};
  StatementKey key(ex);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const Field& f = *kept[i];
    const Cell cell = r.cell(0, static_cast<int>(i));
    const std::optional<std::string> stored =
        cell.null ? std::nullopt : std::optional<std::string>(std::string(cell.text));
    if (f.sealing == Sealing::kNone) {
      PM_TRY(SetText(f, record, stored));
      continue;
    }
    // Both entries are needed: the mark makes SealedArg take the kept path, and the stored form is
    // what it sends. A field that is not opened on read stays empty in memory and still keeps its
    // column.
    seals->stored[f.name] = stored;
    seals->kept.push_back(f.name);
    if (f.sealing == Sealing::kOpenedOnRead && !Empty(stored))
      PM_TRY(OpenInto(f, record, *stored, key, *seals));
  }
  return {};
}

Status InsertRow(Executor& ex, const Table& t, void* record, bool queued) {
  // The database makes this key, so it is left out of the arguments and read from the answer.
  const ColumnMap* serial = t.auto_increment() && !t.keys().empty() ? t.keys()[0] : nullptr;
  std::vector<std::pair<const Field*, std::optional<std::string>>> sealed;
  PM_TRY_ASSIGN(Args args, WriteArgs(ex, t, record, serial, false, sealed));
  // Holds a reference to the table and the record's address, so for a queued insert both must live
  // until the answer has arrived. The sealed forms are moved in and belong to the callback.
  Answer written = [&t, record, serial, sealed = std::move(sealed)](PgResult& r) mutable -> Status {
    Written(t, record, sealed);
    if (serial) {
      if (r.rows() != 1) return Error("insert into " + t.name() + " returned no key");
      const Field& f = serial->field();
      // After this the record carries its new key and can be updated or deleted.
      PM_TRY(f.type->FromSql(f.In(record), r.cell(0, 0)));
    }
    return {};
  };
  // Success here means the statement was queued; the key and the stored forms follow with the
  // answer.
  if (queued) return ex.Queue(t.insert_sql(), args, std::move(written));
  PM_TRY_ASSIGN(PgResult r, ex.Run(t.insert_sql(), args));
  return written(r);
}

utils::Result<std::int64_t> UpdateRow(Executor& ex, const Table& t, void* record, bool queued) {
  // Without a key the where clause would have no condition.
  if (t.keys().empty()) return Error("the table " + t.name() + " has no key to update by");
  std::vector<std::pair<const Field*, std::optional<std::string>>> sealed;
  PM_TRY_ASSIGN(Args args, WriteArgs(ex, t, record, nullptr, true, sealed));
  if (queued) {
    PM_TRY(ex.Queue(t.update_sql(), args,
                    [&t, record, sealed = std::move(sealed)](PgResult&) mutable -> Status {
                      Written(t, record, sealed);
                      return {};
                    }));
    // The number of rows is not known yet, so a queued update returns 0 and callers must not read
    // that as a missing row.
    return 0;
  }
  PM_TRY_ASSIGN(PgResult r, ex.Run(t.update_sql(), args));
  Written(t, record, sealed);
  return r.rows_affected();
}

utils::Result<std::int64_t> DeleteRow(Executor& ex, const Table& t, const void* record) {
  if (t.keys().empty()) return Error("the table " + t.name() + " has no key to delete by");
  Args args;
  // The arguments follow the key order, which is also the order of the placeholders in the delete
  // text.
  for (const auto* k : t.keys()) args.push_back(Arg::FromField(k->field(), record));
  PM_TRY_ASSIGN(PgResult r, ex.Run(t.delete_sql(), args));
  return r.rows_affected();
}

Status GetRow(Executor& ex, const Table& t, void* record, const Args& keys) {
  // The get text has one placeholder for each key column, so another count is refused before the
  // server is asked.
  if (keys.size() != t.keys().size()) {
    return Error(fmt::format("the table {} takes {} key values, not {}", t.name(), t.keys().size(),
                             keys.size()));
  }
  PM_TRY_ASSIGN(PgResult r, ex.Run(t.get_sql(), keys));
  // ScanRecords would return success for an empty result, so the missing row is told apart here.
  if (r.rows() == 0) return NoRow();
  // The caller's record already exists, so emplace hands back the same pointer.
  return ScanRecords(
      ex, r, t.desc(), true, [](void* o) { return o; }, record);
}

// Asks emplace for an object for each row and fills it column by column. On an error, rows already
// filled stay with the caller, and the last one may be half read.
Status ScanRecords(Executor& ex, const PgResult& r, const RecordDesc& desc, bool one,
                   void* (*emplace)(void*), void* out) {
  StatementKey key(ex);
  // Map result columns to fields once for the whole result.
  std::vector<const Field*> fields;
  std::vector<CellKind> kinds;
  fields.reserve(static_cast<std::size_t>(r.columns()));
  for (int c = 0; c < r.columns(); ++c) {
    kinds.push_back(r.column_kind(c));
    // A column without a field is an error before the first row is touched.
    const Field* f = desc.FindColumn(r.column_name(c));
    if (!f) {
      return Error(fmt::format("missing destination for the column \"{}\" in the type {}",
                               r.column_name(c), desc.name()));
    }
    fields.push_back(f);
  }
  // With one set, further rows are ignored, and an empty result leaves out untouched.
  const int rows = one ? std::min(r.rows(), 1) : r.rows();
  for (int row = 0; row < rows; ++row) {
    void* record = emplace(out);
    SealedForms* seals = desc.has_sealed() ? desc.seals(record) : nullptr;
    // Drops stored forms and errors of an earlier read if the record is being reused.
    if (seals) *seals = SealedForms();
    for (int c = 0; c < r.columns(); ++c) {
      const Field& f = *fields[static_cast<std::size_t>(c)];
      if (!f.type->has(FieldType::kFromSql))
        return Error("the field " + f.name + " cannot be read from a column");
      Cell cell = r.cell(row, c, kinds[static_cast<std::size_t>(c)]);
      if (f.sealing != Sealing::kNone) {
        // A sealed value that cannot be opened reads as absent: the read
        // goes on and the record's SealedForms tells why.
        std::optional<std::string> stored;
        if (!cell.null) stored = std::string(cell.text);
        // Done before opening, so a value that fails to open does not leave an older one in the
        // field.
        SetAbsent(f, record);
        if (f.sealing == Sealing::kOpenedOnRead && !Empty(stored)) {
          PM_TRY(OpenInto(f, record, *stored, key, *seals));
        } else if (f.sealing == Sealing::kOpenedOnRead && stored) {
          PM_TRY(SetText(f, record, stored));  // ""
        }
        // The form is moved last because OpenInto still reads it. It is recorded even for fields
        // that are not opened.
        seals->stored[f.name] = std::move(stored);
        continue;
      }
      // Holds the text that the replaced cell refers to, so it must live until FromSql is done.
      std::optional<std::string> zero;
      if (cell.null && f.null_as_zero) cell = NullAsZeroCell(*f.type, cell.kind, zero);
      auto s = f.type->FromSql(f.In(record), cell);
      if (!s.ok()) {
        return Error(fmt::format("sql: Scan error on column index {}, name \"{}\": {}", c,
                                 r.column_name(c), s.error().message()));
      }
    }
  }
  return {};
}

Status ScanValues(const PgResult& r, const FieldType& type, bool one, void* (*emplace)(void*),
                  void* out) {
  // A plain value has no field names to match, so the result must have exactly one column.
  if (r.columns() != 1) {
    return Error(fmt::format("sql: expected 1 destination argument in Scan, not {}", r.columns()));
  }
  if (!type.has(FieldType::kFromSql))
    return Error("the type " + std::string(type.name) + " cannot be read from a column");
  const int rows = one ? std::min(r.rows(), 1) : r.rows();
  const CellKind kind = r.column_kind(0);
  for (int row = 0; row < rows; ++row) {
    auto s = type.FromSql(emplace(out), r.cell(row, 0, kind));
    if (!s.ok()) {
      return Error(fmt::format("sql: Scan error on column index 0, name \"{}\": {}",
                               r.column_name(0), s.error().message()));
    }
  }
  return {};
}

}  // namespace internal

// A status kept as its number in a text column reads "0", a time the zero
// time.
Cell NullAsZeroCell(const FieldType& t, CellKind kind, std::optional<std::string>& text) {
  // The type's own zero is preferred to one chosen by the column kind, since an integer kept in a
  // text column needs "0" and not "". The text goes into the caller's optional so that it outlives
  // this call.
  if (t.Zero() != nullptr && t.has(FieldType::kToSql)) text = t.ToSql(t.Zero());
  if (!text) return ZeroCell(kind);
  Cell cell;
  cell.kind = kind;
  cell.text = *text;
  return cell;
}

Status FetchInBatches(Transaction& tx, std::string_view sql, const Args& args, std::size_t batch,
                      const std::function<Status(const PgResult&)>& fn) {
  // The cursor's name is fixed, so a transaction can run one such fetch at a time, and fn must not
  // start another. On an error the cursor is not closed here; it ends with the transaction.
  PM_TRY(tx.ExecArgs("DECLARE pm_rows NO SCROLL CURSOR FOR " + std::string(sql), args));
  const std::string fetch = "FETCH FORWARD " + std::to_string(batch) + " FROM pm_rows";
  // A thread of its own reads the batches up to two ahead of `fn`, so that
  // the server, the socket and libpq's parsing go on while `fn` works. It
  // alone uses the transaction until it is joined.
  std::mutex mu;
  std::condition_variable cv;
  std::deque<utils::Result<PgResult>> ready;
  bool stop = false, ended = false;
  std::thread reader([&] {
    for (bool last = false; !last;) {
      utils::Result<PgResult> r = Error("the batch was not read");
      // An exception that left the thread's function would end the process, so it is turned into a
      // failed batch.
      try {
        r = tx.Run(fetch, {});
      } catch (const std::exception& e) {
        r = Error(e.what());
      }
      // A short batch marks the end, so batch must be at least 1. With 100 rows and batches of 50,
      // the third fetch returns none and ends the loop.
      last = !r.ok() || static_cast<std::size_t>(r->rows()) < batch;
      std::unique_lock lock(mu);
      // The batch is fetched before this wait, so one more may be held here while two are queued.
      // Setting stop wakes the reader even if the queue is full.
      cv.wait(lock, [&] { return ready.size() < 2 || stop; });
      if (stop) break;
      ready.push_back(std::move(r));
      cv.notify_all();
    }
    // Set under the lock, so the consumer cannot miss it between its test and its wait.
    std::lock_guard lock(mu);
    ended = true;
    cv.notify_all();
  });
  Status status;
  for (;;) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return !ready.empty() || ended; });
    // The queue is emptied before ended counts, so batches read before the end are still handed to
    // fn.
    if (ready.empty()) break;
    utils::Result<PgResult> r = std::move(ready.front());
    ready.pop_front();
    cv.notify_all();
    // fn runs without the lock; otherwise the reader could not queue the next batch meanwhile.
    lock.unlock();
    if (r.ok() && r->rows() > 0) {
      try {
        status = fn(*r);
      } catch (...) {
        // The reader must be stopped and joined before the exception leaves.
        lock.lock();
        stop = true;
        cv.notify_all();
        lock.unlock();
        // Destroying a thread that was not joined ends the process, so the join has to come before
        // the rethrow.
        reader.join();
        throw;
      }
    }
    if (!r.ok()) status = std::move(r).error();
    if (!status.ok()) {
      // stop is set under the lock so that the waiting reader sees it. Leaving the loop releases
      // the lock, without which the join below could wait forever.
      lock.lock();
      stop = true;
      cv.notify_all();
      break;
    }
  }
  reader.join();
  PM_TRY(status);
  // Must come after the join, because until then the reader may still be using the connection.
  PM_TRY(tx.Exec("CLOSE pm_rows"));
  return {};
}

// --- table map and transactions -------------------------------------------

TableMap::TableMap(std::unique_ptr<Pool> pool, bool trace)
    : pool_(std::move(pool)), trace_(trace) {}

Table& TableMap::AddTable(std::string name, const RecordDesc& desc) {
  // Tables live on the heap, so the returned reference and the pointers in by_desc_ stay valid
  // while tables_ grows.
  auto t = std::make_unique<Table>(std::move(name), desc);
  Table& ref = *t;
  by_desc_[&desc] = &ref;
  tables_.push_back(std::move(t));
  return ref;
}

const Table* TableMap::FindTable(const RecordDesc& desc) const {
  auto it = by_desc_.find(&desc);
  return it == by_desc_.end() ? nullptr : it->second;
}

const Table* TableMap::FindTable(std::string_view name) const {
  for (const auto& t : tables_) {
    if (t->name() == name) return t.get();
  }
  return nullptr;
}

utils::Result<std::shared_ptr<const SealKey>> TableMap::CurrentSealKey() const {
  // The source is asked on each call, so a changed key takes effect with the next statement;
  // StatementKey keeps it fixed within one.
  if (!seal_key_) return Error("no key is set to seal and open sealed fields");
  return seal_key_();
}

std::map<std::string, std::string> TableMap::CreateStatements() const {
  std::map<std::string, std::string> out;
  // The map sorts the statements by table name, not by the order in which tables were added.
  for (const auto& t : tables_) out[t->name()] = t->CreateStatement();
  return out;
}

void TableMap::Trace(std::string_view sql, const Args& args) {
  if (!trace_) return;
  std::string line(sql);
  line += " [";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) line += ' ';
    // Display masks secret arguments, so their texts do not reach the log.
    line += args[i].Display();
  }
  line += "]\n";
  logging::GetLogger("database").AsStdLog(logging::Level::kDebug).Print(line);
}

utils::Result<PgResult> TableMap::Run(std::string_view sql, const Args& args) {
  Trace(sql, args);
  // Each call acquires a connection for itself, so session state set by one statement cannot be
  // relied on in the next. Statements that belong together need Begin.
  PM_TRY_ASSIGN(auto conn, pool_->Acquire());
  Params params;
  params.reserve(args.size());
  for (const auto& a : args) params.push_back(a.text());
  return conn->Exec(sql, params);
}

Status TableMap::RunScript(std::string_view statements) {
  Trace(statements, {});
  PM_TRY_ASSIGN(auto conn, pool_->Acquire());
  PM_TRY(conn->ExecScript(statements));
  return {};
}

utils::Result<std::unique_ptr<Transaction>> TableMap::Begin() {
  Trace("begin;", {});
  PM_TRY_ASSIGN(auto conn, pool_->Acquire());
  // The begin runs on the same connection that the Transaction then owns.
  PM_TRY(conn->Exec("begin", {}));
  return std::make_unique<Transaction>(*this, std::move(conn));
}

Transaction::~Transaction() {
  // A transaction dropped without a commit is undone. A destructor cannot return the status, so it
  // is discarded.
  if (!done_) (void)Rollback();
}

utils::Result<PgResult> Transaction::Run(std::string_view sql, const Args& args) {
  if (done_) return Error("sql: transaction has already been committed or rolled back");
  map_->Trace(sql, args);
  Params params;
  params.reserve(args.size());
  for (const auto& a : args) params.push_back(a.text());
  return conn_->Exec(sql, params);
}

Status Transaction::Queue(std::string_view sql, const Args& args, Answer done) {
  if (done_) return Error("sql: transaction has already been committed or rolled back");
  map_->Trace(sql, args);
  Params params;
  params.reserve(args.size());
  for (const auto& a : args) params.push_back(a.text());
  // Sends without waiting for the answer; done is handed to the connection, and Wait lets the
  // caller wait for what is outstanding.
  return conn_->Send(sql, params, std::move(done));
}

Pipeline Transaction::StartPipeline() {
  // After the end no pipeline is opened on the connection, and the caller gets an empty one.
  if (done_) return {};
  return Pipeline(*conn_);
}

bool Transaction::pipelined() const { return conn_->pipelined(); }

Status Transaction::Wait() {
  if (done_) return Error("sql: transaction has already been committed or rolled back");
  return conn_->Wait();
}

Status Transaction::RunScript(std::string_view statements) {
  if (done_) return Error("sql: transaction has already been committed or rolled back");
  map_->Trace(statements, {});
  // In a pipeline the statements are sent one by one with a null callback.
  if (conn_->pipelined()) {
    for (std::string_view rest = statements; !rest.empty();) {
      // The last piece may lack a semicolon; find then returns npos and the minimum takes the rest
      // of the text. For "a;b" the pieces are a and b.
      const std::size_t end = std::min(rest.find(';'), rest.size());
      std::string_view one = rest.substr(0, end);
      rest.remove_prefix(std::min(end + 1, rest.size()));
      // Skips blank pieces, such as the line break after a final semicolon.
      if (one.find_first_not_of(" \t\n") == std::string_view::npos) continue;
      PM_TRY(conn_->Send(one, {}, nullptr));
    }
    return {};
  }
  PM_TRY(conn_->ExecScript(statements));
  return {};
}

Status Transaction::Commit() {
  if (done_) return Error("sql: transaction has already been committed or rolled back");
  map_->Trace("commit;", {});
  // Set before the statement runs, so after a failed commit the destructor does not send a
  // rollback and further calls are refused.
  done_ = true;
  PM_TRY_ASSIGN(PgResult r, conn_->Exec("commit", {}));
  // PostgreSQL answers the commit of a failed transaction with the tag ROLLBACK and no error, so
  // without this test lost changes would look saved.
  if (r.command_status() == "ROLLBACK") {
    return Error("Could not complete operation in a failed transaction");
  }
  return {};
}

Status Transaction::Rollback() {
  if (done_) return Error("sql: transaction has already been committed or rolled back");
  map_->Trace("rollback;", {});
  // Set first, so a rollback that fails is not tried again by the destructor.
  done_ = true;
  PM_TRY(conn_->Exec("rollback", {}));
  return {};
}

}  // namespace pm::db
