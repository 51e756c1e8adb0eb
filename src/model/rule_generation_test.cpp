#include "model/rule_generation.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/enums.h"
#include "tests/support/assert_ok.h"

namespace pm::model {
namespace {

using rtpl::expr::Context;

std::shared_ptr<Partner> MakePartner(std::int64_t id, PartnerType type, bool client, bool server) {
  auto p = std::make_shared<Partner>();
  p->Id = id;
  p->Type = type;
  p->IsClient = client;
  p->IsServer = server;
  p->HostId = "p" + std::to_string(id);
  p->HostIdSsl = "s" + std::to_string(id);
  return p;
}

std::shared_ptr<Segment> MakeSegment(std::int64_t o, std::int64_t d, std::int64_t flow_index) {
  auto s = std::make_shared<Segment>();
  s->origin_id = o;
  s->destination_id = d;
  s->origin = MakePartner(o, PartnerType::kQ37, false, true);
  s->destination = MakePartner(d, PartnerType::kQ37, false, true);
  s->flow_index = flow_index;
  s->route_index = 1;
  s->last_index = 2;
  return s;
}

// The hop 1 -> 2 of flow F, second created, with final destinations 3 and
// 7, followed by the hops 2 -> 3, 2 -> 4 and 2 -> 5.
TemplateData SampleContext() {
  TemplateData data;
  data.segment = MakeSegment(1, 2, 2);
  data.segment->final_destinations = {3, 7};
  data.flow_name = "F";
  data.types = UpperPartnerTypes();
  data.params.Set("x", "value of x");
  for (std::int64_t d : {3, 4, 5}) {
    auto next = MakeSegment(2, d, d);
    next->name = "F_" + std::to_string(d);
    data.segment->next_segments.push_back(next);
    data._destinations.push_back(next->destination);
  }
  return data;
}

TEST(SelectRuleModeTest, ResolvesModeWordsAgainstTheConnection) {
  struct Case {
    std::string word;
    std::int64_t connection;
    q37::RuleMode mode;
  } cases[] = {
      {"auto", 0, q37::RuleMode::kSend},
      {"auto", 1, q37::RuleMode::kSend},
      {"auto", 2, q37::RuleMode::kReceive},
      {"autothrough", 2, q37::RuleMode::kReceiveThrough},
      {"auto+md5", 1, q37::RuleMode::kSendMd5},
      {"autothrough+md5", 0, q37::RuleMode::kSendThroughMd5},
      {"send", 0, q37::RuleMode::kSend},
      {"send+md5", 1, q37::RuleMode::kSendMd5},
      {"recv", 0, q37::RuleMode::kReceive},
      {"recvthrough", 2, q37::RuleMode::kReceiveThrough},
      {"noop", 1, q37::RuleMode::kNoop},
      {"noop whatever follows", 2, q37::RuleMode::kNoop},
      // A full mode name is used on every hop.
      {"receive", 1, q37::RuleMode::kReceive},
      {"sendthrough+md5", 1, q37::RuleMode::kSendThroughMd5},
      {"receivethrough", 1, q37::RuleMode::kReceiveThrough},
      // Fewer than four characters, or no mode of that name.
      {"", 0, q37::RuleMode::kUnknown},
      {"snd", 0, q37::RuleMode::kUnknown},
      {"autox", 0, q37::RuleMode::kUnknown},
      {"Send", 0, q37::RuleMode::kUnknown},
      {"nothing", 0, q37::RuleMode::kUnknown},
  };
  for (const auto& c : cases) {
    auto mode = SelectRuleMode(c.word, c.connection);
    PM_ASSERT_OK(mode) << c.word;
    EXPECT_EQ(*mode, c.mode) << c.word << " on " << c.connection;
  }
}

TEST(SelectRuleModeTest, RefusesADirectionTheConnectionForbids) {
  for (auto [word, connection] : {std::pair{"send", 2},
                                  {"send+md5", 2},
                                  {"sendthrough+md5", 2},
                                  {"recv", 1},
                                  {"recv+md5", 1}}) {
    auto mode = SelectRuleMode(word, connection);
    ASSERT_FALSE(mode.ok()) << word;
    EXPECT_EQ(mode.error().message(), "Rule and Infra incompatible");
  }
}

TEST(InterpolateTest, ReplacesPlaceholdersByPlainValues) {
  TemplateData data = SampleContext();
  data.next = data.segment->next_segments[0];
  data.next->destination->FtpServerSecure = FtpSecure::kExplicit;
  struct Case {
    std::string text, want;
  } cases[] = {
      {"{{flow_name}}_{{flow_index}}", "F_2"},
      {"{{params.x}}|{{params.missing}}|", "value of x||"},
      {"{{types.FTP}} {{types.NONE}}", "3 0"},
      {"{{final_destinations}}", "[3 7]"},
      {"{{origin.IsServer}} {{origin.IsClient}}", "true false"},
      {"{{next.destination.HostIdSsl}} {{next.name}}", "s3 F_3"},
      {"{{next.destination.FtpServerSecure}}", "explicit"},
      {"{{next_segments.name}}", "[F_3 F_4 F_5]"},
      {"{{next.destination.FtpServerPassword}}", ""},
      // Not placeholders: copied unchanged.
      {"{{ flow_name}} {{flow-name}} {{}} {{flow_name",
       "{{ flow_name}} {{flow-name}} {{}} {{flow_name"},
      {"{{{flow_name}}}", "{F}"},
      {"#OUTPATH#/{{origin.HostId}}/#ORIGINALFILENAME#", "#OUTPATH#/p1/#ORIGINALFILENAME#"},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto text = Interpolate(c.text, Context(data));
    PM_ASSERT_OK(text) << c.text;
    EXPECT_EQ(*text, c.want) << c.text;
  }
}

TEST(InterpolateTest, FailsOnAPathItCannotResolve) {
  const TemplateData data = SampleContext();  // no next hop visited
  for (std::string path : {"unknown", "next.name", "origin.Nothing"}) {
    auto text = Interpolate("a {{" + path + "}} b", Context(data));
    ASSERT_FALSE(text.ok()) << path;
    EXPECT_EQ(text.error().message(), "Cannot resolve value for '" + path + "'");
  }
}

TEST(InterpolateTest, RefusesUnsafeValuesOnCommandLinesOnly) {
  TemplateData data = SampleContext();
  data.next = data.segment->next_segments[0];
  const std::string text = "--password {{next.destination.SftpPassword}} $HOME;#OUTPATH#";
  for (char c : std::string_view(" \t\n\r\x01\x7f'\"\\;|&$`<>")) {
    const std::string secret = std::string("Zq") + c + "9";
    data.next->destination->SftpPassword = db::NullString(secret);
    for (std::string type : {"EXEC", "EXECOUTPUT", "FTP", "FTPCOMMAND", "TRANSFER", "exec"}) {
      auto refused = Interpolate(text, Context(data), type);
      ASSERT_FALSE(refused.ok()) << type << " " << secret;
      EXPECT_EQ(refused.error().message(),
                "The value of 'next.destination.SftpPassword' cannot be used in a task of type " +
                    type +
                    ": it holds a blank, a control character, a quote or one of \\ ; | & $ ` < >");
      EXPECT_EQ(refused.error().message().find(secret), std::string::npos);
    }
    // Other task types take the value as it is.
    auto kept = Interpolate(text, Context(data), "COPYRENAME");
    PM_ASSERT_OK(kept);
    EXPECT_EQ(*kept, "--password " + secret + " $HOME;#OUTPATH#");
  }
  // Text written in the template is the operator's own.
  data.next->destination->SftpPassword = db::NullString("S3cr3t-_.:/@%+=,");
  auto plain = Interpolate(text, Context(data), "EXEC");
  PM_ASSERT_OK(plain);
  EXPECT_EQ(*plain, "--password S3cr3t-_.:/@%+=, $HOME;#OUTPATH#");
}

// A graph whose edges are given as (a, b, connection).
utils::Graph GraphOf(std::initializer_list<utils::Edge> edges) {
  utils::Graph g;
  for (const auto& e : edges) g.AddEdge(e.vert1, e.vert2, e.label);
  g.Build(true);
  return g;
}

struct SegmentRow {
  std::int64_t origin_id, destination_id, flow_index, route_index, last_index, connection;
  std::vector<std::int64_t> final_destinations;
  std::vector<std::int64_t> next;  // flow indexes of the next segments
  friend bool operator==(const SegmentRow&, const SegmentRow&) = default;
};

std::ostream& operator<<(std::ostream& os, const SegmentRow& r) {
  os << r.origin_id << "->" << r.destination_id << " #" << r.flow_index << " route "
     << r.route_index << "/" << r.last_index << " c" << r.connection << " final [";
  for (auto d : r.final_destinations) os << d << " ";
  os << "] next [";
  for (auto n : r.next) os << n << " ";
  return os << "]";
}

std::vector<SegmentRow> Rows(const std::vector<std::shared_ptr<Segment>>& segments) {
  std::vector<SegmentRow> rows;
  for (const auto& s : segments) {
    SegmentRow r{s->origin_id,  s->destination_id, s->flow_index,         s->route_index,
                 s->last_index, s->connection,     s->final_destinations, {}};
    for (const auto& n : s->next_segments) r.next.push_back(n->flow_index);
    rows.push_back(std::move(r));
  }
  return rows;
}

TEST(MakeSegmentsTest, CutsRoutesHopMajorAndSharesHops) {
  const utils::Graph g = GraphOf({{1, 2, 1, 1},
                                  {2, 3, 1, 0},
                                  {2, 4, 1, 0},
                                  {3, 4, 1, 0},
                                  {1, 5, 1, 0},
                                  {4, 6, 1, 0},
                                  {1, 7, 1, 0},
                                  {7, 4, 1, 0},
                                  {6, 8, 1, 2}});
  struct Case {
    std::string name;
    std::vector<std::vector<std::int64_t>> routes;
    std::vector<SegmentRow> want;
  } cases[] = {
      {"one hop", {{1, 2}}, {{1, 2, 1, 1, 1, 1, {2}, {}}}},
      {"a shared first hop",
       {{1, 2, 3}, {1, 2, 4}},
       {{1, 2, 1, 1, 2, 1, {3, 4}, {2, 3}},
        {2, 3, 2, 2, 2, 0, {3}, {}},
        {2, 4, 3, 2, 2, 0, {4}, {}}}},
      {"one destination twice",
       {{1, 2, 3}, {1, 2, 3}},
       {{1, 2, 1, 1, 2, 1, {3, 3}, {2}}, {2, 3, 2, 2, 2, 0, {3, 3}, {}}}},
      {"numbered hop by hop",
       {{1, 2, 3, 4}, {1, 5}},
       {{1, 2, 1, 1, 3, 1, {4}, {3}},
        {1, 5, 2, 1, 1, 0, {5}, {}},
        {2, 3, 3, 2, 3, 0, {4}, {4}},
        {3, 4, 4, 3, 3, 0, {4}, {}}}},
      // The hop 4 -> 6 is shared but linked only from the route that made it.
      {"a hop shared after different hops",
       {{1, 2, 4, 6, 8}, {1, 7, 4, 6, 8}},
       {{1, 2, 1, 1, 4, 1, {8}, {3}},
        {1, 7, 2, 1, 4, 0, {8}, {4}},
        {2, 4, 3, 2, 4, 0, {8}, {5}},
        {7, 4, 4, 2, 4, 0, {8}, {}},
        {4, 6, 5, 3, 4, 0, {8, 8}, {6}},
        {6, 8, 6, 4, 4, 2, {8, 8}, {}}}},
      // Edges are found in either direction, reversed.
      {"a reversed edge",
       {{2, 1}, {8, 6}},
       {{2, 1, 1, 1, 1, 2, {1}, {}}, {8, 6, 2, 1, 1, 1, {6}, {}}}},
      {"no route", {}, {}},
  };
  for (const auto& c : cases) {
    auto segments = MakeSegments(c.routes, g);
    PM_ASSERT_OK(segments) << c.name;
    EXPECT_EQ(Rows(*segments), c.want) << c.name;
  }
}

TEST(MakeSegmentsTest, FailsOnAHopWithoutEdge) {
  const utils::Graph g = GraphOf({{1, 2, 1, 0}});
  auto segments = MakeSegments(std::vector<std::vector<std::int64_t>>{{1, 2, 9}}, g);
  ASSERT_FALSE(segments.ok());
  EXPECT_EQ(segments.error().message(), "Edge from 2 to 9 not found");
}

TemplateTask Task(std::string type, std::string path,
                  std::optional<std::string> when = std::nullopt, std::int64_t delay = 0) {
  TemplateTask t;
  t.Type = std::move(type);
  t.TaskPath = db::NullString(std::move(path));
  if (when) t.TaskCondition = db::NullString(*when);
  t.TaskDelay = delay;
  return t;
}

TemplateRule RuleOf(std::string name, std::string mode, std::optional<std::string> when) {
  TemplateRule r;
  r.Name = std::move(name);
  r.RuleMode = std::move(mode);
  if (when) r.RuleWhen = db::NullString(*when);
  return r;
}

std::vector<std::string> Paths(const std::vector<q37::xml::Task>& tasks) {
  std::vector<std::string> out;
  for (const auto& t : tasks) out.push_back(t.Type + " " + t.Path + " " + std::to_string(t.Delay));
  return out;
}

TEST(ExecTest, PicksTheFirstRuleThatHolds) {
  TemplateData data = SampleContext();
  Template tpl;
  tpl.Rules = {RuleOf("never", "auto", "never"),
               RuleOf("{{flow_name}}_{{flow_index}}", "auto", "route_index == 1"),
               RuleOf("later", "auto", std::nullopt)};
  auto rule = Exec(tpl, Context(data), &data);
  PM_ASSERT_OK(rule);
  EXPECT_EQ(rule->Id, "F_2");
  EXPECT_EQ(rule->Mode, 1);

  // Absent, empty and uncompilable conditions hold.
  for (std::optional<std::string> when :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("(x)"), std::optional<std::string>("  ")}) {
    tpl.Rules = {RuleOf("first", "auto", when), RuleOf("second", "auto", std::nullopt)};
    auto r = Exec(tpl, Context(data), &data);
    PM_ASSERT_OK(r);
    EXPECT_EQ(r->Id, "first");
  }
}

TEST(ExecTest, ReportsTheTemplatesFailures) {
  TemplateData data = SampleContext();
  data.segment->connection = 2;
  Partner not_a_hop;
  struct Case {
    std::string name;
    std::vector<TemplateRule> rules;
    std::string error;
    bool hop = true;
  } cases[] = {
      {"no rule", {}, "No rule match"},
      {"none holds",
       {RuleOf("a", "auto", "never"), RuleOf("b", "auto", "route_index == 9")},
       "No rule match"},
      {"not a boolean",
       {RuleOf("a", "auto", "never"), RuleOf("b", "auto", "route_index + 1")},
       "When must return a boolean value for rule nb. 1"},
      {"evaluation error",
       {RuleOf("a", "auto", "x.y == 1")},
       "Cannot resolve the value of token 'x.y' (type IDENT)"},
      {"unresolvable name",
       {RuleOf("{{flow_name}}_{{nothing}}", "auto", "default")},
       "Cannot resolve value for 'nothing'"},
      {"direction",
       {RuleOf("{{flow_name}}", "send", "default")},
       "The rule {{flow_name}} cannot be used on this path: Rule and Infra incompatible"},
      {"short mode", {RuleOf("r", "snd", "default")}, "invalid mode 'snd' for rule"},
      {"unknown mode", {RuleOf("r", "sideways", "default")}, "invalid mode 'sideways' for rule"},
      {"no connection",
       {RuleOf("r", "auto", "default")},
       "Cannot Resolve connection in context",
       false},
  };
  for (const auto& c : cases) {
    Template tpl;
    tpl.Rules = c.rules;
    auto rule = c.hop ? Exec(tpl, Context(data), &data) : Exec(tpl, Context(not_a_hop));
    ASSERT_FALSE(rule.ok()) << c.name;
    EXPECT_EQ(rule.error().message(), c.error) << c.name;
  }
}

TEST(ExecTest, ExpandsTasksOverTheNextHops) {
  TemplateData data = SampleContext();
  TemplateRule r = RuleOf("{{flow_name}}", "auto", std::nullopt);
  r.Tasks.Receiver.Post = {
      Task("TRANSFER", "-to {{next.destination.HostIdSsl}} -rule {{next.name}}",
           "next.destination_id != 4", 5),
      Task("COPY", "{{flow_name}}", std::nullopt),
      Task("DELETE", "", "next.destination_id == 4"),  // condition only
      Task("LOG", "a {{next.name}}", std::nullopt),
      Task("COPYRENAME", "{{destination.HostId}}", "destination_id in final_destinations"),
  };
  r.Tasks.Sender.Error = {Task("LOG", "{{next.name}}", "never")};
  Template tpl;
  tpl.Rules = {r};

  auto rule = Exec(tpl, Context(data), &data);
  PM_ASSERT_OK(rule);
  EXPECT_EQ(Paths(rule->RPostTasks),
            (std::vector<std::string>{"TRANSFER -to s3 -rule F_3 5", "TRANSFER -to s5 -rule F_5 5",
                                      "COPY F 0", "DELETE  0", "LOG a F_3 0", "LOG a F_4 0",
                                      "LOG a F_5 0"}));
  for (const auto* list : {&rule->SPreTasks, &rule->SPostTasks, &rule->SErrorTasks,
                           &rule->RPreTasks, &rule->RErrorTasks}) {
    EXPECT_TRUE(list->empty());
  }

  // A hop without next hops gives none of the expanded tasks.
  data.segment->next_segments.clear();
  data._destinations.clear();
  rule = Exec(tpl, Context(data), &data);
  PM_ASSERT_OK(rule);
  EXPECT_EQ(Paths(rule->RPostTasks), (std::vector<std::string>{"COPY F 0"}));
}

TEST(ExecTest, ReportsTaskConditionFailures) {
  TemplateData data = SampleContext();
  for (auto [when, error] :
       {std::pair<std::string, std::string>{"route_index",
                                            "Expression 'route_index' does not "
                                            "evaluate to a boolean value"},
        {"nothing == 1", "Cannot resolve the value of token 'nothing' (type IDENT)"},
        {"next.destination.Id + 1",
         "Expression 'next.destination.Id + 1' does not evaluate "
         "to a boolean value"}}) {
    TemplateRule r = RuleOf("r", "auto", std::nullopt);
    r.Tasks.Sender.Pre = {Task("LOG", "x", when)};
    Template tpl;
    tpl.Rules = {r};
    auto rule = Exec(tpl, Context(data), &data);
    ASSERT_FALSE(rule.ok()) << when;
    EXPECT_EQ(rule.error().message(), error);
  }
}

TEST(TemplateExecutionErrorTest, IsADistinctErrorKind) {
  const utils::Error e =
      MakeTemplateExecutionError("An error occured while generation rules: No rule match");
  EXPECT_EQ(e.message(),
            "Template Execution error: An error occured while generation rules: No rule match");
  ASSERT_TRUE(e.Is<TemplateExecutionError>());
  EXPECT_EQ(e.As<TemplateExecutionError>()->text,
            "An error occured while generation rules: No rule match");
  EXPECT_FALSE(utils::Error("No route set for the flow").Is<TemplateExecutionError>());
}

}  // namespace
}  // namespace pm::model
