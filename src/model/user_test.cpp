/*
 * Checks how users hash and verify passwords, what their JSON form gives out and takes in, and how
 * the text types of rights read database cells. A password goes from PasswordGen through
 * EncryptPassword to a bcrypt hash, which must be put in Password before CheckPassword can compare
 * with it. JSON and error messages are compared as whole strings, so a change in field order or
 * wording fails here.
 */
#include "model/user.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/assert_ok.h"

namespace pm::model {
namespace {

TEST(PasswordTest, HashMadeHereVerifiesAndOthersDoNot) {
  User u;
  u.PasswordGen = "s3cret pässword";
  auto hash = u.EncryptPassword();
  PM_ASSERT_OK(hash);
  // A bcrypt hash has a fixed length: 7 characters of prefix and cost, 22 of salt and 31 of digest
  // make 60.
  EXPECT_EQ(hash->size(), 60u);
  EXPECT_EQ(hash->substr(0, 7), "$2b$10$");
  u.Password = *hash;
  EXPECT_TRUE(u.CheckPassword("s3cret pässword"));
  // Only the accent differs: ä is two bytes in UTF-8 and a is one.
  EXPECT_FALSE(u.CheckPassword("s3cret password"));
  EXPECT_FALSE(u.CheckPassword(""));

  auto again = HashPassword("s3cret pässword");
  PM_ASSERT_OK(again);
  EXPECT_NE(*again, *hash);  // a new salt each time
}

TEST(PasswordTest, KnownVectorsOfTheOlderPrefixVerify) {
  struct Case {
    const char* clear;
    const char* hash;
  } cases[] = {
      {"", "$2a$10$k1wbIrmNyFAPwPVPSVa/zecw2BCEnBwVS2GbrmgzxFUOqW9dk4TCW"},
      {"abc", "$2a$10$WvvTPHKwdBJ3uk0Z37EMR.hLA2W6N9AEBhEgrAOljy2Ae5MtaSIUi"},
      {"abcdefghijklmnopqrstuvwxyz",
       "$2a$10$fVH8e28OQRj9tqiDXs1e1uxpsjN0c7II7YPKXua2NAKYvM6iQk7dq"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(VerifyPassword(c.hash, c.clear)) << c.clear;
    EXPECT_FALSE(VerifyPassword(c.hash, std::string(c.clear) + "x")) << c.clear;
  }
}

TEST(PasswordTest, AnythingButABcryptHashNeverVerifies) {
  const std::string good = "$2a$10$WvvTPHKwdBJ3uk0Z37EMR.hLA2W6N9AEBhEgrAOljy2Ae5MtaSIUi";
  // In order: no text, the right length with only blanks, one character short, another crypt
  // scheme, the clear password itself, and a prefix other than 2a or 2b on an otherwise good hash.
  const std::vector<std::string> hashes{
      "",
      std::string(60, ' '),
      good.substr(0, 59),
      "$1$salt$qJH7.N4xYta3aEG/dfqo/0",
      "abc",
      "$2x$10$WvvTPHKwdBJ3uk0Z37EMR.hLA2W6N9AEBhEgrAOljy2Ae5MtaSIUi"};
  for (const std::string& hash : hashes) {
    EXPECT_FALSE(VerifyPassword(hash, "abc")) << hash;
  }
  // A NUL would cut the password short in crypt(): refused both ways.
  EXPECT_FALSE(VerifyPassword(good, std::string("abc\0def", 7)));
  EXPECT_FALSE(HashPassword(std::string("abc\0def", 7)).ok());
}

TEST(UserJsonTest, SecretsNeverLeaveAndRightsInNameOwnRights) {
  User u;
  u.Id = 4;
  u.Login = "alice";
  u.Password = "$2a$10$WvvTPHKwdBJ3uk0Z37EMR.hLA2W6N9AEBhEgrAOljy2Ae5MtaSIUi";
  u.PasswordGen = "clear-text";
  u.Groups = {1, 2};
  u.Rights = {5, 6, 7};
  u.OwnRights = {7};
  // Password and OwnRights are set but have no key in the output, while passwordGen keeps its key
  // with an empty value.
  const auto j = db::ToJson(u);
  EXPECT_EQ(j.dump(),
            R"({"id":4,"login":"alice","source":0,"passwordGen":"","firstname":"","lastname":"",)"
            R"("groups":[1,2],"rights":[5,6,7],"language":""})");

  User in;
  auto s = db::FromJson(
      in, nlohmann::ordered_json::parse(
              R"({"login":"bob","password":"$2a$x","Password":"y","passwordGen":"new",)"
              R"("groups":[3],"rights":[8,9]})"));
  PM_ASSERT_OK(s);
  EXPECT_EQ(in.Login, "bob");
  EXPECT_EQ(in.Password, "");  // the hash is never read from a request
  EXPECT_EQ(in.PasswordGen, "new");
  EXPECT_EQ(in.Groups, (std::vector<std::int64_t>{3}));
  // Rights sent in a request land in RequestedRights alone.
  EXPECT_EQ(in.RequestedRights, (std::vector<std::int64_t>{8, 9}));
  EXPECT_TRUE(in.OwnRights.empty());
  EXPECT_TRUE(in.Rights.empty());
}

TEST(UserTest, InternalExactlyForSourceZero) {
  User u;
  EXPECT_TRUE(u.IsInternal());
  for (std::int64_t source : {1, -1, 42}) {
    u.Source = source;
    EXPECT_FALSE(u.IsInternal()) << source;
  }
}

TEST(RightTest, TextColumnsRefuseAnythingButText) {
  const db::FieldType& target = db::TypeOf<Target>();
  const db::FieldType& action = db::TypeOf<ActionRight>();
  const db::FieldType& owner = db::TypeOf<Owner>();
  Target t;
  PM_ASSERT_OK(target.FromSql(&t, {false, db::CellKind::kText, "site"}));
  EXPECT_EQ(t.value, "site");
  Target t2;
  ActionRight a;
  Owner o;
  // The value pointer is untyped, so it must point to the type its FieldType describes. A null
  // cell is reported as '<nil>', and an integer cell is refused even though it carries a text.
  struct Case {
    const db::FieldType* type;
    void* value;
    db::Cell cell;
    std::string message;
  } cases[] = {
      {&target, &t2, {true, db::CellKind::kText, ""}, "Cannot convert '<nil>' to Target"},
      {&action, &a, {false, db::CellKind::kInt, "12"}, "Cannot convert '12' to ActionRight"},
      {&owner, &o, {true, db::CellKind::kText, ""}, "Cannot convert '<nil>' to Owner"},
  };
  for (const auto& c : cases) {
    auto s = c.type->FromSql(c.value, c.cell);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message(), c.message);
  }
  Right r;
  r.FineParam = true;
  r.ShowOrder = 3;
  // FineParam is true here yet has no key in the output.
  EXPECT_EQ(db::ToJson(r).dump(),
            R"({"id":0,"target":"","action":"","category":"","showOrder":3})");
}

TEST(InterfaceLanguagesTest, AmericanEnglishThenFrench) {
  const auto& l = InterfaceLanguages();
  // Stops the test on a wrong size, as the indexing below needs two entries.
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0].at("id"), "en-us");
  EXPECT_EQ(l[0].at("name"), "American English");
  EXPECT_EQ(l[1].at("id"), "fr-fr");
  EXPECT_EQ(l[1].at("name"), "français");
}

}  // namespace
}  // namespace pm::model
