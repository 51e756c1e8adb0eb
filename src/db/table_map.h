// The table map: the registry of record types and their tables, turning
// inserts, updates, deletes and reads of records into SQL and running each
// record's store hooks around them.
//
// Store hooks are member functions a record may have, each taking the
// Executor of the operation and returning a Status:
//   PreInsert, PostInsert, PreUpdate, PostUpdate, PreDelete, PostDelete, PostGet
// Insert: PreInsert, the INSERT (an auto-increment key is written back),
// PostInsert. Update and delete: Pre, the statement, Post (also when no
// row matched). Reads: PostGet once per record, after the whole list is
// read; a type that also has the static
//   utils::Status PostGetAll(Executor&, std::span<R> records)
// has its lists (Select, SelectInBatches) completed by one call of it
// instead, which must leave each record as its PostGet would. The first
// error stops the operation and is returned unchanged; records handled
// before it stay written in the caller's transaction.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "db/field.h"
#include "db/pq.h"
#include "logging/logging.h"
#include "utils/result.h"
#include "utils/time.h"

namespace pm::db {

class TableMap;

// One statement argument: a text or NULL, with a flag that masks it in the
// SQL trace.
class Arg {
 public:
  Arg(std::nullptr_t) {}                        // NOLINT: NULL
  Arg(std::nullopt_t) {}                        // NOLINT: NULL
  Arg(bool v) : text_(v ? "true" : "false") {}  // NOLINT
  template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>) Arg(I v)
      : text_(std::to_string(v)) {}                   // NOLINT
  Arg(double v);                                      // NOLINT
  Arg(const char* v) : text_(v) {}                    // NOLINT
  Arg(std::string_view v) : text_(std::string(v)) {}  // NOLINT
  Arg(std::string v) : text_(std::move(v)) {}         // NOLINT
  Arg(const utils::Time& t) : text_(t.SqlText()) {}   // NOLINT
  // An integer array ("{1,2,3}"), for "= ANY($1)".
  Arg(const std::vector<std::int64_t>& ids);  // NOLINT
  // Any field type: its database value.
  template <class T>
  requires(!std::is_arithmetic_v<T> && !std::is_same_v<T, utils::Time> &&
           !std::is_convertible_v<const T&, std::string_view> &&
           (
               requires { FieldTraits<T>::Type(); } || requires { sizeof(FieldTraits<T>); }))
      Arg(const T& v) {  // NOLINT
    const FieldType& t = TypeOf<T>();
    text_ = t.ToSql(&v);
  }
  static Arg FromField(const Field& f, const void* record);
  // A text array ("{\"a\",\"b\"}"), for "= ANY($1)" and unnest($1::text[]).
  static Arg TextArray(const std::vector<std::string>& texts);
  // A text masked in the SQL trace (NULL when nullopt).
  static Arg Masked(std::optional<std::string> text);

  const std::optional<std::string>& text() const { return text_; }
  bool secret() const { return secret_; }
  // The trace form: the text, "<nil>" for NULL, a mask for a secret.
  std::string Display() const;

  // The same argument, masked in the SQL trace.
  friend Arg Secret(Arg a);

 private:
  Arg() = default;
  std::optional<std::string> text_;
  bool secret_ = false;
};

Arg Secret(Arg a);

using Args = std::vector<Arg>;

// The key that seals and opens the values of sealed fields.
class SealKey {
 public:
  virtual ~SealKey() = default;
  virtual std::string Seal(std::string_view clear) const = 0;
  // An error when `stored` is not a text this key sealed.
  virtual utils::Result<std::string> Open(std::string_view stored) const = 0;
};

// Gives the current key, or why there is none. The table map asks for it
// once per statement that seals or opens a value, so a replaced key is seen.
using SealKeySource = std::function<utils::Result<std::shared_ptr<const SealKey>>()>;

// A stored column of a table: its field, whose settings give its SQL.
class ColumnMap {
 public:
  explicit ColumnMap(const Field* field) : field_(field) {}

  const Field& field() const { return *field_; }
  const std::string& name() const { return field_->column; }
  const std::string& sql_type() const { return field_->sql_type; }
  const std::string& definition() const { return field_->definition; }
  bool unique() const { return field_->unique; }
  int max_size() const { return field_->max_size; }

 private:
  const Field* field_;
};

class Table {
 public:
  Table(std::string name, const RecordDesc& desc);

  const std::string& name() const { return name_; }
  const RecordDesc& desc() const { return *desc_; }

  // Keys named by field or column name, matched in lower case; a name no
  // stored field has is a programming error and aborts the registration.
  Table& SetKeys(bool auto_increment, std::initializer_list<std::string_view> keys);

  const std::vector<ColumnMap>& columns() const { return columns_; }
  const std::vector<const ColumnMap*>& keys() const { return keys_; }
  bool auto_increment() const { return auto_increment_; }

  // The CREATE TABLE text.
  std::string CreateStatement() const;

  // Statement texts, built once.
  const std::string& insert_sql() const;
  const std::string& update_sql() const;
  const std::string& delete_sql() const;
  const std::string& get_sql() const;

 private:
  void Build() const;
  const ColumnMap& Column(std::string_view field_or_column) const;

  std::string name_;
  const RecordDesc* desc_;
  std::vector<ColumnMap> columns_;  // stored columns, in field order
  std::vector<const ColumnMap*> keys_;
  bool auto_increment_ = false;
  struct Statements {
    std::string insert, update, del, get;
  };
  mutable std::once_flag built_;
  mutable Statements sql_;
};

// The operations the table map and each of its transactions offer.
//
// A write of records whose type has write hooks (Pre/Post Insert, Update,
// Delete), called on the table map itself, runs in a transaction of its own
// (InTransaction), so that its hooks' rows and locks are written with it or
// not at all; on a transaction it runs in that transaction.
class Executor {
 public:
  virtual ~Executor() = default;
  virtual TableMap& map() = 0;
  // True on a transaction.
  virtual bool in_transaction() const { return false; }
  // Runs one statement (arguments numbered $1, $2, ...), tracing it.
  virtual utils::Result<PgResult> Run(std::string_view sql, const Args& args) = 0;
  // Runs statements without arguments, separated by ";", in one round trip,
  // tracing them; the first error stops them. Never for texts made from
  // outside input. In a pipeline they are sent one by one as Queue sends
  // them (split at each ";", so none may hold one).
  virtual utils::Status RunScript(std::string_view statements);
  // Sends one statement whose answer the caller need not wait for, tracing
  // it. In a pipeline (StartPipeline) it goes out at once and the caller
  // goes on: `done` (may be empty) is called with its answer when that is
  // read, at the next statement waited for (Run and all that use it, Wait)
  // or at the pipeline's Finish, and a failure of the statement or of
  // `done` is reported there, as an SqlError marked `earlier` when a later
  // statement reports it. Elsewhere it runs at once and `done` is called
  // before it returns. `done` must not use the executor.
  virtual utils::Status Queue(std::string_view sql, const Args& args, Answer done);
  // Pipeline mode on the transaction's connection until the returned object
  // ends or is finished (see Pipeline: opened inside another, it reads its
  // answers at its end); nothing on the table map itself. It must not
  // outlive the transaction.
  virtual Pipeline StartPipeline() { return {}; }
  virtual bool pipelined() const { return false; }
  // In a pipeline: waits for the answers of every statement sent before;
  // the first failure among them not yet reported. Elsewhere nothing.
  virtual utils::Status Wait() { return {}; }

  // Insert, update and delete one or more records, one after the other.
  template <Record... R>
  utils::Status Insert(R&... records);
  template <Record... R>
  utils::Result<std::int64_t> Update(R&... records);
  template <Record... R>
  utils::Result<std::int64_t> Delete(R&... records);
  template <Record R>
  utils::Status InsertAll(std::vector<R>& records);
  // Insert and Update of one record in a transaction, the statement sent
  // with Queue: the record's key is written back when its answer is read,
  // so the record must live until then. The Pre hooks run first; a type
  // with Post hooks or fields kept when empty, or outside a transaction,
  // takes Insert or Update.
  template <Record R>
  utils::Status InsertQueued(R& record);
  template <Record R>
  utils::Status UpdateQueued(R& record);

  // Fills `dest` from the row whose keys have these values (key order).
  template <Record R, class... K>
  utils::Status Get(R& dest, const K&... keys);

  // One element per row: records, or plain values of the single column.
  template <class T, class... A>
  utils::Status Select(std::vector<T>& out, std::string_view sql, const A&... args);
  template <class T>
  utils::Status SelectArgs(std::vector<T>& out, std::string_view sql, const Args& args);
  // The first row; none gives the no-row error.
  template <class T, class... A>
  utils::Status SelectOne(T& out, std::string_view sql, const A&... args);
  template <class T>
  utils::Status SelectOneArgs(T& out, std::string_view sql, const Args& args);
  // SelectArgs sent with Queue: `out` is filled when the answer is read, so
  // it must live until then. Records with a PostGet hook take SelectArgs.
  template <class T>
  utils::Status SelectQueued(std::vector<T>& out, std::string_view sql, const Args& args);

  // Runs a statement; returns the number of rows it affected.
  template <class... A>
  utils::Result<std::int64_t> Exec(std::string_view sql, const A&... args) {
    return ExecArgs(sql, Args{Arg(args)...});
  }
  utils::Result<std::int64_t> ExecArgs(std::string_view sql, const Args& args);

  // The table of a record type (an error when it is not registered).
  utils::Result<const Table*> TableOf(const RecordDesc& desc);

 private:
  template <Record R>
  utils::Status InsertOne(R& r);
  template <Record R>
  utils::Result<std::int64_t> UpdateOne(R& r);
  template <Record R>
  utils::Result<std::int64_t> DeleteOne(R& r);
  // On the bare table map: `write(tx)` in InTransaction, the records put
  // back as given before each new attempt.
  template <class W, class... R>
  auto InOwnTransaction(W&& write, R&... records);
};

class Transaction final : public Executor {
 public:
  Transaction(TableMap& map, Pool::Lease conn) : map_(&map), conn_(std::move(conn)) {}
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction() override;  // rolls back a transaction left open

  TableMap& map() override { return *map_; }
  bool in_transaction() const override { return true; }
  utils::Result<PgResult> Run(std::string_view sql, const Args& args) override;
  utils::Status RunScript(std::string_view statements) override;
  utils::Status Queue(std::string_view sql, const Args& args, Answer done) override;
  Pipeline StartPipeline() override;
  bool pipelined() const override;
  utils::Status Wait() override;

  // A commit that PostgreSQL answers with ROLLBACK (the transaction had
  // failed) is an error.
  utils::Status Commit();
  utils::Status Rollback();
  bool done() const { return done_; }

 private:
  TableMap* map_;
  Pool::Lease conn_;
  bool done_ = false;
};

class TableMap final : public Executor {
 public:
  TableMap(std::unique_ptr<Pool> pool, bool trace);
  TableMap(const TableMap&) = delete;
  TableMap& operator=(const TableMap&) = delete;

  TableMap& map() override { return *this; }
  utils::Result<PgResult> Run(std::string_view sql, const Args& args) override;
  utils::Status RunScript(std::string_view statements) override;

  template <Record R>
  Table& AddTable(std::string name) {
    return AddTable(std::move(name), R::Describe());
  }
  Table& AddTable(std::string name, const RecordDesc& desc);

  const Table* FindTable(const RecordDesc& desc) const;
  const Table* FindTable(std::string_view name) const;
  // The table name of a registered record type ("" when not registered).
  template <Record R>
  std::string TableName() const {
    const Table* t = FindTable(R::Describe());
    return t ? t->name() : std::string();
  }
  const std::vector<std::unique_ptr<Table>>& tables() const { return tables_; }
  // The CREATE TABLE text of every table, by table name.
  std::map<std::string, std::string> CreateStatements() const;

  utils::Result<std::unique_ptr<Transaction>> Begin();

  // Closes the database handle: later statements fail.
  void CloseHandle() { pool_->Close(); }

  // Where the key of sealed fields comes from (none: writing or opening a
  // sealed value fails).
  void SetSealKeySource(SealKeySource source) { seal_key_ = std::move(source); }
  utils::Result<std::shared_ptr<const SealKey>> CurrentSealKey() const;

  void Trace(std::string_view sql, const Args& args);

 private:
  std::unique_ptr<Pool> pool_;
  bool trace_;
  SealKeySource seal_key_;
  std::vector<std::unique_ptr<Table>> tables_;
  std::map<const RecordDesc*, Table*> by_desc_;
};

inline constexpr int kTransactionAttempts = 5;

// Runs `fn(tx)` in a transaction of its own on `map`: committed when `fn`
// returns no error, rolled back otherwise (unless `fn` ended it itself). A
// deadlock or serialization failure (of `fn`, or of the commit) runs the
// whole transaction again, up to `attempts` times in all; any other error
// is returned at once. `fn` returns a utils::Status or a utils::Result<T>,
// and must be safe to run again from the start.
//
// This is the one home of the transaction with retry: code that needs a
// transaction of its own calls it rather than Begin/Commit by hand.
template <class F>
auto InTransaction(TableMap& map, F&& fn, int attempts = kTransactionAttempts)
    -> std::invoke_result_t<F&, Transaction&>;

// Runs `fn(ex)` inside a savepoint of the transaction of `ex`: released when
// `fn` returns no error, rolled back to when it fails, so that only what
// `fn` wrote (rows, row and advisory locks) is undone and the transaction
// can go on. `fn`'s error comes back unchanged (a deadlock still reaches
// InTransaction's retry); a failing savepoint statement is returned instead,
// and the transaction is then lost. Savepoints nest. Outside a transaction
// nothing is run and "A savepoint needs a transaction" is returned.
//
// This is the one home of savepoints: code that must survive one failing
// item of a batch calls it.
template <class F>
auto InSavepoint(Executor& ex, F&& fn) -> std::invoke_result_t<F&, Executor&>;

// Runs `item(i, ex)` for each i in [0, n) in order, each inside a savepoint
// of its own, as InSavepoint does for one (one round trip between two items
// for the savepoints). An item that fails is rolled back to its savepoint;
// `skip(i, error)` then says whether to go on with the next item (true) or
// to stop and return the error (false). `item` returns a utils::Status.
// Outside a transaction nothing is run and "A savepoint needs a
// transaction" is returned. In a pipeline the savepoint statements wait for
// nothing; a failure of an earlier item's statement that an item reports
// (marked `earlier`) stops the batch without asking `skip`.
template <class Item, class Skip>
utils::Status EachInSavepoint(Executor& ex, std::size_t n, Item&& item, Skip&& skip);

// Reads the rows of `sql` through a cursor of the transaction `tx`, at most
// `batch` rows at a time, as Select reads them (records with their PostGet,
// or plain values), and calls `fn(std::vector<T>&)` with each batch, so that
// no more than one batch is held. The first error (of a read or of `fn`)
// ends the reading and is returned.
template <class T, class F>
utils::Status SelectInBatches(Transaction& tx, std::string_view sql, const Args& args,
                              std::size_t batch, F&& fn);

// The same cursor read with each batch given as it came (`fn(const
// PgResult&)`), for readers that take the cells' texts themselves. The
// batches are read by a thread of their own, up to two ahead of `fn`, so
// that `fn` works while the next ones come.
utils::Status FetchInBatches(Transaction& tx, std::string_view sql, const Args& args,
                             std::size_t batch,
                             const std::function<utils::Status(const PgResult&)>& fn);

// --- hooks -------------------------------------------------------------------

template <class R>
concept HasPreInsert = requires(R& r, Executor& e) {
  { r.PreInsert(e) } -> std::same_as<utils::Status>;
};
template <class R>
concept HasPostInsert = requires(R& r, Executor& e) {
  { r.PostInsert(e) } -> std::same_as<utils::Status>;
};
template <class R>
concept HasPreUpdate = requires(R& r, Executor& e) {
  { r.PreUpdate(e) } -> std::same_as<utils::Status>;
};
template <class R>
concept HasPostUpdate = requires(R& r, Executor& e) {
  { r.PostUpdate(e) } -> std::same_as<utils::Status>;
};
template <class R>
concept HasPreDelete = requires(R& r, Executor& e) {
  { r.PreDelete(e) } -> std::same_as<utils::Status>;
};
template <class R>
concept HasPostDelete = requires(R& r, Executor& e) {
  { r.PostDelete(e) } -> std::same_as<utils::Status>;
};
template <class R>
concept HasPostGet = requires(R& r, Executor& e) {
  { r.PostGet(e) } -> std::same_as<utils::Status>;
};
template <class R>
concept HasPostGetAll = requires(std::span<R> records, Executor& e) {
  { R::PostGetAll(e, records) } -> std::same_as<utils::Status>;
};

// --- untyped steps (table_map.cpp) ---------------------------------------------

// What a NULL reads as in a field that takes NULL as its zero (Field::
// null_as_zero): the database form of its type's zero value, else the zero
// of the column's kind. `text` holds the cell's text.
Cell NullAsZeroCell(const FieldType& t, CellKind kind, std::optional<std::string>& text);

namespace internal {
// Before an update's hooks: the values of the fields kept when empty that
// the record leaves empty are read from the row, so that validation sees
// them and the record holds them (a sealed one opened, or only marked kept
// when it cannot be opened).
utils::Status ReadKept(Executor& ex, const Table& t, void* record);
// `queued`: the statement is sent with Queue (the update then counts 0).
utils::Status InsertRow(Executor& ex, const Table& t, void* record, bool queued = false);
utils::Result<std::int64_t> UpdateRow(Executor& ex, const Table& t, void* record,
                                      bool queued = false);
utils::Result<std::int64_t> DeleteRow(Executor& ex, const Table& t, const void* record);
utils::Status GetRow(Executor& ex, const Table& t, void* record, const Args& keys);
// Fills records from every row (or only the first, with `one`): `emplace`
// makes the next destination.
utils::Status ScanRecords(Executor& ex, const PgResult& r, const RecordDesc& desc, bool one,
                          void* (*emplace)(void* out), void* out);
utils::Status ScanValues(const PgResult& r, const FieldType& type, bool one,
                         void* (*emplace)(void* out), void* out);
}  // namespace internal

template <Record R>
utils::Status Executor::InsertOne(R& r) {
  if constexpr (HasPreInsert<R>) PM_TRY(r.PreInsert(*this));
  PM_TRY_ASSIGN(const Table* t, TableOf(R::Describe()));
  PM_TRY(internal::InsertRow(*this, *t, &r));
  if constexpr (HasPostInsert<R>) PM_TRY(r.PostInsert(*this));
  return {};
}

// A record with fields kept when empty is put back as given when the
// update fails: the kept values it was given are dropped again.
template <Record R>
utils::Result<std::int64_t> Executor::UpdateOne(R& r) {
  std::optional<R> given;
  if constexpr (std::is_copy_assignable_v<R>) {
    if (R::Describe().has_kept()) {
      PM_TRY_ASSIGN(const Table* t, TableOf(R::Describe()));
      given.emplace(r);
      if (auto s = internal::ReadKept(*this, *t, &r); !s.ok()) {
        r = *given;
        return std::move(s).error();
      }
    }
  }
  auto restore = [&] {
    if constexpr (std::is_copy_assignable_v<R>) {
      if (given) r = *given;
    }
  };
  if constexpr (HasPreUpdate<R>) {
    if (auto s = r.PreUpdate(*this); !s.ok()) {
      restore();
      return std::move(s).error();
    }
  }
  PM_TRY_ASSIGN(const Table* t, TableOf(R::Describe()));
  auto n = internal::UpdateRow(*this, *t, &r);
  if (!n.ok()) {
    restore();
    return std::move(n).error();
  }
  if constexpr (HasPostUpdate<R>) PM_TRY(r.PostUpdate(*this));
  return n;
}

template <Record R>
utils::Result<std::int64_t> Executor::DeleteOne(R& r) {
  if constexpr (HasPreDelete<R>) PM_TRY(r.PreDelete(*this));
  PM_TRY_ASSIGN(const Table* t, TableOf(R::Describe()));
  PM_TRY_ASSIGN(std::int64_t n, internal::DeleteRow(*this, *t, &r));
  if constexpr (HasPostDelete<R>) PM_TRY(r.PostDelete(*this));
  return n;
}

template <class R>
concept HasWriteHooks = HasPreInsert<R> || HasPostInsert<R> || HasPreUpdate<R> ||
    HasPostUpdate<R> || HasPreDelete<R> || HasPostDelete<R>;

template <class F>
auto InTransaction(TableMap& map, F&& fn, int attempts) -> std::invoke_result_t<F&, Transaction&> {
  using R = std::invoke_result_t<F&, Transaction&>;
  for (int attempt = 1;; ++attempt) {
    R result = [&]() -> R {
      auto begun = map.Begin();
      if (!begun.ok()) return std::move(begun).error();
      Transaction& tx = **begun;
      R r = fn(tx);
      if (tx.done()) return r;
      if (!r.ok()) {
        (void)tx.Rollback();
        return r;
      }
      if (auto committed = tx.Commit(); !committed.ok()) return std::move(committed).error();
      return r;
    }();
    if (result.ok() || attempt >= attempts || !IsDeadlockOrSerialization(result.error())) {
      return result;
    }
  }
}

template <class F>
auto InSavepoint(Executor& ex, F&& fn) -> std::invoke_result_t<F&, Executor&> {
  using R = std::invoke_result_t<F&, Executor&>;
  if (!ex.in_transaction()) return utils::Error("A savepoint needs a transaction");
  // One name serves every level: ROLLBACK TO and RELEASE act on the
  // innermost savepoint of that name.
  PM_TRY(ex.Exec("SAVEPOINT pm_item"));
  R r = fn(ex);
  if (!r.ok()) PM_TRY(ex.Exec("ROLLBACK TO SAVEPOINT pm_item"));
  PM_TRY(ex.Exec("RELEASE SAVEPOINT pm_item"));
  return r;
}

template <class Item, class Skip>
utils::Status EachInSavepoint(Executor& ex, std::size_t n, Item&& item, Skip&& skip) {
  if (!ex.in_transaction()) return utils::Error("A savepoint needs a transaction");
  if (n == 0) return {};
  // In a pipeline the savepoints wait for nothing.
  auto step = [&ex](std::string_view sql) { return ex.Queue(sql, {}, nullptr); };
  PM_TRY(step("SAVEPOINT pm_item"));
  for (std::size_t i = 0; i < n; ++i) {
    utils::Status s = item(i, ex);
    if (!s.ok()) {
      // Rolled back to, the savepoint holds nothing and serves the next item.
      PM_TRY(step("ROLLBACK TO SAVEPOINT pm_item"));
      // A failure of an earlier item's statement reported now is no failure
      // of this item: the batch stops.
      const auto* sql = s.error().template As<SqlError>();
      if ((sql && sql->earlier) || !skip(i, s.error())) {
        PM_TRY(step("RELEASE SAVEPOINT pm_item"));
        return s;
      }
    } else if (i + 1 < n) {
      PM_TRY(ex.RunScript("RELEASE SAVEPOINT pm_item; SAVEPOINT pm_item"));
    }
  }
  PM_TRY(step("RELEASE SAVEPOINT pm_item"));
  return {};
}

template <class T, class F>
utils::Status SelectInBatches(Transaction& tx, std::string_view sql, const Args& args,
                              std::size_t batch, F&& fn) {
  PM_TRY(tx.ExecArgs("DECLARE pm_rows NO SCROLL CURSOR FOR " + std::string(sql), args));
  const std::string fetch = "FETCH FORWARD " + std::to_string(batch) + " FROM pm_rows";
  for (;;) {
    std::vector<T> rows;
    PM_TRY(tx.SelectArgs(rows, fetch, {}));
    if (rows.empty()) break;
    PM_TRY(fn(rows));
    if (rows.size() < batch) break;
  }
  PM_TRY(tx.Exec("CLOSE pm_rows"));
  return {};
}

template <class W, class... R>
auto Executor::InOwnTransaction(W&& write, R&... records) {
  const std::tuple<R...> given{records...};
  bool first = true;
  return InTransaction(map(), [&](Transaction& tx) {
    if (!first) std::tie(records...) = given;
    first = false;
    return write(tx);
  });
}

template <Record... R>
utils::Status Executor::Insert(R&... records) {
  if constexpr ((HasWriteHooks<R> || ...)) {
    if (!in_transaction()) {
      return InOwnTransaction([&](Transaction& tx) { return tx.Insert(records...); }, records...);
    }
  }
  utils::Status s;
  (void)((s = InsertOne(records)).ok() && ...);
  return s;
}

template <Record R>
utils::Status Executor::InsertAll(std::vector<R>& records) {
  if constexpr (HasWriteHooks<R>) {
    if (!in_transaction()) {
      return InOwnTransaction([&](Transaction& tx) { return tx.InsertAll(records); }, records);
    }
  }
  for (auto& r : records) PM_TRY(InsertOne(r));
  return {};
}

// Runs `one` on each record in turn, adding up the counts; the first error
// stops and is returned.
template <class One, class... R>
utils::Result<std::int64_t> SumCounts(One one, R&... records) {
  std::int64_t total = 0;
  std::optional<utils::Error> err;
  auto step = [&](auto& r) {
    auto n = one(r);
    if (!n.ok()) {
      err = n.error();
      return false;
    }
    total += *n;
    return true;
  };
  (void)(step(records) && ...);
  if (err) return *err;
  return total;
}

template <Record... R>
utils::Result<std::int64_t> Executor::Update(R&... records) {
  if constexpr ((HasWriteHooks<R> || ...)) {
    if (!in_transaction()) {
      return InOwnTransaction([&](Transaction& tx) { return tx.Update(records...); }, records...);
    }
  }
  return SumCounts([this](auto& r) { return this->UpdateOne(r); }, records...);
}

template <Record... R>
utils::Result<std::int64_t> Executor::Delete(R&... records) {
  if constexpr ((HasWriteHooks<R> || ...)) {
    if (!in_transaction()) {
      return InOwnTransaction([&](Transaction& tx) { return tx.Delete(records...); }, records...);
    }
  }
  return SumCounts([this](auto& r) { return this->DeleteOne(r); }, records...);
}

template <Record R>
utils::Status Executor::InsertQueued(R& record) {
  if constexpr (HasPostInsert<R>) {
    return Insert(record);
  } else {
    if (!in_transaction()) return Insert(record);
    if constexpr (HasPreInsert<R>) PM_TRY(record.PreInsert(*this));
    PM_TRY_ASSIGN(const Table* t, TableOf(R::Describe()));
    return internal::InsertRow(*this, *t, &record, true);
  }
}

template <Record R>
utils::Status Executor::UpdateQueued(R& record) {
  if constexpr (HasPostUpdate<R>) {
    PM_TRY(Update(record));
    return {};
  } else {
    if (!in_transaction() || R::Describe().has_kept()) {
      PM_TRY(Update(record));
      return {};
    }
    if constexpr (HasPreUpdate<R>) PM_TRY(record.PreUpdate(*this));
    PM_TRY_ASSIGN(const Table* t, TableOf(R::Describe()));
    PM_TRY(internal::UpdateRow(*this, *t, &record, true));
    return {};
  }
}

template <class T>
utils::Status Executor::SelectQueued(std::vector<T>& out, std::string_view sql, const Args& args) {
  if constexpr (HasPostGet<T>) {
    return SelectArgs(out, sql, args);
  } else {
    return Queue(sql, args, [this, &out](PgResult& r) -> utils::Status {
      out.clear();
      out.reserve(static_cast<std::size_t>(r.rows()));
      auto emplace = [](void* o) -> void* {
        return &static_cast<std::vector<T>*>(o)->emplace_back();
      };
      if constexpr (Record<T>) {
        return internal::ScanRecords(*this, r, T::Describe(), false, emplace, &out);
      } else {
        return internal::ScanValues(r, TypeOf<T>(), false, emplace, &out);
      }
    });
  }
}

template <Record R, class... K>
utils::Status Executor::Get(R& dest, const K&... keys) {
  PM_TRY_ASSIGN(const Table* t, TableOf(R::Describe()));
  PM_TRY(internal::GetRow(*this, *t, &dest, Args{Arg(keys)...}));
  if constexpr (HasPostGet<R>) PM_TRY(dest.PostGet(*this));
  return {};
}

template <class T, class... A>
utils::Status Executor::Select(std::vector<T>& out, std::string_view sql, const A&... args) {
  return SelectArgs(out, sql, Args{Arg(args)...});
}

template <class T>
utils::Status Executor::SelectArgs(std::vector<T>& out, std::string_view sql, const Args& args) {
  PM_TRY_ASSIGN(PgResult r, Run(sql, args));
  out.clear();
  out.reserve(static_cast<std::size_t>(r.rows()));
  auto emplace = [](void* o) -> void* { return &static_cast<std::vector<T>*>(o)->emplace_back(); };
  if constexpr (Record<T>) {
    PM_TRY(internal::ScanRecords(*this, r, T::Describe(), false, emplace, &out));
    if constexpr (HasPostGetAll<T>) {
      if (!out.empty()) PM_TRY(T::PostGetAll(*this, std::span<T>(out)));
    } else if constexpr (HasPostGet<T>) {
      for (auto& item : out) PM_TRY(item.PostGet(*this));
    }
  } else {
    PM_TRY(internal::ScanValues(r, TypeOf<T>(), false, emplace, &out));
  }
  return {};
}

template <class T, class... A>
utils::Status Executor::SelectOne(T& out, std::string_view sql, const A&... args) {
  return SelectOneArgs(out, sql, Args{Arg(args)...});
}

template <class T>
utils::Status Executor::SelectOneArgs(T& out, std::string_view sql, const Args& args) {
  PM_TRY_ASSIGN(PgResult r, Run(sql, args));
  if (r.rows() == 0) return NoRow();
  auto self = [](void* o) -> void* { return o; };
  if constexpr (Record<T>) {
    PM_TRY(internal::ScanRecords(*this, r, T::Describe(), true, self, &out));
    if constexpr (HasPostGet<T>) PM_TRY(out.PostGet(*this));
  } else {
    PM_TRY(internal::ScanValues(r, TypeOf<T>(), true, self, &out));
  }
  return {};
}

}  // namespace pm::db
