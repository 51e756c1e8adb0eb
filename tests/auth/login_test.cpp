/*
 * Logs users in and out through the router and checks the answer, the cookie, the audit trail and
 * the log lines together. Local users are checked against a stored hash; other logins are tried
 * against the stored sources in id order, and a success creates or refreshes the user row. Refused
 * logins keep their audit entry, while a login that fails later on loses its entry with the
 * transaction. Tests clear the trail or the logs midway when a check should see the next request
 * alone.
 */
#include <gtest/gtest.h>

#include "model/session.h"
#include "tests/auth/fixture.h"
#include "tests/support/sql.h"

namespace pm::authtest {
namespace {

const std::string kRequired = "Authentification requise";

// The user id the cookie names.
std::int64_t CookieUser(const std::string& cookie) {
  // Returns -1 when the answer set no pmid cookie and 0 for an anonymous session, so a check for 0
  // also proves that a cookie was sent.
  if (cookie.rfind("pmid=", 0) != 0) return -1;
  return model::UnmarshalCookie(cookie.substr(5)).user_id;
}

class LoginTest : public AuthTest {
 protected:
  // The audit entries, oldest first: "action target object_id user_id user_login object_name
  // [details]".
  std::vector<std::string> Trail() {
    // The brackets keep empty details visible: a success ends in "[]", a refusal in its reason.
    return testing::Texts(
        *map_,
        "SELECT action || ' ' || target || ' ' || object_id || ' ' || user_id || ' ' || "
        "user_login || ' ' || object_name || ' [' || details || ']' FROM trace_entry ORDER BY id");
  }
  std::string UserRow(std::int64_t id) {
    // Gives "" when the id has no row. An empty language leaves a blank at the end, as in "jdoe
    // John Doe 3 ", which the expected strings repeat.
    auto rows = testing::Texts(
        *map_,
        "SELECT login || ' ' || firstname || ' ' || lastname || ' ' || source || ' ' || "
        "language FROM users WHERE id=" +
            std::to_string(id));
    return rows.empty() ? "" : rows.front();
  }
};

TEST_F(LoginTest, LocalLoginStartsASessionOfTheUser) {
  auto a = Login("admin", "admin-pass");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, R"({"uid":1})");
  EXPECT_EQ(a.content_type, "application/json");
  EXPECT_EQ(CookieUser(a.cookie), 1);
  EXPECT_EQ(Trail(), std::vector<std::string>{"login user 1 1 admin admin []"});
  EXPECT_NE(Logs().find("Connection completed for user admin."), std::string::npos);

  // The cookie is a logged-in session: the login form refuses it, other routes take it.
  auto again = Login("admin", "admin-pass", a.cookie);
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(again.body, "Vous êtes déja connecté");
  EXPECT_EQ(Serve("GET", "/api/ldaps/0", a.cookie).status, 200);
}

// Status and body are the same for each case, so the answer does not tell a wrong password from an
// unknown login; the trail and the log do. The wrong password is recorded under user 1, the
// unknown login under 0. "Admin" counts as unknown because local logins are matched by exact case.
// An empty login or password leaves no audit entry and no log line.
TEST_F(LoginTest, LocalRefusals) {
  struct Case {
    std::string name, login, password;
    std::vector<std::string> trail;
    std::string logged;
  } cases[] = {
      {"wrong password",
       "admin",
       "viewer-pass",
       {"login user 1 1 admin admin [Échec de Connection]"},
       "Connection refused for user admin. Reason: No password match"},
      {"unknown login, no source",
       "ghost",
       "x",
       {"login user 0 0 ghost ghost [Échec de Connection]"},
       "Connection refused for user ghost. Reason: login failed"},
      {"login in other capitals",
       "Admin",
       "admin-pass",
       {"login user 0 0 Admin Admin [Échec de Connection]"},
       "Connection refused for user Admin. Reason: login failed"},
      {"empty password", "admin", "", {}, ""},
      {"empty login", "", "admin-pass", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case compares the whole trail, so entries of the previous one have to go.
    testing::MustExec(*map_, "DELETE FROM trace_entry");
    auto a = Login(c.login, c.password);
    EXPECT_EQ(a.status, 401);
    EXPECT_EQ(a.body, kRequired);
    // A refused login still gets a cookie, but one of an anonymous session.
    EXPECT_EQ(CookieUser(a.cookie), 0);
    // Refusals are kept although the request's transaction rolls back.
    EXPECT_EQ(Trail(), c.trail);
    const std::string logs = Logs();
    if (c.logged.empty()) {
      EXPECT_EQ(logs.find("Connection"), std::string::npos) << logs;
    } else {
      EXPECT_NE(logs.find(c.logged), std::string::npos) << logs;
    }
  }
  // Anonymous sessions may be stored with user id 0; what must not exist is one tied to a user.
  EXPECT_EQ(Count("SELECT count(*) FROM sessions WHERE user_id != 0"), 0);
}

// The first request takes the login from the body and the password from the query. In the second
// the password is in both places, and success shows that the body's value wins over "wrong".
TEST_F(LoginTest, FormFieldsComeFromTheBodyThenTheQuery) {
  // Body first, query second; the query alone works too.
  auto a = Serve("POST", "/ajax/authenticate?password=admin-pass", "", "login=admin",
                 "application/x-www-form-urlencoded");
  EXPECT_EQ(a.status, 200);
  a = Serve("POST", "/ajax/authenticate?login=admin&password=wrong", "", "password=admin-pass",
            "application/x-www-form-urlencoded");
  EXPECT_EQ(a.status, 200);
  a = Serve("POST", "/ajax/authenticate?login=admin&password=admin-pass");
  EXPECT_EQ(a.status, 200);
  // A body of another type gives no fields.
  a = Serve("POST", "/ajax/authenticate", "", "login=admin&password=admin-pass", "text/plain");
  EXPECT_EQ(a.status, 401);
}

TEST_F(LoginTest, ThePasswordOfTheQueryIsMaskedInTheHttpLine) {
  Logs();
  // %77 is the letter w, so the second name decodes to "password" and has to be masked as well,
  // while the line keeps its raw spelling. "passwords" is a different name, and its value stays
  // readable.
  auto a = Serve(
      "POST",
      "/ajax/authenticate?login=admin&password=admin-pass&pass%77ord=admin-pass&passwords=kept");
  EXPECT_EQ(a.status, 200);
  const std::string logs = Logs();
  EXPECT_NE(
      logs.find("'POST /ajax/authenticate?login=admin&password=***&pass%77ord=***&passwords=kept' "
                "-> 200"),
      std::string::npos)
      << logs;
  // The search covers the lines of all four loggers, not just the http line.
  EXPECT_EQ(logs.find("admin-pass"), std::string::npos) << logs;
}

// Logout answers with a new anonymous cookie and ends the old session on the server. The old
// cookie text is unchanged, so the 401 on its reuse shows that the session is looked up and not
// taken from the cookie alone.
TEST_F(LoginTest, LogoutMakesTheOldCookieAnonymous) {
  auto in = Login("viewer", "viewer-pass");
  ASSERT_EQ(in.status, 200);
  testing::MustExec(*map_, "DELETE FROM trace_entry");
  auto out = Serve("POST", "/ajax/logout", in.cookie);
  EXPECT_EQ(out.status, 204);
  EXPECT_EQ(out.body, "");
  EXPECT_EQ(CookieUser(out.cookie), 0);
  EXPECT_NE(out.cookie, in.cookie);
  EXPECT_EQ(Trail(), std::vector<std::string>{"logout user 2 2 viewer viewer []"});
  EXPECT_EQ(Serve("GET", "/api/ldaps/0", in.cookie).status, 401);
  EXPECT_EQ(Serve("POST", "/ajax/logout", in.cookie).status, 401);
  EXPECT_EQ(Serve("GET", "/api/ldaps/0", out.cookie).status, 401);
}

// Follows one user through two sources. The first login creates the row; the second, answered by
// another directory, updates names and source but must keep what was set locally: group, right,
// language and password. A third login in other capitals makes a separate user.
TEST_F(LoginTest, FirstDirectoryLoginCreatesTheUserLaterOnesRefreshIt) {
  // Stored first, so it has the lower id and is asked first.
  const std::int64_t people =
      AddSource("people", testing::kDirectoryPeople, testing::kDirectoryReaderPassword);
  const std::int64_t partners =
      AddSource("partners", testing::kDirectoryPartners, testing::kDirectoryReaderPassword);

  auto first = Login("jdoe", "jdoe-pass");
  ASSERT_EQ(first.status, 200) << first.body;
  const std::int64_t id = CookieUser(first.cookie);
  // Generated user ids start at 101, so this one was created by the login.
  EXPECT_GT(id, 100);
  EXPECT_EQ(first.body, "{\"uid\":" + std::to_string(id) + "}");
  EXPECT_EQ(UserRow(id), "jdoe John Doe " + std::to_string(people) + " ");
  EXPECT_EQ(Count("SELECT count(*) FROM user_groups WHERE user_id=" + std::to_string(id)), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM owner_rights WHERE owner_id=" + std::to_string(id)), 0);
  // The entry carries user id 0 because there was no row for jdoe before this login; the second
  // login below is recorded under the real id.
  EXPECT_EQ(Trail(), std::vector<std::string>{"login user 0 0 jdoe jdoe []"});

  // An operator gives the user a group, a right and a language.
  const std::string sid = std::to_string(id);
  testing::MustExec(*map_, "INSERT INTO user_groups (user_id, group_id) VALUES (" + sid + ", 1)");
  testing::MustExec(
      *map_,
      "INSERT INTO owner_rights (owner_type, owner_id, right_id) VALUES ('user', " + sid + ", 2)");
  // The value need not be a real hash: it is a marker that a directory login must leave alone.
  testing::MustExec(*map_,
                    "UPDATE users SET language='fr-fr', password='kept-hash' WHERE id=" + sid);
  testing::MustExec(*map_, "DELETE FROM trace_entry");

  // The password of the partners' entry: the user's own source refuses it, the next one knows it.
  auto second = Login("jdoe", "partner-pass");
  ASSERT_EQ(second.status, 200) << second.body;
  EXPECT_EQ(second.body, "{\"uid\":" + sid + "}");
  // Names and source now come from the partners' entry, while the language set by SQL is still
  // there.
  EXPECT_EQ(UserRow(id), "jdoe Johnny Partner " + std::to_string(partners) + " fr-fr");
  // Trimmed so that blanks padding the column do not disturb the comparison.
  EXPECT_EQ(testing::Texts(*map_, "SELECT trim(password) FROM users WHERE id=" + sid),
            std::vector<std::string>{"kept-hash"});
  EXPECT_EQ(Count("SELECT count(*) FROM user_groups WHERE group_id=1 AND user_id=" + sid), 1);
  EXPECT_EQ(
      Count(
          "SELECT count(*) FROM owner_rights WHERE owner_type='user' AND right_id=2 AND owner_id=" +
          sid),
      1);
  EXPECT_EQ(Trail(), std::vector<std::string>{"login user " + sid + " " + sid + " jdoe jdoe []"});
  const std::string logs = Logs();
  // The refusal by the first source is logged even though the login as a whole succeeds.
  EXPECT_NE(logs.find("LDAP bind as uid=jdoe,ou=people,dc=plovo,dc=test: Invalid credentials (49)"),
            std::string::npos)
      << logs;

  // A login typed in other capitals is another user.
  auto other = Login("JDoe", "jdoe-pass");
  ASSERT_EQ(other.status, 200) << other.body;
  EXPECT_NE(CookieUser(other.cookie), id);
  // The directory matches the login without case, but the user table does not, so the typed form
  // gets its own row with the same names.
  EXPECT_EQ(UserRow(CookieUser(other.cookie)), "JDoe John Doe " + std::to_string(people) + " ");
}

// In each case the first source fails in its own way and the second, on the partners' base,
// accepts the password. The login must succeed, and the user row must carry the second source's id
// and names. "twin" is ambiguous under the first base but single under the partners' one.
TEST_F(LoginTest, SourcesThatFailAreLoggedAndTheNextIsAsked) {
  // Sources are asked by id: each case's failing source comes first.
  struct Case {
    std::string name;
    std::string first_base, first_reader;
    bool first_down;
    std::string login, password;
    std::string logged;
    std::string names;  // of the user made through the second source
  } cases[] = {
      {"several entries", testing::kDirectoryPeople, testing::kDirectoryReaderPassword, false,
       "twin", "twin-pass", "More than one results found for twin", "Tom Twin"},
      {"bad reader password", testing::kDirectoryPartners, "wrong-secret", false, "jdoe",
       "partner-pass",
       "LDAP bind as cn=reader,ou=system,dc=plovo,dc=test: Invalid credentials (49)",
       "Johnny Partner"},
      {"directory down", testing::kDirectoryPartners, testing::kDirectoryReaderPassword, true,
       "jdoe", "partner-pass", "Cannot connect to the directory", "Johnny Partner"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::MustExec(*map_, "DELETE FROM ldaps");
    // Two cases log in as jdoe; without this the later one would refresh the earlier row and not
    // create its own.
    testing::MustExec(*map_, "DELETE FROM users WHERE id > 100");
    // Inserted before the second source to get the lower id. A port of 0 stands for the
    // directory's own.
    AddSource("first", c.first_base, c.first_reader, c.first_down ? testing::ClosedPort() : 0);
    const std::int64_t second =
        AddSource("second", testing::kDirectoryPartners, testing::kDirectoryReaderPassword);
    Logs();
    auto a = Login(c.login, c.password);
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(UserRow(CookieUser(a.cookie)),
              c.login + " " + c.names + " " + std::to_string(second) + " ");
    const std::string logs = Logs();
    // The failure does not show in the answer, so the error line of the server logger is the place
    // to find it.
    EXPECT_NE(logs.find("[ERROR   ] server: " + c.logged), std::string::npos) << logs;
  }
}

// A user's source decides where the password is checked: source 0 means the stored hash, any other
// a directory. User 50 is tried both ways with the same two passwords, and the accepted one swaps
// when its source changes.
TEST_F(LoginTest, DirectoryRefusals) {
  AddSource("people", testing::kDirectoryPeople, testing::kDirectoryReaderPassword);
  // A local user is never checked against a directory.
  auto local = Login("admin", "jdoe-pass");
  EXPECT_EQ(local.status, 401);
  // Copies the viewer's hash, so this local jdoe has the password "viewer-pass" while the
  // directory's jdoe has "jdoe-pass".
  testing::MustExec(
      *map_,
      "INSERT INTO users (id, login, source, password, firstname, lastname, language) "
      "SELECT 50, 'jdoe', 0, password, 'J', 'D', '' FROM users WHERE id=2");
  EXPECT_EQ(Login("jdoe", "jdoe-pass").status, 401);
  EXPECT_EQ(Login("jdoe", "viewer-pass").status, 200);
  // A directory user is never checked against a stored hash.
  testing::MustExec(*map_, "UPDATE users SET source=(SELECT min(id) FROM ldaps) WHERE id=50");
  // The hash is still in the row but no longer counts.
  EXPECT_EQ(Login("jdoe", "viewer-pass").status, 401);
  EXPECT_EQ(Login("jdoe", "jdoe-pass").status, 200);

  testing::MustExec(*map_, "DELETE FROM trace_entry");
  Logs();
  // "*" is no wildcard: the entry "jd*" refuses jdoe's password.
  auto star = Login("jd*", "jdoe-pass");
  EXPECT_EQ(star.status, 401);
  EXPECT_EQ(star.body, kRequired);
  // User id 0, as no user named jd* exists in the table.
  EXPECT_EQ(Trail(), std::vector<std::string>{"login user 0 0 jd* jd* [Échec de Connection]"});
  const std::string logs = Logs();
  EXPECT_NE(logs.find("Connection refused for user jd*. Reason: login failed"), std::string::npos)
      << logs;

  // No first name: the user record is refused.
  auto nofirst = Login("nofirst", "nofirst-pass");
  // The directory accepts the password, but the user cannot be stored without a first name, so the
  // request fails with 500 and not with a refusal.
  EXPECT_EQ(nofirst.status, 500);
  EXPECT_NE(nofirst.body.find("Le prénom ne peut pas être vide"), std::string::npos)
      << nofirst.body;
  // The rollback must leave no half-made user, and the cookie checked next stays anonymous.
  EXPECT_EQ(Count("SELECT count(*) FROM users WHERE login='nofirst'"), 0);
  EXPECT_EQ(CookieUser(nofirst.cookie), 0);
  // The success entry went with the rolled back transaction.
  EXPECT_EQ(Count("SELECT count(*) FROM trace_entry WHERE user_login='nofirst'"), 0);
}

}  // namespace
}  // namespace pm::authtest
