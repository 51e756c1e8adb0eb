// A thin layer over libpq: RAII handles, statements with numbered text
// parameters, SQLSTATE kept in errors, and a lazy, unbounded pool.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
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
  // The failure of a statement sent earlier without waiting (in a
  // pipeline), reported by a later one that then did not run.
  bool earlier = false;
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

// What takes the answer of a statement sent without waiting for it.
using Answer = std::function<utils::Status(PgResult&)>;

class Pipeline;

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
  //
  // In a pipeline (see Pipeline) the statement goes after those sent
  // before it, and its answer comes after theirs: the first failure among
  // them not yet reported is returned instead of its answer (an SqlError
  // marked `earlier`; after such a failure the statements up to this one
  // did not run).
  utils::Result<PgResult> Exec(std::string_view sql, const Params& params);
  // In a pipeline: sends the statement without waiting for its answer;
  // `done` (may be empty) is called with it when it is read, at the next
  // Exec or at the pipeline's end, and a failure of the statement or of
  // `done` is reported there. Elsewhere: Exec, then `done` on its answer.
  utils::Status Send(std::string_view sql, const Params& params, Answer done);
  // In a pipeline: reads every answer to come; the first failure not yet
  // reported. Elsewhere nothing.
  utils::Status Wait();
  // The number of times this connection waited for answers of the server.
  std::uint64_t waits() const { return waits_; }
  // Several statements without parameters in one round trip; the result of
  // the last one, or the first error (the statements after it not run).
  // Refused in a pipeline.
  utils::Result<PgResult> ExecScript(std::string_view sql);
  bool pipelined() const { return pipelined_; }
  // Idle, connected and outside any transaction: fit to go back to a pool.
  bool Reusable() const;

  static constexpr std::size_t kMaxPrepared = 200;
  // The number of statement texts remembered: past it, those not prepared
  // are forgotten. Longer texts are never remembered.
  static constexpr std::size_t kMaxRemembered = 500;
  static constexpr std::size_t kMaxRememberedSize = 8192;

 private:
  friend class Pipeline;
  struct Statement {
    std::string name;  // empty until prepared
    bool never = false;
  };
  // A request sent in a pipeline whose answer is still to be read.
  struct Pending {
    enum Kind { kPrepare, kStatement, kSync } kind;
    std::string text;  // the statement's text, for the statement cache
    bool named = false;
    bool own = false;  // the statement of the Exec that waits
    Answer done;
  };
  utils::Result<PgResult> Finish(pg_result* r);
  // How to send `text`: the name of its prepared statement (empty: parse
  // it each time), and whether it must be prepared first.
  std::pair<std::string, bool> Plan(const std::string& text);
  void Unprepared(const std::string& text);
  utils::Status Queue(std::string text, const Params& params, bool own, Answer done);
  // Sends a sync and reads every answer up to it.
  void Drain();
  void Read(Pending& p);
  void Fail(utils::Error e, bool own);
  utils::Status EnterPipeline();
  utils::Status ExitPipeline();

  pg_conn* c_;
  std::unordered_map<std::string, Statement> statements_;
  std::size_t prepared_ = 0;
  std::uint64_t names_ = 0;
  bool pipelined_ = false;
  std::uint64_t waits_ = 0;
  std::deque<Pending> pending_;
  std::optional<utils::Error> failure_;  // the first not yet reported
};

// Pipeline mode on a connection for the life of the object: statements
// given to Send go out without waiting for their answers, so that a run of
// them costs no round trip of its own, and the next Exec waits for all of
// them at once. A failure among them is reported by that Exec or by Finish.
// Opened on a connection already in pipeline mode, it leaves the mode to
// the outer one, but still reads the answers at its end. It must not
// outlive its connection.
class Pipeline {
 public:
  Pipeline() = default;  // none
  explicit Pipeline(PgConnection& c);
  Pipeline(Pipeline&& o) noexcept
      : c_(std::exchange(o.c_, nullptr)), owner_(std::exchange(o.owner_, false)) {}
  Pipeline& operator=(Pipeline&&) = delete;
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;
  // Reads the answers left (a failure among them is lost) and leaves
  // pipeline mode.
  ~Pipeline();

  // Reads every answer still to come and leaves pipeline mode: the first
  // failure not yet reported, if any.
  utils::Status Finish();

 private:
  PgConnection* c_ = nullptr;
  bool owner_ = false;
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
