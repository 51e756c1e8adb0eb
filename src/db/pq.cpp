/*
 * Runs SQL on a libpq connection, either waiting for each answer or queueing statements in
 * pipeline mode, and pools idle connections. Values turns the parameters into C strings, then Plan
 * chooses between a one-off parse and a named prepared statement. Outside a pipeline, Finish turns
 * the libpq result into a PgResult or an error. Inside one, pending_ keeps the requests in the
 * order sent, and Drain sends a sync and has Read match each answer to its entry. The first
 * failure waits in failure_ until Exec, Wait or ExitPipeline takes it.
 */
#include "db/pq.h"

#include <libpq-fe.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace pm::db {
namespace {

// Type OIDs of the built-in types the reads tell apart.
CellKind KindOf(Oid oid) {
  switch (oid) {
    case 16:
      return CellKind::kBool;
    case 20:
    case 21:
    case 23:
    case 26:
      return CellKind::kInt;
    case 700:
    case 701:
      return CellKind::kFloat;
    case 1082:
    case 1083:
    case 1114:
    case 1184:
    case 1266:
      return CellKind::kTime;
    case 18:
    case 19:
    case 25:
    case 1042:
    case 1043:
      return CellKind::kText;
    default:
      // An OID without a case above, such as that of numeric, ends up here; the cell still holds
      // the server's text form of the value.
      return CellKind::kBytes;
  }
}

std::string TrimEnd(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// Borrows `r`, which may be null: the caller clears it afterwards, since the strings are copied
// here first. Without a primary message the connection's own error text is used, and sqlstate
// stays empty when the result carries none.
utils::Error ResultError(PGresult* r, PGconn* c) {
  const char* primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  std::string message = primary ? primary : TrimEnd(PQerrorMessage(c));
  SqlError detail;
  if (state) detail.sqlstate = state;
  return utils::Error(std::move(message), std::move(detail));
}

}  // namespace

utils::Error NoRow() { return utils::Error("sql: no rows in result set", NoRowError{}); }

bool IsDeadlockOrSerialization(const utils::Error& e) {
  const auto* d = e.As<SqlError>();
  // 40P01 is a detected deadlock and 40001 a serialization failure. An error without an SqlError
  // detail gives false.
  return d && (d->sqlstate == "40P01" || d->sqlstate == "40001");
}

PgResult::PgResult(pg_result* r) : r_(r) {}

PgResult& PgResult::operator=(PgResult&& o) noexcept {
  // On a self-move, PQclear would free the result and r_ would then keep the freed pointer.
  if (this != &o) {
    if (r_) PQclear(r_);
    r_ = std::exchange(o.r_, nullptr);
  }
  return *this;
}

PgResult::~PgResult() {
  if (r_) PQclear(r_);
}

int PgResult::rows() const { return r_ ? PQntuples(r_) : 0; }
int PgResult::columns() const { return r_ ? PQnfields(r_) : 0; }
// Needs a held result and a column below columns(): libpq answers null otherwise, from which no
// string_view can be built. The view points into the result and ends with it.
std::string_view PgResult::column_name(int c) const { return PQfname(r_, c); }
CellKind PgResult::column_kind(int c) const { return KindOf(PQftype(r_, c)); }

Cell PgResult::cell(int row, int c, CellKind kind) const {
  Cell cell;
  cell.kind = kind;
  // PQgetvalue gives an empty string for NULL too, so only this test tells NULL from an empty
  // text.
  if (PQgetisnull(r_, row, c)) {
    cell.null = true;
  } else {
    cell.text =
        std::string_view(PQgetvalue(r_, row, c), static_cast<std::size_t>(PQgetlength(r_, row, c)));
  }
  return cell;
}

std::int64_t PgResult::rows_affected() const {
  const char* n = r_ ? PQcmdTuples(r_) : "";
  // libpq gives an empty string for commands that count no rows: UPDATE 3 yields 3, CREATE TABLE
  // yields 0.
  return *n ? std::strtoll(n, nullptr, 10) : 0;
}

std::string_view PgResult::command_status() const { return r_ ? PQcmdStatus(r_) : ""; }

PgConnection::~PgConnection() {
  if (c_) PQfinish(c_);
}

utils::Result<std::unique_ptr<PgConnection>> PgConnection::Connect(
    const std::vector<std::pair<std::string, std::string>>& params) {
  std::vector<const char*> keys, values;
  for (const auto& [k, v] : params) {
    if (v.empty()) continue;  // unset: libpq's own default
    keys.push_back(k.c_str());
    values.push_back(v.c_str());
  }
  // libpq reads both arrays up to the first null keyword.
  keys.push_back(nullptr);
  values.push_back(nullptr);
  PGconn* c = PQconnectdbParams(keys.data(), values.data(), 0);
  if (!c) return utils::Error("out of memory allocating a database connection");
  // Owned before the status is checked: a failed connection also comes back as an object that
  // PQfinish must free.
  auto conn = std::make_unique<PgConnection>(c);
  if (PQstatus(c) != CONNECTION_OK) return utils::Error(TrimEnd(PQerrorMessage(c)));
  // Server notices ("... does not exist, skipping") are not errors; libpq
  // would print them on standard error.
  PQsetNoticeProcessor(
      c, [](void*, const char*) {}, nullptr);
  return conn;
}

// Takes ownership of `r`: it is cleared on failure and handed to the PgResult on success. A null
// result counts as a fatal error, and so does any status but the two accepted below, such as that
// of an empty query.
utils::Result<PgResult> PgConnection::Finish(PGresult* r) {
  ++waits_;
  const auto status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    utils::Error e = ResultError(r, c_);
    if (r) PQclear(r);
    return e;
  }
  return PgResult(r);
}

namespace {

// The error of a prepared statement whose result columns changed since it
// was prepared.
bool ResultTypeChanged(const utils::Error& e) {
  // 0A000 covers many unsupported features, so the message has to match as well.
  const auto* d = e.As<SqlError>();
  return d && d->sqlstate == "0A000" &&
         e.message().find("cached plan must not change result type") != std::string::npos;
}

// Statements that drop this session's prepared statements.
bool DropsPrepared(std::string_view sql) {
  while (!sql.empty() && std::isspace(static_cast<unsigned char>(sql.front())))
    sql.remove_prefix(1);
  auto starts = [&](std::string_view word) {
    if (sql.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      // Only the statement's letters are folded, so `word` must be in upper case.
      if (std::toupper(static_cast<unsigned char>(sql[i])) != word[i]) return false;
    }
    return true;
  };
  return starts("DEALLOCATE") || starts("DISCARD");
}

}  // namespace

namespace {

// The parameters as libpq takes them. libpq sends a text parameter up to its
// first NUL: the rest would be lost without a word.
utils::Result<std::vector<const char*>> Values(const Params& params) {
  std::vector<const char*> values;
  values.reserve(params.size());
  for (std::size_t i = 0; i < params.size(); ++i) {
    const auto& p = params[i];
    if (p && p->find('\0') != std::string::npos) {
      return utils::Error("Cannot send the parameter $" + std::to_string(i + 1) +
                              ": a text sent to the database cannot hold a NUL byte",
                          NulInTextError{});
    }
    // The pointers borrow from `params`, which must outlive their use. A missing value becomes a
    // null pointer, sent as SQL NULL, while an empty string stays an empty text.
    values.push_back(p ? p->c_str() : nullptr);
  }
  return values;
}

utils::Error Earlier(const utils::Error& e) {
  SqlError detail;
  if (const auto* d = e.As<SqlError>()) detail = *d;
  // An error that had no SqlError detail gets one with an empty sqlstate, so that the mark has a
  // place.
  detail.earlier = true;
  return utils::Error(e.message(), std::move(detail));
}

}  // namespace

// Changes the cache before anything is sent. The same text used three times gives an empty name,
// then pm_s1 with true, then pm_s1 with false. A caller told true must prepare the name, or give
// it back through Unprepared.
std::pair<std::string, bool> PgConnection::Plan(const std::string& text) {
  if (text.size() > kMaxRememberedSize) return {"", false};
  if (DropsPrepared(text)) {
    // names_ is not reset, so later names stay new even if this statement fails and the old ones
    // survive on the server.
    statements_.clear();
    prepared_ = 0;
    return {"", false};
  }
  auto it = statements_.find(text);
  if (it == statements_.end()) {
    if (statements_.size() >= kMaxRemembered) {
      // Entries with a name stay, as the server holds their statements. At most 200 have one, so
      // at 500 entries this frees at least 300.
      std::erase_if(statements_, [](const auto& s) { return s.second.name.empty(); });
    }
    statements_.emplace(text, Statement{});
    return {"", false};
  }
  Statement& s = it->second;
  if (s.never) return {"", false};
  if (!s.name.empty()) return {s.name, false};
  if (prepared_ >= kMaxPrepared) return {"", false};
  // Taken now; given back should the prepare fail.
  s.name = "pm_s" + std::to_string(++names_);
  ++prepared_;
  return {s.name, true};
}

// A statement whose prepare failed is prepared again on its next use.
void PgConnection::Unprepared(const std::string& text) {
  auto it = statements_.find(text);
  // The entry may be gone after a DEALLOCATE or DISCARD, or its name already given back. Lowering
  // the unsigned prepared_ again could wrap it around.
  if (it == statements_.end() || it->second.name.empty()) return;
  it->second.name.clear();
  --prepared_;
}

utils::Result<PgResult> PgConnection::Exec(std::string_view sql, const Params& params) {
  std::string text(sql);
  if (pipelined_) {
    std::optional<PgResult> mine;
    // The reference to the local `mine` holds because Queue stores this callback only once the
    // statement is sent, and Drain empties pending_ before Exec returns.
    PM_TRY(Queue(std::move(text), params, true, [&mine](PgResult& r) -> utils::Status {
      mine = std::move(r);
      return {};
    }));
    Drain();
    if (failure_) return *std::exchange(failure_, std::nullopt);
    if (!mine) return utils::Error("sql: the statement got no answer");
    return std::move(*mine);
  }
  PM_TRY_ASSIGN(const std::vector<const char*> values, Values(params));
  const int n = static_cast<int>(values.size());
  auto unnamed = [&] {
    return Finish(PQexecParams(c_, text.c_str(), n, nullptr, values.data(), nullptr, nullptr, 0));
  };
  const auto [name, prepare] = Plan(text);
  if (name.empty()) return unnamed();
  if (prepare) {
    // The second use of a text thus costs two waits, one to prepare and one to execute; later uses
    // cost one.
    if (auto p = Finish(PQprepare(c_, name.c_str(), text.c_str(), n, nullptr)); !p.ok()) {
      Unprepared(text);
      return p;
    }
  }
  auto r = Finish(PQexecPrepared(c_, name.c_str(), n, values.data(), nullptr, nullptr, 0));
  if (r.ok() || !ResultTypeChanged(r.error())) return r;
  // The name stays taken on the server until the connection closes.
  Statement& s = statements_[text];
  s.name.clear();
  // Plan sends this text unnamed for as long as the entry is remembered. prepared_ is not lowered,
  // because the old name still counts against the limit.
  s.never = true;
  // Inside a transaction the error has already aborted it, so a second attempt would fail too; the
  // caller gets the first error.
  if (PQtransactionStatus(c_) != PQTRANS_IDLE) return r;
  return unnamed();
}

utils::Status PgConnection::Send(std::string_view sql, const Params& params, Answer done) {
  if (!pipelined_) {
    PM_TRY_ASSIGN(PgResult r, Exec(sql, params));
    return done ? done(r) : utils::Status();
  }
  return Queue(std::string(sql), params, false, std::move(done));
}

utils::Status PgConnection::Queue(std::string text, const Params& params, bool own, Answer done) {
  // Checked before Plan, so that a refused parameter leaves the statement cache untouched.
  PM_TRY_ASSIGN(const std::vector<const char*> values, Values(params));
  const int n = static_cast<int>(values.size());
  auto unsent = [&] { return utils::Error(TrimEnd(PQerrorMessage(c_))); };
  const auto [name, prepare] = Plan(text);
  if (name.empty()) {
    if (!PQsendQueryParams(c_, text.c_str(), n, nullptr, values.data(), nullptr, nullptr, 0)) {
      return unsent();
    }
    // Added only after libpq accepted the request: an entry without an answer would shift every
    // later match in Read.
    pending_.push_back({Pending::kStatement, std::move(text), false, own, std::move(done)});
    return {};
  }
  if (prepare) {
    if (!PQsendPrepare(c_, name.c_str(), text.c_str(), n, nullptr)) {
      Unprepared(text);
      return unsent();
    }
    pending_.push_back({Pending::kPrepare, text, false, false, nullptr});
  }
  if (!PQsendQueryPrepared(c_, name.c_str(), n, values.data(), nullptr, nullptr, 0)) {
    return unsent();
  }
  pending_.push_back({Pending::kStatement, std::move(text), true, own, std::move(done)});
  return {};
}

utils::Status PgConnection::Wait() {
  if (!pipelined_) return {};
  Drain();
  if (failure_) return *std::exchange(failure_, std::nullopt);
  return {};
}

void PgConnection::Fail(utils::Error e, bool own) {
  // Later failures are dropped while one is unreported. Unless it belongs to the waiting Exec, the
  // failure is marked as an earlier one.
  if (!failure_) failure_ = own ? std::move(e) : Earlier(e);
}

void PgConnection::Drain() {
  // With nothing pending no sync is sent, so an idle Wait costs no round trip.
  if (pending_.empty()) return;
  // After an error the server skips everything up to the sync. Outside an explicit transaction,
  // the sync also ends the implicit one around the statements before it.
  if (!PQpipelineSync(c_)) {
    Fail(utils::Error(TrimEnd(PQerrorMessage(c_))), false);
    pending_.clear();
    return;
  }
  pending_.push_back({Pending::kSync, "", false, false, nullptr});
  ++waits_;
  while (!pending_.empty()) {
    Pending p = std::move(pending_.front());
    pending_.pop_front();
    Read(p);
    // A lost connection answers nothing more.
    if (PQstatus(c_) == CONNECTION_BAD) pending_.clear();
  }
}

void PgConnection::Read(Pending& p) {
  // A prepare or statement takes two reads, its answer and the null that closes it; a sync takes
  // one. A read too few or too many would put the following entries out of step.
  PGresult* r = PQgetResult(c_);
  if (!r) {
    Fail(ResultError(nullptr, c_), p.own);
    return;
  }
  const auto status = PQresultStatus(r);
  if (p.kind == Pending::kSync) {
    // A sync's answer stands alone.
    if (status != PGRES_PIPELINE_SYNC) Fail(ResultError(r, c_), false);
    PQclear(r);
    return;
  }
  // Each answer is followed by a null result.
  if (PGresult* end = PQgetResult(c_)) PQclear(end);
  if (status == PGRES_PIPELINE_ABORTED) {
    // Skipped after an earlier failure, already noted.
    PQclear(r);
    return;
  }
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    utils::Error e = ResultError(r, c_);
    PQclear(r);
    if (p.kind == Pending::kPrepare) {
      Unprepared(p.text);
    } else if (p.named && ResultTypeChanged(e)) {
      Statement& s = statements_[p.text];
      s.name.clear();
      s.never = true;
    }
    Fail(std::move(e), p.own);
    return;
  }
  // Owns the result from here, so it is freed after `done` unless the callback moves it out, as
  // the one in Exec does.
  PgResult answer(r);
  if (p.kind == Pending::kStatement && p.done) {
    // A failing `done` is recorded like a failed statement, but the server knows nothing of it and
    // still runs the statements after it.
    if (utils::Status s = p.done(answer); !s.ok()) Fail(std::move(s).error(), p.own);
  }
}

utils::Status PgConnection::EnterPipeline() {
  if (!PQenterPipelineMode(c_)) return utils::Error(TrimEnd(PQerrorMessage(c_)));
  pipelined_ = true;
  return {};
}

utils::Status PgConnection::ExitPipeline() {
  // Comes first, since libpq refuses to leave pipeline mode while answers are unread.
  Drain();
  pipelined_ = false;
  std::optional<utils::Error> failure = std::exchange(failure_, std::nullopt);
  if (!PQexitPipelineMode(c_) && !failure) failure = utils::Error(TrimEnd(PQerrorMessage(c_)));
  if (failure) return *std::move(failure);
  return {};
}

utils::Result<PgResult> PgConnection::ExecScript(std::string_view sql) {
  if (pipelined_) return utils::Error("sql: a script cannot be sent in a pipeline");
  const std::string text(sql);
  if (text.find('\0') != std::string::npos) {
    return utils::Error("Cannot send a script holding a NUL byte", NulInTextError{});
  }
  // PQexec accepts several statements separated by semicolons, which PQexecParams does not.
  return Finish(PQexec(c_, text.c_str()));
}

Pipeline::Pipeline(PgConnection& c) : c_(&c) {
  // If the mode cannot be entered, pipelined_ stays false too: Send and Exec then wait for each
  // answer, and Finish finds nothing to read.
  if (!c.pipelined_) owner_ = c.EnterPipeline().ok();
}

Pipeline::~Pipeline() { (void)Finish(); }

utils::Status Pipeline::Finish() {
  // Cleared first, so a second Finish, or the destructor after one, does nothing.
  PgConnection* c = std::exchange(c_, nullptr);
  if (!c) return {};
  if (std::exchange(owner_, false)) return c->ExitPipeline();
  // An inner Pipeline also reads the answers of statements the outer one sent, and may return
  // their failure.
  return c->Wait();
}

bool PgConnection::Reusable() const {
  // A transaction left open would otherwise pass to the next lease.
  return PQstatus(c_) == CONNECTION_OK && PQtransactionStatus(c_) == PQTRANS_IDLE;
}

utils::Result<Pool::Lease> Pool::Acquire() {
  {
    std::lock_guard lock(mu_);
    if (closed_) return utils::Error("sql: database is closed");
    if (!idle_.empty()) {
      auto c = std::move(idle_.back());
      idle_.pop_back();
      return Lease(this, std::move(c));
    }
  }
  // Connects without the lock, so a slow server does not hold up other threads taking or returning
  // connections.
  PM_TRY_ASSIGN(auto c, PgConnection::Connect(params_));
  return Lease(this, std::move(c));
}

void Pool::Release(std::unique_ptr<PgConnection> c) {
  if (!c->Reusable()) return;  // closed by its destructor
  std::lock_guard lock(mu_);
  if (!closed_) idle_.push_back(std::move(c));
}

void Pool::Close() {
  // Declared outside the locked block, so the connections are closed after the mutex is released.
  std::vector<std::unique_ptr<PgConnection>> idle;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    idle.swap(idle_);
  }
}

}  // namespace pm::db
