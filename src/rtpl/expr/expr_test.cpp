/*
 * Checks the expression language from parsing to evaluation, mostly through cases kept in data
 * files. Fixtures builds named contexts from JSON, LoadCases reads the records, and Outcome runs
 * one record and writes its result or error as a single line to compare with the expected one. The
 * tests after DataFile cover what such records can't express: the state an Expr keeps across
 * compilations, the ways to build a Context, the kinds of results and reading from YAML.
 */
#include "rtpl/expr/expr.h"

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "rtpl/expr/parse.h"
#include "tests/support/assert_ok.h"
#include "tests/support/case_file.h"
#include "tests/support/hop_fixture.h"

namespace pm::rtpl::expr {
namespace {

std::string DataPath(const std::string& name) {
  return std::string(PM_SOURCE_DIR) + "/src/rtpl/expr/testdata/" + name;
}

// A file that can't be opened is recorded as a failure and gives no lines, so the caller goes on
// with an empty list.
std::vector<std::string> ReadLines(const std::string& name) {
  std::ifstream in(DataPath(name));
  EXPECT_TRUE(in) << "cannot read " << name;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// \n \r \t \0 \xHH and \\ as the bytes they name.
std::string Unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    const char c = s[++i];
    switch (c) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case '0':
        out += '\0';
        break;
      case 'x':
        // Takes exactly two hexadecimal digits, so \x41 gives "A". std::stoi throws when no digit
        // follows, which makes a malformed record end the test.
        out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
        i += 2;
        break;
      default:
        // Covers the doubled backslash; other characters also stand for themselves and lose the
        // backslash.
        out += c;
    }
  }
  return out;
}

// The records the fixtures of fixtures.txt fill, each kept with its Context.
class Fixtures {
 public:
  // A block is a line "fixture <name> <type>" followed by JSON lines up to an empty line. The
  // inner loop moves i over the JSON, so the outer loop continues after it. A bad header is
  // reported and skipped, and the remaining blocks are still read.
  Fixtures() {
    const auto lines = ReadLines("fixtures.txt");
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const auto words = Words(lines[i]);
      if (words.empty() || words[0][0] == '#') continue;
      if (words.size() != 3 || words[0] != "fixture") {
        ADD_FAILURE() << "fixtures.txt:" << i + 1 << ": not a fixture: " << lines[i];
        continue;
      }
      std::string json;
      const std::size_t first = i + 1;
      while (i + 1 < lines.size() && !lines[i + 1].empty()) json += lines[++i] + "\n";
      Add(words[1], words[2], json, first + 1);
    }
  }

  // Null for an unknown name. The pointer stays good as long as the Fixtures object lives, since a
  // map does not move its elements.
  const Context* Find(const std::string& name) const {
    auto it = contexts_.find(name);
    return it == contexts_.end() ? nullptr : &it->second;
  }

 private:
  // Keeps `record_value` filled from the JSON; members it does not name keep
  // their value.
  template <class R>
  void AddRecord(const std::string& name, R record_value, const db::JsonValue& json,
                 std::size_t line) {
    // The record lives on the heap, so its address stays the same after this call and while kept_
    // grows.
    auto record = std::make_shared<R>(std::move(record_value));
    const auto s = db::FromJson(R::Describe(), record.get(), json);
    PM_EXPECT_OK(s) << "fixtures.txt:" << line;
    // The first fixture of a name wins: emplace leaves an existing entry alone.
    contexts_.emplace(name, Context(*record));
    kept_.push_back(record);
  }

  void Add(const std::string& name, const std::string& type, const std::string& text,
           std::size_t line) {
    // With exceptions turned off, the parser marks bad JSON as discarded, so a broken fixture
    // becomes a reported failure with its line.
    const auto json = db::JsonValue::parse(text, nullptr, false);
    if (json.is_discarded()) {
      ADD_FAILURE() << "fixtures.txt:" << line << ": invalid JSON for " << name;
      return;
    }
    if (type == "hop") {
      AddRecord(name, testing::EmptyHop(), json, line);
    } else if (type == "kinds") {
      AddRecord(name, testing::Kinds{}, json, line);
    } else if (type == "int") {
      auto value = std::make_shared<std::int64_t>(json.get<std::int64_t>());
      contexts_.emplace(name, Context(*value));
      kept_.push_back(value);
    } else {
      ADD_FAILURE() << "fixtures.txt:" << line << ": unknown fixture type " << type;
    }
  }

  std::map<std::string, Context> contexts_;
  // Owns records of different types in one list; a shared_ptr to void still destroys the object as
  // the type it was created with.
  std::vector<std::shared_ptr<const void>> kept_;
};

// One record of the data file. The fixture stays empty for kinds that need no context, and where
// tells the reader of a failure which record it came from.
struct ExprCase {
  std::string where;
  std::string kind;
  std::string fixture;
  std::string input;
  std::string expected;
};

std::vector<ExprCase> LoadCases() {
  auto read = pm::testing::ReadSourceCases("src/rtpl/expr", "expr_cases.txt");
  // The message is built only when the check fails, so error() is not called on a successful read.
  EXPECT_TRUE(read.ok()) << read.error().message();
  std::vector<ExprCase> cases;
  for (const pm::testing::Case& record : read.value_or({})) {
    const auto words = record.HeaderWords();
    ExprCase c;
    c.where = record.where;
    c.kind = words[0];
    const bool takes_fixture = c.kind == "eval" || c.kind == "resolve";
    if (takes_fixture && words.size() > 1) c.fixture = words[1];
    // The optional word "escaped" follows the fixture name if the kind takes one, and the kind
    // itself otherwise: "eval <fixture> escaped", but "postfix escaped".
    const std::size_t flags = takes_fixture ? 2 : 1;
    const bool escaped = words.size() > flags && words[flags] == "escaped";
    if (record.expected.size() != 1) {
      ADD_FAILURE() << record.where << ": a record wants one expected line";
      continue;
    }
    c.input = record.Input();
    c.expected = record.expected[0];
    // Input and expected line are unescaped together, so control characters and invalid bytes can
    // be written on either side.
    if (escaped) {
      c.input = Unescape(c.input);
      c.expected = Unescape(c.expected);
    }
    cases.push_back(std::move(c));
  }
  return cases;
}

// A value as the data file writes it.
std::string Show(const Value& v) {
  if (const auto* s = v.AsString()) return "string \"" + *s + "\"";
  return v.TypeName() + " " + v.Plain();
}

// Integers and booleans are written from their decoded values, so 017 shows as 17 and never as
// false. Quotes tell the text "F" from the name F.
std::string ShowTokens(const std::vector<Token>& tokens) {
  std::string out;
  for (const Token& t : tokens) {
    if (!out.empty()) out += ' ';
    switch (t.type) {
      case TokenType::kOperator:
        out += String(t.op);
        break;
      case TokenType::kString:
        out += "\"" + t.text + "\"";
        break;
      case TokenType::kInteger:
        out += std::to_string(t.integer);
        break;
      case TokenType::kBool:
        out += t.boolean ? "true" : "false";
        break;
      default:
        out += t.text;
    }
  }
  return out;
}

// Runs one case up to the stage its kind asks for. Each error gets a prefix that names the stage,
// so a compile error can't pass for an evaluation error with the same message.
std::string Outcome(const ExprCase& c, const Context* context) {
  if (c.kind == "postfix") {
    auto tokens = internal::Parse(c.input);
    if (!tokens.ok()) return "error: " + tokens.error().message();
    auto postfix = internal::ToPostfix(*tokens);
    return postfix.ok() ? ShowTokens(*postfix) : "error: " + postfix.error().message();
  }
  // Comes after the postfix branch because those cases have no fixture; the other kinds need the
  // context.
  if (!context) return "no fixture " + c.fixture;
  if (c.kind == "resolve") {
    auto v = Resolve(*context, c.input);
    return v ? Show(*v) : "not found";
  }
  if (c.kind == "eval") {
    Expr e;
    const auto compiled = e.Compile(c.input);
    // Checked before the outcome is looked at, because the source text must be kept for failed
    // compilations too.
    EXPECT_EQ(e.String(), c.input) << c.where;
    if (!compiled.ok()) return "compile error: " + compiled.error().message();
    auto v = e.Eval(*context);
    return v.ok() ? Show(*v) : "eval error: " + v.error().message();
  }
  return "unknown record " + c.kind;
}

TEST(ExprCasesTest, DataFile) {
  const Fixtures fixtures;
  const auto cases = LoadCases();
  // Stops the test when the file was not read or lost many records; the loop below would pass on
  // an empty list.
  ASSERT_GT(cases.size(), 250u);
  std::set<std::string> kinds;
  for (const auto& c : cases) {
    kinds.insert(c.kind);
    EXPECT_EQ(Outcome(c, fixtures.Find(c.fixture)), c.expected) << c.where << ": " << c.input;
  }
  // The three kinds must all occur, and a misspelt one shows up here as a fourth.
  EXPECT_EQ(kinds, (std::set<std::string>{"eval", "postfix", "resolve"}));
}

TEST(ExprTest, ANeverCompiledExpressionIsTrue) {
  const model::TemplateData hop;
  auto v = Expr().Eval(Context(hop));
  PM_ASSERT_OK(v);
  EXPECT_EQ(*v, Value(true));
}

TEST(ExprTest, AFailedCompileKeepsThePreviousCompiledForm) {
  const model::TemplateData hop = testing::SampleHop();
  const Context context(hop);
  auto eval = [&](const Expr& e) {
    auto v = e.Eval(context);
    return v.ok() ? v->Plain() : v.error().message();
  };
  Expr e;
  PM_ASSERT_OK(e.Compile("route_index == last_index - 1"));
  EXPECT_EQ(eval(e), "true");

  // Parsing accepts this text, and the postfix conversion refuses it because == finds one operand.
  // The "(" further down already fails in the parser, so both stages are covered.
  const auto failed = e.Compile("route_index ==");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(),
            "Compilation error for 'route_index ==': Not enough operands 2");
  EXPECT_EQ(e.String(), "route_index ==");
  EXPECT_EQ(eval(e), "true");

  // An Expr without a compiled form is true, so a kept form that gives false is needed to prove
  // that a failure does not simply clear it.
  PM_ASSERT_OK(e.Compile("never"));
  EXPECT_EQ(eval(e), "false");
  ASSERT_FALSE(e.Compile("(").ok());
  EXPECT_EQ(eval(e), "false");
  // An empty text compiles to nothing, which holds.
  PM_ASSERT_OK(e.Compile(""));
  EXPECT_EQ(e.String(), "");
  EXPECT_EQ(eval(e), "true");
}

TEST(ExprTest, EvaluatesAgainstReferencesAndNextHops) {
  const model::TemplateData hop = testing::SampleHop();
  const auto shared = std::make_shared<model::TemplateData>(hop);
  Expr e;
  // Combines names through the next hop, an enumeration compared with an integer, a list search
  // and joined texts. "F" + "_" + "F_FINAL" gives "F_F_FINAL" because + binds tighter than ==.
  PM_ASSERT_OK(
      e.Compile("next.destination.Type == types.SFTP and next.destination.SftpAuthent == 1 and "
                "5 in final_destinations and flow_name + \"_\" + next.name == \"F_F_FINAL\""));
  // The same hop given directly and through a shared pointer must yield the same answer.
  for (const Context& context : {Context(hop), Context(shared)}) {
    auto v = e.Eval(context);
    PM_ASSERT_OK(v);
    EXPECT_EQ(*v, Value(true));
  }
  // An absent reference resolves nothing.
  const std::shared_ptr<model::TemplateData> absent;
  // Evaluation goes from left to right, so the first name of the expression is the one reported.
  auto v = e.Eval(Context(absent));
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(v.error().message(),
            "Cannot resolve the value of token 'next.destination.Type' (type IDENT)");
}

TEST(ExprTest, ResultsKeepTheirKind) {
  const model::TemplateData hop = testing::SampleHop();
  const struct {
    std::string text;
    Value want;
  } cases[] = {
      {"route_index + 1", Value(std::int64_t{4})},
      {"flow_name", Value("F")},
      {"final_destinations", Value(Value::IntList{4, 5})},
      {"next.destination.IsServer", Value(true)},
  };
  for (const auto& c : cases) {
    Expr e;
    PM_ASSERT_OK(e.Compile(c.text)) << c.text;
    auto v = e.Eval(Context(hop));
    PM_ASSERT_OK(v) << c.text;
    EXPECT_EQ(*v, c.want) << c.text;
    // Compared apart from the value, so the reported type name is pinned as well.
    EXPECT_EQ(v->TypeName(), c.want.TypeName()) << c.text;
  }
}

// Plain YAML scalars are read by YAML's rules first and compiled from their plain form: 017 is
// octal there and becomes 15. Tagged as a string it reaches the expression parser as written,
// which reads it as decimal 17. The largest unsigned value compiles but is capped at the signed
// maximum, and the quoted 1.5 splits into 1 and 5.
TEST(ExprTest, SetYamlReadsScalars) {
  const model::TemplateData hop = testing::SampleHop();
  const struct {
    std::string yaml;
    std::string text;  // what was compiled, or the refusal
    std::string value;
  } cases[] = {
      {"route_index == 3", "route_index == 3", "true"},
      {"\"route_index == 4\"", "route_index == 4", "false"},
      {"'flow_name'", "flow_name", "F"},
      {"true", "true", "true"},
      {"yes", "true", "true"},
      {"Off", "false", "false"},
      {"42", "42", "42"},
      {"0x10", "16", "16"},
      {"017", "15", "15"},
      {"0b101", "5", "5"},
      {"1_000", "1000", "1000"},
      {"18446744073709551615", "18446744073709551615", "9223372036854775807"},
      {"!!str 017", "017", "17"},
      {"\"1.5\"", "1.5", "An expression must result in a single value"},
  };
  for (const auto& c : cases) {
    Expr e;
    const auto s = e.SetYAML(YAML::Load(c.yaml));
    PM_ASSERT_OK(s) << c.yaml;
    EXPECT_EQ(e.String(), c.text) << c.yaml;
    auto v = e.Eval(Context(hop));
    EXPECT_EQ(v.ok() ? v->Plain() : v.error().message(), c.value) << c.yaml;
  }
}

// The first six values are refused for their YAML type before anything is compiled. The last three
// reach the compiler: there is no unary minus, a name that ends in a dot yields no operand, and a
// single = is no operator.
TEST(ExprTest, SetYamlRefusals) {
  const struct {
    std::string yaml;
    std::string error;
  } cases[] = {
      {"1.5", "Unsupported expression '1.5' of type float64"},
      {"1e6", "Unsupported expression '1e+06' of type float64"},
      {".inf", "Unsupported expression '+Inf' of type float64"},
      {"~", "Unsupported expression '<nil>' of type <nil>"},
      {"[a, 1]", "Unsupported expression '[a 1]' of type []interface {}"},
      {"{b: 2, a: 1}",
       "Unsupported expression 'map[a:1 b:2]' of type map[interface {}]interface {}"},
      {"-1", "Compilation error for '-1': Not enough operands 2"},
      {"x == a.", "Compilation error for 'x == a.': Not enough operands 2"},
      {"'a = b'", "Compilation error for 'a = b': Unknown token '='"},
  };
  for (const auto& c : cases) {
    Expr e;
    const auto s = e.SetYAML(YAML::Load(c.yaml));
    ASSERT_FALSE(s.ok()) << c.yaml;
    EXPECT_EQ(s.error().message(), c.error) << c.yaml;
  }
}

}  // namespace
}  // namespace pm::rtpl::expr
