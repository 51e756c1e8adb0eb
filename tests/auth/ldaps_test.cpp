/*
 * Exercises the routes that list, read, create, edit and delete login sources, and compares
 * status, body and audit entries. Requests carry the cookie of an administrator, of a user without
 * rights, or none, which separates 200, 403 and 401. The configured database appears as a built-in
 * source with id 0 that can be read but neither edited nor deleted. The last test gathers answers
 * and log lines into one text and searches it for passwords.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/auth/fixture.h"
#include "tests/support/sql.h"

namespace pm::authtest {
namespace {

using json = nlohmann::ordered_json;

const std::string kNotFound = "La resource demandée n'a pas été trouvée";
// Compared as text, so key order counts as well as values. Address and port are the ones
// AuthTest::SetUp puts into the configuration.
const std::string kBuiltIn =
    R"({"id":0,"name":"Internal DB","address":"db.example.org","port":5433,"readUsername":"","readPassword":"",)"
    R"("dn":"","attributeLogin":"","attributeFirstName":"","attributeLastName":""})";

class LdapsTest : public AuthTest {
 protected:
  void SetUp() override {
    // Has to run first: it empties the sessions table, which would wipe the two sessions made
    // below.
    AuthTest::SetUp();
    admin_ = SessionOf(1);
    viewer_ = SessionOf(2);
  }
  // A port of 0 is replaced by the directory's own, so a caller that wants a literal 0 in the JSON
  // has to overwrite the field afterwards.
  static json Body(const std::string& name, const std::string& reader_password, int port = 0) {
    return {{"ldap",
             {{"name", name},
              {"address", directory_.host},
              {"port", port ? port : directory_.port},
              {"readUsername", testing::kDirectoryReaderDn},
              {"readPassword", reader_password},
              {"dn", testing::kDirectoryPeople},
              {"attributeLogin", "uid"},
              {"attributeFirstName", "givenName"},
              {"attributeLastName", "sn"}}}};
  }
  Answer Send(const std::string& method, const std::string& target, const json& body) {
    return Serve(method, target, admin_, body.dump(), "application/json");
  }
  // Gives one line per audit entry, oldest first. Creating source 7 as the administrator reads
  // "create auth_source 7 1 admin people".
  std::vector<std::string> Trail() {
    return testing::Texts(
        *map_,
        "SELECT action || ' ' || target || ' ' || object_id || ' ' || user_id || ' ' || "
        "user_login || ' ' || object_name FROM trace_entry ORDER BY id");
  }

  std::string admin_, viewer_;
};

TEST_F(LdapsTest, TheBuiltInSourceIsListedLastAndReadByAnyUser) {
  auto list = Serve("GET", "/api/ldaps", admin_);
  EXPECT_EQ(list.status, 200);
  EXPECT_EQ(list.content_type, "application/json");
  // With no stored source the list still holds the built-in one.
  EXPECT_EQ(list.body, "{\"ldaps\":[" + kBuiltIn + "]}");

  const std::int64_t id =
      AddSource("people", testing::kDirectoryPeople, testing::kDirectoryReaderPassword);
  list = Serve("GET", "/api/ldaps", admin_);
  auto j = json::parse(list.body);
  // Fatal, because the lines below index both elements.
  ASSERT_EQ(j["ldaps"].size(), 2u);
  EXPECT_EQ(j["ldaps"][0]["id"], id);
  EXPECT_EQ(j["ldaps"][0]["readPassword"], "");
  // The ordered JSON type keeps the keys as they were parsed, so dumping the element gives back
  // the text to compare.
  EXPECT_EQ(j["ldaps"][1].dump(), kBuiltIn);

  // Malformed ids get the same 404 as unknown ones. "1-2" must not be read as 1, which a parser
  // that stops at the first bad character would do. The last row shows that the built-in source,
  // open to any logged-in user, still needs a session.
  struct Case {
    std::string target, cookie;
    int status;
    std::string body;
  } cases[] = {
      {"/api/ldaps/0", viewer_, 200, "{\"ldap\":" + kBuiltIn + "}"},
      {"/api/ldaps/-1", viewer_, 404, kNotFound},
      {"/api/ldaps/1-2", viewer_, 404, kNotFound},
      {"/api/ldaps/" + std::to_string(id + 1), viewer_, 404, kNotFound},
      {"/api/ldaps/0", "", 401, "Authentification requise"},
  };
  for (const auto& c : cases) {
    auto a = Serve("GET", c.target, c.cookie);
    EXPECT_EQ(a.status, c.status) << c.target;
    EXPECT_EQ(a.body, c.body) << c.target;
  }
  auto one = Serve("GET", "/api/ldaps/" + std::to_string(id), viewer_);
  EXPECT_EQ(one.status, 200);
  EXPECT_EQ(json::parse(one.body)["ldap"]["name"], "people");
  EXPECT_EQ(json::parse(one.body)["ldap"]["readPassword"], "");
  // Listing needs the administration right.
  EXPECT_EQ(Serve("GET", "/api/ldaps", viewer_).status, 403);
}

TEST_F(LdapsTest, WritesAreValidatedAndAudited) {
  const std::string port = "Veuillez saisir un numéro de port compris entre 1 et 65535";
  // A port of -1 marks the row that sends a literal 0: Body is called with 0, fills in the
  // directory's port, and the field is then set to 0. In the "empty dn" row a plain 0 keeps the
  // directory's port, so dn is the one bad field.
  struct Refusal {
    std::string name, key, value;
    int port;
    std::string answer;
  } refusals[] = {
      {"port 0", "", "", -1,
       R"([{"detail":")" + port + R"(","source":{"pointer":"data/attributes/port"}}])"},
      {"port too big", "", "", 70000,
       R"([{"detail":")" + port + R"(","source":{"pointer":"data/attributes/port"}}])"},
      {"empty dn", "dn", "", 0,
       R"([{"detail":"Ce champ est obligatoire","source":{"pointer":"data/attributes/dn"}}])"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.name);
    json body = Body("refused", "reader-secret", r.port == -1 ? 0 : r.port);
    if (r.port == -1) body["ldap"]["port"] = 0;
    if (!r.key.empty()) body["ldap"][r.key] = r.value;
    auto a = Send("POST", "/api/ldaps", body);
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.content_type, "application/json");
    EXPECT_EQ(a.body, "{\"errors\":" + r.answer + "}");
  }
  // Refused writes leave neither a source nor an audit entry.
  EXPECT_EQ(Count("SELECT count(*) FROM ldaps"), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM trace_entry"), 0);

  json body = Body("people", testing::kDirectoryReaderPassword);
  // The id in the body and the unknown key are both ignored: the request succeeds and the source
  // gets a generated id.
  body["ldap"]["id"] = 999;
  body["unknown"] = true;
  auto created = Send("POST", "/api/ldaps", body);
  ASSERT_EQ(created.status, 200) << created.body;
  EXPECT_EQ(created.content_type, "application/json");
  const auto stored = json::parse(created.body)["ldap"];
  const std::int64_t id = stored["id"];
  EXPECT_NE(id, 999);
  EXPECT_EQ(stored["readPassword"], "");
  EXPECT_EQ(stored["name"], "people");

  // An edit naming another id changes the path's source; "" keeps the reader password.
  json edit = {{"ldap", {{"id", id + 7}, {"name", "people (edited)"}, {"readPassword", ""}}}};
  auto edited = Send("PUT", "/api/ldaps/" + std::to_string(id), edit);
  ASSERT_EQ(edited.status, 200) << edited.body;
  const auto after = json::parse(edited.body)["ldap"];
  EXPECT_EQ(after["id"], id);
  EXPECT_EQ(after["name"], "people (edited)");
  // The edit did not send dn, so the stored value has to survive.
  EXPECT_EQ(after["dn"], testing::kDirectoryPeople);
  EXPECT_EQ(after["readPassword"], "");
  // Still bound as the reader: the search finds jdoe.
  EXPECT_EQ(Login("jdoe", "jdoe-pass").status, 200);

  // An edit is validated like a creation, and this refusal adds no audit entry.
  auto refused = Send("PUT", "/api/ldaps/" + std::to_string(id), json{{"ldap", {{"port", 0}}}});
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(Serve("PUT", "/api/ldaps/0", admin_, "{}", "application/json").body,
            "Internal DB cannot be edited");
  EXPECT_EQ(Serve("PUT", "/api/ldaps/0", admin_, "{}", "application/json").status, 400);
  EXPECT_EQ(
      Serve("PUT", "/api/ldaps/" + std::to_string(id + 1), admin_, "{}", "application/json").status,
      404);
  // JSON that is cut off and JSON of the wrong shape both end in 500, unlike a well-formed source
  // with a bad field, which gets 400.
  auto bad =
      Serve("PUT", "/api/ldaps/" + std::to_string(id), admin_, "{\"ldap\":", "application/json");
  EXPECT_EQ(bad.status, 500);
  auto bad_add = Serve("POST", "/api/ldaps", admin_, "[1]", "application/json");
  EXPECT_EQ(bad_add.status, 500);

  auto del0 = Serve("DELETE", "/api/ldaps/0", admin_);
  EXPECT_EQ(del0.status, 400);
  EXPECT_EQ(del0.body, "Internal DB cannot be deleted");
  EXPECT_EQ(Serve("DELETE", "/api/ldaps/" + std::to_string(id + 1), admin_).status, 404);
  auto deleted = Serve("DELETE", "/api/ldaps/" + std::to_string(id), admin_);
  EXPECT_EQ(deleted.status, 204);
  EXPECT_EQ(deleted.body, "");
  EXPECT_EQ(Serve("GET", "/api/ldaps/" + std::to_string(id), admin_).status, 404);
  // A viewer may not write.
  EXPECT_EQ(Serve("POST", "/api/ldaps", viewer_, body.dump(), "application/json").status, 403);

  const std::string sid = std::to_string(id);
  // The exact list also proves that the refused requests left nothing. The update entry already
  // carries the new name, and the login entry has user id 0 because that login was the one
  // creating the user.
  EXPECT_EQ(Trail(), (std::vector<std::string>{
                         "create auth_source " + sid + " 1 admin people",
                         "update auth_source " + sid + " 1 admin people (edited)",
                         "login user 0 0 jdoe jdoe",
                         "delete auth_source " + sid + " 1 admin people (edited)",
                     }));
}

// Appends each answer to one string, adds the captured logs and then looks for the secrets. Logs
// is called once at the end, so it covers all requests of the test.
TEST_F(LdapsTest, TheReaderPasswordReachesNoAnswerAndNoLogLine) {
  std::string seen;
  auto created = Send("POST", "/api/ldaps", Body("people", testing::kDirectoryReaderPassword));
  ASSERT_EQ(created.status, 200);
  const std::string id =
      std::to_string(json::parse(created.body)["ldap"]["id"].get<std::int64_t>());
  seen += created.body;
  seen += Send("PUT", "/api/ldaps/" + id, Body("people", testing::kDirectoryReaderPassword)).body;
  seen += Serve("GET", "/api/ldaps", admin_).body;
  seen += Serve("GET", "/api/ldaps/" + id, admin_).body;
  seen += Login("jdoe", "jdoe-pass").body;
  seen += Login("jdoe", "wrong-pass").body;
  // Here the password travels in the URL, which the http log line repeats and therefore has to
  // mask.
  seen += Serve("POST", "/ajax/authenticate?login=jdoe&password=jdoe-pass").body;
  seen += Logs();
  // Guards the search below: with the SQL trace off, the logs would lack the statements most
  // likely to carry a secret and the test would prove little.
  EXPECT_NE(seen.find("INSERT INTO"), std::string::npos) << "the SQL trace is on";
  for (const char* secret : {testing::kDirectoryReaderPassword, "jdoe-pass", "wrong-pass"}) {
    EXPECT_EQ(seen.find(secret), std::string::npos) << secret << " in:\n" << seen;
  }
}

}  // namespace
}  // namespace pm::authtest
