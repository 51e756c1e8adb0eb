/*
 * Checks command line parsing against a data file, and the choice of the build date. Each case's
 * header is split into words and parsed by a new `App`; the first expected line tells the outcome,
 * and for a successful parse the further lines give option values. The commands themselves are not
 * executed.
 */
#include "app.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/assert_ok.h"
#include "tests/support/case_file.h"

namespace pm::cmd {
namespace {

// Splits on spaces outside single quotes. `any` records that a word has begun even if it is empty:
// `a  'b c' ''` gives `a`, `b c` and an empty word, while the doubled space adds none.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, any = false;
  for (char c : text) {
    if (c == '\'') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word += c;
      any = true;
    }
  }
  if (any) words.push_back(word);
  return words;
}

// "[db dump] rest" -> {"db dump", "rest"}
std::pair<std::string, std::string> Bracketed(const std::string& text) {
  // The text must contain a `]`. In the example above it is at 8, so the path is the 7 characters
  // from 1 and the rest starts at 10, past the space; "[version]" gives an empty rest.
  const auto close = text.find(']');
  const std::string rest = close + 1 < text.size() ? text.substr(close + 2) : "";
  return {text.substr(1, close - 1), rest};
}

std::string Join(const std::vector<std::string>& words) {
  std::string s;
  for (const auto& w : words) s += (s.empty() ? "" : " ") + w;
  return s;
}

TEST(CommandLine, CasesOfTheDataFile) {
  PM_ASSERT_OK_AND_ASSIGN(const auto cases,
                          testing::ReadSourceCases("cmd/plovo-manager", "cmdline_cases.txt"));
  // Keeps the test from passing on a data file that was cut short or read wrongly.
  ASSERT_GT(cases.size(), 40u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where + " " + c.header);
    ASSERT_EQ(c.header.rfind(">", 0), 0u) << "a command line starts with \">\"";
    ASSERT_TRUE(c.input.empty() && !c.expected.empty());
    // A new `App` for each case resets the global configuration, so values set by one line do not
    // reach the next.
    App app("plovo-manager");
    auto r = app.parser().Parse(Words(c.header.substr(1)));
    const std::string& outcome = c.expected[0];
    const std::vector<std::string> checks(c.expected.begin() + 1, c.expected.end());
    const std::string kind = outcome.substr(0, outcome.find(' '));
    const std::string rest = outcome.substr(kind.size() + 1);
    if (kind == "run") {
      PM_ASSERT_OK(r);
      const auto [path, args] = Bracketed(rest);
      EXPECT_EQ(r->command->Path(), path);
      EXPECT_EQ(Join(r->args), args);
      for (const auto& check : checks) {
        // For "dump.Engine = sqlite3" the dot is at 4 and " =" at 11, giving group `dump`, field
        // `Engine` and value `sqlite3`. A check that ends at the "=" expects an empty value.
        const auto dot = check.find('.');
        const auto eq = check.find(" =");
        const std::string group = check.substr(0, dot);
        const std::string field = check.substr(dot + 1, eq - dot - 1);
        const std::string want = eq + 3 <= check.size() ? check.substr(eq + 3) : "";
        const conf::Option* found = nullptr;
        for (const auto& g : r->command->groups()) {
          for (const auto& o : g.options()) {
            if (g.name() == group && o.spec().field == field) found = &o;
          }
        }
        ASSERT_NE(found, nullptr) << check;
        EXPECT_EQ(found->value().String(), want) << check;
      }
      // Everything below expects the parse to have failed.
      continue;
    }
    ASSERT_FALSE(r.ok()) << "accepted";
    const utils::Error& err = r.error();
    if (kind == "help") {
      ASSERT_NE(err.As<conf::HelpRequested>(), nullptr) << err.message();
      EXPECT_EQ(err.As<conf::HelpRequested>()->command->Path(), Bracketed(rest).first);
    } else if (kind == "refused") {
      ASSERT_NE(err.As<conf::ParseError>(), nullptr) << err.message();
      const auto [path, message] = Bracketed(rest);
      EXPECT_EQ(err.As<conf::ParseError>()->command->Path(), path);
      EXPECT_EQ(err.message(), message);
    } else {
      ASSERT_EQ(kind, "conf-error");
      ASSERT_NE(err.As<conf::ErrorType>(), nullptr) << err.message();
      // The rest reads as a code, a space and the message, which is compared whole.
      EXPECT_EQ(std::to_string(static_cast<int>(err.As<conf::ErrorType>()->Code)),
                rest.substr(0, rest.find(' ')));
      EXPECT_EQ(err.message(), rest.substr(rest.find(' ') + 1));
    }
  }
}

TEST(BuildValues, TheBuildDateStandsAndTheStartTimeIsOnlyTheFallback) {
  // A fixed start time makes the fallback's text predictable.
  const utils::Time started = utils::Time::FromCivil({2024, 3, 1, 14, 5, 9, 0}, utils::Zone::kUTC);
  EXPECT_EQ(MakeBuildValues("0.12.1", "2023-11-14T22:13:20Z", "c", started).Date,
            "2023-11-14T22:13:20Z");
  EXPECT_EQ(MakeBuildValues("0.12.1", "", "c", started).Date, started.RFC3339());
  // This build recorded its date.
  EXPECT_NE(std::string(kBuildDate), "");
  EXPECT_EQ(StartupBuildValues().Date, kBuildDate);
}

}  // namespace
}  // namespace pm::cmd
