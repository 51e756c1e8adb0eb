// What the CSV writers share: cell encoding, column merging, headings and
// the spool files' varints.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/field.h"
#include "utils/result.h"

namespace pm::csv::internal {

// A column: the parts of its path from the record down to its leaf.
using Path = std::vector<std::string>;

// The cells of one leaf value (nullptr: no value, one empty cell).
utils::Result<std::vector<std::string>> EncodeValue(const db::FieldType& type, const void* value);
// The cell of a plain scalar, as EncodeValue writes it.
std::string ScalarCell(const db::Scalar& s);
// The cell of a float: six decimals, "NaN", "+Inf" or "-Inf".
std::string FloatCell(double x);

// The header cells of `path` in rows of the record type `row`.
std::vector<std::string> HeaderForPath(const db::FieldType& row, const Path& path);

// The columns of `a` and then those of `b` that `a` lacks, each once: where
// both lists hold a column, the columns before it in either list come
// before it. P is a path or anything standing for one one-to-one.
template <class P>
std::vector<P> Merge(const std::vector<P>& a, const std::vector<P>& b) {
  std::vector<P> merged;
  merged.reserve(a.size() + b.size());
  auto in = [](const std::vector<P>& list, const P& p) {
    for (const P& q : list) {
      if (q == p) return true;
    }
    return false;
  };
  std::size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    if (i == a.size()) {
      merged.push_back(b[j++]);
    } else if (j == b.size()) {
      merged.push_back(a[i++]);
    } else if (a[i] == b[j]) {
      merged.push_back(a[i++]);
      ++j;
    } else if (in(a, b[j])) {
      merged.push_back(a[i++]);
    } else if (in(b, a[i])) {
      merged.push_back(b[j++]);
    } else {
      merged.push_back(a[i++]);
      merged.push_back(b[j++]);
    }
  }
  std::vector<P> unique;
  std::set<P> seen;
  for (auto& p : merged) {
    if (seen.insert(p).second) unique.push_back(std::move(p));
  }
  return unique;
}

// The cell as the writer writes it, appended to `out`.
void AppendQuoted(std::string& out, std::string_view cell);
// Cells joined by commas, each quoted as needed, and the end of the row.
void AppendRow(std::string& out, const std::vector<std::string>& cells);

// Gives `buffer` the next bytes of the pieces `fill()` leaves in `pending`
// (from `at`), asking for a new piece once one is given whole; a piece left
// empty ends the text.
template <class F>
utils::Result<std::size_t> ReadPieces(std::string& pending, std::size_t& at, std::span<char> buffer,
                                      F&& fill) {
  std::size_t given = 0;
  while (given < buffer.size()) {
    if (at == pending.size()) {
      PM_TRY(fill());
      if (pending.empty()) break;
    }
    const std::size_t n = std::min(buffer.size() - given, pending.size() - at);
    std::copy_n(pending.data() + at, n, buffer.data() + given);
    at += n;
    given += n;
  }
  return given;
}

void PutVarint(std::string& out, std::uint64_t v);
// Failures of the spool files, with errno's text.
utils::Error SpoolError(std::string_view what);

// The temporary file of a spool: made unlinked (so it is removed whatever
// happens) and closed with the object, written through stdio's buffer, then
// read back from its start once. Failures are SpoolError("make", "write" or
// "read"); a write the buffer holds fails at a later write or at Rewind.
class SpoolFile {
 public:
  static utils::Result<std::unique_ptr<SpoolFile>> Make();
  SpoolFile(const SpoolFile&) = delete;
  SpoolFile& operator=(const SpoolFile&) = delete;
  ~SpoolFile() { std::fclose(file_); }

  utils::Status Write(std::string_view bytes);
  // Ends the writing (what the buffer holds goes to the file) and goes back
  // to the start for reading.
  utils::Status Rewind();
  // What PutVarint wrote; false at a short or overlong read.
  bool GetVarint(std::uint64_t& v);
  // The next `n` bytes in `out`; false at a short read.
  bool Read(std::string& out, std::uint64_t n);

 private:
  explicit SpoolFile(std::FILE* file) : file_(file) {}
  std::FILE* file_;
};

}  // namespace pm::csv::internal
