/*
 * Runs GetUserFromLdap against a live test directory and checks its three outcomes: a filled user,
 * an empty optional when no entry fits the login, and an error whose text names the failing step.
 * Tests store a source, read it back and hand that record, sometimes altered in memory, to the
 * lookup. Opening the sealed reader password depends on the process-wide DES key path, so a test
 * that moves the path has to put it back.
 */
#include "handlers/directory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "model/des_key.h"
#include "tests/auth/fixture.h"
#include "tests/support/assert_ok.h"

namespace pm::handlers {
namespace {

// Sources stored through the model (the reader password sealed as the
// console seals it) and read back, as a login reads them.
class DirectoryTest : public authtest::AuthTest {
 protected:
  // ReadPassword has to be empty after the read, so the lookup must open the sealed form itself.
  // The checks are non-fatal because a gtest ASSERT cannot be used in a function that returns a
  // value.
  static model::Ldap Stored(const std::string& name, const std::string& base,
                            const std::string& reader_password, std::int32_t port = 0) {
    model::Ldap read;
    auto s = map_->Get(read, AddSource(name, base, reader_password, port));
    PM_EXPECT_OK(s);
    EXPECT_TRUE(read.ReadPassword.empty());
    return read;
  }
  // Hides the log sink that AuthTest also calls server_; in these tests the name means the
  // directory.
  const testing::DirectoryServer& server_ = directory_;
  std::shared_ptr<testing::BufferSink>& ldap_log_ = ldap_;
};

// The iterator holds a descriptor of its own while it counts, so the result is one too high.
// Comparing two results cancels this out.
std::size_t OpenDescriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST_F(DirectoryTest, FindsTheUserAndChecksItsPassword) {
  const model::Ldap people =
      Stored("people", testing::kDirectoryPeople, testing::kDirectoryReaderPassword);
  const model::Ldap open = Stored("open", testing::kDirectoryOpen, "");
  const model::Ldap bad_reader =
      Stored("bad reader", testing::kDirectoryPeople, "not-the-reader-secret");
  const model::Ldap down = Stored("down", testing::kDirectoryPeople,
                                  testing::kDirectoryReaderPassword, testing::ClosedPort());
  const std::string reader_fails =
      std::string("LDAP bind as ") + testing::kDirectoryReaderDn + ": Invalid credentials (49)";
  // A row is read in order: a non-empty error ends it, then found = false expects an empty
  // optional, and otherwise a user with these names is expected. Rows with an error leave found at
  // true, so error has to be tested first.
  struct Case {
    std::string name;
    const model::Ldap* source;
    std::string login, password;
    std::string firstname, lastname;  // a user is expected when error is ""
    std::string error;                // the whole text when not ""
    bool found = true;
  } cases[] = {
      {"reader bind, then the user's", &people, "jdoe", "jdoe-pass", "John", "Doe", ""},
      {"login as typed, matched without case", &people, "JDoe", "jdoe-pass", "John", "Doe", ""},
      {"anonymous search", &open, "guest", "guest-pass", "Gus", "Guest", ""},
      {"no first name", &people, "nofirst", "nofirst-pass", "", "Nofirst", ""},
      {"star matched literally", &people, "jd*", "star-pass", "Star", "Literal", ""},
      {"star is no wildcard", &people, "jd*", "jdoe-pass", "", "",
       "LDAP bind as uid=jd*,ou=people,dc=plovo,dc=test: Invalid credentials (49)"},
      {"wrong password", &people, "jdoe", "partner-pass", "", "",
       "LDAP bind as uid=jdoe,ou=people,dc=plovo,dc=test: Invalid credentials (49)"},
      {"unknown login", &people, "nobody", "x", "", "", "", false},
      {"filter injection", &people, "*)(uid=*", "x", "", "", "", false},
      {"two entries", &people, "twin", "twin-pass", "", "", "More than one results found for twin"},
      {"bad reader password", &bad_reader, "jdoe", "jdoe-pass", "", "", reader_fails},
      {"directory down", &down, "jdoe", "jdoe-pass", "", "",
       "Cannot connect to the directory " + down.Address + ":" + std::to_string(down.Port) +
           ": Can't contact LDAP server"},
  };
  const std::size_t descriptors = OpenDescriptors();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the lines of the previous row, or its connect line could satisfy the check below.
    ldap_log_->Take();
    auto user = GetUserFromLdap(*c.source, c.login, c.password);
    const std::string log = ldap_log_->Take();
    EXPECT_NE(
        log.find("Connect to " + c.source->Address + ":" + std::to_string(c.source->Port) + " ..."),
        std::string::npos)
        << log;
    if (!c.error.empty()) {
      ASSERT_FALSE(user.ok());
      EXPECT_EQ(user.error().message(), c.error);
      continue;
    }
    PM_ASSERT_OK(user);
    if (!c.found) {
      EXPECT_FALSE(user->has_value());
      continue;
    }
    ASSERT_TRUE(user->has_value());
    // The login is kept as typed: "JDoe" finds the entry jdoe, yet the user comes back as "JDoe".
    EXPECT_EQ((*user)->Login, c.login);
    EXPECT_EQ((*user)->Firstname, c.firstname);
    EXPECT_EQ((*user)->Lastname, c.lastname);
    EXPECT_EQ((*user)->Source, c.source->ID);
    EXPECT_EQ((*user)->Id, 0);
  }
  // Every return closed its connection.
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

TEST_F(DirectoryTest, TheDirectorySeesTheLoginEscaped) {
  const model::Ldap people =
      Stored("escaped", testing::kDirectoryPeople, testing::kDirectoryReaderPassword);
  const std::string login = "jd*(" + std::to_string(getpid()) + ")\\";
  auto user = GetUserFromLdap(people, login, "x");
  PM_ASSERT_OK(user);
  EXPECT_FALSE(user->has_value());
  const std::string filter = "filter=\"(uid=jd\\2A\\28" + std::to_string(getpid()) + "\\29\\5C)\"";
  // slapd writes its log from its own threads.
  std::string log;
  // Waits at most 50 times 20 ms, about one second, and stops once the filter shows up.
  for (int i = 0; i < 50 && log.find(filter) == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    log = testing::DirectoryLog();
  }
  EXPECT_NE(log.find(filter), std::string::npos) << filter;
}

TEST_F(DirectoryTest, AReaderWithoutItsPasswordFailsThatSourceOnly) {
  model::Ldap no_password = Stored("no password", testing::kDirectoryPeople, "");
  // AddSource sets the reader name only along with a password, so the name is added to the copy in
  // memory. An LDAP server may accept a bind with a name and no password as anonymous, hence the
  // refusal expected here.
  no_password.ReadUsername = testing::kDirectoryReaderDn;
  auto user = GetUserFromLdap(no_password, "jdoe", "jdoe-pass");
  ASSERT_FALSE(user.ok());
  EXPECT_EQ(user.error().message(), std::string("LDAP bind as ") + testing::kDirectoryReaderDn +
                                        ": empty password not allowed by the client");

  // The key file gone, the sealed password cannot be opened.
  const model::Ldap sealed =
      Stored("sealed", testing::kDirectoryPeople, testing::kDirectoryReaderPassword);
  model::SetDesKeyPath(key_path_ + ".missing");
  user = GetUserFromLdap(sealed, "jdoe", "jdoe-pass");
  // Restored before the assertion, because a failing ASSERT leaves the test at once and the path
  // is shared by the whole process.
  model::SetDesKeyPath(key_path_);
  ASSERT_FALSE(user.ok());
  EXPECT_EQ(user.error().message().rfind("Cannot read the reader password of sealed: ", 0), 0)
      << user.error().message();
  // The same record works again, so the failure is not remembered.
  user = GetUserFromLdap(sealed, "jdoe", "jdoe-pass");
  PM_ASSERT_OK(user);
  EXPECT_TRUE(user->has_value());
}

TEST_F(DirectoryTest, AnAddressThatIsNoHostIsNotDialled) {
  model::Ldap odd = Stored("odd", testing::kDirectoryPeople, testing::kDirectoryReaderPassword);
  // The first host is the working one, so a client that read the value as a space-separated list
  // of hosts could connect and log in.
  odd.Address = server_.host + " 127.0.0.2";
  auto user = GetUserFromLdap(odd, "jdoe", "jdoe-pass");
  ASSERT_FALSE(user.ok());
  EXPECT_EQ(user.error().message(), "Cannot connect to the directory " + odd.Address + ":" +
                                        std::to_string(odd.Port) +
                                        ": not a host name or IP address and port");
}

}  // namespace
}  // namespace pm::handlers
