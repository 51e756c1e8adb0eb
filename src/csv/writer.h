// CSV exports of lists of records.
//
// The columns come from the record's description: one column per field in
// declaration order, nested records and maps with text keys flattened into
// one column per leaf (a map gives one column per key found in the rows,
// headed "<Field> - <key>"). Fields declared with NoCsv() have no column.
// Types with CSV hooks (FieldType::MarshalCsv, CsvColumns) write their
// own cells and headings: enumerations by name, NullInt64 as its number or
// an empty cell.
//
// Cells: times in RFC 3339 with up to nine fraction digits (trailing zeros
// dropped) in the zone the value carries; floats with six decimals;
// integers in decimal; booleans "true"/"false"; an absent value (a null
// reference, a key a row lacks) as an empty cell. Rows end with "\n";
// a cell is quoted when it holds ',', '"', '\r' or '\n', begins with white
// space, or is exactly "\.".
//
// The whole export in one call:
//
//   auto body = csv::Marshal(rows);  // std::vector<model::TransferLog>
//   if (!body.ok()) return 500 with body.error().message();
//   headers["Content-Type"] = "text/csv";
//   headers["Content-Disposition"] = csv::Attachment(now, "_transfer_log.csv");
//
// A Writer is used by one thread at a time.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "db/field.h"
#include "db/pq.h"
#include "utils/result.h"
#include "utils/time.h"

namespace pm::csv {

namespace internal {
class SpoolFile;
}  // namespace internal

inline constexpr std::string_view kNotAList =
    "WriteAllStruct only accepts slices or arrays of structs";
inline constexpr std::string_view kNotARecord =
    "WriteStruct only accepts slices or arrays of structs";
inline constexpr std::string_view kUnsupported = "Unsupported type";

class Writer {
 public:
  explicit Writer(bool with_headers = true) : with_headers_(with_headers) {}

  // Writes the header row (once per Writer, when headers are on) and one
  // row per element of `value`, a list of records or of references to
  // records (std::optional, std::shared_ptr). The columns are worked out at
  // the first write from all its elements and kept for later writes.
  // Errors: kNotAList when `value` is not a list or its first element is
  // not a record; kUnsupported for a cell of a type without a CSV form (a
  // list, a record without hooks). Rows written before an error stay in the
  // buffer. An empty list writes nothing and succeeds.
  utils::Status WriteAllStruct(const db::FieldType& type, const void* value);
  template <class T>
  utils::Status WriteAllStruct(const T& value) {
    return WriteAllStruct(db::TypeOf<T>(), &value);
  }

  // The same for one record (or a reference to one); kNotARecord otherwise.
  utils::Status WriteStruct(const db::FieldType& type, const void* value);
  template <class T>
  utils::Status WriteStruct(const T& value) {
    return WriteStruct(db::TypeOf<T>(), &value);
  }

  // One row of cells, quoted as needed.
  void Write(const std::vector<std::string>& cells);

  // What has been written.
  const std::string& str() const { return out_; }
  std::string Take() { return std::move(out_); }

 private:
  utils::Status WriteElements(const db::FieldType& elem, const std::vector<const void*>& values);

  bool with_headers_;
  bool paths_set_ = false;
  bool headers_written_ = false;
  std::vector<std::vector<std::string>> paths_;  // each the parts of one column's path
  std::string out_;
};

// The whole export of a list (header row included), or the writer's error.
utils::Result<std::string> Marshal(const db::FieldType& type, const void* value);
template <class T>
utils::Result<std::string> Marshal(const T& value) {
  return Marshal(db::TypeOf<T>(), &value);
}

// An export of rows read one at a time, without holding them: Add merges
// each row's columns into the export's, as Marshal does over the whole
// list, and keeps the row's cells compactly in a temporary file (unlinked
// as soon as it is made, so it is always removed). Read then gives the CSV
// text, header row first and the rows in the order added: byte-equal to
// Marshal of the same list. No row gives the empty text. The rows must be
// records of one type with at least one column. One thread at a time.
class Spool {
 public:
  // A spool for rows of the record type `elem` (which must outlive it), its
  // temporary file in /tmp (std::tmpfile, which reads no $TMPDIR).
  static utils::Result<std::unique_ptr<Spool>> Open(const db::FieldType& elem);
  template <class R>
  static utils::Result<std::unique_ptr<Spool>> Open() {
    return Open(db::TypeOf<R>());
  }
  ~Spool();

  // Encodes the row at once: a cell without a CSV form (kUnsupported) or a
  // failing write of the file fails here, before any byte is read.
  utils::Status Add(const void* row);
  template <class R>
  utils::Status Add(const R& row) {
    return Add(static_cast<const void*>(&row));
  }
  std::size_t rows() const { return rows_; }

  // The next bytes of the CSV text (0 at the end), once every row is added.
  // A failing read of the temporary file is an error.
  utils::Result<std::size_t> Read(std::span<char> buffer);

 private:
  Spool(const db::FieldType& elem, std::unique_ptr<internal::SpoolFile> file);
  utils::Status Fill();

  const db::FieldType* elem_;
  std::unique_ptr<internal::SpoolFile> file_;
  std::size_t rows_ = 0;
  std::map<std::vector<std::string>, std::uint32_t> ids_;  // each path met, by its id
  std::vector<std::vector<std::string>> paths_;            // the export's columns so far
  std::set<std::vector<std::uint32_t>> merged_;            // the column lists already merged
  // Reading.
  bool reading_ = false;
  std::size_t read_rows_ = 0;
  std::vector<int> column_of_id_;  // column of each path id, -1 for none
  std::string pending_;
  std::size_t pending_at_ = 0;
};

// The same export read straight from database results, for record types
// whose CSV columns are flat: each CSV field one leaf (a scalar, or a type
// with CSV hooks) or a map of texts (one column per key found). Each cell is
// encoded from the result's text as the record's field would read and write
// it, without building records; the text read back is byte-equal to
// Marshal of the records the same results give. No PostGet hook runs: for
// records whose hooks fill no CSV column. One thread at a time.
class ResultSpool {
 public:
  // A spool for rows of R. An error when R's CSV columns are not flat or R
  // has sealed fields: such records go through Spool.
  template <db::Record R>
  static utils::Result<std::unique_ptr<ResultSpool>> Open() {
    return Open(db::TypeOf<R>(), [] { return std::shared_ptr<void>(std::make_shared<R>()); });
  }
  static utils::Result<std::unique_ptr<ResultSpool>> Open(
      const db::FieldType& elem, std::function<std::shared_ptr<void>()> make);
  ~ResultSpool();

  // Adds every row of `result`: each result of one export has the same
  // columns, each one the record stores. A column without a field, or a
  // cell its field cannot read, fails with the table map's read error; a
  // failing write of the file fails too.
  utils::Status Add(const db::PgResult& result);
  std::size_t rows() const { return rows_; }

  // The next bytes of the CSV text (0 at the end), once every row is added.
  utils::Result<std::size_t> Read(std::span<char> buffer);

  struct Slot;

 private:
  ResultSpool(const db::FieldType& elem, std::function<std::shared_ptr<void>()> make,
              std::unique_ptr<internal::SpoolFile> file);
  utils::Status Plan(const db::PgResult& result);
  utils::Status AddRow(const db::PgResult& result, int row);
  utils::Status Fill();

  const db::FieldType* elem_;
  std::function<std::shared_ptr<void>()> make_;  // a new default record
  std::unique_ptr<internal::SpoolFile> file_;
  std::vector<std::unique_ptr<Slot>> slots_;     // the CSV fields, in order
  std::vector<std::unique_ptr<Slot>> checks_;    // the other stored columns
  std::size_t leaves_ = 0;                       // leaf slots: column ids 0..leaves_-1
  std::vector<std::vector<std::string>> paths_;  // each column id's path
  std::vector<std::uint32_t> columns_;           // the export's columns so far, by id
  std::unordered_set<std::string> merged_;       // the key lists already merged
  bool planned_ = false;
  std::size_t rows_ = 0;
  std::string record_, keys_;  // the row being added
  // Reading.
  bool reading_ = false;
  std::size_t read_rows_ = 0;
  std::string row_, pending_;
  std::vector<std::optional<std::string_view>> chunks_;  // of the row read, by column id
  std::size_t pending_at_ = 0;
};

// The "Content-Disposition" value of an export made at `when`:
// attachment; filename="<local time as 14 digits><suffix>", for example
// attachment; filename="20180706094957_audit.csv".
std::string Attachment(const utils::Time& when, std::string_view suffix);

// The cell quoted as the writer writes it ("" stays empty).
std::string QuoteCell(std::string_view cell);

}  // namespace pm::csv
