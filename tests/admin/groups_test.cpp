// The group and right endpoints: every status and text, and the two
// last-administrator guards of a deletion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/user.h"
#include "tests/admin/fixture.h"

namespace pm::admintest {
namespace {

using GroupsTest = AdminApiTest;

// Both deletion guards answer with this text but in different JSON shapes, which is how
// DeletionGuards tells which one spoke.
constexpr const char* kLastAdminGroup =
    "Impossible de supprimer le dernier groupe d'administrateurs";

// Joins 1 to 21 with commas and without brackets, "1,2,3" and so on, ready to be placed inside a
// JSON array.
std::string AllRights() {
  std::string ids;
  for (int i = 1; i <= 21; ++i) ids += (i > 1 ? "," : "") + std::to_string(i);
  return ids;
}

// The name filter matches a part of the name in either case, so "VIEW" finds "viewers". An empty
// "clause" is answered like an unknown column. The twenty-digit id does not fit in 64 bits and
// gives 500 here, whereas a well-formed id without a row gives 404.
TEST_F(GroupsTest, Reads) {
  const std::string viewers = R"({"id":2,"name":"viewers","users":[2],"rights":[1]})";
  const std::string admins =
      R"({"id":1,"name":"administrateurs","users":[1],"rights":[)" + AllRights() + "]}";
  Check({
      {"admin", "GET", "/api/groups?order=asc&sort_by=id", "", 200,
       R"({"groups":[)" + admins + "," + viewers + "]}"},
      {"admin", "GET", "/api/groups?name=VIEW", "", 200, R"({"groups":[)" + viewers + "]}"},
      {"admin", "GET", "/api/groups?name=x&clause=", "", 500, "Unknown column clause"},
      {"admin", "GET", "/api/groups/2", "", 200, R"({"group":)" + viewers + "}"},
      {"admin", "GET", "/api/groups/99", "", 404, kNotFound},
      {"admin", "GET", "/api/groups/99999999999999999999", "", 500,
       "strconv.ParseInt: parsing \"99999999999999999999\": value out of range"},
      {"bob", "GET", "/api/groups", "", 403, "Autorisation refusée"},
      {"admin", "GET", "/api/rights?action=view&target=site", "", 200,
       R"({"rights":[{"id":1,"target":"site","action":"view","category":"infrastructure","showOrder":10000}]})"},
      {"admin", "GET", "/api/rights?action=view&target=nothing", "", 200, R"({"rights":[]})"},
      {"admin", "GET", "/api/rights/16", "", 200,
       R"({"right":{"id":16,"target":"administration","action":"access","category":"administration",)"
       R"("showOrder":40000}})"},
      {"admin", "GET", "/api/rights/abc", "", 500,
       "strconv.ParseInt: parsing \"abc\": invalid syntax"},
      {"admin", "GET", "/api/rights/999", "", 404, kNotFound},
      {"bob", "GET", "/api/rights", "", 403, "Autorisation refusée"},
  });
  // One of the two names alone is ignored: every right, by show order.
  for (const char* query : {"", "?action=view", "?target=site"}) {
    // Asserting the status first keeps a refusal's plain text away from the JSON parser, which
    // would throw.
    Answer r = Serve("GET", std::string("/api/rights") + query, cookies_.at("admin"));
    ASSERT_EQ(r.status, 200);
    std::vector<int> ids;
    // The array is copied into a variable because the document returned by Json() is a temporary;
    // looping over a part of it directly could leave the loop with a destroyed object.
    const nlohmann::json rights = r.Json()["rights"];
    for (const auto& right : rights) ids.push_back(right["id"]);
    // Show order and id order differ from the thirteenth place on: 15 comes before 14, and 17 is
    // last. Sorting by id would therefore fail here.
    EXPECT_EQ(ids, (std::vector<int>{1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                     12, 15, 14, 19, 13, 20, 18, 16, 21, 17}))
        << query;
  }
}

TEST_F(GroupsTest, CreationAndUpdate) {
  // The requests build on each other: the group created first gets id 11 from the sequence, not
  // the 77 of its body, and the later PUT and GET use that id. The PUT's body id 5 is ignored in
  // the same way. An id too large for 64 bits gives 404 on this PUT, unlike the 500 of the GET in
  // Reads.
  Check({
      {"admin", "POST", "/api/groups",
       R"({"group":{"id":77,"name":"ops","users":[2,3],"rights":[1,2]}})", 201,
       R"({"group":{"id":11,"name":"ops","users":[2,3],"rights":[1,2]}})"},
      {"admin", "POST", "/api/groups", R"({"group":{"name":"viewers"}})", 400,
       R"({"errors":[{"detail":"Ce nom est déjà utilisé","source":{"pointer":"data/attributes/name"}}]})"},
      {"admin", "POST", "/api/groups", R"({"group":{"name":""}})", 400,
       R"({"errors":[{"detail":"Veuillez choisir un nom","source":{"pointer":"data/attributes/name"}}]})"},
      {"admin", "POST", "/api/groups", R"({"group":{"name":7}})", 500,
       "json: cannot unmarshal number into value of type string"},
      // The body replaces everything: no "users" or "rights", none left.
      {"admin", "PUT", "/api/groups/11", R"({"group":{"id":5,"name":"ops2"}})", 204, ""},
      {"admin", "GET", "/api/groups/11", "", 200,
       R"({"group":{"id":11,"name":"ops2","users":[],"rights":[]}})"},
      // The only group giving the administration access to users loses it.
      {"admin", "PUT", "/api/groups/1",
       R"({"group":{"name":"administrateurs","users":[1],"rights":[1]}})", 400,
       R"({"errors":[{"detail":"Vous ne pouvez pas supprimer le droit d'accès à l'administration au dernier )"
       R"(groupe le possédant","source":{"pointer":"data/attributes/last_admin"}}]})"},
      {"admin", "PUT", "/api/groups/99", R"({"group":{"name":"x"}})", 404, kNotFound},
      {"admin", "PUT", "/api/groups/99999999999999999999", R"({"group":{"name":"x"}})", 404,
       kNotFound},
      {"admin", "PUT", "/api/groups/2", "{", 500,
       "Cannot read the request body: [json.exception.parse_error.101] parse error at line 1, "
       "column 2: syntax "
       "error while parsing object key - unexpected end of input; expected string literal"},
  });
  // The refused update asked for right 1 alone, so finding all 21 rights shows that it wrote
  // nothing.
  EXPECT_EQ(Count("SELECT count(*) FROM owner_rights WHERE owner_type='group' AND owner_id=1"), 21);
  // The creation is recorded under "ops" and the update under the new name, "ops2".
  EXPECT_EQ(
      Count(
          "SELECT count(*) FROM trace_entry WHERE target='group' AND object_id=11 AND user_id=1 "
          "AND "
          "((action='create' AND object_name='ops') OR (action='update' AND object_name='ops2'))"),
      2);
  // Together with the count above, this shows that the refused requests left no audit entry.
  EXPECT_EQ(Count("SELECT count(*) FROM trace_entry"), 2);
  const std::string log = server_log_->Take();
  // The creation is logged with the id the caller sent, 77, while the answer carries the stored id
  // 11.
  EXPECT_NE(log.find("Creating group with data Group{Id:77, Name:\"ops\", Users:[]int64{2, 3}, "
                     "Rights:[]int64{1, 2}}"),
            std::string::npos)
      << log;
  // Here the id of the path has already replaced the body's 5, and the lists left out of the body
  // are shown as empty.
  EXPECT_NE(log.find("Updating group id 11 with data Group{Id:11, Name:\"ops2\", Users:[]int64{}, "
                     "Rights:[]int64{}}"),
            std::string::npos)
      << log;
}

// Runs in two stages, because the second guard can be reached only while group 1 holds both
// administration rights, and the first only after one of them is gone.
TEST_F(GroupsTest, DeletionGuards) {
  Check({
      // The seeded group holds both administration rights: the first guard
      // lets it through and the model's delete refuses.
      {"admin", "DELETE", "/api/groups/1", "", 400,
       std::string(R"({"errors":[{"detail":")") + kLastAdminGroup +
           R"(","source":{"pointer":"data/attributes/last_admin"}}]})"},
      {"admin", "DELETE", "/api/groups/99", "", 404, kNotFound},
      {"bob", "DELETE", "/api/groups/2", "", 403, "Autorisation refusée"},
      // A group without administration rights, while another one gives it.
      {"admin", "DELETE", "/api/groups/2", "", 204, ""},
      {"admin", "DELETE", "/api/groups/2", "", 404, kNotFound},
  });
  // Deleting the group must also remove its memberships and its rights; bob was a member and right
  // 1 was held.
  EXPECT_EQ(Count("SELECT count(*) FROM user_groups WHERE group_id=2"), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM owner_rights WHERE owner_type='group' AND owner_id=2"), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM trace_entry WHERE action='delete' AND target='group' AND "
                  "object_id=2 "
                  "AND object_name='viewers' AND user_id=1"),
            1);

  // One group holding one administration right: the first guard answers.
  Exec("DELETE FROM owner_rights WHERE owner_type='group' AND owner_id=1 AND right_id<>21");
  Check({
      {"root2", "DELETE", "/api/groups/1", "", 400,
       std::string(R"({"errors":{"last_admin":[")") + kLastAdminGroup + R"("]}})"},
  });
  // The refused deletion keeps the group, and the audit trail still has just the entry of group 2.
  EXPECT_EQ(Count("SELECT count(*) FROM groups WHERE id=1"), 1);
  EXPECT_EQ(Count("SELECT count(*) FROM trace_entry"), 1);
}

}  // namespace
}  // namespace pm::admintest
