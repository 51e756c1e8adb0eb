// CSV exports of list queries, streamed: the rows are read once through a
// cursor, a batch at a time, into a csv::Spool or csv::ResultSpool (columns merged as they come,
// cells kept in a temporary file), then answered as a stream of the header
// row and the rows. The bytes are those csv::Marshal makes of the whole
// list; memory stays at one batch whatever the number of rows.
#pragma once

#include <memory>
#include <string_view>
#include <utility>

#include "csv/writer.h"
#include "db/table_map.h"
#include "handlers/context.h"
#include "handlers/list_query.h"

namespace pm::handlers {

inline constexpr std::size_t kExportBatch = 5000;

// A spool (csv::Spool, csv::ResultSpool) read as a body.
template <class S>
class SpoolStream final : public Stream {
 public:
  explicit SpoolStream(std::unique_ptr<S> spool) : spool_(std::move(spool)) {}
  utils::Result<std::size_t> Read(std::span<char> buffer) override { return spool_->Read(buffer); }
  void Close() override { spool_.reset(); }

 private:
  std::unique_ptr<S> spool_;
};

// "text/csv" and the attachment named with `suffix`.
inline std::map<std::string, std::string> ExportHeaders(Context& c, std::string_view suffix) {
  return {{"Content-Type", "text/csv"},
          {"Content-Disposition", csv::Attachment(c.clock.Now(), suffix)}};
}

// The export of the records R that `st` selects, each passed to `fix`
// before it is written, in a read-only transaction of its own on the table
// map. A database or CSV failure answers 500 with its text before any byte;
// the answer carries "text/csv" and the attachment named with `suffix`.
template <db::Record R, class Fix>
Result StreamedCsvExport(Context& c, const ListStatement& st, std::string_view suffix, Fix fix) {
  auto spool = csv::Spool::Open<R>();
  if (!spool.ok()) return InternalError(spool.error());
  // One attempt: a second one would spool the rows again.
  auto read = db::InTransaction(
      c.Db,
      [&](db::Transaction& tx) {
        return db::SelectInBatches<R>(tx, st.sql, st.args, kExportBatch,
                                      [&](std::vector<R>& rows) -> utils::Status {
                                        for (R& row : rows) {
                                          fix(row);
                                          PM_TRY((*spool)->Add(row));
                                        }
                                        return {};
                                      });
      },
      1);
  if (!read.ok()) return InternalError(read.error());
  return Result{
      std::shared_ptr<Stream>(std::make_shared<SpoolStream<csv::Spool>>(std::move(*spool))), 0,
      ExportHeaders(c, suffix)};
}

// The same export with no fix, its cells made straight from the results'
// texts (csv::ResultSpool) without building records, when R's columns
// allow it; else through records as above. No PostGet hook runs: for
// records whose hooks fill no CSV column.
template <db::Record R>
Result StreamedCsvExport(Context& c, const ListStatement& st, std::string_view suffix) {
  auto spool = csv::ResultSpool::Open<R>();
  if (!spool.ok()) return StreamedCsvExport<R>(c, st, suffix, [](R&) {});
  auto read = db::InTransaction(
      c.Db,
      [&](db::Transaction& tx) {
        return db::FetchInBatches(tx, st.sql, st.args, kExportBatch,
                                  [&](const db::PgResult& r) { return (*spool)->Add(r); });
      },
      1);
  if (!read.ok()) return InternalError(read.error());
  return Result{
      std::shared_ptr<Stream>(std::make_shared<SpoolStream<csv::ResultSpool>>(std::move(*spool))),
      0, ExportHeaders(c, suffix)};
}

}  // namespace pm::handlers
