/*
 * Checks the in-memory side of templates without a database: the order and numbering of the task
 * walk, the JSON and YAML shapes, and the seeded templates. The walk test uses a rule with all six
 * lists filled, while the format tests share one small template whose ids are set, so that a
 * leaked id would show in the output.
 */
#include "model/template.h"

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "model/seed_templates.h"
#include "tests/support/assert_ok.h"

namespace pm::model {
namespace {

// The position 99 and rule id 5 are deliberately wrong for the walk test, which expects
// ForEachTask to replace both.
TemplateTask Task(std::string type) {
  TemplateTask t;
  t.Type = std::move(type);
  t.TaskOrder = 99;
  t.RuleId = 5;
  return t;
}

TEST(TemplateRuleTest, ForEachTaskWalksTheSixListsInOrder) {
  TemplateRule r;
  r.Id = 7;
  // The lists are filled in another order than the expected one, so the result can only come from
  // the walk itself.
  r.Tasks.Receiver.Error = {Task("re0")};
  r.Tasks.Receiver.Pre = {Task("rp0"), Task("rp1")};
  r.Tasks.Sender.Post = {Task("sq0")};
  r.Tasks.Sender.Pre = {Task("sp0"), Task("sp1"), Task("sp2")};
  r.Tasks.Sender.Error = {Task("se0")};
  r.Tasks.Receiver.Post = {Task("rq0")};

  std::vector<std::string> seen;
  PM_ASSERT_OK(r.ForEachTask([&](TemplateTask t) {
    EXPECT_EQ(t.RuleId, 7);
    seen.push_back(t.Type + " " + t.TaskWhere + " " + t.TaskWhen + " " +
                   std::to_string(t.TaskOrder));
    return utils::Status();
  }));
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "sp0 sender pre 0", "sp1 sender pre 1", "sp2 sender pre 2",
                      "sq0 sender post 0", "se0 sender error 0", "rp0 receiver pre 0",
                      "rp1 receiver pre 1", "rq0 receiver post 0", "re0 receiver error 0"}));

  // The visitor fails on its second call. Exactly two visits show that the error ends the walk,
  // even inside a list that has a third task.
  int visits = 0;
  auto s = r.ForEachTask([&](TemplateTask) -> utils::Status {
    return ++visits == 2 ? utils::Status(utils::Error("stop")) : utils::Status();
  });
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "stop");
  EXPECT_EQ(visits, 2);
}

Template Small() {
  TemplateTask t;
  t.Id = 3;
  t.Type = "COPY";
  t.TaskDelay = 10;
  t.TaskPath = db::NullString("#INPATH#");
  TemplateRule r;
  r.Id = 2;
  r.Tpl_id = 1;
  r.RuleMode = "auto";
  r.Name = "{{flow_name}}";
  r.Tasks.Receiver.Post = {t};
  Template tpl;
  tpl.Id = 1;
  tpl.Name = "tpl";
  tpl.Rules = {r};
  return tpl;
}

// The exact text also pins what is absent: the template's id is written, but not those of the rule
// and the task. Empty lists appear as [] and null strings as null.
TEST(TemplateTest, JsonHasItsMembersInFieldOrderAndEveryList) {
  EXPECT_EQ(
      db::ToJson(Small()).dump(),
      R"({"id":1,"name":"tpl","rules":[{"mode":"auto","name":"{{flow_name}}","when":null,"tasks":{)"
      R"("sender":{"pre":[],"post":[],"error":[]},)"
      R"("receiver":{"pre":[],"post":[{"type":"COPY","delay":10,"path":"#INPATH#","when":null}],"error":[]}}}]})");
}

// The input leaves out the receiver side and two sender lists; missing members must read as empty
// lists, not as errors.
TEST(TemplateTest, ReadsItsJsonBack) {
  Template tpl;
  PM_ASSERT_OK(db::FromJson(tpl, db::JsonValue::parse(
                                     R"({"id":4,"name":"n","rules":[{"mode":"send","name":"r",
      "when":"default","tasks":{"sender":{"error":[{"type":"LOG","delay":1,"path":null,"when":"never"}]}}}]})")));
  EXPECT_EQ(tpl.Id, 4);
  ASSERT_EQ(tpl.Rules.size(), 1u);
  const TemplateRule& r = tpl.Rules[0];
  EXPECT_EQ(r.RuleMode, "send");
  EXPECT_EQ(r.RuleWhen, db::NullString("default"));
  ASSERT_EQ(r.Tasks.Sender.Error.size(), 1u);
  EXPECT_EQ(r.Tasks.Sender.Error[0].Type, "LOG");
  EXPECT_FALSE(r.Tasks.Sender.Error[0].TaskPath.Valid);
  EXPECT_EQ(r.Tasks.Sender.Error[0].TaskCondition, db::NullString("never"));
  EXPECT_TRUE(r.Tasks.Receiver.Post.empty());
}

// Unlike JSON, YAML drops the template's id as well. Null values are written as ~ and empty lists
// are kept as [].
TEST(TemplateTest, YamlLeavesOutIdsAndPositions) {
  const Template tpl = Small();
  YAML::Node node;
  db::ToYaml(Template::Describe(), &tpl, node);
  YAML::Emitter out;
  out << node;
  EXPECT_EQ(std::string(out.c_str()),
            "name: tpl\n"
            "rules:\n"
            "  - mode: auto\n"
            "    name: \"{{flow_name}}\"\n"
            "    when: ~\n"
            "    tasks:\n"
            "      sender:\n"
            "        pre:\n"
            "          []\n"
            "        post:\n"
            "          []\n"
            "        error:\n"
            "          []\n"
            "      receiver:\n"
            "        pre:\n"
            "          []\n"
            "        post:\n"
            "          - type: COPY\n"
            "            delay: 10\n"
            "            path: \"#INPATH#\"\n"
            "            when: ~\n"
            "        error:\n"
            "          []");
}

// Compares the flat seed rows with the templates assembled from them: 8 and 3 rules make up the 11
// rule rows.
TEST(SeedTemplatesTest, HoldTheSeededRowsAsRecords) {
  EXPECT_EQ(SeedTemplateRows().size(), 2u);
  EXPECT_EQ(SeedRuleRows().size(), 11u);
  EXPECT_EQ(SeedTaskRows().size(), 47u);
  const auto seeds = SeedTemplates();
  ASSERT_EQ(seeds.size(), 2u);
  EXPECT_EQ(seeds[0].Name, "default");
  EXPECT_EQ(seeds[1].Name, "déploiement_config");
  EXPECT_EQ(seeds[0].Rules.size(), 8u);
  EXPECT_EQ(seeds[1].Rules.size(), 3u);
  std::size_t tasks = 0;
  for (const auto& tpl : seeds) {
    for (const auto& r : tpl.Rules) {
      EXPECT_EQ(r.Tpl_id, tpl.Id);
      EXPECT_EQ(r.RuleMode, "auto");
      PM_ASSERT_OK(r.ForEachTask([&](TemplateTask t) {
        ++tasks;
        EXPECT_EQ(t.TaskWhen, "post");
        return utils::Status();
      }));
      EXPECT_TRUE(r.Tasks.Sender.Pre.empty() && r.Tasks.Receiver.Pre.empty());
    }
  }
  // Equal to the number of task rows, so no task was lost for want of a matching rule or list.
  EXPECT_EQ(tasks, 47u);
  // The three SFTP uploads share position 3 of the fourth rule's receiver list.
  const auto& uploads = seeds[0].Rules[3].Tasks.Receiver.Post;
  ASSERT_EQ(uploads.size(), 10u);
  EXPECT_EQ(uploads[4].Type, "EXEC");
  // Index 4 holds position 3, so seeds keep their stored positions. ForEachTask would number this
  // same task 4, its index in the list.
  EXPECT_EQ(uploads[4].TaskOrder, 3);
  EXPECT_EQ(uploads[5].TaskPath.String.find("--password"), std::string::npos);
}

}  // namespace
}  // namespace pm::model
