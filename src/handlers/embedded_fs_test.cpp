/*
 * Tests the embedded file system in two rounds. The EmbeddedFsTest cases use a small table written
 * by hand, so exact sizes, times and list steps can be checked. The ClientFsTest cases open the
 * table compiled into the program and compare it with the built tree on disk, then read it from
 * several threads. ReadAll drains a handle from wherever it stands, so it also shows the effect of
 * earlier reads and seeks.
 */
#include "handlers/embedded_fs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/assert_ok.h"

namespace pm::handlers {
namespace {

using client::kModeDir;
using client::RawDir;
using client::RawEntry;
using client::RawTable;

// A small tree: a root with an empty file and the start page, and "/fonts"
// with 12 files, enough for a list read in steps of 5.
constexpr std::string_view kFontNames[] = {"a1", "a2", "a3", "a4", "a5", "a6",
                                           "a7", "a8", "a9", "b1", "b2", "b3"};
// Names are relative to their directory; ReadDir joins them to its path to find the entries.
constexpr std::string_view kRootNames[] = {"empty.txt", "index.html"};
// Rows must stay in ascending byte order of path, because Find does a binary search. A new
// "/fonts/b4" belongs between "/fonts/b3" and "/index.html".
constexpr RawEntry kEntries[] = {
    {"/", kModeDir | 0755, 1530863182, 0, {}},
    {"/empty.txt", 0644, 1530863394, 879000000, {}},
    {"/fonts", kModeDir | 0755, 1530863182, 0, {}},
    {"/fonts/a1", 0644, 1530863394, 1, "1"},
    {"/fonts/a2", 0644, 1530863394, 2, "2"},
    {"/fonts/a3", 0644, 1530863394, 3, "3"},
    {"/fonts/a4", 0644, 1530863394, 4, "4"},
    {"/fonts/a5", 0644, 1530863394, 5, "5"},
    {"/fonts/a6", 0644, 1530863394, 6, "6"},
    {"/fonts/a7", 0644, 1530863394, 7, "7"},
    {"/fonts/a8", 0644, 1530863394, 8, "8"},
    {"/fonts/a9", 0644, 1530863394, 9, "9"},
    {"/fonts/b1", 0644, 1530863394, 10, "10"},
    {"/fonts/b2", 0644, 1530863394, 11, "11"},
    {"/fonts/b3", 0644, 1530863394, 12, "12"},
    {"/index.html", 0644, 1530863394, 913000000, "<p>PMData = {{.Data}};</p>"},
};
// Sorted by path as well, for the binary search in FindDir.
constexpr RawDir kDirs[] = {
    {"/", kRootNames},
    {"/fonts", kFontNames},
};
// EmbeddedFs keeps a reference to the table, so it lives at namespace scope and outlasts each
// test's file system.
const RawTable kTable{kEntries, kDirs};

// Reads from the current position until an error. `step` must be above 0: an empty buffer would
// get 0 bytes each time and the loop would not end.
std::string ReadAll(EmbeddedFile& f, size_t step) {
  std::string out;
  std::vector<char> buf(step);
  for (;;) {
    auto n = f.Read(buf);
    if (!n.ok()) {
      // The loop stops on whatever error comes, but one other than the end of the content fails
      // the test.
      EXPECT_TRUE(n.error().Is<EndOfFile>()) << n.error().message();
      return out;
    }
    out.append(buf.data(), *n);
  }
}

TEST(EmbeddedFsTest, UncleanPathsOpenTheSameFile) {
  const EmbeddedFs fs(kTable);
  // "/assets/../index.html" opens although the table has no "/assets": the path is cleaned as
  // text, without looking up its parts.
  for (std::string_view path : {"/index.html", "/assets/../index.html", "//index.html",
                                "/index.html/", "/./index.html", "/../../index.html"}) {
    auto f = fs.Open(path);
    PM_ASSERT_OK(f) << path;
    EXPECT_EQ(f->Stat().name, "index.html") << path;
    EXPECT_EQ(ReadAll(*f, 5), "<p>PMData = {{.Data}};</p>") << path;
  }
  // The table's paths start with a slash, so the relative "index.html" matches none, and
  // "/fonts/a1/x" asks for something below a file.
  for (std::string_view path : {"/nope", "index.html", "/fonts/a1/x", ""}) {
    auto f = fs.Open(path);
    ASSERT_FALSE(f.ok()) << path;
    EXPECT_EQ(f.error().message(), "file does not exist");
  }
}

TEST(EmbeddedFsTest, StatsFilesAndDirectories) {
  const EmbeddedFs fs(kTable);
  // The trailing slash is removed by the cleaning, so this finds the entry "/fonts".
  auto dir = fs.Open("/fonts/");
  PM_ASSERT_OK(dir);
  FileInfo info = dir->Stat();
  EXPECT_EQ(info.name, "fonts");
  EXPECT_TRUE(info.is_dir);
  EXPECT_EQ(info.size, 0);
  EXPECT_EQ(info.mode, kModeDir | 0755);
  EXPECT_EQ(info.mod_time.Unix(), 1530863182);

  auto root = fs.Open("/");
  PM_ASSERT_OK(root);
  EXPECT_EQ(root->Stat().name, "/");

  auto file = fs.Open("/index.html");
  PM_ASSERT_OK(file);
  info = file->Stat();
  EXPECT_FALSE(info.is_dir);
  // The content counts 3 for "<p>", 19 for "PMData = {{.Data}};" and 4 for "</p>".
  EXPECT_EQ(info.size, 26);
  EXPECT_EQ(info.mode, 0644u);
  EXPECT_EQ(info.mod_time.Unix(), 1530863394);
  EXPECT_EQ(info.mod_time.Nanosecond(), 913000000);

  auto empty = fs.Open("/empty.txt");
  PM_ASSERT_OK(empty);
  EXPECT_EQ(empty->Stat().size, 0);
  // The first read already meets the end, so nothing is appended.
  EXPECT_EQ(ReadAll(*empty, 8), "");
}

TEST(EmbeddedFsTest, ReadsADirectoryListInSteps) {
  const EmbeddedFs fs(kTable);
  auto dir = fs.Open("/fonts");
  PM_ASSERT_OK(dir);
  std::vector<std::string> names;
  std::vector<size_t> counts;
  // The 12 names come as 5, 5 and 2; the fourth call is past the end and gives an empty list, not
  // an error as Read does.
  for (int i = 0; i < 4; ++i) {
    auto list = dir->ReadDir(5);
    PM_ASSERT_OK(list);
    counts.push_back(list->size());
    for (const auto& e : *list) names.push_back(e.name);
  }
  EXPECT_EQ(counts, (std::vector<size_t>{5, 5, 2, 0}));
  EXPECT_EQ(names, std::vector<std::string>(std::begin(kFontNames), std::end(kFontNames)));

  // count <= 0 gives the rest; Close starts the list again.
  dir->Close();
  // Takes a1 to a3, so 9 of the 12 remain, from a4 to b3.
  ASSERT_EQ(dir->ReadDir(3)->size(), 3u);
  auto rest = dir->ReadDir(0);
  PM_ASSERT_OK(rest);
  ASSERT_EQ(rest->size(), 9u);
  EXPECT_EQ(rest->front().name, "a4");
  // The last entry is b3, whose content "12" is two bytes long.
  EXPECT_EQ(rest->back().size, 2);
  EXPECT_EQ(dir->ReadDir(-1)->size(), 0u);

  // A directory has no content; a file has no list.
  std::array<char, 4> buf{};
  auto n = dir->Read(buf);
  ASSERT_FALSE(n.ok());
  EXPECT_TRUE(n.error().Is<EndOfFile>());
  auto file = fs.Open("/index.html");
  PM_ASSERT_OK(file);
  auto list = file->ReadDir(1);
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.error().message(), "invalid argument");
}

TEST(EmbeddedFsTest, SeeksFromEachOrigin) {
  const EmbeddedFs fs(kTable);
  auto f = fs.Open("/index.html");
  PM_ASSERT_OK(f);
  // From the start 3, then 2 further is 5, then 4 back from the size 26 is 22, which leaves just
  // "</p>" to read.
  EXPECT_EQ(*f->Seek(3, 0), 3);
  EXPECT_EQ(*f->Seek(2, 1), 5);
  EXPECT_EQ(*f->Seek(-4, 2), 22);
  EXPECT_EQ(ReadAll(*f, 3), "</p>");
  EXPECT_EQ(*f->Seek(100, 0), 100);  // past the end: the next read ends
  std::array<char, 4> buf{};
  EXPECT_TRUE(f->Read(buf).error().Is<EndOfFile>());

  auto negative = f->Seek(-1, 0);
  ASSERT_FALSE(negative.ok());
  EXPECT_EQ(negative.error().message(), "bytes.Reader.Seek: negative position");
  // 26 - 27 is -1, one byte before the start.
  negative = f->Seek(-27, 2);
  ASSERT_FALSE(negative.ok());
  EXPECT_EQ(negative.error().message(), "bytes.Reader.Seek: negative position");
  auto whence = f->Seek(0, 3);
  ASSERT_FALSE(whence.ok());
  EXPECT_EQ(whence.error().message(), "bytes.Reader.Seek: invalid whence");
  // An offset of 0 from the current position reports it without moving; 100 is where the last
  // accepted seek went.
  EXPECT_EQ(*f->Seek(0, 1), 100);  // refused seeks leave the position
}

TEST(EmbeddedFsTest, OpensHaveTheirOwnPositions) {
  const EmbeddedFs fs(kTable);
  auto a = fs.Open("/index.html");
  auto b = fs.Open("/index.html");
  PM_ASSERT_OK(a);
  PM_ASSERT_OK(b);
  std::array<char, 3> buf{};
  // Moves `a` past "<p>" before `b` reads; a shared position would make `b` lose those three
  // bytes.
  ASSERT_EQ(*a->Read(buf), 3u);
  EXPECT_EQ(ReadAll(*b, 64), "<p>PMData = {{.Data}};</p>");
  EXPECT_EQ(ReadAll(*a, 64), "PMData = {{.Data}};</p>");
}

// The table compiled into the program holds the built tree byte for byte.
TEST(ClientFsTest, HoldsTheBuiltTree) {
  namespace stdfs = std::filesystem;
  const stdfs::path dist = stdfs::path(PM_BINARY_DIR) / "frontend" / "dist";
  // Needs the frontend already built in the binary directory, and stops here when it is not.
  ASSERT_TRUE(stdfs::is_directory(dist)) << dist;
  size_t files = 0;
  for (const auto& e : stdfs::recursive_directory_iterator(dist)) {
    // A file "assets/x" under dist becomes "/assets/x", the form of the table's paths;
    // generic_string keeps the slashes forward.
    const std::string path = "/" + stdfs::relative(e.path(), dist).generic_string();
    auto f = ClientFs().Open(path);
    PM_ASSERT_OK(f) << path;
    const FileInfo info = f->Stat();
    if (e.is_directory()) {
      EXPECT_TRUE(info.is_dir) << path;
      EXPECT_EQ(info.mode, kModeDir | 0755) << path;
      continue;
    }
    ++files;
    std::ifstream in(e.path(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(info.mode, 0644u) << path;
    EXPECT_EQ(info.size, static_cast<int64_t>(bytes.size())) << path;
    // Compared inside EXPECT_TRUE so that a mismatch does not print both contents in full.
    EXPECT_TRUE(f->Content() == bytes) << path;
    struct stat st {};
    ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
    // The recorded time may be older than the one on disk but not newer, so a file touched after
    // the table was made still passes.
    EXPECT_LE(info.mod_time.Unix(), st.st_mtim.tv_sec) << path;
  }
  // Keeps an almost empty dist from passing just because the loop had little to compare.
  EXPECT_GT(files, 5u);

  // Each directory lists its own files, sorted.
  auto assets = ClientFs().Open("/assets");
  PM_ASSERT_OK(assets);
  auto list = assets->ReadDir(0);
  PM_ASSERT_OK(list);
  ASSERT_FALSE(list->empty());
  EXPECT_TRUE(std::is_sorted(list->begin(), list->end(),
                             [](const FileInfo& a, const FileInfo& b) { return a.name < b.name; }));
  auto index = ClientFs().Open("/index.html");
  PM_ASSERT_OK(index);
  EXPECT_NE(index->Content().find("PMData = {{.Data}};"), std::string_view::npos);
}

TEST(ClientFsTest, ConcurrentReadersEachGetTheWholeLargestFile) {
  auto root = ClientFs().Open("/assets");
  PM_ASSERT_OK(root);
  auto list = root->ReadDir(0);
  PM_ASSERT_OK(list);
  const auto largest =
      std::max_element(list->begin(), list->end(),
                       [](const FileInfo& a, const FileInfo& b) { return a.size < b.size; });
  // max_element gives end() for an empty list, which must not be dereferenced below.
  ASSERT_NE(largest, list->end());
  const std::string path = "/assets/" + largest->name;
  const std::string want(ClientFs().Open(path)->Content());
  // The largest step is 1000 + 7 * 7 = 1049 bytes, so each reader needs at least 96 reads and the
  // threads have time to overlap.
  ASSERT_GT(want.size(), 100000u);

  std::array<std::string, 8> got;
  std::vector<std::thread> readers;
  for (size_t i = 0; i < got.size(); ++i) {
    // `i` is captured by value because the loop goes on changing it. Each thread writes its own
    // element of `got`, so no lock is needed.
    readers.emplace_back([&, i] {
      auto f = ClientFs().Open(path);
      // A failed open leaves the string empty, which the comparison after the joins reports.
      if (f.ok()) got[i] = ReadAll(*f, 1000 + 7 * i);
    });
  }
  // All threads must be done before `got` is read and before the locals they refer to go away.
  for (auto& t : readers) t.join();
  for (const auto& g : got) EXPECT_TRUE(g == want);
}

}  // namespace
}  // namespace pm::handlers
