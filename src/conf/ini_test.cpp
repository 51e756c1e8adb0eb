/*
 * Tests the INI reader and writer against a file of cases, a reference dump and real files on
 * disk. The case test turns each record into a file text, parses it into a fresh configuration and
 * checks the error, the option values or the dumped lines. The update tests share a fixture that
 * gives each test its own folder and builds a new configuration for each call. They check what is
 * on disk afterwards: content, link, mode and inode.
 */
#include "conf/ini.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "conf/config.h"
#include "tests/support/assert_ok.h"
#include "tests/support/case_file.h"

namespace pm::conf {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, not an error.
std::string ReadAll(const fs::path& path) {
  std::stringstream s;
  s << std::ifstream(path, std::ios::binary).rdbuf();
  return s.str();
}

// Newlines are dropped, and a newline at the end of the text adds no empty last line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// "<TAB>", "<CR>" and "<xNN>" in a case's file lines.
std::string Bytes(const std::string& line) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line.compare(i, 5, "<TAB>") == 0) {
      // The loop itself steps over one character, so 4 more skip the five of the tag.
      out += '\t', i += 4;
    } else if (line.compare(i, 4, "<CR>") == 0) {
      out += '\r', i += 3;
    } else if (line.compare(i, 2, "<x") == 0 && i + 4 < line.size() && line[i + 4] == '>') {
      // "<x41>" gives the byte 65, "A". A "<" that starts no known tag is copied as it stands.
      out += static_cast<char>(std::stoi(line.substr(i + 2, 2), nullptr, 16)), i += 4;
    } else {
      out += line[i];
    }
  }
  return out;
}

// The section name is compared exactly, also for sections the parser matches without case. The
// pointer leads into the parser and is valid while that lives.
const Option* FindField(const IniParser& parser, std::string_view section, std::string_view field) {
  for (const auto& s : parser.sections()) {
    if (s.name != section) continue;
    for (const auto& o : s.group.options()) {
      if (o.spec().field == field) return &o;
    }
  }
  return nullptr;
}

TEST(IniDialect, CasesOfTheDataFile) {
  PM_ASSERT_OK_AND_ASSIGN(const auto cases, testing::ReadSourceCases("src/conf", "ini_cases.txt"));
  // A lower bound, so that a data file that is cut short or misread fails instead of passing with
  // few cases.
  ASSERT_GT(cases.size(), 30u);
  for (const auto& record : cases) {
    SCOPED_TRACE(record.where + " " + record.header);
    ASSERT_FALSE(record.expected.empty());
    std::string file;
    for (const auto& line : record.input) file += Bytes(line) + "\n";
    // The first expected line is the outcome, "ok" or "error " with the exit status; the lines
    // after it are the checks.
    const std::string& outcome = record.expected[0];
    const std::vector<std::string> checks(record.expected.begin() + 1, record.expected.end());
    GlobalConfig config = NewConfig({});
    IniParser parser = NewFileParser(config);
    const auto status = parser.ParseText(file, "test.ini");
    if (outcome.rfind("error ", 0) == 0) {
      ASSERT_FALSE(status.ok());
      ASSERT_NE(status.error().As<ErrorType>(), nullptr);
      EXPECT_EQ(static_cast<int>(status.error().As<ErrorType>()->Code),
                std::stoi(outcome.substr(6)));
      // An error case has exactly one check: the full message.
      ASSERT_EQ(checks.size(), 1u);
      EXPECT_EQ(status.error().message(), checks[0]);
      continue;
    }
    ASSERT_EQ(outcome, "ok");
    PM_ASSERT_OK(status);
    const auto dumped = Lines(parser.Dump());
    for (const auto& check : checks) {
      const bool absent = check.rfind("nodump: ", 0) == 0;
      if (absent || check.rfind("dump: ", 0) == 0) {
        const std::string line = check.substr(check.find(' ') + 1);
        // Whole lines are compared. "Not found" has to equal absent, which covers both kinds: a
        // dump line must be found, a nodump line must not.
        EXPECT_EQ(std::find(dumped.begin(), dumped.end(), line) == dumped.end(), absent) << check;
        continue;
      }
      // The remaining form is "section.Field = value". For "server.Port = 80" dot is 6 and eq is
      // 11, so the field is the 4 characters from 7 and the value starts at 14.
      const auto dot = check.find('.');
      const auto eq = check.find(" = ");
      ASSERT_TRUE(dot != std::string::npos && eq != std::string::npos) << check;
      const Option* o =
          FindField(parser, check.substr(0, dot), check.substr(dot + 1, eq - dot - 1));
      ASSERT_NE(o, nullptr) << check;
      EXPECT_EQ(o->value().String(), check.substr(eq + 3)) << check;
    }
  }
}

TEST(IniDialect, DefaultsAreWrittenAsTheReferenceFile) {
  GlobalConfig config = NewConfig({});
  // Compared byte for byte, so a changed default, description or option order needs the reference
  // file changed too.
  EXPECT_EQ(NewFileParser(config).Dump(),
            ReadAll(fs::path(PM_SOURCE_DIR) / "src/conf/testdata/default.ini"));
}

// A folder of its own for each test.
class UpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run at the same time apart; remove_all clears
    // leftovers under the same name.
    dir_ = fs::temp_directory_path() /
           ("pm-ini-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Starts from a new configuration each time, so values, keys and quoting noted by an earlier
  // call cannot reach the next dump. The configuration is a member, so it outlives the parser
  // working on it.
  utils::Status Update(const fs::path& path) {
    config_ = NewConfig({});
    IniParser parser = NewFileParser(config_);
    return parser.Update(path.string());
  }

  fs::path dir_;
  GlobalConfig config_;
};

TEST_F(UpdateTest, AMissingFileIsNotCreated) {
  const auto path = dir_ / "missing.ini";
  const auto status = Update(path);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), "The configuration file cannot be read(open " +
                                          path.string() + ": No such file or directory)");
  EXPECT_EQ(status.error().As<ErrorType>()->Code, ErrorCode::E_CONF_UNAVAILABLE);
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(UpdateTest, KeepsValuesAndKeysReadAndDropsTheFilesOwnLayout) {
  const auto path = dir_ / "pm.ini";
  std::ofstream(path) << "# mine\n[server]\naddress = 0.0.0.0\n\n[db]\nPassword = \"x\\ty\"\n";
  PM_ASSERT_OK(Update(path));
  GlobalConfig expected = NewConfig({});
  expected.ServerConf.Address = "0.0.0.0";
  // The file holds a backslash and a "t" inside quotes; the option holds a real tab, which makes
  // Dump quote it again.
  expected.DbConf.Password = "x\ty";
  std::string text = NewFileParser(expected).Dump();
  // The expected configuration was not read from a file and is dumped under the field name
  // "Address". The file's key "address" must survive, so these 7 characters are swapped.
  text.replace(text.find("Address = 0.0.0.0"), 7, "address");
  EXPECT_EQ(ReadAll(path), text);
  // What was written reads back to the same file.
  PM_ASSERT_OK(Update(path));
  EXPECT_EQ(ReadAll(path), text);
}

TEST_F(UpdateTest, AnInvalidFileIsLeftAlone) {
  const auto path = dir_ / "pm.ini";
  std::ofstream(path) << "[server]\nPort = x\n";
  const auto status = Update(path);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().As<ErrorType>()->Code, ErrorCode::E_CONF_INVALID);
  // Parsing fails before the rewrite starts, so the bytes stay as they were.
  EXPECT_EQ(ReadAll(path), "[server]\nPort = x\n");
}

TEST_F(UpdateTest, ReplacesTheTargetOfALinkKeepingItsMode) {
  const auto target = dir_ / "real.ini";
  const auto link = dir_ / "link.ini";
  std::ofstream(target) << "[log]\nLogLevel = DEBUG\n";
  ::chmod(target.c_str(), 0640);
  fs::create_symlink(target.filename(), link);
  struct stat before {};
  ::stat(target.c_str(), &before);

  PM_ASSERT_OK(Update(link));
  EXPECT_TRUE(fs::is_symlink(link));
  // The newline in front of the key shows that the line is not commented out.
  EXPECT_NE(ReadAll(target).find("\nLogLevel = DEBUG\n"), std::string::npos);
  struct stat after {};
  ::stat(target.c_str(), &after);
  // 0640 differs from the 0644 that RewriteFile passes along, so a match shows that the old mode
  // was kept.
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_NE(after.st_ino, before.st_ino);  // a new file renamed over the old one
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

TEST_F(UpdateTest, RewriteReportsTheFailingStep) {
  // Called directly, RewriteFile fails at resolving the path; through Update the same missing file
  // is reported by the read, as "open".
  const auto status = RewriteFile((dir_ / "none").string(), "x");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(),
            "resolve " + (dir_ / "none").string() + ": No such file or directory");
}

}  // namespace
}  // namespace pm::conf
