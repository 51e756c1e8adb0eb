/*
 * Checks the rules the model applies to user and group writes: an administrator must remain, and
 * names must be present and unique. Table cases are Write functions that Try runs in a transaction
 * and rolls back, so they share one seeded state; Refusal turns the returned status into a map
 * that is compared with the expected answer. The race test commits instead, runs its second
 * transaction on another thread and seeds again before each race.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "model/user.h"
#include "model/validation.h"
#include "tests/support/assert_ok.h"
#include "tests/users/fixture.h"

namespace pm::userstest {
namespace {

using Ids = std::vector<std::int64_t>;
using Messages = std::map<std::string, std::vector<std::string>>;
using Write = std::function<utils::Status(db::Executor&)>;

// Answers a user or group update that would take the right away; deleting a group answers with the
// other text. Both are compared in full, so a change of wording in the model has to be repeated
// here.
const std::string kLastAdmin =
    "Vous ne pouvez pas supprimer le droit d'accès à l'administration au dernier groupe le "
    "possédant";
const std::string kLastAdminGroup = "Impossible de supprimer le dernier groupe d'administrateurs";

// What a write answered: nothing when accepted, else the refusal's
// messages by key.
Messages Refusal(const utils::Status& s) {
  if (s.ok()) return {};
  const auto* v = s.error().As<model::ValidationErrors>();
  // An error of another kind gets a key that no case expects, so it passes neither for acceptance
  // nor for the expected refusal, and its message appears in the test output.
  if (v == nullptr) return {{"<not a validation error>", {s.error().message()}}};
  return Messages(v->begin(), v->end());
}

// Reduces the result of Update to a plain status, the type Insert already gives, so a case can
// return either as a Write. The record is taken by value, which lets cases pass temporaries such
// as the result of WithGroups.
template <class R>
utils::Status UpdateOf(db::Executor& ex, R r) {
  auto n = ex.Update(r);
  if (!n.ok()) return n.error();
  return {};
}
template <class R>
utils::Status DeleteOf(db::Executor& ex, R r) {
  auto n = ex.Delete(r);
  if (!n.ok()) return n.error();
  return {};
}

class GuardsTest : public UsersDbTest {
 protected:
  // root (1000) is the only member of admins (1000); bob is in staff, which
  // holds no administration right.
  void SetUp() override {
    UsersDbTest::SetUp();
    // Must come before AddUser: with no administrator stored, the model would refuse bob.
    SeedAdministrator();
    bob_ = AddUser("bob");
    staff_ = AddGroup("staff", {bob_}, {3});
  }

  template <class R>
  R Read(std::int64_t id) {
    R r;
    auto s = map_->Get(r, id);
    PM_EXPECT_OK(s);
    return r;
  }
  model::User WithGroups(std::int64_t user, Ids groups) {
    // Starts from the stored user so that only the memberships differ and no other rule, such as
    // the one on empty names, can cause the refusal. The given list replaces the old one entirely.
    auto u = Read<model::User>(user);
    u.Groups = std::move(groups);
    return u;
  }
  // Runs a write in a transaction that is rolled back afterwards.
  Messages Try(const Write& write) {
    auto tx = Begin();
    Messages m = Refusal(write(*tx));
    // Rolls back accepted writes too; otherwise deleting staff in one case would change what the
    // following cases find.
    PM_EXPECT_OK(tx->Rollback());
    return m;
  }
  // Users holding (administration, access) through a group, committed.
  std::int64_t Administrators() {
    // DISTINCT counts a user once even when two of their groups hold the right. The join leaves
    // out groups without members, so an empty administrators' group adds nothing.
    return Count(
        "SELECT count(DISTINCT ug.user_id) FROM user_groups ug "
        "JOIN owner_rights o ON o.owner_type='group' AND o.owner_id=ug.group_id AND o.right_id=1");
  }

  std::int64_t bob_ = 0;
  // Refers to a row that the race test erases when it seeds again, so the races cannot use it.
  std::int64_t staff_ = 0;
};

TEST_F(GuardsTest, TheLastAdministratorCannotBeRemoved) {
  // Holds the right but has no members, so it does not count as a remaining administrator: once
  // root leaves admins, nobody is left.
  const std::int64_t other_admins = AddGroup("admins2", {}, {1});
  const Messages last_admin{{"last_admin", {kLastAdmin}}};
  struct Case {
    std::string name;
    Write write;
    Messages answer;
  } cases[] = {
      {"user leaves every group", [&](auto& ex) { return UpdateOf(ex, WithGroups(1000, {})); },
       last_admin},
      {"user keeps only a group without the right",
       [&](auto& ex) { return UpdateOf(ex, WithGroups(1000, {staff_})); }, last_admin},
      // The new membership is not stored yet when the guard looks.
      {"user moves to another administrators' group",
       [&](auto& ex) { return UpdateOf(ex, WithGroups(1000, {other_admins})); }, last_admin},
      {"group loses the right",
       [&](auto& ex) {
         // The group keeps right 2, (administration, audit), and is still refused: only right 1
         // makes an administrator.
         auto g = Read<model::Group>(1000);
         g.Rights = {2};
         return UpdateOf(ex, g);
       },
       last_admin},
      {"group loses its members",
       [&](auto& ex) {
         // Removes the same membership as the first case, but from the group's side.
         auto g = Read<model::Group>(1000);
         g.Users = {};
         return UpdateOf(ex, g);
       },
       last_admin},
      {"group is deleted",
       [&](auto& ex) { return DeleteOf(ex, Read<model::Group>(1000)); },
       {{"last_admin", {kLastAdminGroup}}}},
      // A record that was not read still carries the right in the table.
      {"group deleted from its id alone",
       [&](auto& ex) {
         model::Group g;
         g.Id = 1000;
         return DeleteOf(ex, g);
       },
       {{"last_admin", {kLastAdminGroup}}}},
      {"user keeps the group",
       [&](auto& ex) {
         // Adding staff is harmless because 1000 stays in the list; the second case above differs
         // only by leaving it out.
         return UpdateOf(ex, WithGroups(1000, {1000, staff_}));
       },
       {}},
      {"the only administrators' group keeps a member",
       [&](auto& ex) {
         auto g = Read<model::Group>(1000);
         g.Name = "renamed";
         return UpdateOf(ex, g);
       },
       {}},
      {"another group changes",
       [&](auto& ex) {
         auto g = Read<model::Group>(staff_);
         g.Users = {};
         g.Rights = {};
         return UpdateOf(ex, g);
       },
       {}},
      {"a new user without groups",
       [&](auto& ex) {
         // Having no groups is no reason for refusal in itself: root remains an administrator, and
         // this user takes no right away.
         model::User u;
         u.Login = "new";
         u.Firstname = "N";
         u.Lastname = "U";
         return ex.Insert(u);
       },
       {}},
      {"a group without the right is deleted",
       [&](auto& ex) { return DeleteOf(ex, Read<model::Group>(staff_)); },
       {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Try(c.write), c.answer) << c.name;
  // Still root alone, which confirms that none of the cases above was committed.
  EXPECT_EQ(Administrators(), 1);
}

TEST_F(GuardsTest, WithoutAnyAdministratorGroupsMayStillBeDeleted) {
  // Root and the right of admins both stay stored; only the link between them goes, which is
  // enough to leave no administrator.
  PM_ASSERT_OK(map_->Exec("DELETE FROM user_groups WHERE group_id=1000"));
  // Deletion does not ask whether an administrator exists at all: staff lacks the right, so
  // removing it takes nothing away.
  EXPECT_EQ(Try([&](auto& ex) { return DeleteOf(ex, Read<model::Group>(staff_)); }), Messages{});
  // And no user write goes through until an administrator exists again.
  EXPECT_EQ(Try([&](auto& ex) { return UpdateOf(ex, WithGroups(bob_, {staff_})); }),
            (Messages{{"last_admin", {kLastAdmin}}}));
}

TEST_F(GuardsTest, WithoutTheAdministrationRightEveryUserWriteIsRefused) {
  PM_ASSERT_OK(map_->Exec("DELETE FROM owner_rights WHERE right_id=1"));
  PM_ASSERT_OK(map_->Exec("DELETE FROM rights WHERE id=1"));
  // Keeps root in admins, a write that is accepted while right 1 exists; here no membership can
  // satisfy the rule.
  EXPECT_EQ(Try([&](auto& ex) { return UpdateOf(ex, WithGroups(1000, {1000})); }),
            (Messages{{"last_admin", {kLastAdmin}}}));
  EXPECT_EQ(Try([&](auto& ex) {
              model::User u;
              u.Login = "new";
              u.Firstname = "N";
              u.Lastname = "U";
              return ex.Insert(u);
            }),
            (Messages{{"last_admin", {kLastAdmin}}}));
  // Groups skip their administrator rule and every deletion goes through.
  EXPECT_EQ(Try([&](auto& ex) {
              auto g = Read<model::Group>(1000);
              g.Users = {};
              return UpdateOf(ex, g);
            }),
            Messages{});
  // The same deletion is refused in the first test, where the right is still stored.
  EXPECT_EQ(Try([&](auto& ex) { return DeleteOf(ex, Read<model::Group>(1000)); }), Messages{});
}

TEST_F(GuardsTest, UsersAndGroupsAreValidated) {
  struct Case {
    std::string name;
    Write write;
    Messages answer;
  } cases[] = {
      {"empty user",
       [&](auto& ex) {
         // Three empty fields give three keys in one answer, so checking goes on after the first
         // failure.
         model::User u;
         u.Groups = {1000};
         return ex.Insert(u);
       },
       {{"firstname", {"Le prénom ne peut pas être vide"}},
        {"lastname", {"Le nom ne peut pas être vide"}},
        {"login", {"Un identifiant est nécessaire"}}}},
      {"login of another user",
       [&](auto& ex) {
         // The login is compared with those of other users only: the next case stores bob
         // unchanged and is accepted.
         auto u = Read<model::User>(bob_);
         u.Login = "root";
         return UpdateOf(ex, u);
       },
       {{"login", {"Ce nom d'utilisateur est déjà utilisé"}}}},
      {"login kept by its own user",
       [&](auto& ex) { return UpdateOf(ex, Read<model::User>(bob_)); },
       {}},
      {"empty group name",
       [&](auto& ex) {
         model::Group g;
         return ex.Insert(g);
       },
       {{"name", {"Veuillez choisir un nom"}}}},
      {"name of another group",
       [&](auto& ex) {
         auto g = Read<model::Group>(staff_);
         g.Name = "admins";
         return UpdateOf(ex, g);
       },
       {{"name", {"Ce nom est déjà utilisé"}}}},
      {"both group rules at once",
       [&](auto& ex) {
         // "staff" is taken by the group from SetUp, and dropping the rights leaves root without
         // access, so both keys come back together.
         auto g = Read<model::Group>(1000);
         g.Name = "staff";
         g.Rights = {};
         return UpdateOf(ex, g);
       },
       {{"last_admin", {kLastAdmin}}, {"name", {"Ce nom est déjà utilisé"}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(Try(c.write), c.answer) << c.name;
}

// Two transactions that each remove a different administrator: the second
// waits for the first one's lock and then sees its outcome.
TEST_F(GuardsTest, TwoConcurrentRemovalsNeverLeaveNoAdministrator) {
  struct Race {
    std::string name;
    Write first, second;
    Messages second_answer;
  };
  // Races commit, so each one needs fresh rows: root in admins and bob in admins2, two
  // administrators who reach the right through different groups.
  auto seed = [&] {
    UsersDbTest::SetUp();
    SeedAdministrator();
    bob_ = AddUser("bob");
    return AddGroup("admins2", {bob_}, {1});
  };
  // Captured by reference below, because the id is known only once seed has run for the race at
  // hand.
  std::int64_t admins2 = 0;
  const Race races[] = {
      {"two users leave their groups",
       [&](auto& ex) { return UpdateOf(ex, WithGroups(1000, {})); },
       [&](auto& ex) { return UpdateOf(ex, WithGroups(bob_, {})); },
       {{"last_admin", {kLastAdmin}}}},
      {"two groups are deleted",
       [&](auto& ex) { return DeleteOf(ex, Read<model::Group>(1000)); },
       [&](auto& ex) { return DeleteOf(ex, Read<model::Group>(admins2)); },
       {{"last_admin", {kLastAdminGroup}}}},
      {"a group loses the right while a user leaves the other",
       [&](auto& ex) {
         auto g = Read<model::Group>(1000);
         g.Rights = {};
         return UpdateOf(ex, g);
       },
       [&](auto& ex) { return UpdateOf(ex, WithGroups(bob_, {})); },
       {{"last_admin", {kLastAdmin}}}},
  };
  for (const auto& race : races) {
    admins2 = seed();
    ASSERT_EQ(Administrators(), 2) << race.name;
    auto first = Begin();
    // Accepted because one of the two administrators remains. The transaction stays open, and with
    // it the lock that the second one has to wait for.
    ASSERT_EQ(Refusal(race.first(*first)), Messages{}) << race.name;

    Messages second_answer;
    // Needs its own thread: the write blocks until the first transaction ends, and this thread is
    // the one that ends it.
    std::thread second([&] {
      auto tx = Begin();
      utils::Status s = race.second(*tx);
      second_answer = Refusal(s);
      if (s.ok()) {
        // An accepted write is committed, so if both removals got through, the final count would
        // show 0 instead of 1.
        PM_EXPECT_OK(tx->Commit());
      } else {
        PM_EXPECT_OK(tx->Rollback());
      }
    });
    // The second transaction must be waiting on the lock before the first
    // one commits, or the test would prove nothing.
    bool waiting = false;
    // Polls up to 500 times with pauses of 10 ms, about five seconds, and stops as soon as one
    // waiter is seen.
    for (int i = 0; i < 500 && !waiting; ++i) {
      waiting = testing::AdvisoryWaits(*map_) == 1;
      if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(waiting) << race.name;
    PM_ASSERT_OK(first->Commit()) << race.name;
    // The answer is written by the other thread, and the count depends on how its transaction
    // ended, so both are read only after the join.
    second.join();
    EXPECT_EQ(second_answer, race.second_answer) << race.name;
    EXPECT_EQ(Administrators(), 1) << race.name;
  }
}

}  // namespace
}  // namespace pm::userstest
