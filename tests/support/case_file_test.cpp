/*
 * Writes small texts to a temporary file, reads them back with ReadCases and compares the outcome
 * with a table of expected strings. Show flattens a case into one line with its place, so a wrong
 * line number fails the test like a wrong content does. Two further tests build a Case by hand for
 * its accessors and ask for a path that cannot be read.
 */
#include "tests/support/case_file.h"

#include <gtest/gtest.h>

#include "tests/support/assert_ok.h"
#include "tests/support/temp_folder.h"

namespace pm::testing {
namespace {

// A case as "header|input lines joined by /|expected lines joined by /".
std::string Show(const Case& c) {
  auto join = [](const std::vector<std::string>& lines) {
    std::string s;
    // The separator goes before each line but the first: {"a", "b"} gives "a/b". No lines at all
    // and a single blank line both give "".
    for (std::size_t i = 0; i < lines.size(); ++i) s += (i ? "/" : "") + lines[i];
    return s;
  };
  return c.where + " " + c.header + "|" + join(c.input) + "|" + join(c.expected);
}

TEST(CaseFileTest, ReadsHeaderInputAndExpectedLines) {
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> cases;  // Show of each, or the error
  } cases[] = {
      {"nothing", "", {}},
      {"comments and blanks only", "# a\n\n#b\n", {}},
      {"one case", "# c\neval x\n1 + 1\n----\nint 2\n", {"t.cases:2 eval x|1 + 1|int 2"}},
      {"no input, no newline at the end", "post\n----\nok", {"t.cases:1 post||ok"}},
      {"input keeps blank and # lines",
       "h\n\n# k\n----\na\nb\n\nh2\n----\nc\n",
       {"t.cases:1 h|/# k|a/b", "t.cases:8 h2||c"}},
      {"no expected line", "h\nin\n----\n\nh2\n----\nx\n", {"t.cases:1 h|in|", "t.cases:5 h2||x"}},
      {"a case without its ---- line",
       "h\n----\nx\n\nlost\nin\n",
       {"error: t.cases:5: a case without its \"----\" line"}},
  };
  const TempFolder dir("pm-cases");
  ASSERT_NE(dir.path(), "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = ReadCases(dir.Write("t.cases", c.text));
    std::vector<std::string> got;
    if (!read.ok()) got.push_back("error: " + read.error().message());
    // After a failed read the fallback list is empty, so `got` holds the error alone, even where a
    // good case stood before the broken one.
    for (const Case& one : read.value_or({})) got.push_back(Show(one));
    EXPECT_EQ(got, c.cases);
  }
}

TEST(CaseFileTest, InputJoinsLinesAndHeaderWordsSplitAtBlanks) {
  Case c;
  // Leading, doubled and trailing blanks must not produce empty words.
  c.header = "  eval  hop escaped ";
  EXPECT_EQ(c.Input(), "");
  c.input = {"a", "", "b"};
  EXPECT_EQ(c.Input(), "a\n\nb");
  EXPECT_EQ(c.HeaderWords(), (std::vector<std::string>{"eval", "hop", "escaped"}));
}

TEST(CaseFileTest, AMissingFileIsAnError) {
  auto read = ReadCases("/nonexistent/t.cases");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().message(), "cannot read /nonexistent/t.cases");
}

}  // namespace
}  // namespace pm::testing
