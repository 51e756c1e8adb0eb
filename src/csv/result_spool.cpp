#include <fmt/format.h>

#include <algorithm>

#include "csv/internal.h"
#include "csv/writer.h"
#include "db/column_types.h"
#include "db/table_map.h"

namespace pm::csv {

using internal::AppendQuoted;
using internal::PutVarint;
using internal::SpoolError;
using utils::Error;
using utils::Status;

namespace {

// How a column's cells are encoded: the common field types straight from
// the text, the others through a record.
enum class Kind : std::uint8_t {
  kInt,      // std::int64_t
  kNullInt,  // db::NullInt64
  kText,     // std::string
  kFloat,    // double
  kBool,
  kTime,
  kOther,  // any other leaf, through a new record
  kJson,   // db::Json
  kMap,    // any other map of texts, through a new record
  kCheck,  // a stored column without a CSV cell: only read
};

// Texts the memos keep at most per column (searched one by one).
constexpr std::size_t kMemoLimit = 64;

// A decimal integer as PostgreSQL writes it, short enough for any int64.
bool PlainInteger(std::string_view t) {
  std::size_t i = !t.empty() && t[0] == '-' ? 1 : 0;
  if (i == t.size() || t.size() > 18) return false;
  if (t[i] == '0' && t.size() > i + 1) return false;
  if (i == 1 && t[i] == '0') return false;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
  }
  return true;
}

bool Digits(std::string_view t, std::size_t at, std::size_t n) {
  if (at + n > t.size()) return false;
  for (std::size_t i = at; i < at + n; ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
  }
  return true;
}

// A decimal of at most 15 significant digits, 9 before the point and 6
// after it, is the double's six-decimal cell padded with zeros: the double
// read from it lies far nearer to it than half a millionth. False for any
// other text (exponents, NaN, negative zero), which goes through strtod.
bool FloatText(std::string_view t, std::string& out) {
  std::size_t i = !t.empty() && t[0] == '-' ? 1 : 0;
  const std::size_t start = i;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  const std::size_t whole = i - start;
  if (whole == 0 || whole > 9 || (whole > 1 && t[start] == '0')) return false;
  std::size_t fraction = 0;
  if (i < t.size()) {
    if (t[i] != '.') return false;
    for (++i; i < t.size(); ++i, ++fraction) {
      if (t[i] < '0' || t[i] > '9') return false;
    }
    if (fraction == 0 || fraction > 6) return false;
  }
  if (start == 1 && t.find_first_not_of("0.", 1) == std::string_view::npos) return false;
  out.append(t);
  if (fraction == 0) out += '.';
  out.append(6 - fraction, '0');
  return true;
}

// A timestamptz as PostgreSQL writes it in the ISO style
// ("2018-07-06 09:49:57.5+02", "... +05:30") in RFC 3339 as the writer
// writes times; false for any other shape (years of other lengths, BC,
// offsets with seconds, infinity), which go through utils::Time.
bool TimeCell(std::string_view t, std::string& out) {
  if (t.size() < 22 || !Digits(t, 0, 4) || t[4] != '-' || !Digits(t, 5, 2) || t[7] != '-' ||
      !Digits(t, 8, 2) || t[10] != ' ' || !Digits(t, 11, 2) || t[13] != ':' || !Digits(t, 14, 2) ||
      t[16] != ':' || !Digits(t, 17, 2) || t.substr(0, 4) == "0000") {
    return false;
  }
  std::size_t at = 19;
  std::string_view fraction;
  if (t[at] == '.') {
    std::size_t end = at + 1;
    while (end < t.size() && t[end] >= '0' && t[end] <= '9') ++end;
    if (end == at + 1 || end - at - 1 > 9) return false;
    fraction = t.substr(at, end - at);
    at = end;
  }
  if (at + 3 > t.size() || (t[at] != '+' && t[at] != '-') || !Digits(t, at + 1, 2)) return false;
  std::string_view hours = t.substr(at + 1, 2), minutes = "00";
  if (at + 3 < t.size()) {
    if (at + 6 != t.size() || t[at + 3] != ':' || !Digits(t, at + 4, 2)) return false;
    minutes = t.substr(at + 4, 2);
  }
  out.append(t.substr(0, 10));
  out += 'T';
  out.append(t.substr(11, 8));
  while (fraction.size() > 1 && fraction.back() == '0') fraction.remove_suffix(1);
  if (fraction.size() > 1) out.append(fraction);
  if (hours == "00" && minutes == "00") {
    out += 'Z';
  } else {
    out += t[at];
    out.append(hours);
    out += ':';
    out.append(minutes);
  }
  return true;
}

// The entries of a JSON object of plain texts (printable ASCII without
// escapes), keys ascending and each once; false for any other text, which
// goes through the JSON parser.
bool FlatObject(std::string_view t,
                std::vector<std::pair<std::string_view, std::string_view>>& out) {
  out.clear();
  std::size_t i = 0;
  auto blanks = [&] {
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) ++i;
  };
  auto text = [&](std::string_view& s) {
    if (i >= t.size() || t[i] != '"') return false;
    const std::size_t start = ++i;
    while (i < t.size() && t[i] != '"') {
      const auto c = static_cast<unsigned char>(t[i]);
      if (c < 0x20 || c > 0x7e || c == '\\') return false;
      ++i;
    }
    if (i == t.size()) return false;
    s = t.substr(start, i - start);
    ++i;
    return true;
  };
  blanks();
  if (i >= t.size() || t[i] != '{') return false;
  ++i;
  blanks();
  if (i < t.size() && t[i] == '}') {
    ++i;
  } else {
    for (;;) {
      std::string_view key, value;
      if (!text(key)) return false;
      blanks();
      if (i >= t.size() || t[i] != ':') return false;
      ++i;
      blanks();
      if (!text(value)) return false;
      out.emplace_back(key, value);
      blanks();
      if (i < t.size() && t[i] == ',') {
        ++i;
        blanks();
        continue;
      }
      if (i < t.size() && t[i] == '}') {
        ++i;
        break;
      }
      return false;
    }
  }
  blanks();
  if (i != t.size()) return false;
  std::sort(out.begin(), out.end());
  for (std::size_t k = 1; k < out.size(); ++k) {
    if (out[k].first == out[k - 1].first) return false;  // the parser keeps the last one
  }
  return true;
}

}  // namespace

// One CSV field of the record (or one stored column only read), and how
// its cells are made.
struct ResultSpool::Slot {
  const db::Field* field = nullptr;
  Kind kind = Kind::kOther;
  int column = -1;  // in the results; -1 when they lack it
  db::CellKind cell_kind = db::CellKind::kText;
  std::uint32_t id = 0;      // a leaf's column id
  std::string zero;          // the text a NULL reads as, with null_as_zero
  std::string absent;        // a leaf's cells when the results lack its column
  bool absent_none = false;  // ... when they are no cell at all
  // kOther and kCheck: the cells made of each text met (first byte: 1 for
  // NULL, else 0), an error's text after a 2.
  std::vector<std::pair<std::string, std::string>> memo;
  std::size_t last = 0;  // the memo's entry met last
  // Maps: the column id of each key met.
  std::unordered_map<std::string, std::uint32_t> key_ids;
  std::vector<std::pair<std::string_view, std::string_view>> entries;
  std::vector<std::pair<std::string, std::string>> owned;  // entries read through a record
};

namespace {

using Slot = ResultSpool::Slot;

Error ScanError(const Slot& s, const db::PgResult& r, std::string_view message) {
  return Error(fmt::format("sql: Scan error on column index {}, name \"{}\": {}", s.column,
                           r.column_name(s.column), message));
}

// The cells of a leaf read into a new record, quoted and joined, or the
// read's error text after a 2 (a leading 0 marks cells, a 1 no cell).
std::string ThroughRecord(const Slot& s, const std::function<std::shared_ptr<void>()>& make,
                          const db::Cell& cell) {
  auto record = make();
  void* value = s.field->In(record.get());
  const db::FieldType& type = *s.field->type;
  if (auto read = type.FromSql(value, cell); !read.ok()) return "\2" + read.error().message();
  if (s.kind == Kind::kCheck) return std::string("\0", 1);
  auto cells = internal::EncodeValue(type, value);
  if (!cells.ok()) return "\2" + cells.error().message();
  if (cells->empty()) return "\1";
  std::string out(1, '\0');
  for (std::size_t i = 0; i < cells->size(); ++i) {
    if (i > 0) out += ',';
    AppendQuoted(out, (*cells)[i]);
  }
  return out;
}

// A leaf's chunk in a spooled row: its length plus one, then its bytes; 0
// for no cell.
void PutChunk(std::string& record, std::string_view cells) {
  PutVarint(record, cells.size() + 1);
  record.append(cells);
}

bool GetVarint(std::string_view& in, std::uint64_t& v) {
  v = 0;
  for (int shift = 0; shift < 64 && !in.empty(); shift += 7) {
    const auto c = static_cast<unsigned char>(in.front());
    in.remove_prefix(1);
    v |= static_cast<std::uint64_t>(c & 0x7f) << shift;
    if ((c & 0x80) == 0) return true;
  }
  return false;
}

bool GetBytes(std::string_view& in, std::uint64_t n, std::string_view& out) {
  if (n > in.size()) return false;
  out = in.substr(0, n);
  in.remove_prefix(n);
  return true;
}

}  // namespace

utils::Result<std::unique_ptr<ResultSpool>> ResultSpool::Open(
    const db::FieldType& elem, std::function<std::shared_ptr<void>()> make) {
  if (elem.record == nullptr) return Error(std::string(kNotARecord));
  const db::RecordDesc& desc = *elem.record();
  if (desc.has_sealed()) return Error("sealed fields are read through records");
  std::vector<std::unique_ptr<Slot>> slots;
  std::size_t leaves = 0;
  for (const db::Field& f : desc.flat_fields()) {
    if (!f.csv) continue;
    const db::FieldType& t = *f.type;
    auto slot = std::make_unique<Slot>();
    slot->field = &f;
    if (!t.has(db::FieldType::kCsvColumns) && t.record != nullptr) {
      return Error("the field " + f.name + " has columns of its own");
    } else if (!t.has(db::FieldType::kCsvColumns) && t.map != nullptr) {
      if (t.map->elem() != &db::TypeOf<std::string>())
        return Error("the field " + f.name + " is not a map of texts");
      slot->kind = &t == &db::TypeOf<db::Json>() ? Kind::kJson : Kind::kMap;
    } else {
      slot->id = static_cast<std::uint32_t>(leaves++);
    }
    slots.push_back(std::move(slot));
  }
  if (leaves == 0) return Error("the record has no cell of its own");
  PM_TRY_ASSIGN(auto file, internal::SpoolFile::Make());
  std::unique_ptr<ResultSpool> spool(new ResultSpool(elem, std::move(make), std::move(file)));
  spool->slots_ = std::move(slots);
  spool->leaves_ = leaves;
  spool->paths_.resize(leaves);
  for (const auto& s : spool->slots_) {
    if (s->kind != Kind::kJson && s->kind != Kind::kMap) spool->paths_[s->id] = {s->field->name};
  }
  return spool;
}

ResultSpool::ResultSpool(const db::FieldType& elem, std::function<std::shared_ptr<void>()> make,
                         std::unique_ptr<internal::SpoolFile> file)
    : elem_(&elem), make_(std::move(make)), file_(std::move(file)) {}

ResultSpool::~ResultSpool() = default;

Status ResultSpool::Plan(const db::PgResult& r) {
  const db::RecordDesc& desc = *elem_->record();
  std::vector<const db::Field*> fields;
  for (int c = 0; c < r.columns(); ++c) {
    const db::Field* f = desc.FindColumn(r.column_name(c));
    if (f == nullptr) {
      return Error(fmt::format("missing destination for the column \"{}\" in the type {}",
                               r.column_name(c), desc.name()));
    }
    if (!f->type->has(db::FieldType::kFromSql))
      return Error("the field " + f->name + " cannot be read from a column");
    fields.push_back(f);
  }
  for (int c = 0; c < r.columns(); ++c) {
    const db::Field* f = fields[static_cast<std::size_t>(c)];
    auto slot =
        std::find_if(slots_.begin(), slots_.end(), [f](const auto& s) { return s->field == f; });
    Slot* s = nullptr;
    if (slot != slots_.end()) {
      s = slot->get();
    } else {
      checks_.push_back(std::make_unique<Slot>());
      s = checks_.back().get();
      s->field = f;
      s->kind = Kind::kCheck;
    }
    s->column = c;
    s->cell_kind = r.column_kind(c);
  }
  for (auto& s : slots_) {
    const db::FieldType& t = *s->field->type;
    std::optional<std::string> zero;
    if (s->field->null_as_zero) {
      s->zero = std::string(db::NullAsZeroCell(t, s->cell_kind, zero).text);
    }
    if (s->kind == Kind::kJson || s->kind == Kind::kMap) {
      if (s->column < 0) {
        auto record = make_();
        const void* map = s->field->In(record.get());
        for (const auto& key : t.map->keys(map)) {
          const auto* value = static_cast<const std::string*>(t.map->find(map, key));
          s->owned.emplace_back(key, *value);
        }
      }
      continue;
    }
    if (s->column < 0) {
      auto record = make_();
      PM_TRY_ASSIGN(auto cells, internal::EncodeValue(t, s->field->In(record.get())));
      s->absent_none = cells.empty();
      for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) s->absent += ',';
        AppendQuoted(s->absent, cells[i]);
      }
      continue;
    }
    const bool ints = s->cell_kind == db::CellKind::kInt;
    if (&t == &db::TypeOf<std::int64_t>() && ints) {
      s->kind = Kind::kInt;
    } else if (&t == &db::TypeOf<db::NullInt64>() && ints) {
      s->kind = Kind::kNullInt;
    } else if (&t == &db::TypeOf<std::string>()) {
      s->kind = Kind::kText;
    } else if (&t == &db::TypeOf<double>()) {
      s->kind = Kind::kFloat;
    } else if (&t == &db::TypeOf<bool>()) {
      s->kind = Kind::kBool;
    } else if (&t == &db::TypeOf<utils::Time>()) {
      s->kind = Kind::kTime;
    } else {
      s->kind = Kind::kOther;
    }
  }
  for (auto& s : checks_) {
    std::optional<std::string> zero;
    if (s->field->null_as_zero) {
      s->zero = std::string(db::NullAsZeroCell(*s->field->type, s->cell_kind, zero).text);
    }
  }
  planned_ = true;
  return {};
}

Status ResultSpool::Add(const db::PgResult& r) {
  if (!planned_) PM_TRY(Plan(r));
  for (int row = 0; row < r.rows(); ++row) PM_TRY(AddRow(r, row));
  return {};
}

Status ResultSpool::AddRow(const db::PgResult& r, int row) {
  record_.clear();
  keys_.clear();
  std::string cells;
  auto cell_of = [&](const Slot& s) {
    db::Cell cell = r.cell(row, s.column, s.cell_kind);
    if (cell.null && s.field->null_as_zero) {
      cell.null = false;
      cell.text = s.zero;
    }
    return cell;
  };
  // The leaf's cells through a record, kept per text for kOther and kCheck
  // (enumerations, flags: few texts).
  auto through = [&](Slot& s, const db::Cell& cell) -> utils::Result<std::string_view> {
    const char flag = cell.null ? '\1' : '\0';
    auto same = [&](const std::string& key) {
      return key.size() == cell.text.size() + 1 && key[0] == flag &&
             std::string_view(key).substr(1) == cell.text;
    };
    const std::string* made = nullptr;
    // Neighbouring rows often share their texts: the last one met first.
    if (s.last < s.memo.size() && same(s.memo[s.last].first)) {
      made = &s.memo[s.last].second;
    } else {
      for (std::size_t i = 0; i < s.memo.size(); ++i) {
        if (same(s.memo[i].first)) {
          made = &s.memo[i].second;
          s.last = i;
          break;
        }
      }
    }
    if (made == nullptr) {
      std::string fresh = ThroughRecord(s, make_, cell);
      if ((s.kind == Kind::kOther || s.kind == Kind::kCheck) && s.memo.size() < kMemoLimit) {
        s.memo.emplace_back(flag + std::string(cell.text), std::move(fresh));
        s.last = s.memo.size() - 1;
        made = &s.memo.back().second;
      } else {
        cells = std::move(fresh);
        made = &cells;
      }
    }
    if ((*made)[0] == '\2') return ScanError(s, r, std::string_view(*made).substr(1));
    return std::string_view(*made);
  };
  // A chunk made by `through`: its marker, then the cells.
  auto put_made = [&](std::string_view made) {
    if (made[0] == '\1') {
      PutVarint(record_, 0);
    } else {
      PutChunk(record_, made.substr(1));
    }
  };

  for (auto& sp : checks_) {
    Slot& s = *sp;
    PM_TRY(through(s, cell_of(s)));
  }
  for (auto& sp : slots_) {
    Slot& s = *sp;
    if (s.kind == Kind::kJson || s.kind == Kind::kMap) {
      const std::vector<std::pair<std::string_view, std::string_view>>* entries = &s.entries;
      s.entries.clear();
      if (s.column < 0) {
        for (const auto& [k, v] : s.owned) s.entries.emplace_back(k, v);
      } else {
        const db::Cell cell = cell_of(s);
        const bool text = s.cell_kind == db::CellKind::kText || s.cell_kind == db::CellKind::kBytes;
        if (s.kind != Kind::kJson || cell.null || !text || !FlatObject(cell.text, s.entries)) {
          s.owned.clear();
          s.entries.clear();
          auto record = make_();
          void* map = s.field->In(record.get());
          const db::FieldType& t = *s.field->type;
          if (auto read = t.FromSql(map, cell); !read.ok())
            return ScanError(s, r, read.error().message());
          for (const auto& key : t.map->keys(map)) {
            s.owned.emplace_back(key, *static_cast<const std::string*>(t.map->find(map, key)));
          }
          for (const auto& [k, v] : s.owned) s.entries.emplace_back(k, v);
        }
      }
      PutVarint(record_, entries->size());
      for (const auto& [key, value] : *entries) {
        auto it = s.key_ids.find(std::string(key));
        if (it == s.key_ids.end()) {
          it = s.key_ids.emplace(std::string(key), static_cast<std::uint32_t>(paths_.size())).first;
          paths_.push_back({s.field->name, std::string(key)});
        }
        PutVarint(record_, it->second);
        PutVarint(keys_, it->second);
        cells.clear();
        AppendQuoted(cells, value);
        PutVarint(record_, cells.size());
        record_ += cells;
      }
      keys_ += '\0';
      continue;
    }
    if (s.column < 0) {
      if (s.absent_none) {
        PutVarint(record_, 0);
      } else {
        PutChunk(record_, s.absent);
      }
      continue;
    }
    const db::Cell cell = cell_of(s);
    const db::FieldType& t = *s.field->type;
    switch (s.kind) {
      case Kind::kInt:
        if (cell.null || !PlainInteger(cell.text)) {
          PM_TRY_ASSIGN(auto made, through(s, cell));
          put_made(made);
        } else {
          PutChunk(record_, cell.text);
        }
        break;
      case Kind::kNullInt:
        if (cell.null) {
          PutChunk(record_, "");
        } else if (PlainInteger(cell.text)) {
          PutChunk(record_, cell.text);
        } else {
          PM_TRY_ASSIGN(auto made, through(s, cell));
          put_made(made);
        }
        break;
      case Kind::kText:
        if (cell.null) {
          PM_TRY_ASSIGN(auto made, through(s, cell));
          put_made(made);
        } else {
          cells.clear();
          AppendQuoted(cells, cell.text);
          PutChunk(record_, cells);
        }
        break;
      case Kind::kFloat: {
        cells.clear();
        if (cell.null || !FloatText(cell.text, cells)) {
          double v = 0;
          if (auto read = t.FromSql(&v, cell); !read.ok())
            return ScanError(s, r, read.error().message());
          cells = internal::FloatCell(v);
        }
        PutChunk(record_, cells);
        break;
      }
      case Kind::kBool: {
        bool v = false;
        if (auto read = t.FromSql(&v, cell); !read.ok())
          return ScanError(s, r, read.error().message());
        PutChunk(record_, v ? "true" : "false");
        break;
      }
      case Kind::kTime: {
        cells.clear();
        if (cell.null || !TimeCell(cell.text, cells)) {
          utils::Time v;
          if (auto read = t.FromSql(&v, cell); !read.ok())
            return ScanError(s, r, read.error().message());
          cells = v.RFC3339Nano();
        }
        PutChunk(record_, cells);
        break;
      }
      default: {
        PM_TRY_ASSIGN(auto made, through(s, cell));
        put_made(made);
        break;
      }
    }
  }

  // A key list merged once stays in order within the export's columns,
  // which later merges only extend: merging it again changes nothing.
  if (merged_.insert(keys_).second) {
    std::vector<std::uint32_t> mine;
    std::string_view keys = keys_;
    for (const auto& sp : slots_) {
      if (sp->kind != Kind::kJson && sp->kind != Kind::kMap) {
        mine.push_back(sp->id);
        continue;
      }
      std::uint64_t id = 0;
      while (!keys.empty() && keys.front() != '\0' && GetVarint(keys, id)) {
        mine.push_back(static_cast<std::uint32_t>(id));
      }
      keys.remove_prefix(1);
    }
    columns_ = internal::Merge(columns_, mine);
  }
  std::string size;
  PutVarint(size, record_.size());
  PM_TRY(file_->Write(size));
  PM_TRY(file_->Write(record_));
  ++rows_;
  return {};
}

Status ResultSpool::Fill() {
  pending_.clear();
  pending_at_ = 0;
  if (!reading_) {
    reading_ = true;
    PM_TRY(file_->Rewind());
    if (rows_ == 0) return {};
    std::vector<std::string> header;
    for (std::uint32_t id : columns_) {
      auto cells = internal::HeaderForPath(*elem_, paths_[id]);
      header.insert(header.end(), cells.begin(), cells.end());
    }
    internal::AppendRow(pending_, header);
    return {};
  }
  if (read_rows_ == rows_) return {};
  std::uint64_t size = 0;
  if (!file_->GetVarint(size) || !file_->Read(row_, size)) return SpoolError("read");
  // The chunk of each column id: nullopt for no cell, an absent key "".
  std::vector<std::optional<std::string_view>>& chunks = chunks_;
  chunks.assign(paths_.size(), std::string_view());
  std::string_view in = row_;
  for (const auto& sp : slots_) {
    std::uint64_t n = 0;
    if (!GetVarint(in, n)) return SpoolError("read");
    if (sp->kind != Kind::kJson && sp->kind != Kind::kMap) {
      std::string_view chunk;
      if (n == 0) {
        chunks[sp->id] = std::nullopt;
      } else if (!GetBytes(in, n - 1, chunk)) {
        return SpoolError("read");
      } else {
        chunks[sp->id] = chunk;
      }
      continue;
    }
    for (std::uint64_t k = 0; k < n; ++k) {
      std::uint64_t id = 0, length = 0;
      std::string_view value;
      if (!GetVarint(in, id) || id >= chunks.size() || !GetVarint(in, length) ||
          !GetBytes(in, length, value)) {
        return SpoolError("read");
      }
      chunks[id] = value;
    }
  }
  bool first = true;
  for (std::uint32_t id : columns_) {
    if (!chunks[id]) continue;
    if (!first) pending_ += ',';
    first = false;
    pending_ += *chunks[id];
  }
  pending_ += '\n';
  ++read_rows_;
  return {};
}

utils::Result<std::size_t> ResultSpool::Read(std::span<char> buffer) {
  return internal::ReadPieces(pending_, pending_at_, buffer, [this] { return Fill(); });
}

}  // namespace pm::csv
