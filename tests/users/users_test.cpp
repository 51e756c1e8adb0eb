/*
 * Checks users and groups together with their association rows: memberships in user_groups and
 * rights in owner_rights. A user that is read has two lists of rights, Rights with everything held
 * directly or through groups and OwnRights with the direct ones, and the tests make sure a write
 * never mixes them up. ReadUser and ReadGroup go through the model, while StoredOwnRights looks at
 * the table itself. The last tests cover the permission query and keep password hashes out of the
 * SQL trace.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "db/pq.h"
#include "model/user.h"
#include "tests/support/assert_ok.h"
#include "tests/users/fixture.h"

namespace pm::userstest {
namespace {

using Ids = std::vector<std::int64_t>;

class UsersTest : public UsersDbTest {
 protected:
  void SetUp() override {
    UsersDbTest::SetUp();
    SeedAdministrator();
  }

  model::User ReadUser(std::int64_t id) {
    model::User u;
    auto s = map_->Get(u, id);
    PM_EXPECT_OK(s);
    return u;
  }
  model::Group ReadGroup(std::int64_t id) {
    model::Group g;
    auto s = map_->Get(g, id);
    PM_EXPECT_OK(s);
    return g;
  }
  // Reads the table rather than the model, so that a group's right written by mistake as the
  // user's own would show up here.
  Ids StoredOwnRights(std::int64_t user_id) {
    Ids ids;
    auto s =
        map_->Select(ids,
                     "SELECT right_id FROM owner_rights WHERE owner_type='user' AND owner_id=$1 "
                     "ORDER BY right_id",
                     user_id);
    PM_EXPECT_OK(s);
    return ids;
  }
};

TEST_F(UsersTest, AReadHoldsDistinctGroupsAndEveryHeldRightOnce) {
  const std::int64_t g1 = AddGroup("g1", {}, {3, 4});
  const std::int64_t g2 = AddGroup("g2", {}, {3});
  // The rights are given as 3, 2 and come back as 2, 3: a read orders its lists.
  const std::int64_t u = AddUser("carol", {g1, g2}, {3, 2});

  model::User read = ReadUser(u);
  EXPECT_EQ(read.Groups, (Ids{g1, g2}));
  EXPECT_EQ(read.Rights, (Ids{2, 3, 4}));  // right 3: own and through two groups, listed once
  EXPECT_EQ(read.OwnRights, (Ids{2, 3}));
  EXPECT_EQ(ReadGroup(g1).Users, (Ids{u}));
  EXPECT_EQ(ReadGroup(g1).Rights, (Ids{3, 4}));
}

TEST_F(UsersTest, WritingAReadUserBackNeverMakesGroupRightsItsOwn) {
  const std::int64_t g1 = AddGroup("g1", {}, {3, 4});
  const std::int64_t u = AddUser("carol", {g1}, {2});

  model::User read = ReadUser(u);
  read.Lastname = "Changed";
  // Rights holds 2, 3 and 4 at this point, but the update writes from OwnRights, so 3 and 4 stay
  // with the group.
  PM_ASSERT_OK(map_->Update(read));
  EXPECT_EQ(StoredOwnRights(u), (Ids{2}));

  // Leaving the group takes its rights away.
  read.Groups.clear();
  PM_ASSERT_OK(map_->Update(read));
  model::User after = ReadUser(u);
  EXPECT_TRUE(after.Groups.empty());
  EXPECT_EQ(after.Rights, (Ids{2}));
}

// The JSON form answers every held right under "rights": sent back in an
// update it never turns the groups' rights into the user's own, and a
// creation takes it as the own rights.
TEST_F(UsersTest, RightsSentBackInJsonNeverBecomeOwnRights) {
  const std::int64_t g1 = AddGroup("g1", {}, {3, 4});
  model::User created;
  PM_ASSERT_OK(db::FromJson(
      created, nlohmann::ordered_json::parse(R"({"login":"dave","firstname":"D","lastname":"L",)"
                                             R"("groups":[)" +
                                             std::to_string(g1) + R"(],"rights":[2]})")));
  // On an insert there are no stored rights to keep, so the JSON "rights" become the user's own.
  PM_ASSERT_OK(map_->Insert(created));
  const std::int64_t u = created.Id;
  EXPECT_EQ(StoredOwnRights(u), (Ids{2}));

  const auto answer = db::ToJson(ReadUser(u));
  EXPECT_EQ(answer.at("rights"), nlohmann::ordered_json::parse("[2,3,4]"));
  const struct {
    const char* name;
    const char* change;  // merged into the answer before it is sent back
    bool onto_read;      // read into the stored record rather than a new one
  } cases[] = {
      {"the answer sent back without its groups", R"({"groups":[]})", false},
      {"other rights sent", R"({"groups":[],"rights":[5]})", false},
      {"the answer read over the stored record", R"({"groups":[]})", true},
  };
  for (const auto& c : cases) {
    auto request = answer;
    // A merge patch replaces arrays whole: "groups":[] empties the list, and "rights":[5] takes
    // the place of [2,3,4] instead of adding to it.
    request.merge_patch(nlohmann::ordered_json::parse(c.change));
    // The new record knows nothing of the stored own rights, yet the update must leave them as
    // they are, just as for a record read first.
    model::User edit = c.onto_read ? ReadUser(u) : model::User{};
    PM_ASSERT_OK(db::FromJson(edit, request)) << c.name;
    auto n = map_->Update(edit);
    PM_ASSERT_OK(n) << c.name;
    EXPECT_EQ(StoredOwnRights(u), (Ids{2})) << c.name;
    // With the groups gone, the held rights shrink to the own ones, so neither 3 and 4 nor the 5
    // that was sent remain.
    EXPECT_EQ(ReadUser(u).Rights, (Ids{2})) << c.name;
  }
}

TEST_F(UsersTest, AssociationRowsAreReplacedWholesaleAndGoWithTheirOwner) {
  const std::int64_t a = AddUser("a");
  const std::int64_t b = AddUser("b");
  const std::int64_t g = AddGroup("g", {a, b}, {3});

  model::Group group = ReadGroup(g);
  // The lists replace the stored rows rather than add to them: user a and right 3 must be gone
  // afterwards.
  group.Users = {b};
  group.Rights = {4, 2};
  PM_ASSERT_OK(map_->Update(group));
  group = ReadGroup(g);
  EXPECT_EQ(group.Users, (Ids{b}));
  EXPECT_EQ(group.Rights, (Ids{2, 4}));

  model::User ub = ReadUser(b);
  // The same membership is now removed from the user's side, and the group read below must see it.
  ub.Groups = {};
  ub.OwnRights = {3, 4};
  PM_ASSERT_OK(map_->Update(ub));
  EXPECT_TRUE(ReadGroup(g).Users.empty());
  EXPECT_EQ(StoredOwnRights(b), (Ids{3, 4}));

  // The user joins again so that its deletion has a membership row to take along.
  ub.Groups = {g};
  PM_ASSERT_OK(map_->Update(ub));
  PM_ASSERT_OK(map_->Delete(ub));
  EXPECT_EQ(Count("SELECT count(*) FROM user_groups WHERE user_id=" + std::to_string(b)), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM owner_rights WHERE owner_type='user' AND owner_id=" +
                  std::to_string(b)),
            0);

  // The group still holds rights 2 and 4, which its deletion has to remove.
  PM_ASSERT_OK(map_->Delete(group));
  EXPECT_EQ(Count("SELECT count(*) FROM user_groups WHERE group_id=" + std::to_string(g)), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM owner_rights WHERE owner_type='group' AND owner_id=" +
                  std::to_string(g)),
            0);
}

TEST_F(UsersTest, AnIdListedTwiceFailsOnTheAssociationKey) {
  const std::int64_t g = AddGroup("g", {}, {});
  // The insert runs in a transaction of its own making, so that the failed one can be rolled back
  // explicitly.
  auto tx = Begin();
  model::User u;
  u.Login = "dup";
  u.Firstname = "D";
  u.Lastname = "Up";
  u.Groups = {g, g};
  auto s = tx->Insert(u);
  ASSERT_FALSE(s.ok());
  const auto* sql = s.error().As<db::SqlError>();
  ASSERT_NE(sql, nullptr) << s.error().message();
  // 23505 is PostgreSQL's code for a unique violation: the repeated id reaches the database and is
  // not dropped silently on the way.
  EXPECT_EQ(sql->sqlstate, "23505");
  PM_ASSERT_OK(tx->Rollback());

  model::Group group;
  group.Name = "dup";
  group.Rights = {3, 3};
  EXPECT_FALSE(map_->Insert(group).ok());
}

TEST_F(UsersTest, RightAllowedThroughOwnRightsAndThroughGroups) {
  const std::int64_t viewers = AddGroup("viewers", {}, {3});
  const std::int64_t u = AddUser("dave", {viewers}, {4});
  const model::User dave = ReadUser(u);
  struct Case {
    std::string target, action;
    bool allowed;
  } cases[] = {
      {"site", "view", true},              // through the group
      {"site", "edit", true},              // its own
      {"administration", "audit", false},  // not held
      {"administration", "access", false},
      {"nothing", "view", false},  // no such right
      {"view", "site", false},     // the pair's order matters
  };
  for (const auto& c : cases) {
    // The answer comes from a query on the executor passed in, not from the rights already held in
    // the record.
    EXPECT_EQ(dave.RightAllowed(*map_, c.target, c.action), c.allowed)
        << c.target << " " << c.action;
  }
  EXPECT_TRUE(ReadUser(1000).RightAllowed(*map_, "administration", "access"));

  // A failed query means not allowed: a transaction after an error fails
  // every statement.
  auto tx = Begin();
  EXPECT_FALSE(tx->Exec("SELECT * FROM no_such_table").ok());
  // The same pair was allowed above through the table map, so this refusal comes from the aborted
  // transaction alone.
  EXPECT_FALSE(dave.RightAllowed(*tx, "site", "view"));
}

TEST_F(UsersTest, PasswordHashesNeverReachTheSqlTrace) {
  model::User u;
  u.Login = "erin";
  u.Firstname = "E";
  u.Lastname = "R";
  u.PasswordGen = "erin's clear password";
  auto hash = u.EncryptPassword();
  PM_ASSERT_OK(hash);
  u.Password = *hash;
  // Drops what the set-up traced, so that the searches below look at this user's statements.
  sql_trace_->Take();
  PM_ASSERT_OK(map_->Insert(u));
  PM_ASSERT_OK(map_->Update(u));
  model::User read = ReadUser(u.Id);
  // The hash did reach the table, since the password matches after a read; it is just not shown in
  // the trace.
  EXPECT_TRUE(read.CheckPassword("erin's clear password"));
  const std::string trace = sql_trace_->Take();
  EXPECT_NE(trace.find("insert into \"users\""), std::string::npos) << trace;
  EXPECT_EQ(trace.find(*hash), std::string::npos) << trace;
  EXPECT_EQ(trace.find("clear password"), std::string::npos) << trace;
}

}  // namespace
}  // namespace pm::userstest
