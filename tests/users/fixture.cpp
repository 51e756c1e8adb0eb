#include "tests/users/fixture.h"

#include "db/database.h"
#include "model/tables.h"
#include "model/user.h"
#include "tests/support/pg.h"

namespace pm::userstest {

db::TableMap* UsersDbTest::map_ = nullptr;
std::shared_ptr<testing::BufferSink> UsersDbTest::sql_trace_;

void UsersDbTest::SetUpTestSuite() {
  if (map_ != nullptr) return;
  auto params = testing::FreshDatabase("users");
  ASSERT_TRUE(params.ok()) << params.error().message();
  auto map = db::InitDb({"postgres", *params, true}, model::RegisterTables);
  ASSERT_TRUE(map.ok()) << map.error().message();
  const auto statements = (*map)->CreateStatements();
  for (const char* table : {"users", "groups", "user_groups", "rights", "owner_rights", "sessions",
                            "trace_entry", "ldaps"}) {
    auto it = statements.find(table);
    ASSERT_NE(it, statements.end()) << table;
    auto r = (*map)->Exec(it->second);
    ASSERT_TRUE(r.ok()) << it->second << ": " << r.error().message();
  }
  sql_trace_ = testing::CaptureLogger("database");
  map_ = *map;
}

void UsersDbTest::SetUp() {
  ASSERT_NE(map_, nullptr);
  for (const char* table : {"users", "groups", "user_groups", "rights", "owner_rights", "sessions",
                            "trace_entry", "ldaps"}) {
    auto r = map_->Exec(std::string("DELETE FROM ") + table);
    ASSERT_TRUE(r.ok()) << r.error().message();
  }
  auto r = map_->Exec(
      "INSERT INTO rights (id, target, action, category, fine_param, show_order) VALUES "
      "(1, 'administration', 'access', 'administration', false, 1), "
      "(2, 'administration', 'audit', 'administration', false, 2), "
      "(3, 'site', 'view', 'infrastructure', false, 3), "
      "(4, 'site', 'edit', 'infrastructure', false, 4)");
  ASSERT_TRUE(r.ok()) << r.error().message();
  sql_trace_->Take();
}

void UsersDbTest::SeedAdministrator() {
  auto r = map_->Exec(
      "INSERT INTO users (id, login, source, password, firstname, lastname, language) "
      "VALUES (1000, 'root', 0, '', 'Root', 'Admin', 'en-us')");
  ASSERT_TRUE(r.ok()) << r.error().message();
  r = map_->Exec("INSERT INTO groups (id, name) VALUES (1000, 'admins')");
  ASSERT_TRUE(r.ok()) << r.error().message();
  r = map_->Exec("INSERT INTO user_groups (user_id, group_id) VALUES (1000, 1000)");
  ASSERT_TRUE(r.ok()) << r.error().message();
  r = map_->Exec(
      "INSERT INTO owner_rights (owner_type, owner_id, right_id) VALUES ('group', 1000, 1)");
  ASSERT_TRUE(r.ok()) << r.error().message();
}

std::int64_t UsersDbTest::AddUser(const std::string& login, std::vector<std::int64_t> groups,
                                  std::vector<std::int64_t> own_rights) {
  model::User u;
  u.Login = login;
  u.Firstname = "First " + login;
  u.Lastname = "Last " + login;
  u.Groups = std::move(groups);
  u.OwnRights = std::move(own_rights);
  auto s = map_->Insert(u);
  EXPECT_TRUE(s.ok()) << s.error().message();
  return u.Id;
}

std::int64_t UsersDbTest::AddGroup(const std::string& name, std::vector<std::int64_t> users,
                                   std::vector<std::int64_t> rights) {
  model::Group g;
  g.Name = name;
  g.Users = std::move(users);
  g.Rights = std::move(rights);
  auto s = map_->Insert(g);
  EXPECT_TRUE(s.ok()) << s.error().message();
  return g.Id;
}

}  // namespace pm::userstest
