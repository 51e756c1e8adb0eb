// A thin layer over libpq: RAII handles, statements with numbered text
// parameters, SQLSTATE kept in errors, and a lazy, unbounded pool.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/field.h"
#include "utils/result.h"

struct pg_conn;
struct pg_result;

namespace pm::db {

// The detail of an error PostgreSQL reported.
struct SqlError : utils::ErrorDetail {
  std::string sqlstate;  // "23505", empty when the server sent none
};

// The distinguished error of a read that matched no row.
struct NoRowError : utils::ErrorDetail {};
utils::Error NoRow();
inline bool IsNoRow(const utils::Error& e) { return e.Is<NoRowError>(); }

// The error of a statement refused before it was sent: one of its text
// parameters holds a NUL byte, which PostgreSQL texts cannot hold.
struct NulInTextError : utils::ErrorDetail {};

// SQLSTATE classes callers retry on.
bool IsDeadlockOrSerialization(const utils::Error& e);

class PgResult {
 public:
  PgResult() = default;
  explicit PgResult(pg_result* r);
  PgResult(PgResult&& o) noexcept : r_(std::exchange(o.r_, nullptr)) {}
  PgResult& operator=(PgResult&& o) noexcept;
  PgResult(const PgResult&) = delete;
  PgResult& operator=(const PgResult&) = delete;
  ~PgResult();

  int rows() const;
  int columns() const;
  std::string_view column_name(int c) const;
  CellKind column_kind(int c) const;
  Cell cell(int row, int c) const { return cell(row, c, column_kind(c)); }
  Cell cell(int row, int c, CellKind kind) const;
  std::int64_t rows_affected() const;
  std::string_view command_status() const;

 private:
  pg_result* r_ = nullptr;
};

// Statement parameters: text or NULL, sent untyped.
using Params = std::vector<std::optional<std::string>>;

class PgConnection {
 public:
  explicit PgConnection(pg_conn* c) : c_(c) {}
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;
  ~PgConnection();

  // Keyword/value pairs as libpq takes them; empty values count as unset.
  static utils::Result<std::unique_ptr<PgConnection>> Connect(
      const std::vector<std::pair<std::string, std::string>>& params);

  // A text parameter holding a NUL byte is refused (NulInTextError) and
  // nothing is sent.
  //
  // A statement text sent a second time on this connection is prepared
  // under a name of its own and executed by that name from then on (up to
  // kMaxPrepared statements per connection; the others are parsed each
  // time), so that it is parsed once per connection. The names live and die
  // with the connection. A prepared statement whose result columns changed
  // under it (a table altered) is parsed anew from then on, and sent again
  // at once when no transaction was open.
  utils::Result<PgResult> Exec(std::string_view sql, const Params& params);
  // Several statements without parameters in one round trip; the result of
  // the last one, or the first error (the statements after it not run).
  utils::Result<PgResult> ExecScript(std::string_view sql);
  // Idle, connected and outside any transaction: fit to go back to a pool.
  bool Reusable() const;

  static constexpr std::size_t kMaxPrepared = 200;
  // The number of statement texts remembered: past it, those not prepared
  // are forgotten. Longer texts are never remembered.
  static constexpr std::size_t kMaxRemembered = 500;
  static constexpr std::size_t kMaxRememberedSize = 8192;

 private:
  struct Statement {
    std::string name;  // empty until prepared
    bool never = false;
  };
  utils::Result<PgResult> Finish(pg_result* r);

  pg_conn* c_;
  std::unordered_map<std::string, Statement> statements_;
  std::size_t prepared_ = 0;
  std::uint64_t names_ = 0;
};

// Connections made on demand and kept for reuse; no limit on their number.
class Pool {
 public:
  explicit Pool(std::vector<std::pair<std::string, std::string>> params)
      : params_(std::move(params)) {}
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  class Lease {
   public:
    Lease(Pool* pool, std::unique_ptr<PgConnection> c) : pool_(pool), c_(std::move(c)) {}
    Lease(Lease&&) noexcept = default;
    Lease& operator=(Lease&&) noexcept = default;
    ~Lease() {
      if (pool_ && c_) pool_->Release(std::move(c_));
    }
    PgConnection& operator*() const { return *c_; }
    PgConnection* operator->() const { return c_.get(); }

   private:
    Pool* pool_;
    std::unique_ptr<PgConnection> c_;
  };

  utils::Result<Lease> Acquire();
  // Closes the idle connections; leased ones close when they come back.
  void Close();

 private:
  void Release(std::unique_ptr<PgConnection> c);

  std::vector<std::pair<std::string, std::string>> params_;
  std::mutex mu_;
  std::vector<std::unique_ptr<PgConnection>> idle_;
  bool closed_ = false;
};

}  // namespace pm::db
