// The user endpoints: every status and text, the merge of an update, the
// last-administrator guards, also under concurrent deletions.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "model/user.h"
#include "tests/admin/fixture.h"
#include "tests/support/assert_ok.h"

namespace pm::admintest {
namespace {

constexpr const char* kLastAdminUpdate =
    "Vous ne pouvez pas supprimer le droit d'accès à l'administration au dernier groupe le "
    "possédant";

using UsersTest = AdminApiTest;

// Rights are the union of own and group rights without repeats: bob holds 1 and 4 himself and 1
// again through "viewers", which gives [1,4].
const char* kBob =
    R"({"id":2,"login":"bob","source":0,"passwordGen":"","firstname":"Bob","lastname":"Local",)"
    R"("groups":[2],"rights":[1,4],"language":"en-us"})";
// With no group and no right, both lists must appear as empty arrays, not be left out.
const char* kCarl =
    R"({"id":3,"login":"carl","source":5,"passwordGen":"","firstname":"Carl","lastname":"Ldap",)"
    R"("groups":[],"rights":[],"language":"en-us"})";
// These two are the full right objects behind bob's ids 1 and 4, in the order in which his account
// page lists them.
const char* kSiteView =
    R"({"id":1,"target":"site","action":"view","category":"infrastructure","showOrder":10000})";
const char* kRouteView =
    R"({"id":4,"target":"route","action":"view","category":"infrastructure","showOrder":10100})";

// The login filter finds "bob" from "bo", while strict_mode asks for the whole value. "password"
// is refused as a filter and as a sort column with the text used for columns that do not exist.
// Bob may read his own account without the administration right, but not account 1, and a caller
// without a cookie gets 401 instead of 403.
TEST_F(UsersTest, Reads) {
  Check({
      {"admin", "GET", "/api/users?login=bo", "", 200, std::string(R"({"users":[)") + kBob + "]}"},
      {"admin", "GET", "/api/users?login=carl&strict_mode=true", "", 200,
       std::string(R"({"users":[)") + kCarl + "]}"},
      {"admin", "GET", "/api/users?login=nobody", "", 200, R"({"users":[]})"},
      {"admin", "GET", "/api/users?order=asc", "", 500, "Missing parameter sort_by "},
      {"admin", "GET", "/api/users?order=up&sort_by=login", "", 500,
       "Unknown value for order, must be asc or desc"},
      {"admin", "GET", "/api/users?sort_by=password&order=asc", "", 500, "Unknown column password"},
      {"admin", "GET", "/api/users?password=%242b", "", 500, "Unknown column password"},
      {"admin", "GET", "/api/users?password-%3E%3E%27x%27=a", "", 500,
       "Unknown column password->>'x'"},
      {"admin", "GET", "/api/users?id%3BDROP%20TABLE%20users=1", "", 500,
       "Unknown column id;DROP TABLE users"},
      {"bob", "GET", "/api/users", "", 403, "Autorisation refusée"},
      {"", "GET", "/api/users", "", 401, "Authentification requise"},
      // One right read per id the user holds, own or through a group.
      {"bob", "GET", "/api/users/2", "", 200,
       std::string(R"({"rights":[)") + kSiteView + "," + kRouteView + R"(],"user":)" + kBob + "}"},
      {"admin", "GET", "/api/users/3", "", 200,
       std::string(R"({"rights":[],"user":)") + kCarl + "}"},
      {"bob", "GET", "/api/users/1", "", 403, "Autorisation refusée"},
      {"admin", "GET", "/api/users/99", "", 404, kNotFound},
      {"admin", "GET", "/api/users/99999999999999999999", "", 500,
       "strconv.ParseInt: parsing \"99999999999999999999\": value out of range"},
  });
  Answer all = Serve("GET", "/api/users?sort_by=login&order=desc", cookies_.at("admin"));
  ASSERT_EQ(all.status, 200);
  std::vector<std::string> logins;
  // Copied out of the temporary document so that the loop below walks a living object.
  const nlohmann::json users = all.Json()["users"];
  for (const auto& u : users) {
    logins.push_back(u["login"]);
    // The key itself must be absent; an empty value would not be enough.
    EXPECT_FALSE(u.contains("password")) << u;
  }
  EXPECT_EQ(logins, (std::vector<std::string>{"root2", "carl", "bob", "admin"}));
  // The names carrying SQL never reached the database.
  EXPECT_EQ(sql_trace_->Take().find("DROP TABLE"), std::string::npos);
}

// The first request also sends an unknown key, which is ignored, and right 5, which is stored
// although the answer shows "rights" as empty. The empty user gets its three errors in one answer,
// in a fixed order.
TEST_F(UsersTest, Creation) {
  Check({
      {"admin", "POST", "/api/users",
       R"({"user":{"login":"dan","firstname":"Dan","lastname":"New","passwordGen":"s3cret pw",)"
       R"("groups":[2],"rights":[5],"language":"fr-fr","unknown":1}})",
       201,
       R"({"user":{"id":11,"login":"dan","source":0,"passwordGen":"","firstname":"Dan","lastname":"New",)"
       R"("groups":[2],"rights":[],"language":"fr-fr"}})"},
      {"admin", "POST", "/api/users", R"({"user":{"login":"bob","firstname":"B","lastname":"L"}})",
       400,
       R"({"errors":[{"detail":"Ce nom d'utilisateur est déjà utilisé","source":{"pointer":"data/attributes/login"}}]})"},
      {"admin", "POST", "/api/users", R"({"user":{}})", 400,
       R"({"errors":[{"detail":"Le prénom ne peut pas être vide","source":{"pointer":"data/attributes/firstname"}},)"
       R"({"detail":"Le nom ne peut pas être vide","source":{"pointer":"data/attributes/lastname"}},)"
       R"({"detail":"Un identifiant est nécessaire","source":{"pointer":"data/attributes/login"}}]})"},
      {"admin", "POST", "/api/users", R"({"user":5})", 500,
       "json: cannot unmarshal number into value of type User"},
      {"bob", "POST", "/api/users", R"({"user":{"login":"eve","firstname":"E","lastname":"V"}})",
       403, "Autorisation refusée"},
  });
  // Checked by status alone, outside the table, because Check would also compare the text of the
  // parser's message.
  EXPECT_EQ(Serve("POST", "/api/users", cookies_.at("admin"), "not json").status, 500);
  // Reads the stored row through the model, since the answer hides the password and does not show
  // the right that was asked for.
  model::User dan;
  PM_ASSERT_OK(map_->Get(dan, std::int64_t{11}));
  EXPECT_TRUE(dan.CheckPassword("s3cret pw"));
  EXPECT_EQ(dan.Groups, (std::vector<std::int64_t>{2}));
  // Right 5 was sent as "rights" and has to end up among the user's own rights.
  EXPECT_EQ(dan.OwnRights, (std::vector<std::int64_t>{5}));
  EXPECT_EQ(Count("SELECT count(*) FROM trace_entry WHERE action='create' AND target='user' AND "
                  "object_id=11 "
                  "AND object_name='dan' AND user_id=1 AND user_login='admin'"),
            1);
  // Refused creations store nothing, not even their audit entry.
  EXPECT_EQ(Count("SELECT count(*) FROM users"), 5);
  // One entry for dan; the refused creations added none.
  EXPECT_EQ(Count("SELECT count(*) FROM trace_entry"), 1);
  const std::string log = server_log_->Take();
  // The requested right is logged under RequestedRights, with Rights and OwnRights still empty.
  // PasswordGen is blank although the request carried a password.
  EXPECT_NE(log.find("Creating user with data User{Id:0, Login:\"dan\", Source:0, Password:\"\", "
                     "PasswordGen:\"\", Firstname:\"Dan\", Lastname:\"New\", Groups:[]int64{2}, "
                     "Rights:[]int64{}, "
                     "OwnRights:[]int64{}, RequestedRights:[]int64{5}, Language:\"fr-fr\"}"),
            std::string::npos)
      << log;
  // The clear password must appear neither in the server log nor in the traced statements of the
  // insert.
  EXPECT_EQ(log.find("s3cret"), std::string::npos);
  EXPECT_EQ(sql_trace_->Take().find("s3cret"), std::string::npos);
}

TEST_F(UsersTest, UpdateMergesByCallerAndSource) {
  // Both callers edit their own account without the administration right, and fields they may not
  // change are dropped silently: the answer is 204, not an error. The rows read back below are
  // what shows which fields were taken.
  Check({
      // Himself, local: language, names and password; never groups, login or source.
      {"bob", "PUT", "/api/users/2",
       R"({"user":{"login":"hacked","source":7,"firstname":"B2","lastname":"L2","language":"fr-fr",)"
       R"("groups":[1],"rights":[16],"passwordGen":"new pw"}})",
       204, ""},
      // Himself, from a directory: the language only.
      {"carl", "PUT", "/api/users/3",
       R"({"user":{"firstname":"X","lastname":"Y","language":"fr-fr","passwordGen":"pw"}})", 204,
       ""},
  });
  model::User bob, carl;
  PM_ASSERT_OK(map_->Get(bob, std::int64_t{2}));
  PM_ASSERT_OK(map_->Get(carl, std::int64_t{3}));
  // Login and source were both sent with other values, "hacked" and 7, and must be unchanged.
  EXPECT_EQ(bob.Login, "bob");
  EXPECT_EQ(bob.Source, 0);
  EXPECT_EQ(bob.Firstname + " " + bob.Lastname + " " + bob.Language, "B2 L2 fr-fr");
  EXPECT_TRUE(bob.CheckPassword("new pw"));
  // Bob asked for group 1 and right 16, which would have made him an administrator; he keeps group
  // 2 and rights 1 and 4.
  EXPECT_EQ(bob.Groups, (std::vector<std::int64_t>{2}));
  EXPECT_EQ(bob.OwnRights, (std::vector<std::int64_t>{1, 4}));
  EXPECT_EQ(carl.Firstname + " " + carl.Lastname + " " + carl.Language, "Carl Ldap fr-fr");
  EXPECT_EQ(carl.Source, 5);
  // The password sent by a directory user for himself is ignored, and his source stays 5.
  EXPECT_FALSE(carl.CheckPassword("pw"));

  // The administrator now edits the same two users, so the starting point is what the first two
  // updates left.
  Check({
      // Another user: groups from the request (none given: none), own rights kept.
      {"admin", "PUT", "/api/users/2",
       R"({"user":{"firstname":"B3","lastname":"L3","language":"en-us"}})", 204, ""},
      // A new password for a directory user makes him local.
      {"admin", "PUT", "/api/users/3",
       R"({"user":{"source":5,"firstname":"C","lastname":"L","language":"en-us","passwordGen":"local pw"}})",
       204, ""},
  });
  // The same objects are filled again, so Get has to replace their lists: bob.Groups held 2 before
  // and must now be empty.
  PM_ASSERT_OK(map_->Get(bob, std::int64_t{2}));
  PM_ASSERT_OK(map_->Get(carl, std::int64_t{3}));
  EXPECT_EQ(bob.Groups, (std::vector<std::int64_t>{}));
  EXPECT_EQ(bob.OwnRights, (std::vector<std::int64_t>{1, 4}));
  // Leaving "viewers" takes nothing away, because bob holds right 1 himself as well.
  EXPECT_EQ(bob.Rights, (std::vector<std::int64_t>{1, 4}));
  EXPECT_EQ(bob.Firstname, "B3");
  // The source goes from 5 to 0 although the request repeated 5: the new password decides.
  EXPECT_EQ(carl.Source, 0);
  EXPECT_TRUE(carl.CheckPassword("local pw"));
  EXPECT_EQ(carl.Firstname, "Carl");  // names of a directory user stay as the directory gave them
  // Two updates by the users themselves and two by admin.
  EXPECT_EQ(Count("SELECT count(*) FROM trace_entry WHERE action='update' AND target='user'"), 4);
  // Bob's record was updated twice, but only once by himself; the other entry carries admin's id.
  EXPECT_EQ(
      Count(
          "SELECT count(*) FROM trace_entry WHERE object_id=2 AND object_name='bob' AND user_id=2"),
      1);
  const std::string log = server_log_->Take();
  EXPECT_NE(
      log.find("Updating user id 2 with data User{Id:2, Login:\"bob\", Source:0, Password:\"\", "
               "PasswordGen:\"\", Firstname:\"B2\""),
      std::string::npos)
      << log;
  // The text searched is pw followed by a quote, the way each of the passwords sent here would end
  // if it were logged as a quoted value.
  EXPECT_EQ(log.find("pw\""), std::string::npos) << log;
}

TEST_F(UsersTest, RefusedUpdates) {
  // Administrator admin is the only member of group 1, and root2's own right 16 does not count for
  // the guard, so emptying admin's groups is refused. The body "[]" is valid JSON but not an
  // object, and gets its own message.
  Check({
      {"admin", "PUT", "/api/users/2", R"({"user":{"firstname":"","lastname":"L"}})", 400,
       R"({"errors":[{"detail":"Le prénom ne peut pas être vide","source":{"pointer":"data/attributes/firstname"}}]})"},
      // The only administrator through a group loses his group.
      {"root2", "PUT", "/api/users/1", R"({"user":{"firstname":"a","lastname":"a","groups":[]}})",
       400,
       std::string(R"({"errors":[{"detail":")") + kLastAdminUpdate +
           R"(","source":{"pointer":"data/attributes/last_admin"}}]})"},
      {"bob", "PUT", "/api/users/1", R"({"user":{"firstname":"a","lastname":"a"}})", 403,
       "Autorisation refusée"},
      {"admin", "PUT", "/api/users/99", R"({"user":{"firstname":"a","lastname":"a"}})", 404,
       kNotFound},
      {"admin", "PUT", "/api/users/99999999999999999999", R"({"user":{}})", 500,
       "strconv.ParseInt: parsing \"99999999999999999999\": value out of range"},
      {"admin", "PUT", "/api/users/2", "[]", 500,
       "Cannot read the request body: it is not a JSON object"},
  });
  // The refused update must leave the membership in place, and none of the refusals may write an
  // audit entry.
  EXPECT_EQ(Count("SELECT count(*) FROM user_groups WHERE user_id=1 AND group_id=1"), 1);
  EXPECT_EQ(Count("SELECT count(*) FROM trace_entry"), 0);
}

TEST_F(UsersTest, DeletionGuardsInOrder) {
  // admin is the only administrator through a group, in two such groups.
  Exec("INSERT INTO groups (id, name) VALUES (3, 'admins two')");
  // Right 16 is the administration access, so group 3 now gives it too.
  Exec("INSERT INTO owner_rights (owner_type, owner_id, right_id) VALUES ('group', 3, 16)");
  // Admin has two memberships but is still one person: the guard has to count users, not
  // memberships.
  Exec("INSERT INTO user_groups (user_id, group_id) VALUES (1, 3)");
  // Requests by root2 on his own account reach the own-account guard, since his access is not
  // through a group and he is not counted as the last administrator.
  Check({
      {"root2", "DELETE", "/api/users/1", "", 500, "Can't delete last admin"},
      // The last-administrator guard comes before the own-account one.
      {"admin", "DELETE", "/api/users/1", "", 500, "Can't delete last admin"},
      {"bob", "DELETE", "/api/users/3", "", 403, "Autorisation refusée"},
      {"admin", "DELETE", "/api/users/99", "", 404, kNotFound},
      {"root2", "DELETE", "/api/users/4", "", 500, "Can't delete your own account"},
  });
  // With bob as a second administrator through a group, admin's request on himself passes the
  // first guard and meets the own-account one. Deleting bob is then allowed because admin remains.
  Exec("INSERT INTO user_groups (user_id, group_id) VALUES (2, 1)");
  Check({
      {"admin", "DELETE", "/api/users/1", "", 500, "Can't delete your own account"},
      {"admin", "DELETE", "/api/users/2", "", 204, ""},
      {"admin", "DELETE", "/api/users/2", "", 404, kNotFound},
  });
  // Both accounts whose deletion was refused are still there.
  EXPECT_EQ(Count("SELECT count(*) FROM users WHERE id IN (1, 4)"), 2);
  // Bob's memberships, one of them added just above, and his own rights must go with him.
  EXPECT_EQ(Count("SELECT count(*) FROM user_groups WHERE user_id=2"), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM owner_rights WHERE owner_type='user' AND owner_id=2"), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM trace_entry WHERE action='delete' AND target='user' AND "
                  "object_id=2 "
                  "AND object_name='bob' AND user_id=1"),
            1);
  // The refused deletions are not recorded.
  EXPECT_EQ(Count("SELECT count(*) FROM trace_entry"), 1);
}

TEST_F(UsersTest, DeletedUsersCookieIsRefusedAtOnce) {
  // Bob sends the same cookie before and after his deletion. The second answer is 401, as for an
  // anonymous caller, not the 404 of a missing user.
  Check({
      {"bob", "GET", "/api/users/2", "", 200,
       std::string(R"({"rights":[)") + kSiteView + "," + kRouteView + R"(],"user":)" + kBob + "}"},
      {"admin", "DELETE", "/api/users/2", "", 204, ""},
      {"bob", "GET", "/api/users/2", "", 401, "Authentification requise"},
  });
  // The session row goes with the user, so the cookie no longer has anything to refer to.
  EXPECT_EQ(Count("SELECT count(*) FROM sessions WHERE user_id=2"), 0);
}

// A third administrator deleting the last two administrators through a
// group at the same time: the administrators' lock lets one through.
TEST_F(UsersTest, ConcurrentDeletionsOfTheLastTwoAdministrators) {
  // A single round could miss the overlap, so the race is repeated on a freshly loaded database.
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    // The framework has already run SetUp for round 0; later rounds must call it themselves, since
    // a user was deleted.
    if (round > 0) SetUp();
    // Makes bob the second administrator through group 1, beside admin.
    Exec("INSERT INTO user_groups (user_id, group_id) VALUES (2, 1)");
    // Read in each round, because SetUp replaces the sessions, and copied before the threads start
    // so that they do not use the map.
    const std::string root2 = cookies_.at("root2");
    // Captures by reference, which holds because both results are awaited before the round ends.
    auto del = [&](const std::string& id) { return Serve("DELETE", "/api/users/" + id, root2); };
    // The async policy puts each request on its own thread; a deferred one would run only at
    // get(), one after the other.
    auto first = std::async(std::launch::async, del, "1");
    auto second = std::async(std::launch::async, del, "2");
    Answer a = first.get(), b = second.get();
    std::multiset<int> statuses = {a.status, b.status};
    // Either request may win, so the statuses are compared without regard to order.
    EXPECT_EQ(statuses, (std::multiset<int>{204, 500}));
    // Picks the refused answer, whichever request it belongs to.
    EXPECT_EQ((a.status == 500 ? a : b).body, "Can't delete last admin");
    // Whoever was deleted, exactly one member of the group must be left.
    EXPECT_EQ(Count("SELECT count(DISTINCT user_id) FROM user_groups WHERE group_id=1"), 1);
  }
}

}  // namespace
}  // namespace pm::admintest
