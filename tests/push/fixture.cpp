/*
 * Prepares the database, folder, fake command and log that the push tests share. The suite setup
 * runs its work once per process, then each test gets empty tables and its own folder named after
 * it. The push reaches the fake through config_, and the fake leaves its record beside itself,
 * where Calls() reads it back. Log lines go through a buffer that TakeLog() drains, so a test sees
 * them once.
 */
#include "tests/push/fixture.h"

#include <dirent.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "db/database.h"
#include "model/des_key.h"
#include "model/tables.h"
#include "tests/support/assert_ok.h"
#include "tests/support/pg.h"
#include "tests/support/sql.h"
#include "tests/support/temp_folder.h"
#include "utils/strings.h"

namespace pm::pushtest {

// Static, as the folder is shared by all suites derived from this fixture.
std::string PushDbTest::dir_;

namespace {

// The fake deployment command: each call appends its argument count and
// arguments, one a line, to "calls" beside it, says what it sends on both
// of its outputs, and fails with status 7 for an archive of a host id
// listed in "refuse" beside it.
constexpr const char* kFake = R"SH(#!/bin/sh
here=$(dirname "$0")
{ echo "$#"; for a in "$@"; do printf '%s\n' "$a"; done; } >>"$here/calls"
echo "sending $6"
if [ -f "$here/refuse" ] && grep -qx "$(basename "$6" | sed 's/-[0-9]*\.zip$//')" "$here/refuse"; then
  echo "refused by the server" >&2
  exit 7
fi
echo "sent" >&2
)SH";

}  // namespace

void PushDbTest::SetUpTestSuite() {
  // Several suites derive from this class and each calls this function; the later ones find the
  // map already open.
  if (map_) return;
  // Generation comments carry the local time: make it UTC everywhere.
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  OpenSuite({.name = "push", .register_tables = model::RegisterTables});
  // Being static, the folder outlives this call and serves every later suite.
  static const testing::TempFolder folder("push");  // removed when the process ends
  dir_ = folder.path();
  ASSERT_NE(dir_, "");
}

void PushDbTest::SetUp() {
  // Stops the test here when the suite setup failed, before map_ is dereferenced.
  ASSERT_NE(map_, nullptr);
  Truncate({"sites", "partners", "routes", "flows", "flow_dest", "templates", "rules", "tasks"});
  model::SetDesKeyPath(key_file_);
  const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  const std::string here = dir_ + "/" + name;
  // Removing the folder first also drops "calls" and "refuse", so nothing recorded by an earlier
  // run is counted.
  std::system(fmt::format("rm -rf '{0}' && mkdir -p '{0}/out'", here).c_str());
  out_ = here + "/out";
  fake_ = here + "/q37-client";
  // The stream is closed by the end of the statement; a script still open for writing could not be
  // started.
  std::ofstream(fake_) << kFake;
  ::chmod(fake_.c_str(), 0755);

  auto& q = config_.Q37Conf;
  q.DesKey = key_file_;
  q.OutDir = out_;
  q.Q37Cmd = fake_;
  // Must equal the template name that the deployment tests insert, or no flow is picked for
  // deployment.
  q.DiffusionRule = "déploiement_config";
  q.ClientName = "pm";

  log_ = std::make_shared<testing::BufferSink>();
  auto backend = std::make_shared<logging::FileBackend>(log_);
  // Leaves out the time, so tests can compare whole lines.
  backend->SetFormatter([](const logging::Record& r) {
    return fmt::format("{} {}\n", logging::LevelName(r.level), logging::TrimMessage(r.message));
  });
  logging::GetLogger("push").SetBackend({backend});
}

std::int64_t PushDbTest::AddPartner(const std::string& host, std::int64_t site, Kind kind,
                                    std::int64_t gateway) {
  // Starts from a valid partner and replaces what the expected files show. The values derive from
  // the host id: "G1" gives the SSL id "G1-ssl" and the address "host-g1.example".
  model::Partner p = testing::ValidPartner(0, site, kind, gateway);
  p.HostId = host;
  p.HostIdSsl = kind == Kind::kFtpClient ? "" : host + "-ssl";
  p.Ip = "host-" + utils::AsciiLower(host) + ".example";
  p.Password = "0ae24b0c2c9def2c";
  if (kind == Kind::kFtpClient) {
    p.FtpClientUsername = db::NullString("user-" + utils::AsciiLower(host));
    p.FtpClientPassword = db::NullString("clear-" + host);
  }
  auto s = map_->Insert(p);
  PM_EXPECT_OK(s) << host;
  // The insert fills the id. After a failed insert the test is already marked as failed, and the
  // id returned is of no use.
  return p.Id;
}

std::int64_t PushDbTest::AddRule(const std::string& name, std::int64_t flow, std::int64_t origin,
                                 std::int64_t dest, int order, const std::string& mode) {
  // Stays 0 if the insert fails.
  std::int64_t id = 0;
  auto s = map_->SelectOne(
      id,
      "insert into rules (name, step_id, flow_id, origin_id, destination_id, \"order\", mode) "
      "values ($1, 0, $2, $3, $4, $5, $6) returning id",
      name, flow, origin, dest, order, mode);
  PM_EXPECT_OK(s);
  return id;
}

void PushDbTest::AddTask(std::int64_t rule, const std::string& side, const std::string& moment,
                         int order, const std::string& type, const std::string& path,
                         std::int64_t delay) {
  // The moment goes to "when" and the side to "where", so they are bound in the opposite order to
  // the parameters. These column names and "order" are quoted because they are SQL keywords.
  auto s = map_->Exec(
      "insert into tasks (rule_id, \"when\", \"where\", \"order\", type, path, delay) "
      "values ($1, $2, $3, $4, $5, $6, $7)",
      rule, moment, side, order, type, path, delay);
  PM_EXPECT_OK(s);
}

void PushDbTest::Sql(const std::string& sql) { testing::MustExec(*map_, sql); }

std::vector<std::string> PushDbTest::TakeLog() {
  std::vector<std::string> lines;
  // A message that contains line breaks comes back as several entries, and only its first line
  // carries the level.
  std::istringstream in(log_->Take());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::vector<std::string>> PushDbTest::Calls() {
  std::vector<std::vector<std::string>> calls;
  // If the fake never ran there is no file, the loop reads nothing and the result is empty.
  std::ifstream in(fake_.substr(0, fake_.rfind('/')) + "/calls");
  for (std::string count; std::getline(in, count);) {
    // Each record starts with its argument count: a line "9" means that the next nine lines are
    // one call. An empty argument keeps its place as an empty line, but one with a line break
    // would shift the records after it.
    std::vector<std::string> args(std::stoul(count));
    for (auto& a : args) std::getline(in, a);
    calls.push_back(std::move(args));
  }
  return calls;
}

std::vector<std::string> PushDbTest::OutputFiles() {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(out_.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
        names.push_back(e->d_name);
    }
    ::closedir(d);
  }
  // readdir promises no order, and tests compare the whole list.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace pm::pushtest
