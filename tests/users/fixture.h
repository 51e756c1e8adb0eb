// One test database for the users, sessions, audit and LDAP tests, opened as
// the process-wide table map with the SQL trace on.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/table_map.h"
#include "tests/support/pg_suite.h"

namespace pm::userstest {

class UsersDbTest : public testing::PgSuiteTest {
 protected:
  static void SetUpTestSuite();
  // Empties the tables and seeds the rights (administration, access) = 1,
  // (administration, audit) = 2, (site, view) = 3, (site, edit) = 4.
  void SetUp() override;

  // Stores, with plain SQL, the user "root" (id 1000) as the only member of
  // the group "admins" (id 1000), which holds (administration, access).
  void SeedAdministrator();
  // Inserts a user through the model; returns its id.
  std::int64_t AddUser(const std::string& login, std::vector<std::int64_t> groups = {},
                       std::vector<std::int64_t> own_rights = {});
  // Inserts a group through the model; returns its id.
  std::int64_t AddGroup(const std::string& name, std::vector<std::int64_t> users,
                        std::vector<std::int64_t> rights);
};

}  // namespace pm::userstest
