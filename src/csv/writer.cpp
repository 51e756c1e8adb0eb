/*
 * Turns rows whose shape is described by db::FieldType into CSV text. Each row is first broken
 * into column paths (field names and map keys), the paths of the rows are merged into one column
 * list, and each row is then encoded path by path, a missing value becoming an empty cell. Writer
 * does this in memory with the rows of a call at hand. Spool takes one row at a time and keeps
 * encoded cells in a temporary file, because the columns are known only after the last Add; the
 * first Read then fixes them.
 */
#include "csv/writer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <variant>

#include "csv/internal.h"
#include "utils/utf8.h"

namespace pm::csv {
namespace {

using Path = std::vector<std::string>;
using utils::Error;
using utils::Status;

// A value and its type; `ptr` is nullptr for "no value".
struct Value {
  const db::FieldType* type = nullptr;
  const void* ptr = nullptr;
};

// Follows references down to the value they hold (or to no value).
Value Deref(Value v) {
  // The type moves along with the pointer, so a null outer reference in a chain ends the loop with
  // a type that may still be a reference itself.
  while (v.ptr != nullptr && v.type->pointer != nullptr) {
    const db::PointerView& p = *v.type->pointer;
    v = {p.elem(), p.get(v.ptr)};
  }
  return v;
}

std::string Join(const Path& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

Path With(const Path& prefix, std::string part) {
  Path p = prefix;
  p.push_back(std::move(part));
  return p;
}

Error Unsupported() { return Error(std::string(kUnsupported)); }

// The cells of one leaf value.
utils::Result<std::vector<std::string>> EncodeValue(Value v) {
  // Tested before following references, so a reference type with its own marshaller wins over the
  // type it points to.
  if (v.ptr != nullptr && v.type->has(db::FieldType::kMarshalCsv)) return v.type->MarshalCsv(v.ptr);
  if (v.ptr != nullptr && v.type->pointer != nullptr) {
    // Encoding the target through the same function gives its own marshaller a chance too.
    Value target = Deref(v);
    if (target.ptr == nullptr) return std::vector<std::string>{""};
    return EncodeValue(target);
  }
  if (v.ptr == nullptr) return std::vector<std::string>{""};
  // Containers are refused even when they offer a scalar form; without a marshaller they have no
  // cell of their own.
  if (v.type->list != nullptr || v.type->map != nullptr || v.type->record != nullptr ||
      !v.type->has(db::FieldType::kToScalar)) {
    return Unsupported();
  }
  return std::vector<std::string>{internal::ScalarCell(v.type->ToScalar(v.ptr))};
}

// Declared early because ListPathsRecord calls back into it for nested values.
Status ListPaths(Value v, const Path& prefix, std::vector<Path>& out);

// One column per key, without descending into the map's values. Sorting makes the order
// independent of how the map hands out its keys. The caller has checked that v.ptr is not null.
void ListPathsMap(Value v, const Path& prefix, std::vector<Path>& out) {
  std::vector<std::string> keys = v.type->map->keys(v.ptr);
  std::sort(keys.begin(), keys.end());
  for (auto& key : keys) out.push_back(With(prefix, std::move(key)));
}

void ListPathsRecord(Value v, const Path& prefix, std::vector<Path>& out) {
  for (const db::Field& f : v.type->record()->flat_fields()) {
    if (!f.csv) continue;
    const db::FieldType& t = *f.type;
    // A nested map or record is expanded into its own paths, while one with its own column list
    // stays a single path that later yields several header cells.
    if (!t.has(db::FieldType::kCsvColumns) && (t.map != nullptr || t.record != nullptr)) {
      std::vector<Path> inner;
      // Paths are collected in a separate list, and a nested value that cannot be listed is left
      // out while the other fields go on.
      Status s = ListPaths({&t, f.In(v.ptr)}, With(prefix, f.name), inner);
      if (!s.ok()) {
        fmt::print("{}\n", s.error().message());
        continue;
      }
      out.insert(out.end(), inner.begin(), inner.end());
    } else {
      out.push_back(With(prefix, f.name));
    }
  }
}

// A type with its own columns succeeds with no paths, which tells WriteElements to treat the row
// as one value. That test comes before references are followed. Null, scalars and lists are errors
// here.
Status ListPaths(Value v, const Path& prefix, std::vector<Path>& out) {
  if (v.type->has(db::FieldType::kCsvColumns)) return {};
  v = Deref(v);
  if (v.ptr != nullptr && v.type->map != nullptr) {
    ListPathsMap(v, prefix, out);
    return {};
  }
  if (v.ptr != nullptr && v.type->record != nullptr) {
    ListPathsRecord(v, prefix, out);
    return {};
  }
  fmt::print("\n\nunsupported type: {}\n\n", v.ptr == nullptr ? "<nil>" : v.type->name);
  return Unsupported();
}

// The header cells of one path, walked over the model row.
std::vector<std::string> HeaderForPath(Value row, const Path& path) {
  Path words;
  const db::FieldType* type = row.type;
  const void* ptr = row.ptr;
  for (const std::string& part : path) {
    // With a null pointer the walk goes on through the types alone, so a header can be found
    // without a row. Deref stops at null, hence the further steps through the reference types
    // below.
    const Value v = Deref({type, ptr});
    type = v.type;
    ptr = v.ptr;
    while (ptr == nullptr && type->pointer != nullptr) type = type->pointer->elem();
    if (type->has(db::FieldType::kCsvColumns)) {
      auto cells = type->CsvColumns();
      if (!cells.empty()) return cells;
    }
    if (type->map != nullptr) {
      // A map key has no field behind it, so the key itself becomes a word of the header.
      words.push_back(part);
      ptr = ptr != nullptr ? type->map->find(ptr, part) : nullptr;
      type = type->map->elem();
    } else if (type->record != nullptr) {
      const db::Field* f = type->record()->FindField(part);
      if (f == nullptr) break;
      words.push_back(f->name);
      ptr = ptr != nullptr ? f->In(ptr) : nullptr;
      type = f->type;
      // Checked right after the step because this may be the last part of the path, in which case
      // the check at the top of the loop would not run again.
      if (type->has(db::FieldType::kCsvColumns)) {
        auto cells = type->CsvColumns();
        if (!cells.empty()) return cells;
        return {Join(path, " - ")};
      }
    } else {
      break;
    }
  }
  // The names met on the way make one cell: the path address, city gives "address - city".
  return {Join(words, " - ")};
}

// The value at `path` in `row`, or no value.
Value GetPath(Value row, const Path& path) {
  Value v = row;
  for (const std::string& part : path) {
    v = Deref(v);
    if (v.ptr == nullptr) return {v.type, nullptr};
    if (v.type->map != nullptr) {
      v = {v.type->map->elem(), v.type->map->find(v.ptr, part)};
    } else if (v.type->record != nullptr) {
      const db::Field* f = v.type->record()->FindField(part);
      if (f == nullptr) return {v.type, nullptr};
      v = {f->type, f->In(v.ptr)};
    } else {
      return {v.type, nullptr};
    }
  }
  // The value is returned without following its references, so EncodeValue can still see a
  // marshaller on the reference type.
  return v;
}

bool NeedsQuotes(std::string_view cell) {
  // Also guards the access to cell[0] below.
  if (cell.empty()) return false;
  // PostgreSQL's COPY can take a bare \. as the end of the data, so it must not stand unquoted.
  if (cell == "\\.") return true;
  for (char c : cell) {
    if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
  }
  // Only a first byte of white space (ASCII, or the lead byte of one of
  // the Unicode spaces) needs the decoder.
  const auto lead = static_cast<unsigned char>(cell[0]);
  // Only the start of the cell counts: "a " stays unquoted, whereas a leading space goes on to the
  // decoder.
  if (lead > ' ' && lead < 0x80) return false;
  const utils::DecodedRune first = utils::DecodeUtf8(cell);
  return first.valid && utils::IsSpace(first.code);
}

}  // namespace

std::string QuoteCell(std::string_view cell) {
  std::string out;
  internal::AppendQuoted(out, cell);
  return out;
}

namespace internal {

// NaN and the infinities are handled first because fmt would spell them in lower case. Other
// values get six decimals: 2.5 gives 2.500000, and 0.0000001 gives 0.000000.
std::string FloatCell(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "+Inf" : "-Inf";
  return fmt::format("{:.6f}", x);
}

// The bool branch is needed because std::to_string would turn true into 1. The last branch takes
// the remaining alternatives, so a new one must either suit std::to_string or get its own branch.
std::string ScalarCell(const db::Scalar& s) {
  return std::visit(
      [](const auto& x) -> std::string {
        using X = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<X, std::monostate>) {
          return "";
        } else if constexpr (std::is_same_v<X, utils::Time>) {
          return x.RFC3339Nano();
        } else if constexpr (std::is_same_v<X, bool>) {
          return x ? "true" : "false";
        } else if constexpr (std::is_same_v<X, double>) {
          return FloatCell(x);
        } else if constexpr (std::is_same_v<X, std::string>) {
          return x;
        } else {
          return std::to_string(x);
        }
      },
      s);
}

utils::Result<std::vector<std::string>> EncodeValue(const db::FieldType& type, const void* value) {
  // The csv:: prefix is required: inside this namespace the plain name finds this two-argument
  // function and hides the other.
  return csv::EncodeValue({&type, value});
}

std::vector<std::string> HeaderForPath(const db::FieldType& row, const Path& path) {
  return csv::HeaderForPath({&row, nullptr}, path);
}

void AppendQuoted(std::string& out, std::string_view cell) {
  if (!NeedsQuotes(cell)) {
    out += cell;
    return;
  }
  // Quotes inside the cell are doubled, so a"b becomes "a""b".
  out += '"';
  for (char c : cell) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// The cells a, empty and b,c give the line a,,"b,c". No cells and one empty cell both give a bare
// line end.
void AppendRow(std::string& out, const std::vector<std::string>& cells) {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) out += ',';
    AppendQuoted(out, cells[i]);
  }
  out += '\n';
}

// Writes seven bits at a time, lowest first, with the high bit set while more follow: 300 becomes
// the bytes 0xAC 0x02, and 0 is one zero byte.
void PutVarint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out += static_cast<char>((v & 0x7f) | 0x80);
    v >>= 7;
  }
  out += static_cast<char>(v);
}

// Reads errno, so it must come straight after the failed call. The argument is a verb that
// completes the sentence, such as "make".
Error SpoolError(std::string_view what) {
  return Error(
      fmt::format("Cannot {} the export's temporary file: {}", what, std::strerror(errno)));
}

utils::Result<std::unique_ptr<SpoolFile>> SpoolFile::Make() {
  std::FILE* f = std::tmpfile();
  if (f == nullptr) return SpoolError("make");
  return std::unique_ptr<SpoolFile>(new SpoolFile(f));
}

Status SpoolFile::Write(std::string_view bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) return SpoolError("write");
  return {};
}

Status SpoolFile::Rewind() {
  // Buffered bytes may reach the disk only now, so a write failure can first show here. It must be
  // checked before std::rewind, which reports no error and clears the stream's error flag.
  if (std::fflush(file_) != 0) return SpoolError("write");
  std::rewind(file_);
  return {};
}

// Reverses PutVarint: 0xAC 0x02 gives 44 + (2 << 7) = 300. It fails at the end of the file, or
// when the tenth byte still announces another.
bool SpoolFile::GetVarint(std::uint64_t& v) {
  v = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    const int c = std::getc(file_);
    if (c == EOF) return false;
    v |= static_cast<std::uint64_t>(c & 0x7f) << shift;
    if ((c & 0x80) == 0) return true;
  }
  return false;
}

bool SpoolFile::Read(std::string& out, std::uint64_t n) {
  out.resize(n);
  return n == 0 || std::fread(out.data(), 1, n, file_) == n;
}

}  // namespace internal

void Writer::Write(const std::vector<std::string>& cells) { internal::AppendRow(out_, cells); }

// The first successful listing fixes the columns for the life of the writer, so a map key that
// first appears in a later call gets no column. values must not be empty, since the header uses
// its front element.
Status Writer::WriteElements(const db::FieldType& elem, const std::vector<const void*>& values) {
  if (!paths_set_) {
    std::vector<Path> paths;
    // All rows are listed before anything is written, so a key found only in the last row still
    // has its column in the header. An error here leaves the output and the stored paths
    // untouched.
    for (const void* v : values) {
      std::vector<Path> mine;
      PM_TRY(ListPaths({&elem, v}, {}, mine));
      paths = internal::Merge(paths, mine);
    }
    paths_ = std::move(paths);
    paths_set_ = true;
  }
  if (with_headers_ && !headers_written_) {
    const Value model = {&elem, values.front()};
    std::vector<std::string> header;
    if (paths_.empty() && elem.has(db::FieldType::kCsvColumns)) {
      header = elem.CsvColumns();
    } else {
      for (const Path& p : paths_) {
        // One path may give several header cells; they line up with the rows only if the type's
        // column list and its marshaller yield equally many.
        auto cells = HeaderForPath(model, p);
        header.insert(header.end(), cells.begin(), cells.end());
      }
    }
    Write(header);
    headers_written_ = true;
  }
  // A row is built in full before it is written, so a failing cell leaves no partial line, though
  // the header and earlier rows remain in the output.
  for (const void* v : values) {
    std::vector<std::string> row;
    if (paths_.empty()) {
      PM_TRY_ASSIGN(row, EncodeValue({&elem, v}));
    } else {
      for (const Path& p : paths_) {
        PM_TRY_ASSIGN(auto cells, EncodeValue(GetPath({&elem, v}, p)));
        row.insert(row.end(), cells.begin(), cells.end());
      }
    }
    Write(row);
  }
  return {};
}

Status Writer::WriteAllStruct(const db::FieldType& type, const void* value) {
  if (type.list == nullptr) return Error(std::string(kNotAList));
  const db::ListView& list = *type.list;
  const std::size_t n = list.size(value);
  // An empty list is a success that writes nothing, not even a header.
  if (n == 0) return {};
  const db::FieldType& elem = *list.elem();
  const Value first = Deref({&elem, list.at(value, 0)});
  if (first.ptr == nullptr || first.type->record == nullptr) return Error(std::string(kNotAList));
  std::vector<const void*> values;
  values.reserve(n);
  // The elements are passed as they stand, still references if the list holds references, to match
  // elem.
  for (std::size_t i = 0; i < n; ++i) values.push_back(list.at(value, i));
  return WriteElements(elem, values);
}

Status Writer::WriteStruct(const db::FieldType& type, const void* value) {
  const Value v = Deref({&type, value});
  if (v.ptr == nullptr || v.type->record == nullptr) return Error(std::string(kNotARecord));
  return WriteElements(type, {value});
}

utils::Result<std::string> Marshal(const db::FieldType& type, const void* value) {
  Writer w;
  PM_TRY(w.WriteAllStruct(type, value));
  return w.Take();
}

namespace {

using internal::AppendRow;
using internal::PutVarint;
using internal::SpoolError;

}  // namespace

// The file is made first, so a failure yields an error and no Spool.
utils::Result<std::unique_ptr<Spool>> Spool::Open(const db::FieldType& elem) {
  PM_TRY_ASSIGN(auto file, internal::SpoolFile::Make());
  return std::unique_ptr<Spool>(new Spool(elem, std::move(file)));
}

// Keeps the address of elem, which must therefore outlive the spool.
Spool::Spool(const db::FieldType& elem, std::unique_ptr<internal::SpoolFile> file)
    : elem_(&elem), file_(std::move(file)) {}

Spool::~Spool() = default;

// The row is encoded at once and need not live beyond the call. A record holds the path count,
// then per path its id, its cell count and each cell's size and bytes: one path with id 0 and the
// cell ab is 1, 0, 1, 2, a, b. Adding must be over before the first Read, which rewinds the file
// and fixes the columns.
Status Spool::Add(const void* row) {
  const Value v = {elem_, row};
  std::vector<Path> mine;
  PM_TRY(ListPaths(v, {}, mine));
  // Unlike Writer, a row type that lists no paths is refused, as there would be no id to store its
  // cells under.
  if (mine.empty()) return Unsupported();
  // One record of the row: its path ids, each with its cells.
  std::string record;
  std::vector<std::uint32_t> ids;
  ids.reserve(mine.size());
  PutVarint(record, mine.size());
  for (const Path& p : mine) {
    // A new path gets the number of paths known so far as its id. Records store ids because a
    // path's column may still move as later rows add columns, while its id stays.
    auto [it, added] = ids_.try_emplace(p, static_cast<std::uint32_t>(ids_.size()));
    ids.push_back(it->second);
    PM_TRY_ASSIGN(auto cells, EncodeValue(GetPath(v, p)));
    PutVarint(record, it->second);
    PutVarint(record, cells.size());
    for (const auto& cell : cells) {
      PutVarint(record, cell.size());
      record += cell;
    }
  }
  // A column list merged once stays in order within the export's columns,
  // which later merges only extend: merging it again changes nothing.
  if (merged_.insert(ids).second) paths_ = internal::Merge(paths_, mine);
  PM_TRY(file_->Write(record));
  ++rows_;
  return {};
}

// Replaces pending_ with the next piece: the header on the first call, then one row per call. It
// stays empty when no rows were added or all have been read.
Status Spool::Fill() {
  pending_.clear();
  pending_at_ = 0;
  if (!reading_) {
    reading_ = true;
    PM_TRY(file_->Rewind());
    if (rows_ == 0) return {};
    // Maps ids to final columns: with ids a=0, c=1, b=2 and columns a, b, c it holds 0, 2, 1. A
    // path left at -1 has no column, which can happen when Add failed after giving it an id.
    column_of_id_.assign(ids_.size(), -1);
    std::vector<std::string> header;
    for (std::size_t i = 0; i < paths_.size(); ++i) {
      column_of_id_[ids_.at(paths_[i])] = static_cast<int>(i);
      // The header of a path follows the types alone: no row is needed.
      auto cells = HeaderForPath({elem_, nullptr}, paths_[i]);
      header.insert(header.end(), cells.begin(), cells.end());
    }
    AppendRow(pending_, header);
    return {};
  }
  if (read_rows_ == rows_) return {};
  // The columns of the row; a path it lacks is one empty cell.
  std::vector<std::vector<std::string>> columns(paths_.size(), std::vector<std::string>{""});
  std::uint64_t n = 0;
  if (!file_->GetVarint(n)) return SpoolError("read");
  for (std::uint64_t k = 0; k < n; ++k) {
    std::uint64_t id = 0, count = 0;
    if (!file_->GetVarint(id) || !file_->GetVarint(count) || id >= column_of_id_.size())
      return SpoolError("read");
    std::vector<std::string> cells(count);
    for (auto& cell : cells) {
      std::uint64_t size = 0;
      if (!file_->GetVarint(size) || !file_->Read(cell, size)) return SpoolError("read");
    }
    // The cells replace the single empty one as a group, so a path with several cells keeps them
    // side by side.
    if (column_of_id_[id] >= 0) columns[column_of_id_[id]] = std::move(cells);
  }
  std::vector<std::string> row;
  for (auto& cells : columns) {
    for (auto& cell : cells) row.push_back(std::move(cell));
  }
  AppendRow(pending_, row);
  ++read_rows_;
  return {};
}

// Fill clears pending_ before loading more, so the text of one row at most is held here at a time.
utils::Result<std::size_t> Spool::Read(std::span<char> buffer) {
  return internal::ReadPieces(pending_, pending_at_, buffer, [this] { return Fill(); });
}

// Builds the value of a Content-Disposition header with the local time in the file name. The
// suffix is inserted as given, inside the quotes, so it must not contain a quote itself.
std::string Attachment(const utils::Time& when, std::string_view suffix) {
  return fmt::format("attachment; filename=\"{}{}\"", when.Local().Stamp14(), suffix);
}

}  // namespace pm::csv
