/*
 * Feeds whole argument lines to one parser and checks what comes out: the values stored in a
 * record, the words left over, or the exact text and detail type of a refusal. The fixture builds
 * a fresh command tree for each test and binds its options to own_, so stored values are read back
 * from there after Parse. Several lines may run through the same parser in one test and share that
 * record.
 */
#include "conf/cmdline.h"

#include <gtest/gtest.h>

#include "tests/support/assert_ok.h"

namespace pm::conf {
namespace {

struct Own {
  bool verbose = false;
  bool quiet = false;
  std::string name;
  std::int64_t count = 0;
  std::string mode;
  std::string a, b;
  Action load;
};

struct Error : utils::ErrorDetail {};

// A small tree: "one" (the only sub-command of "solo") and "run" with an
// option of every kind.
class ParserTest : public ::testing::Test {
 protected:
  ParserTest() : parser_("prog") {
    // The path is recorded before the result is chosen, so loaded_ lists failed calls too. One
    // failure carries a detail and the other does not, which Parse treats differently.
    own_.load = [this](const std::string& path) -> utils::Status {
      loaded_.push_back(path);
      if (path == "typed") return utils::Error("typed failure", Error{});
      if (path == "plain") return utils::Error("plain failure");
      return {};
    };
    // The entries are member pointers, not addresses inside own_, so one static table serves the
    // fresh record of each test.
    static const std::vector<OptionDecl<Own>> decls = {
        {&Own::verbose, {.field = "verbose", .short_name = 'v', .long_name = "verbose"}},
        {&Own::quiet, {.field = "quiet", .short_name = 'q'}},
        {&Own::name,
         {.field = "name", .short_name = 'n', .long_name = "name", .value_name = "NAME"}},
        {&Own::count, {.field = "count", .long_name = "count"}},
        {&Own::mode,
         {.field = "mode",
          .short_name = 'm',
          .default_value = "slow",
          .choices = {"slow", "fast"}}},
        {&Own::load, {.field = "load", .short_name = 'l', .long_name = "load"}},
    };
    // The pointer stays good while further commands are added, since the tree holds its commands
    // by unique_ptr.
    run_ = &parser_.root().AddCommand("run", "Runs", "Runs it all",
                                      [](const auto&) { return utils::Status(); });
    run_->AddGroup(MakeGroup("own", own_, decls));
    Command& solo = parser_.root().AddCommand("solo", "", "");
    solo.AddCommand("one", "", "", [](const auto&) { return utils::Status(); });
    static const std::vector<OptionDecl<Own>> required = {
        {&Own::a, {.field = "a", .long_name = "aa", .required = true}},
        {&Own::b, {.field = "b", .short_name = 'b', .required = true}},
    };
    parser_.root()
        .AddCommand("req", "", "", [](const auto&) { return utils::Status(); })
        .AddGroup(MakeGroup("req", own_, required));
  }

  utils::Result<Invocation> Parse(std::vector<std::string> args) { return parser_.Parse(args); }
  // "(accepted)" stands for a line that passed. An error of another kind, such as a help request,
  // fails the test but its text is still returned, as EXPECT_NE does not stop.
  std::string Refusal(std::vector<std::string> args) {
    auto r = Parse(std::move(args));
    if (r.ok()) return "(accepted)";
    EXPECT_NE(r.error().As<ParseError>(), nullptr) << r.error().message();
    return r.error().message();
  }

  Parser parser_;
  Own own_;
  Command* run_ = nullptr;
  std::vector<std::string> loaded_;
};

TEST_F(ParserTest, ShortFlagsCombineAndTheLastLetterTakesTheNextWord) {
  // v and q are flags, so n, the last letter, takes "x"; "rest" is then positional.
  auto r = Parse({"run", "-vqn", "x", "rest"});
  PM_ASSERT_OK(r);
  EXPECT_TRUE(own_.verbose && own_.quiet);
  EXPECT_EQ(own_.name, "x");
  EXPECT_EQ(r->args, std::vector<std::string>{"rest"});
  PM_ASSERT_OK(Parse({"run", "-nJoined", "-m=fast"}));
  EXPECT_EQ(own_.name, "Joined");
  EXPECT_EQ(own_.mode, "fast");
  // Just the first = separates; the second belongs to the value.
  PM_ASSERT_OK(Parse({"run", "-n=x=y"}));
  EXPECT_EQ(own_.name, "x=y");
}

TEST_F(ParserTest, RefusalsNameTheOptionAsItIsShown) {
  // A value may be joined to the first letter: here v is the value of -n. Further in, as in -vnq,
  // a letter that needs a value must end the word, and even = does not help (-vn=x).
  EXPECT_EQ(Refusal({"run", "-nv"}), "(accepted)");
  EXPECT_EQ(Refusal({"run", "-vnq", "x"}), "expected argument for flag `-n, --name'");
  EXPECT_EQ(Refusal({"run", "-vn=x"}), "expected argument for flag `-n, --name'");
  EXPECT_EQ(Refusal({"run", "-qx"}), "unknown flag `x'");
  EXPECT_EQ(Refusal({"run", "-q\xC3\xA9"}), "unknown flag `\xC3\xA9'");
  // A byte that is not UTF-8 is one letter, named as U+FFFD.
  EXPECT_EQ(Refusal({"run", "-q\xFF"}), "unknown flag `\xEF\xBF\xBD'");
  EXPECT_EQ(Refusal({"run",
                     "-\xC3"
                     "q"}),
            "unknown flag `\xEF\xBF\xBD'");
  // In value position the byte is not read as a letter, so it passes.
  EXPECT_EQ(Refusal({"run", "-n\xFF"}), "(accepted)");
  EXPECT_EQ(Refusal({"run", "---v"}), "unknown flag `-v'");
  EXPECT_EQ(Refusal({"run", "-q=1"}), "bool flag `-q' cannot have an argument");
  EXPECT_EQ(Refusal({"run", "--verbose=true"}),
            "bool flag `-v, --verbose' cannot have an argument");
  EXPECT_EQ(Refusal({"run", "-mq"}),
            "Invalid value `q' for option `-m'. Allowed values are: slow or fast");
  EXPECT_EQ(Refusal({"run", "--count", "-x"}),
            "expected argument for flag `--count', but got option `-x'");
  EXPECT_EQ(
      Refusal({"run", "--count", "1e3"}),
      "invalid argument for flag `--count' (expected int64): parsing \"1e3\": invalid syntax");
  EXPECT_EQ(Refusal({"run", "--name", "\"open"}),
            "invalid argument for flag `-n, --name' (expected string): invalid quoted value: "
            "missing closing quote");
}

// -12 is a value for --count, an int64, but an option for --name, a string. A lone dash is a plain
// word, and after = the text is taken as it stands, dashes included.
TEST_F(ParserTest, NegativeNumbersAreValuesOfNumericOptionsOnly) {
  PM_ASSERT_OK(Parse({"run", "--count", "-12"}));
  EXPECT_EQ(own_.count, -12);
  EXPECT_EQ(Refusal({"run", "--name", "-12"}),
            "expected argument for flag `-n, --name', but got option `-12'");
  PM_ASSERT_OK(Parse({"run", "--name", "-"}));
  EXPECT_EQ(own_.name, "-");
  PM_ASSERT_OK(Parse({"run", "--name=--x"}));
  EXPECT_EQ(own_.name, "--x");
}

// The default overwrites what the record held before the line, but gives way to a value from the
// line.
TEST_F(ParserTest, DeclaredDefaultsComeAfterTheLine) {
  own_.mode = "untouched";
  PM_ASSERT_OK(Parse({"run"}));
  EXPECT_EQ(own_.mode, "slow");
  PM_ASSERT_OK(Parse({"run", "-m", "fast"}));
  EXPECT_EQ(own_.mode, "fast");
}

TEST_F(ParserTest, DoubleDashEndsTheOptions) {
  auto r = Parse({"run", "-v", "--", "-q", "--name"});
  PM_ASSERT_OK(r);
  EXPECT_FALSE(own_.quiet);
  EXPECT_EQ(r->args, (std::vector<std::string>{"-q", "--name"}));
}

TEST_F(ParserTest, ActionsRunInPlaceAndTheirTypedErrorsPassThrough) {
  PM_ASSERT_OK(Parse({"run", "-l", "a", "--load=b", "-lc"}));
  EXPECT_EQ(loaded_, (std::vector<std::string>{"a", "b", "c"}));
  // An error with its own detail ends the line at once, so the second --load never runs and
  // "typed" stays last in loaded_.
  auto typed = Parse({"run", "--load", "typed", "--load", "never"});
  ASSERT_FALSE(typed.ok());
  EXPECT_TRUE(typed.error().Is<Error>());
  EXPECT_EQ(typed.error().message(), "typed failure");
  EXPECT_EQ(loaded_.back(), "typed");
  // Without a detail the failure is wrapped in a ParseError that names the flag.
  EXPECT_EQ(Refusal({"run", "-l", "plain"}),
            "invalid argument for flag `-l, --load': plain failure");
}

TEST_F(ParserTest, CommandMessages) {
  // Commands are listed by name, not in the order added (run, solo, req).
  EXPECT_EQ(Refusal({}), "Please specify one command of: req, run or solo");
  EXPECT_EQ(Refusal({"solo"}), "Please specify the one command");
  // "two" is three edits from "one", too far for a suggestion; "on" is one edit away and gets it.
  EXPECT_EQ(Refusal({"solo", "two"}), "Unknown command `two'. You should use the one command");
  EXPECT_EQ(Refusal({"solo", "on"}), "Unknown command `on', did you mean `one'?");
  EXPECT_EQ(Refusal({"rum"}), "Unknown command `rum', did you mean `run'?");
  EXPECT_EQ(Refusal({"walk"}),
            "Unknown command `walk'. Please specify one command of: req, run or solo");
  // -v belongs to run and is unknown until that word has been read.
  EXPECT_EQ(Refusal({"-v", "run"}), "unknown flag `v'");
  EXPECT_EQ(Refusal({"req"}), "the required flags `--aa' and `-b' were not specified");
  EXPECT_EQ(Refusal({"req", "-b", "x"}), "the required flag `--aa' was not specified");
  auto r = Parse({"solo", "x"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().As<ParseError>()->kind, ParseErrorKind::kUnknownCommand);
  EXPECT_EQ(r.error().As<ParseError>()->command->name(), "solo");
}

TEST_F(ParserTest, HelpStopsTheLineWhereItStands) {
  // Help wins over what follows it: --count x would be refused, but is never reached. In the
  // reverse order below, the bad number is refused first.
  for (auto args : std::vector<std::vector<std::string>>{
           {"run", "-h"}, {"run", "--help", "--count", "x"}, {"run", "-?"}, {"run", "-vh"}}) {
    auto r = Parse(args);
    ASSERT_FALSE(r.ok());
    ASSERT_NE(r.error().As<HelpRequested>(), nullptr) << r.error().message();
    EXPECT_EQ(r.error().As<HelpRequested>()->command, run_);
    EXPECT_EQ(r.error().message(), parser_.Help(*run_));
  }
  EXPECT_EQ(Refusal({"run", "--count", "x", "-h"}),
            "invalid argument for flag `--count' (expected int64): parsing \"x\": invalid syntax");
  EXPECT_EQ(Refusal({"run", "-h=1"}), "bool flag `-h, --help' cannot have an argument");
}

TEST_F(ParserTest, HelpListsOptionsDefaultsAndCommands) {
  // Help shows this value as the default of --count, which declares none; for -m it shows the
  // declared one.
  own_.count = 3;
  Parser parser("prog");
  Command& c = parser.root().AddCommand("run", "Runs", "Runs it all",
                                        [](const auto&) { return utils::Status(); });
  static const std::vector<OptionDecl<Own>> decls = {
      {&Own::name,
       {.field = "name",
        .short_name = 'n',
        .long_name = "name",
        .value_name = "NAME",
        .description = "The name"}},
      {&Own::count,
       {.field = "count", .long_name = "count", .value_name = "N", .description = "How many"}},
      {&Own::mode,
       {.field = "mode",
        .short_name = 'm',
        .description = "How",
        .default_value = "slow",
        .choices = {"slow", "fast"}}},
  };
  c.AddGroup(MakeGroup("own", own_, decls));
  // Descriptions share one column across groups: the widest entry, -n, --name=NAME, has 15
  // characters, so the 14 of the help entry get three blanks here and two in the root's help.
  EXPECT_EQ(parser.Help(c),
            "Usage:\n"
            "  prog run [OPTIONS]\n"
            "\n"
            "Runs it all\n"
            "\n"
            "Options:\n"
            "  -n, --name=NAME  The name\n"
            "      --count=N    How many (default: 3)\n"
            "  -m [slow|fast]   How (default: slow)\n"
            "\n"
            "Help Options:\n"
            "  -h, -?, --help   Show this help message\n");
  EXPECT_EQ(parser.Help(parser.root()),
            "Usage:\n"
            "  prog [OPTIONS] <command>\n"
            "\n"
            "Help Options:\n"
            "  -h, -?, --help  Show this help message\n"
            "\n"
            "Available commands:\n"
            "  run  Runs\n");
}

TEST(EditDistance, CountsEdits) {
  EXPECT_EQ(EditDistance("", "abc"), 3u);
  // k to s, e to i, and a g added: three edits.
  EXPECT_EQ(EditDistance("kitten", "sitting"), 3u);
  EXPECT_EQ(EditDistance("server", "server"), 0u);
}

}  // namespace
}  // namespace pm::conf
