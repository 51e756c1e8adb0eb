// CSV exports of lists of records.
//
// The columns come from the record's description: one column per field in
// declaration order, nested records and maps with text keys flattened into
// one column per leaf (a map gives one column per key found in the rows,
// headed "<Field> - <key>"). Fields declared with NoCsv() have no column.
// Types with CSV hooks (FieldType::marshal_csv, csv_columns) write their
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

#include <string>
#include <string_view>
#include <vector>

#include "db/field.h"
#include "utils/result.h"
#include "utils/time.h"

namespace pm::csv {

inline constexpr std::string_view kNotAList = "WriteAllStruct only accepts slices or arrays of structs";
inline constexpr std::string_view kNotARecord = "WriteStruct only accepts slices or arrays of structs";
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

// The "Content-Disposition" value of an export made at `when`:
// attachment; filename="<local time as 14 digits><suffix>", for example
// attachment; filename="20180706094957_audit.csv".
std::string Attachment(const utils::Time& when, std::string_view suffix);

// The cell quoted as the writer writes it ("" stays empty).
std::string QuoteCell(std::string_view cell);

}  // namespace pm::csv
