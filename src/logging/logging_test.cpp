/*
 * Checks line layout, trimming, level filtering, the registry and file output, mostly by putting a
 * sink that keeps each write as a separate string behind a FileBackend. The count of strings then
 * tells how many records passed the level check, and each string can be matched as one whole line.
 * The append test uses a real file in a temporary folder named after the process id and removes
 * the folder at its end.
 */
#include "logging/logging.h"

#include <gtest/gtest.h>
#include <re2/re2.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace pm::logging {
namespace {

class BufferSink final : public Sink {
 public:
  utils::Status Write(std::string_view text) override {
    // The tests read the vector without this lock, which is sound only once the writing threads
    // have been joined.
    std::lock_guard lock(mu);
    writes.emplace_back(text);
    return {};
  }
  std::mutex mu;
  std::vector<std::string> writes;
};

TEST(Format, MatchesTheLineLayoutByteForByte) {
  // Built in the local zone because the formatter prints local time; a fixed UTC time would show
  // another hour on other machines.
  Record r{"server", utils::Time::FromCivil({2018, 7, 6, 9, 49, 57, 0}, utils::Zone::kLocal),
           Level::kInfo, "  Starting web server on http://127.0.0.1:8080/ .\n"};
  EXPECT_EQ(
      DefaultFormat(r),
      "2018/07/06 09:49:57 [INFO    ] server: Starting web server on http://127.0.0.1:8080/ .\n");
  // CRITICAL fills all eight columns, so no blank precedes the bracket, while INFO gets four.
  r.level = Level::kCritical;
  r.message = "x";
  EXPECT_EQ(DefaultFormat(r), "2018/07/06 09:49:57 [CRITICAL] server: x\n");
}

TEST(Format, TrimsUnicodeWhiteSpaceAtBothEnds) {
  // White space inside the text must stay, and a byte that is not valid UTF-8 must survive. One
  // literal is split before its b because a hex escape would take that letter in as another digit.
  const struct {
    std::string_view message, shown;
  } cases[] = {
      {"\xC2\xA0no-break space\xC2\xA0", "no-break space"},
      {"\xE3\x80\x80ideographic\xE2\x80\xA8", "ideographic"},
      {"\xE2\x80\x89thin\xE2\x80\xAF \r\n", "thin"},
      {"\xC2\x85", ""},
      {" a\xC2\xA0"
       "b ",
       "a\xC2\xA0"
       "b"},
      {"\xFF\t", "\xFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(TrimMessage(c.message), c.shown) << c.message;
}

TEST(Levels, ByNameIsExact) {
  EXPECT_EQ(*LevelByName("WARNING"), Level::kWarning);
  auto bad = LevelByName("debug");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "Invalid log level debug");
}

TEST(Logger, EachDestinationTakesRecordsAtOrAboveItsLevel) {
  Logger logger("t1");
  auto warn = std::make_shared<BufferSink>();
  auto debug = std::make_shared<BufferSink>();
  auto b1 = std::make_shared<FileBackend>(warn);
  b1->SetLevel(Level::kWarning);
  auto b2 = std::make_shared<FileBackend>(debug);
  logger.SetBackend({b1, b2});
  // INFO (1) is below WARNING (2) and reaches only the second sink; ERROR (3) reaches both, hence
  // one write and two.
  logger.Info("hello");
  logger.Errorf("code {}", 7);
  EXPECT_EQ(warn->writes.size(), 1u);
  ASSERT_EQ(debug->writes.size(), 2u);
  EXPECT_TRUE(RE2::FullMatch(debug->writes[0],
                             R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d \[INFO    \] t1: hello\n)"))
      << debug->writes[0];
  EXPECT_NE(warn->writes[0].find("[ERROR   ] t1: code 7\n"), std::string::npos);
}

TEST(Logger, SetLevelReachesEveryDestination) {
  Logger logger("t2");
  auto sink = std::make_shared<BufferSink>();
  logger.SetBackend({std::make_shared<FileBackend>(sink)});
  logger.SetLevel(Level::kError);
  logger.Warning("dropped");
  logger.Critical("kept");
  ASSERT_EQ(sink->writes.size(), 1u);
  EXPECT_NE(sink->writes[0].find("kept"), std::string::npos);
}

TEST(Registry, CreatesOnceAndDefaultsToStdoutAtDebug) {
  Logger& a = GetLogger("registry-test");
  EXPECT_EQ(&a, &GetLogger("registry-test"));
  EXPECT_EQ(&GetLogger(""), &GetLogger("default"));
  // The registry sets DEBUG itself: the initialiser in the class is INFO.
  EXPECT_EQ(a.level(), Level::kDebug);
  ASSERT_EQ(a.backends().size(), 1u);
  EXPECT_EQ(a.backends()[0]->level(), Level::kDebug);
}

TEST(FileBackend, AppendsAndReportsOpenFailures) {
  const auto dir = std::filesystem::temp_directory_path() / ("pm-log-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto path = (dir / "a.log").string();
  { std::ofstream(path) << "old line\n"; }
  // The stream above was a temporary, so the old line is flushed and the file closed before it is
  // opened for appending.
  auto opened = NewFileBackend(path);
  ASSERT_FALSE(opened.error);
  Logger logger("file");
  logger.SetBackend({opened.backend});
  logger.Info("new line");
  std::stringstream content;
  content << std::ifstream(path).rdbuf();
  // Nine characters are the old line with its newline; they stay in front only if opening did not
  // truncate the file.
  EXPECT_EQ(content.str().substr(0, 9), "old line\n");
  EXPECT_NE(content.str().find("file: new line\n"), std::string::npos);

  auto missing = NewFileBackend((dir / "no/such/dir.log").string());
  ASSERT_TRUE(missing.error);
  EXPECT_EQ(missing.error->message(), "Cannot open log file " + (dir / "no/such/dir.log").string() +
                                          " (open " + (dir / "no/such/dir.log").string() +
                                          ": No such file or directory)");
  EXPECT_FALSE(missing.backend->Write(NewRecord("x", Level::kInfo, "y")).ok());
  std::filesystem::remove_all(dir);
}

TEST(Logger, ConcurrentWritersNeverInterleaveALine) {
  auto sink = std::make_shared<BufferSink>();
  auto backend = std::make_shared<FileBackend>(sink);
  // Two loggers share one backend, so a lock held by a single logger would not be enough to keep
  // the lines whole.
  Logger a("a"), b("b");
  a.SetBackend({backend});
  b.SetBackend({backend});
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) (t % 2 ? a : b).Infof("thread {} line {}", t, i);
    });
  }
  for (auto& th : threads) th.join();
  ASSERT_EQ(sink->writes.size(), 4000u);
  for (const auto& w : sink->writes) {
    // The dot matches no newline, so two lines merged into one write would fail here. One digit is
    // enough for the thread, as t runs from 0 to 7.
    EXPECT_TRUE(RE2::FullMatch(w, R"(.{19} \[INFO    \] [ab]: thread \d line \d+\n)")) << w;
  }
}

}  // namespace
}  // namespace pm::logging
