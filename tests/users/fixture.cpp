/*
 * Brings one shared test database to a known state and offers helpers that fill it. The suite
 * opens it once with its tables and the SQL trace; before each test SetUp deletes the rows of
 * those tables and inserts four rights, so rows committed by one test do not reach the next.
 * SeedAdministrator then writes plain SQL, while AddUser and AddGroup go through the model and so
 * through its checks.
 */
#include "tests/users/fixture.h"

#include "model/tables.h"
#include "model/user.h"
#include "tests/support/assert_ok.h"

namespace pm::userstest {

void UsersDbTest::SetUpTestSuite() {
  OpenSuite({.name = "users",
             .register_tables = model::RegisterTables,
             .trace = true,
             .tables = {"users", "groups", "user_groups", "rights", "owner_rights", "sessions",
                        "trace_entry", "ldaps"}});
}

void UsersDbTest::SetUp() {
  ASSERT_NE(map_, nullptr);
  for (const char* table : {"users", "groups", "user_groups", "rights", "owner_rights", "sessions",
                            "trace_entry", "ldaps"}) {
    auto r = map_->Exec(std::string("DELETE FROM ") + table);
    PM_ASSERT_OK(r);
  }
  auto r = map_->Exec(
      "INSERT INTO rights (id, target, action, category, fine_param, show_order) VALUES "
      "(1, 'administration', 'access', 'administration', false, 1), "
      "(2, 'administration', 'audit', 'administration', false, 2), "
      "(3, 'site', 'view', 'infrastructure', false, 3), "
      "(4, 'site', 'edit', 'infrastructure', false, 4)");
  PM_ASSERT_OK(r);
  // Drops the statements traced so far, so that a test reading the trace does not find this
  // preparation in it.
  sql_trace_->Take();
}

void UsersDbTest::SeedAdministrator() {
  // Plain SQL bypasses the model, which refuses user writes while no administrator exists and so
  // could not store the first one.
  auto r = map_->Exec(
      "INSERT INTO users (id, login, source, password, firstname, lastname, language) "
      "VALUES (1000, 'root', 0, '', 'Root', 'Admin', 'en-us')");
  PM_ASSERT_OK(r);
  r = map_->Exec("INSERT INTO groups (id, name) VALUES (1000, 'admins')");
  PM_ASSERT_OK(r);
  r = map_->Exec("INSERT INTO user_groups (user_id, group_id) VALUES (1000, 1000)");
  PM_ASSERT_OK(r);
  // Right 1 is the row inserted by SetUp, which therefore has to run first.
  r = map_->Exec(
      "INSERT INTO owner_rights (owner_type, owner_id, right_id) VALUES ('group', 1000, 1)");
  PM_ASSERT_OK(r);
}

std::int64_t UsersDbTest::AddUser(const std::string& login, std::vector<std::int64_t> groups,
                                  std::vector<std::int64_t> own_rights) {
  model::User u;
  u.Login = login;
  // The model refuses empty names, so they are derived from the login: "bob" becomes "First bob"
  // and "Last bob".
  u.Firstname = "First " + login;
  u.Lastname = "Last " + login;
  u.Groups = std::move(groups);
  u.OwnRights = std::move(own_rights);
  // Insert fills in the id on this same object, which is read back below.
  auto s = map_->Insert(u);
  PM_EXPECT_OK(s);
  return u.Id;
}

std::int64_t UsersDbTest::AddGroup(const std::string& name, std::vector<std::int64_t> users,
                                   std::vector<std::int64_t> rights) {
  model::Group g;
  g.Name = name;
  g.Users = std::move(users);
  g.Rights = std::move(rights);
  auto s = map_->Insert(g);
  PM_EXPECT_OK(s);
  return g.Id;
}

}  // namespace pm::userstest
