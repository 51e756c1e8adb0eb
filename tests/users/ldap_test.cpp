/*
 * Runs the storage of LDAP sources against a database: validation before any statement, encryption
 * of the reader password on a write, and decryption on demand. The tests start from the record
 * built by Source, change what they are about and send it through the fixture's table map.
 * StoredCipher reads the raw column beside the model, so what the table holds can be compared with
 * what the model gives back. The path of the DES key is set for the whole process through
 * model::SetDesKeyPath, so it has to be in place before a reader password is written or opened.
 */
#include "model/ldap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>

#include "q37/cipher.h"
#include "tests/support/assert_ok.h"
#include "tests/support/pg.h"
#include "tests/users/fixture.h"

namespace pm::userstest {
namespace {

class LdapTest : public UsersDbTest {
 protected:
  void SetUp() override {
    UsersDbTest::SetUp();
    // The model finds the key through a path shared by the whole process, so a key file has to
    // exist and be named before a test can insert a reader password.
    key_path_ = testing::WriteDesKeyFile("users");
    model::SetDesKeyPath(key_path_);
  }
  void TearDown() override {
    std::remove(key_path_.c_str());
    // The path outlives the fixture object, so it is reset along with the removal of the file it
    // named.
    model::SetDesKeyPath("");
  }

  // The record passes validation as it stands, so a message seen in a case comes from that case's
  // change. ReadPassword stays unset, which lets the record be inserted even without a key file.
  static model::Ldap Source(std::string name) {
    model::Ldap l;
    l.Name = std::move(name);
    l.Address = "ldap.example.org";
    l.Port = 389;
    l.ReadUsername = "cn=reader,dc=example,dc=org";
    l.Dn = "dc=example,dc=org";
    l.AttributeLogin = "uid";
    l.AttributeFirstName = "givenName";
    l.AttributeLastName = "sn";
    return l;
  }

  std::string StoredCipher(std::int64_t id) {
    std::string text;
    // Plain SQL is used because a read through the model hands back an empty ReadPassword and
    // would hide what is stored.
    auto s = map_->SelectOne(text, "SELECT read_password FROM ldaps WHERE id=$1", id);
    PM_EXPECT_OK(s);
    return text;
  }

  std::string key_path_;
};

// Both write paths go through the same cases: an insert of a new record and an update of a stored
// one must answer the same messages.
TEST_F(LdapTest, SourcesAreValidatedBeforeAnyStatement) {
  const std::string length_1_100 =
      "La longueur de la valeur doit être comprise entre 1 et 100 caractères";
  const std::string length_0_100 =
      "La longueur de la valeur doit être comprise entre 0 et 100 caractères";
  const std::string port = "Veuillez saisir un numéro de port compris entre 1 et 65535";
  using Messages = std::map<std::string, std::vector<std::string>>;
  struct Case {
    std::string name;
    std::function<void(model::Ldap&)> change;
    // The keys are the JSON names of the fields. An empty map means that the write goes through.
    Messages answer;
  } cases[] = {
      {"valid", [](auto&) {}, {}},
      {"no reader", [](auto& l) { l.ReadUsername.clear(); }, {}},
      {"name of 100 letters", [](auto& l) { l.Name = std::string(100, 'n'); }, {}},
      {"name of 100 accented letters",
       [](auto& l) {
         // "é" takes two bytes in UTF-8, so this name is 200 bytes long and still accepted: the
         // limit of 100 counts characters.
         l.Name.clear();
         for (int i = 0; i < 100; ++i) l.Name += "é";
       },
       {}},
      {"name of 101 letters",
       [](auto& l) { l.Name = std::string(101, 'n'); },
       {{"name", {length_1_100}}}},
      {"empty name", [](auto& l) { l.Name.clear(); }, {{"name", {"Ce champ est obligatoire"}}}},
      {"every required field empty",
       [](auto& l) {
         // An empty required field answers that it is mandatory and nothing else, although 0
         // characters is also outside the range from 1 to 100.
         l.Name = l.Address = l.Dn = l.AttributeLogin = l.AttributeFirstName = l.AttributeLastName =
             "";
       },
       {{"name", {"Ce champ est obligatoire"}},
        {"address", {"Ce champ est obligatoire"}},
        {"dn", {"Ce champ est obligatoire"}},
        {"attributeLogin", {"Ce champ est obligatoire"}},
        {"attributeFirstName", {"Ce champ est obligatoire"}},
        {"attributeLastName", {"Ce champ est obligatoire"}}}},
      {"long reader",
       [](auto& l) { l.ReadUsername = std::string(101, 'r'); },
       {{"readUsername", {length_0_100}}}},
      {"long reader password",
       [](auto& l) { l.ReadPassword = std::string(101, 'p'); },
       {{"readPassword", {length_0_100}}}},
      {"port 1", [](auto& l) { l.Port = 1; }, {}},
      {"port 65535", [](auto& l) { l.Port = 65535; }, {}},
      {"port 0", [](auto& l) { l.Port = 0; }, {{"port", {port}}}},
      {"port 65536", [](auto& l) { l.Port = 65536; }, {{"port", {port}}}},
      {"port -389", [](auto& l) { l.Port = -389; }, {{"port", {port}}}},
  };
  // Turns a status into the map the cases hold: empty on success, the messages of a validation
  // error, or else one entry under a key no case expects, so that another kind of error shows its
  // text in the failed comparison.
  auto answer = [&](const utils::Status& s) {
    if (s.ok()) return Messages{};
    const auto* v = s.error().As<model::ValidationErrors>();
    if (v == nullptr) return Messages{{"<other error>", {s.error().message()}}};
    return v->messages();
  };
  model::Ldap stored = Source("stored");
  PM_ASSERT_OK(map_->Insert(stored));
  for (const auto& c : cases) {
    // Several valid cases insert this same name, so the table has to accept sources that share
    // one.
    model::Ldap fresh = Source("corp");
    c.change(fresh);
    // Empties the trace, so that the lines counted below belong to this insert alone.
    sql_trace_->Take();
    const Messages inserted = answer(map_->Insert(fresh));
    EXPECT_EQ(inserted, c.answer) << c.name;
    // A refusal comes before any statement: the write's own transaction
    // begins and rolls back, empty.
    if (!inserted.empty()) {
      const std::string trace = sql_trace_->Take();
      const auto begin = trace.find("database: begin; []\n");
      ASSERT_NE(begin, std::string::npos) << c.name << ": " << trace;
      // The rollback is looked for after the begin line, which checks their order. The count of
      // two line ends then leaves no room for a statement between them.
      const std::string rest = trace.substr(trace.find('\n', begin) + 1);
      EXPECT_NE(rest.find("database: rollback; []\n"), std::string::npos)
          << c.name << ": " << trace;
      EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 2) << c.name << ": " << trace;
    }

    // The copy carries the ID of the stored row, which tells the update where to write.
    model::Ldap edited = stored;
    c.change(edited);
    auto n = map_->Update(edited);
    EXPECT_EQ(answer(n.ok() ? utils::Ok() : n.error()), c.answer) << c.name;
  }
}

TEST_F(LdapTest, TheReaderPasswordIsStoredEncryptedAndNeverAnswered) {
  model::Ldap l = Source("corp");
  l.ReadPassword = std::string(100, 'p');  // the longest allowed
  PM_ASSERT_OK(map_->Insert(l));
  const std::string cipher = StoredCipher(l.ID);
  auto expected = q37::EncryptPassword(key_path_, std::string(100, 'p'));
  PM_ASSERT_OK(expected);
  // The comparison holds because encrypting the same text with the same key gives the same cipher.
  EXPECT_EQ(cipher, *expected);
  // DES works on blocks of 8 bytes: 100 letters need 13 blocks, or 104 bytes, and 208 is two
  // characters for each of those.
  EXPECT_EQ(cipher.size(), 208u);

  model::Ldap read;
  PM_ASSERT_OK(map_->Get(read, l.ID));
  EXPECT_EQ(read.ReadPassword, "");
  // The record keeps what is needed for decryption apart from the emptied field, so the clear text
  // has to be asked for explicitly.
  auto clear = read.ReaderPassword();
  PM_ASSERT_OK(clear);
  EXPECT_EQ(*clear, std::string(100, 'p'));

  const auto j = db::ToJson(read);
  EXPECT_EQ(j.at("readPassword"), "");
  EXPECT_EQ(j.dump().find(cipher), std::string::npos);
  EXPECT_EQ(
      j.dump(),
      R"({"id":)" + std::to_string(l.ID) +
          R"(,"name":"corp","address":"ldap.example.org","port":389,)"
          R"("readUsername":"cn=reader,dc=example,dc=org","readPassword":"","dn":"dc=example,dc=org",)"
          R"("attributeLogin":"uid","attributeFirstName":"givenName","attributeLastName":"sn"})");

  const std::string trace = sql_trace_->Take();
  // Shows that the statements were traced at all; the two absence checks below would also pass on
  // an empty trace.
  EXPECT_NE(trace.find("ldaps"), std::string::npos);
  EXPECT_EQ(trace.find(std::string(100, 'p')), std::string::npos) << trace;
  EXPECT_EQ(trace.find(cipher), std::string::npos) << trace;
}

TEST_F(LdapTest, AnUpdateWithoutReaderPasswordKeepsTheStoredOne) {
  model::Ldap l = Source("corp");
  l.ReadPassword = "first";
  PM_ASSERT_OK(map_->Insert(l));
  const std::string first = StoredCipher(l.ID);

  // As the edit endpoint does: the stored record, then the request over it.
  model::Ldap edited;
  PM_ASSERT_OK(map_->Get(edited, l.ID));
  // The empty password in the request means "unchanged", not "erase it", while the name beside it
  // is taken over.
  PM_ASSERT_OK(db::FromJson(
      edited, nlohmann::ordered_json::parse(R"({"name":"renamed","readPassword":""})")));
  PM_ASSERT_OK(map_->Update(edited));
  EXPECT_EQ(StoredCipher(l.ID), first);

  // A record that was never read keeps it too.
  model::Ldap blind = Source("blind");
  // The ID alone ties this record to the row: it was built by hand and holds no cipher that the
  // update could write back.
  blind.ID = l.ID;
  PM_ASSERT_OK(map_->Update(blind));
  EXPECT_EQ(StoredCipher(l.ID), first);

  blind.ReadPassword = "second";
  PM_ASSERT_OK(map_->Update(blind));
  model::Ldap read;
  PM_ASSERT_OK(map_->Get(read, l.ID));
  EXPECT_EQ(read.ReaderPassword().value_or("?"), "second");
}

TEST_F(LdapTest, AReaderPasswordThatCannotBeOpenedIsKeptAndReported) {
  model::Ldap l = Source("corp");
  l.ReadPassword = "first";
  PM_ASSERT_OK(map_->Insert(l));
  // Encrypted with other key bytes than those of the key file, then written by SQL so that the
  // model does not encrypt it again.
  const std::string foreign =
      q37::DesKey({'7', '6', '5', '4', '3', '2', '1', '0'}).Encrypt("foreign");
  PM_ASSERT_OK(map_->Exec("UPDATE ldaps SET read_password = $1 WHERE id = $2", foreign, l.ID));

  model::Ldap read;
  PM_ASSERT_OK(map_->Get(read, l.ID));
  auto clear = read.ReaderPassword();
  ASSERT_FALSE(clear.ok());
  EXPECT_EQ(clear.error().message(), "the text was not encrypted with this key");
  read.Name = "renamed";
  PM_ASSERT_OK(map_->Update(read));
  // Renaming the source leaves the unreadable cipher as it was, so it can still be opened once the
  // right key is back.
  EXPECT_EQ(StoredCipher(l.ID), foreign);
}

TEST_F(LdapTest, WithoutTheKeyFileAReaderPasswordIsRefused) {
  model::SetDesKeyPath(key_path_ + ".missing");
  model::Ldap l = Source("corp");
  l.ReadPassword = "secret";
  auto s = map_->Insert(l);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "open " + key_path_ + ".missing: No such file or directory");
  // The refusal leaves no row behind, not even one without its password.
  EXPECT_EQ(Count("SELECT count(*) FROM ldaps"), 0);

  // Writes that set no reader password go on.
  l.ReadPassword.clear();
  PM_ASSERT_OK(map_->Insert(l));
  EXPECT_EQ(StoredCipher(l.ID), "");
  // With no cipher stored there is nothing to decrypt: the call succeeds while the key path still
  // names a missing file.
  EXPECT_EQ(l.ReaderPassword().value_or("?"), "");

  // A stored password cannot be decrypted without the key.
  model::SetDesKeyPath(key_path_);
  // The key is back for this one update, so that the last check has a real cipher to fail on.
  l.ReadPassword = "secret";
  PM_ASSERT_OK(map_->Update(l));
  model::SetDesKeyPath(key_path_ + ".missing");
  EXPECT_FALSE(l.ReaderPassword().ok());
}

}  // namespace
}  // namespace pm::userstest
