// The start of the background jobs: the console's client partner, the DES
// key, the REST pool's defaults and the jobs.
#include "jobs/background/launch.h"

#include <gtest/gtest.h>

#include <chrono>

#include "conf/config.h"
#include "q37/cipher.h"
#include "q37/rest/pool.h"
#include "tests/jobs/fixture.h"
#include "tests/support/assert_ok.h"
#include "tests/support/pg.h"
#include "tests/support/sql.h"

namespace pm::jobstest {
namespace {

using std::chrono::hours;
using std::chrono::seconds;

// The history import, the consolidation, the view refresh and the session
// clean-up.
constexpr std::size_t kJobs = 4;

// Each test sets up its partners row, calls Launch on a new controller, then judges it by the
// number of jobs, the log text and, where it matters, the client the REST pool hands out.
class LaunchTest : public JobsDbTest {
 protected:
  void SetUp() override {
    JobsDbTest::SetUp();
    key_file_ = testing::WriteDesKeyFile("launch");
    config_.Q37Conf.ClientName = "console";
    config_.Q37Conf.DesKey = key_file_;
    config_.Q37Conf.RestTimeout = seconds(7);
    // The pool is shared with Launch and outlives a test, so cached clients and defaults from an
    // earlier one are dropped here. Without this, the checks on User and Password could read old
    // values.
    q37::rest::ClientPool().Clear();
    q37::rest::ClientPool().SetDefaultConfig({});
  }
  // The host id must equal ClientName from SetUp, or Launch does not find the partner. The
  // password is encrypted with key_file_ itself, not the configured path, so a test can point
  // DesKey elsewhere and still store a valid cipher text.
  void AddClient(const std::string& password) {
    auto cipher = q37::EncryptPassword(key_file_, password);
    PM_ASSERT_OK(cipher);
    auto r = map_->Exec(
        "INSERT INTO partners (hostid, hostidssl, type, is_client, is_server, description, ip, "
        "password) "
        "VALUES ('console', 'console-ssl', 'q37', true, false, '', '127.0.0.1', $1)",
        *cipher);
    PM_ASSERT_OK(r);
  }

  std::string key_file_;
  conf::GlobalConfig config_;
};

TEST_F(LaunchTest, SchedulesNothingWithoutTheClientPartner) {
  auto& c = NewController();
  jobs::background::Launch(config_, c);
  EXPECT_EQ(c.size(), 0u);
  EXPECT_EQ(log_->Take(),
            "INFO launching background jobs\n"
            "ERROR Client 'console' cannot be found in database. No job will be started\n");
}

TEST_F(LaunchTest, SchedulesNothingWhenThePartnersCannotBeRead) {
  auto& c = NewController();
  // Renaming makes the query on partners fail but keeps the table and its rows. The name is put
  // back before the checks, so it is restored whatever they find.
  testing::MustExec(*map_, "ALTER TABLE partners RENAME TO partners_away");
  jobs::background::Launch(config_, c);
  testing::MustExec(*map_, "ALTER TABLE partners_away RENAME TO partners");
  EXPECT_EQ(c.size(), 0u);
  const std::string log = log_->Take();
  // With 0 as its second argument rfind can match only at the start, so this is a prefix test. The
  // database's own wording follows and is checked by a fragment only.
  EXPECT_EQ(
      log.rfind("INFO launching background jobs\nERROR An error occured while starting jobs: '", 0),
      0u)
      << log;
  EXPECT_NE(log.find("relation \"partners\" does not exist"), std::string::npos) << log;
  const std::string end = "'. No job will be started\n";
  EXPECT_EQ(log.substr(log.size() - end.size()), end) << log;
}

TEST_F(LaunchTest, SchedulesNothingWhenTheDesKeyCannotBeRead) {
  AddClient("s3cret");
  // The partner row is valid here, so the unreadable key file is the one cause of failure.
  config_.Q37Conf.DesKey = key_file_ + ".missing";
  auto& c = NewController();
  jobs::background::Launch(config_, c);
  EXPECT_EQ(c.size(), 0u);
  EXPECT_EQ(log_->Take(),
            "INFO launching background jobs\nERROR Cannot read DES key: " + key_file_ +
                ".missing. It will not be possible to fetch transfer list from Q37 servers\n");
  // SetUp left empty defaults in the pool, so an empty user shows that Launch gave up before it
  // set the client's credentials.
  auto client = q37::rest::ClientPool().Get("https://127.0.0.1:9");
  PM_ASSERT_OK(client);
  EXPECT_EQ((*client)->User(), "");
}

TEST_F(LaunchTest, StartsTheJobsWithAnEmptyPasswordWhenTheClientsCannotBeDecrypted) {
  AddClient("s3cret");
  // Replaces the valid cipher text from AddClient with text that fails at the hexadecimal step, so
  // the key file is still readable.
  testing::MustExec(*map_,
                    "UPDATE partners SET password = 'not-hexadecimal!' WHERE hostid = 'console'");
  auto& c = NewController();
  jobs::background::Launch(config_, c);
  // Unlike a missing key, a password that cannot be decrypted does not stop the scheduling.
  EXPECT_EQ(c.size(), kJobs);
  EXPECT_EQ(log_->Take(),
            "INFO launching background jobs\nERROR Cannot decrypt the secret password of partner "
            "console: the "
            "text is not hexadecimal. Its requests to the Q37 servers will be refused\n");
  auto client = q37::rest::ClientPool().Get("https://127.0.0.1:9");
  PM_ASSERT_OK(client);
  EXPECT_EQ((*client)->Password(), "");
  EXPECT_EQ((*client)->User(), "console");
  // Once: the runs say nothing more of it.
  Advance(seconds(60));
  const std::string log = log_->Take();
  // The Take after Launch emptied the log, so this text covers the later runs alone. The next
  // check proves that a run did take place, without which this one would pass for nothing.
  EXPECT_EQ(log.find("decrypt"), std::string::npos) << log;
  EXPECT_NE(log.find(") Flow log updated\n"), std::string::npos) << log;
  q37::rest::ClientPool().SetDefaultConfig({});
}

TEST_F(LaunchTest, AnEmptyStoredPasswordIsNoError) {
  AddClient("s3cret");
  // An empty password is the one stored value here that is not valid cipher text and still logs no
  // error.
  testing::MustExec(*map_, "UPDATE partners SET password = '' WHERE hostid = 'console'");
  auto& c = NewController();
  jobs::background::Launch(config_, c);
  EXPECT_EQ(c.size(), kJobs);
  EXPECT_EQ(log_->Take(), "INFO launching background jobs\n");
  q37::rest::ClientPool().SetDefaultConfig({});
}

TEST_F(LaunchTest, SetsThePoolDefaultsAndRunsTheJobs) {
  AddClient("s3cret");
  auto& c = NewController();
  jobs::background::Launch(config_, c);
  EXPECT_EQ(c.size(), kJobs);
  EXPECT_EQ(log_->Take(), "INFO launching background jobs\n");

  auto client = q37::rest::ClientPool().Get("https://127.0.0.1:9");
  PM_ASSERT_OK(client);
  EXPECT_EQ((*client)->User(), "console");
  // The clear text comes back only because AddClient encrypted it with the key file that DesKey
  // names.
  EXPECT_EQ((*client)->Password(), "s3cret");
  EXPECT_EQ((*client)->Timeout(), seconds(7));

  // The consolidation every minute, the first one minute from now.
  Advance(seconds(59));
  // One second short of the first consolidation; the next Advance reaches it exactly.
  EXPECT_EQ(log_->Take().find("Updating flow log"), std::string::npos);
  Advance(seconds(1));
  std::string log = log_->Take();
  EXPECT_NE(log.find(") Updating flow log\n"), std::string::npos) << log;
  Advance(seconds(60));
  log = log_->Take();
  EXPECT_NE(log.find(") Flow log updated\n"), std::string::npos) << log;

  // 120 seconds have passed since Launch (59 + 1 + 60), so this session expires at second 130.
  AddSession("expired", time_.Now().Add(seconds(10)));
  // Moves to second 3599 (120 + 3479). The session expired long ago but is still stored, because
  // only the hourly run deletes it; one more second reaches 3600.
  Advance(hours(1) - seconds(121));
  EXPECT_EQ(Count("SELECT count(*) FROM sessions"), 1);
  Advance(seconds(1));
  EXPECT_EQ(Count("SELECT count(*) FROM sessions"), 0);
  log = log_->Take();
  EXPECT_NE(log.find(") Sessions cleaned\n"), std::string::npos) << log;
  // The log was last emptied at second 120, so this covers the runs of nearly an hour.
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
  q37::rest::ClientPool().SetDefaultConfig({});
}

}  // namespace
}  // namespace pm::jobstest
