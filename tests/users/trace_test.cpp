/*
 * Checks the audit trail: how entries are built, stored, counted and rolled back. CreateTrace
 * builds an entry and inserts it through the executor it is given, a transaction or the table map
 * itself, while NewTrace only builds one and leaves the insert to its caller. GetNbLogs counts
 * what is committed, so the tests can tell a pending entry from a stored one. A fixed clock away
 * from UTC makes the conversion of dates visible.
 */
#include "model/trace.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "model/user.h"
#include "tests/support/assert_ok.h"
#include "tests/users/fixture.h"

namespace pm::userstest {
namespace {

using model::AuditAction;
using model::AuditTarget;

class TraceTest : public UsersDbTest {
 protected:
  void SetUp() override {
    UsersDbTest::SetUp();
    SeedAdministrator();
  }
  // 2024-05-01 14:30:00 at two hours east of UTC.
  utils::ManualClock clock_{
      utils::Time::FromCivil({2024, 5, 1, 14, 30, 0, 0}, utils::Zone::kFixed, 7200)};
};

TEST_F(TraceTest, CreateTraceStoresTheEntryInUtcWithTheActingLogin) {
  auto tx = Begin();
  auto e =
      model::CreateTrace(*tx, AuditAction::kUpdate, AuditTarget::kSite, 12, 1000, "paris", clock_);
  PM_ASSERT_OK(e);
  PM_ASSERT_OK(tx->Commit());
  EXPECT_GT(e->Id, 0);
  EXPECT_EQ(e->UserLogin, "root");

  model::TraceEntry stored;
  PM_ASSERT_OK(map_->Get(stored, e->Id));
  EXPECT_EQ(stored.Action, AuditAction::kUpdate);
  EXPECT_EQ(stored.Target, AuditTarget::kSite);
  EXPECT_EQ(stored.ObjectId, 12);
  EXPECT_EQ(stored.UserId, 1000);
  EXPECT_EQ(stored.UserLogin, "root");
  EXPECT_EQ(stored.ObjectName, "paris");
  EXPECT_EQ(stored.Details, "");
  EXPECT_EQ(stored.Date, clock_.Now());
  EXPECT_EQ(e->Date.zone(), utils::Zone::kUTC);
  // The clock's 14:30 at 7200 seconds east of UTC is 12:30 UTC; the column and the JSON form below
  // must show that same instant.
  EXPECT_EQ(Count("SELECT count(*) FROM trace_entry WHERE date = '2024-05-01 12:30:00+00' "
                  "AND action = 'update' AND target = 'site'"),
            1);
  EXPECT_EQ(
      db::ToJson(*e).dump(),
      R"({"id":)" + std::to_string(e->Id) +
          R"(,"action":"update","target":"site","object_id":12,"user_id":1000,)"
          R"("user_login":"root","date":"2024-05-01T12:30:00Z","object_name":"paris","details":""})");
}

TEST_F(TraceTest, AnUnknownActingUserLeavesTheLoginEmpty) {
  auto e =
      model::CreateTrace(*map_, AuditAction::kLogin, AuditTarget::kUser, 0, 4242, "ghost", clock_);
  PM_ASSERT_OK(e);
  EXPECT_EQ(e->UserLogin, "");
  EXPECT_EQ(e->UserId, 4242);
  EXPECT_EQ(model::GetNbLogs(), 1);
}

TEST_F(TraceTest, AnEntryRollsBackWithItsTransaction) {
  auto tx = Begin();
  auto e =
      model::CreateTrace(*tx, AuditAction::kDelete, AuditTarget::kGroup, 3, 1000, "ops", clock_);
  PM_ASSERT_OK(e);
  // The count does not run inside the open transaction, so it cannot see the new row.
  EXPECT_EQ(model::GetNbLogs(), 0);  // not committed yet
  PM_ASSERT_OK(tx->Rollback());
  EXPECT_EQ(model::GetNbLogs(), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM trace_entry"), 0);
}

TEST_F(TraceTest, NewTraceStoresNothingUntilTheCallerInsertsIt) {
  model::User root;
  PM_ASSERT_OK(map_->Get(root, std::int64_t{1000}));
  // The login comes from the user record passed in, so no query is needed to build the entry.
  auto e =
      model::NewTrace(&root, AuditAction::kLogin, AuditTarget::kUser, root.Id, root.Login, clock_);
  EXPECT_EQ(e.Id, 0);
  EXPECT_EQ(e.UserId, 1000);
  EXPECT_EQ(e.UserLogin, "root");
  EXPECT_EQ(e.Date, clock_.Now());
  EXPECT_EQ(model::GetNbLogs(), 0);
  e.Details = "Échec de Connection";
  PM_ASSERT_OK(map_->Insert(e));
  EXPECT_EQ(model::GetNbLogs(), 1);

  // A null user stands for an anonymous visitor and gives id 0 and no login.
  auto anonymous =
      model::NewTrace(nullptr, AuditAction::kLogout, AuditTarget::kUser, 0, "", clock_);
  EXPECT_EQ(anonymous.UserId, 0);
  EXPECT_EQ(anonymous.UserLogin, "");
}

TEST_F(TraceTest, AFailedCountIsMinusOne) {
  EXPECT_EQ(model::GetNbLogs(), 0);
  PM_ASSERT_OK(map_->Exec("ALTER TABLE trace_entry RENAME TO trace_entry_away"));
  // The count is kept so that the table can be renamed back before the check. An empty table gives
  // 0, so -1 cannot be mistaken for "no entries".
  const std::int64_t n = model::GetNbLogs();
  PM_ASSERT_OK(map_->Exec("ALTER TABLE trace_entry_away RENAME TO trace_entry"));
  EXPECT_EQ(n, -1);
}

}  // namespace
}  // namespace pm::userstest
