// Templates stored, read, replaced and deleted with their rules and tasks,
// and their validation.
#include "model/template.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "model/seed_templates.h"
#include "model/validation.h"
#include "tests/support/assert_ok.h"
#include "tests/support/rules_db.h"

namespace pm::rulestest {
namespace {

using model::Template;
using model::TemplateRule;
using model::TemplateTask;
using model::ValidationErrors;

using testing::RulesDbTest;
using TemplateDbTest = RulesDbTest;

// The path and condition stay null unless given, and no rule id or position is set: writing the
// template takes the position from the task's index in its list.
TemplateTask Task(std::string type, std::optional<std::string> path = std::nullopt,
                  std::optional<std::string> when = std::nullopt, std::int64_t delay = 0) {
  TemplateTask t;
  t.Type = std::move(type);
  if (path) t.TaskPath = db::NullString(*path);
  if (when) t.TaskCondition = db::NullString(*when);
  t.TaskDelay = delay;
  return t;
}

TemplateRule Rule(std::string name, std::optional<std::string> when = std::nullopt) {
  TemplateRule r;
  r.Name = std::move(name);
  r.RuleMode = "auto";
  if (when) r.RuleWhen = db::NullString(*when);
  return r;
}

// Every stored rule and task of a template as text, in storage order.
std::string Children(RulesDbTest& t, std::int64_t tpl_id) {
  std::string out;
  // Tasks are sorted by id rather than task_order, so the text shows the order in which they were
  // written, and a wrong number stands out instead of changing the sort. The left join keeps a
  // rule that has no tasks.
  for (const auto& row : t.Texts(
           "SELECT concat_ws(' ', 'rule', r.rule_order, r.name, coalesce(string_agg(concat_ws(' ', "
           "k.task_where, k.task_when, k.task_order, k.type), ', ' ORDER BY k.id), '-')) "
           "FROM template_rules r LEFT JOIN template_tasks k ON k.rule_id = r.id WHERE r.tpl_id "
           "= " +
           std::to_string(tpl_id) + " GROUP BY r.id ORDER BY r.id")) {
    out += row + "\n";
  }
  return out;
}

std::int64_t Orphans(RulesDbTest& t) {
  return t.Count(
             "SELECT count(*) FROM template_tasks WHERE rule_id NOT IN (SELECT id FROM "
             "template_rules)") +
         t.Count(
             "SELECT count(*) FROM template_rules WHERE tpl_id NOT IN (SELECT id FROM templates)");
}

TEST_F(TemplateDbTest, SeedTemplatesReadBackAsTheyWereWritten) {
  AddSeedTemplates();
  EXPECT_EQ(Count("SELECT count(*) FROM templates"), 2);
  EXPECT_EQ(Count("SELECT count(*) FROM template_rules"), 11);
  EXPECT_EQ(Count("SELECT count(*) FROM template_tasks"), 47);
  for (const Template& seed : model::SeedTemplates()) {
    Template read;
    PM_ASSERT_OK(map_->Get(read, seed.Id));
    // The JSON carries neither a rule's position nor its template's id, so the loop below checks
    // those two fields.
    EXPECT_EQ(db::ToJson(read).dump(), db::ToJson(seed).dump()) << seed.Name;
    for (std::size_t i = 0; i < read.Rules.size(); ++i) {
      EXPECT_EQ(read.Rules[i].RuleOrder, static_cast<std::int64_t>(i));
      EXPECT_EQ(read.Rules[i].Tpl_id, seed.Id);
    }
  }
  // Tasks that shared a position are numbered by list index once saved.
  EXPECT_EQ(Texts("SELECT string_agg(task_order::text, ',' ORDER BY id) FROM template_tasks "
                  "WHERE rule_id = 4 AND task_where = 'receiver'"),
            std::vector<std::string>{"0,1,2,3,4,5,6,7,8,9"});
}

// Update stores the lists as they stand in memory under fresh ids, so an id read before it no
// longer finds its rule or task.
TEST_F(TemplateDbTest, UpdateReplacesAndRenumbersAllChildren) {
  Template tpl;
  tpl.Name = "t";
  tpl.Rules = {Rule("first"), Rule("second", "default")};
  tpl.Rules[0].Tasks.Sender.Pre = {Task("A"), Task("B")};
  tpl.Rules[0].Tasks.Receiver.Error = {Task("C")};
  tpl.Rules[1].Tasks.Receiver.Post = {Task("D")};
  PM_ASSERT_OK(map_->Insert(tpl));
  EXPECT_EQ(Children(*this, tpl.Id),
            "rule 0 first sender pre 0 A, sender pre 1 B, receiver error 0 C\n"
            "rule 1 second receiver post 0 D\n");

  Template stored;
  PM_ASSERT_OK(map_->Get(stored, tpl.Id));
  const std::vector<std::string> old_rule_ids = Texts("SELECT id::text FROM template_rules");
  const std::vector<std::string> old_task_ids = Texts("SELECT id::text FROM template_tasks");

  // The read record, reordered and changed, keeps its old ids in memory.
  std::swap(stored.Rules[0], stored.Rules[1]);
  // After the swap index 1 is "first"; dropping A moves B from position 1 to 0.
  stored.Rules[1].Tasks.Sender.Pre.erase(stored.Rules[1].Tasks.Sender.Pre.begin());
  stored.Rules[1].Tasks.Receiver.Post.push_back(Task("E"));
  auto n = map_->Update(stored);
  PM_ASSERT_OK(n);
  // The count covers the template's own row, not the two rules and four tasks written with it.
  EXPECT_EQ(*n, 1);
  EXPECT_EQ(Children(*this, tpl.Id),
            "rule 0 second receiver post 0 D\n"
            "rule 1 first sender pre 0 B, receiver post 0 E, receiver error 0 C\n");
  // A match here would mean that a row was kept, or inserted again with the id that the record
  // still carried.
  for (const auto& id : Texts("SELECT id::text FROM template_rules")) {
    EXPECT_EQ(std::count(old_rule_ids.begin(), old_rule_ids.end(), id), 0) << id;
  }
  for (const auto& id : Texts("SELECT id::text FROM template_tasks")) {
    EXPECT_EQ(std::count(old_task_ids.begin(), old_task_ids.end(), id), 0) << id;
  }
  EXPECT_EQ(Orphans(*this), 0);

  // An empty Rules means that the template has none, not that its stored children are left as they
  // are.
  stored.Rules.clear();
  PM_ASSERT_OK(map_->Update(stored));
  EXPECT_EQ(Count("SELECT count(*) FROM template_rules"), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM template_tasks"), 0);
}

TEST_F(TemplateDbTest, ReadGivesSixListsAndDropsTasksOfNoList) {
  // Rows written by other means: two tasks at one position, one of no list.
  PM_ASSERT_OK(map_->Exec("INSERT INTO templates (id, name) VALUES (10, 't')"));
  PM_ASSERT_OK(
      map_->Exec("INSERT INTO template_rules (id, tpl_id, rule_order, rule_mode, name) "
                 "VALUES (20, 10, 0, 'auto', 'r')"));
  // The receiver's task is inserted first, yet the JSON puts it in its own list after the
  // sender's. A and B tie at position 0 and come out in the order of insertion.
  PM_ASSERT_OK(
      map_->Exec("INSERT INTO template_tasks (rule_id, task_where, task_when, task_order, type, "
                 "task_delay) VALUES (20, 'receiver', 'error', 5, 'C', 0), "
                 "(20, 'sender', 'pre', 0, 'A', 0), (20, 'sender', 'pre', 0, 'B', 0), "
                 "(20, 'middle', 'post', 0, 'X', 0)"));
  Template tpl;
  PM_ASSERT_OK(map_->Get(tpl, 10));
  EXPECT_EQ(
      db::ToJson(tpl).dump(),
      R"({"id":10,"name":"t","rules":[{"mode":"auto","name":"r","when":null,"tasks":{)"
      R"("sender":{"pre":[{"type":"A","delay":0,"path":null,"when":null},)"
      R"({"type":"B","delay":0,"path":null,"when":null}],"post":[],"error":[]},)"
      R"("receiver":{"pre":[],"post":[],"error":[{"type":"C","delay":0,"path":null,"when":null}]}}}]})");

  // Writing back what was read settles the positions: C goes from 5 to 0 and B from 0 to 1. X is
  // deleted although the read never returned it, so Update clears more than the tasks it holds.
  PM_ASSERT_OK(map_->Update(tpl));
  EXPECT_EQ(Children(*this, 10), "rule 0 r sender pre 0 A, sender pre 1 B, receiver error 0 C\n");
  EXPECT_EQ(Count("SELECT count(*) FROM template_tasks WHERE type = 'X'"), 0);
}

TEST_F(TemplateDbTest, DeleteTakesItsRulesAndTasksOnly) {
  AddSeedTemplates();
  PM_ASSERT_OK(
      map_->Exec("INSERT INTO rules (name, step_id, flow_id, origin_id, destination_id, "
                 "\"order\", mode) "
                 "VALUES ('F', 0, 1, 1, 2, 1, 'send')"));
  // Only the id is set: Delete needs no loaded Rules to remove the children.
  Template tpl;
  tpl.Id = 1;
  auto n = map_->Delete(tpl);
  PM_ASSERT_OK(n);
  EXPECT_EQ(*n, 1);
  // Template 1 had 8 of the 11 seed rules and 32 of the 47 tasks, which leaves 3 and 15 for the
  // other one.
  EXPECT_EQ(Count("SELECT count(*) FROM templates"), 1);
  EXPECT_EQ(Count("SELECT count(*) FROM template_rules"), 3);
  EXPECT_EQ(Count("SELECT count(*) FROM template_tasks"), 15);
  EXPECT_EQ(Orphans(*this), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM rules"), 1);
}

TEST_F(TemplateDbTest, UpdateOfAVanishedTemplateCreatesNothing) {
  Template tpl;
  tpl.Name = "gone";
  tpl.Rules = {Rule("r")};
  tpl.Rules[0].Tasks.Sender.Post = {Task("DELETE")};
  PM_ASSERT_OK(map_->Insert(tpl));
  // The row goes behind the record's back; tpl still has its id and a rule in memory, which Update
  // must not insert under a template that no longer exists.
  PM_ASSERT_OK(map_->Exec("DELETE FROM templates WHERE id = $1", tpl.Id));

  auto n = map_->Update(tpl);
  PM_ASSERT_OK(n);
  // No matching row is a success with a count of 0, not an error, so a caller has to look at the
  // count to notice.
  EXPECT_EQ(*n, 0);
  EXPECT_EQ(Count("SELECT count(*) FROM template_rules"), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM template_tasks"), 0);

  // The same holds for a rule updated on its own.
  PM_ASSERT_OK(map_->Insert(tpl));
  TemplateRule rule;
  PM_ASSERT_OK(map_->SelectOne(rule, "SELECT * FROM template_rules WHERE tpl_id = $1", tpl.Id));
  PM_ASSERT_OK(map_->Exec("DELETE FROM template_rules WHERE id = $1", rule.Id));
  n = map_->Update(rule);
  PM_ASSERT_OK(n);
  EXPECT_EQ(*n, 0);
  EXPECT_EQ(Count("SELECT count(*) FROM template_tasks"), 0);
}

// An error of another kind fails the test with its text and yields an empty set, so the caller can
// go on. EXPECT is needed because a fatal ASSERT can only be used in a function returning void.
ValidationErrors ErrorsOf(const utils::Error& e) {
  const auto* v = e.As<ValidationErrors>();
  EXPECT_NE(v, nullptr) << e.message();
  return v ? *v : ValidationErrors();
}

ValidationErrors ErrorsOf(const utils::Status& s) {
  return s.ok() ? ValidationErrors() : ErrorsOf(s.error());
}

TEST_F(TemplateDbTest, RefusesInvalidTemplatesWithTheirKeysAndMessages) {
  AddSeedTemplates();
  // Each case starts from this valid template and gets one change, so the expected errors come
  // from that change alone.
  auto with = [](std::function<void(Template&)> change) {
    Template tpl;
    tpl.Name = "new";
    tpl.Rules = {Rule("ok", "default"), Rule("{{flow_name}}", "route_index == 1")};
    tpl.Rules[1].Tasks.Receiver.Post = {Task("COPY", "#INPATH#", "next.destination.IsServer", 10)};
    change(tpl);
    return tpl;
  };
  // Two cases lie just outside the allowed delays, 0 to 2147483647: -1 and 2147483648 get the same
  // message.
  struct Case {
    std::string name;
    Template tpl;
    // An empty map means that the insert is accepted. Keys are compared too: an empty name is
    // reported under "nom" and a taken one under "name".
    ValidationErrors::Map want;
  } cases[] = {
      {"valid", with([](Template&) {}), {}},
      {"empty name",
       with([](Template& t) { t.Name = ""; }),
       {{"nom", {"Le nom ne peut pas être vide"}}}},
      {"taken name",
       with([](Template& t) { t.Name = "default"; }),
       {{"name", {"Ce nom est déjà utilisé"}}}},
      {"a rule without name",
       with([](Template& t) { t.Rules[1].Name = ""; }),
       {{"Name", {"Le nom de la règle ne doit pas être vide"}}}},
      {"a rule condition",
       with([](Template& t) { t.Rules[1].RuleWhen = db::NullString("(x)"); }),
       {{"RuleWhen", {"La condition \"(x)\" n'est pas valide"}}}},
      {"a task condition",
       with([](Template& t) {
         t.Rules[1].Tasks.Receiver.Post[0].TaskCondition = db::NullString("a = b");
       }),
       {{"TaskCondition", {"La condition \"a = b\" n'est pas valide"}}}},
      {"a negative delay",
       with([](Template& t) { t.Rules[1].Tasks.Receiver.Post[0].TaskDelay = -1; }),
       {{"TaskDelay", {"Le delay de la tâche doit être un entier positif"}}}},
      {"a delay too large",
       with([](Template& t) { t.Rules[1].Tasks.Receiver.Post[0].TaskDelay = 2147483648; }),
       {{"TaskDelay", {"Le delay de la tâche doit être un entier positif"}}}},
  };
  for (auto& c : cases) {
    const std::int64_t rules = Count("SELECT count(*) FROM template_rules");
    // Every case is rolled back, the accepted one too; if "new" stayed in the table, the later
    // cases that use it would also report a taken name.
    auto tx = Begin();
    ASSERT_NE(tx, nullptr);
    const auto errors = ErrorsOf(tx->Insert(c.tpl));
    EXPECT_EQ(errors.messages(), c.want) << c.name;
    PM_ASSERT_OK(tx->Rollback());
    EXPECT_EQ(Count("SELECT count(*) FROM templates WHERE name = 'new'"), 0) << c.name;
    EXPECT_EQ(Count("SELECT count(*) FROM template_rules"), rules) << c.name;
  }
  // Index 3 is "a rule without name", so a case added before it shifts this one. Here the insert
  // runs on the map itself, and the error's full text is compared.
  auto refused = map_->Insert(cases[3].tpl);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(),
            "Validation errors: map[Name:[Le nom de la règle ne doit pas être vide]]");
}

// On the bare table map a template's write is all or nothing: a refused
// rule leaves neither the template nor its earlier rules, and an update
// whose new rules are refused keeps the old ones.
TEST_F(TemplateDbTest, AWriteOnTheTableMapIsWholeOrNothing) {
  Template tpl;
  tpl.Name = "halves";
  // The unnamed rule comes after a good one with a task, so a write that stopped there without
  // undoing its work would leave "kept" and A behind.
  tpl.Rules = {Rule("kept", "default"), Rule("", "default")};
  tpl.Rules[0].Tasks.Sender.Pre = {Task("A")};
  const std::string refusal =
      "Validation errors: map[Name:[Le nom de la règle ne doit pas être vide]]";
  auto inserted = map_->Insert(tpl);
  ASSERT_FALSE(inserted.ok());
  EXPECT_EQ(inserted.error().message(), refusal);
  EXPECT_EQ(Count("SELECT count(*) FROM templates WHERE name = 'halves'"), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM template_rules WHERE name = 'kept'"), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM template_tasks"), 0);

  tpl.Rules[1].Name = "second";
  PM_ASSERT_OK(map_->Insert(tpl));
  const std::string children = Children(*this, tpl.Id);
  Template edit;
  PM_ASSERT_OK(map_->Get(edit, tpl.Id));
  edit.Rules.push_back(Rule("", "default"));
  auto updated = map_->Update(edit);
  ASSERT_FALSE(updated.ok());
  EXPECT_EQ(updated.error().message(), refusal);
  EXPECT_EQ(Children(*this, tpl.Id), children);
  EXPECT_EQ(Orphans(*this), 0);
}

TEST_F(TemplateDbTest, ChecksTheNameAgainstOtherTemplatesOnly) {
  AddSeedTemplates();
  Template tpl;
  PM_ASSERT_OK(map_->Get(tpl, 1));
  // A template's own row doesn't count as a taken name, or else no unchanged template could be
  // updated.
  EXPECT_TRUE(tpl.Validate(*map_).empty());
  PM_EXPECT_OK(map_->Update(tpl));
  tpl.Name = "déploiement_config";
  auto n = map_->Update(tpl);
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(ErrorsOf(n.error()).messages(),
            (ValidationErrors::Map{{"name", {"Ce nom est déjà utilisé"}}}));

  // An empty name is also checked for uniqueness.
  PM_ASSERT_OK(map_->Exec("INSERT INTO templates (name) VALUES ('')"));
  // Both checks run and report under their own keys: Validate doesn't stop at the first error.
  Template empty;
  EXPECT_EQ(empty.Validate(*map_).messages(),
            (ValidationErrors::Map{{"name", {"Ce nom est déjà utilisé"}},
                                   {"nom", {"Le nom ne peut pas être vide"}}}));
}

TEST_F(TemplateDbTest, ValidatesRulesAndTasksOnTheirOwn) {
  // A rule that was never tied to a template has no Tpl_id yet, which is an error of its own
  // beside the three others.
  TemplateRule rule;
  rule.RuleOrder = -1;
  rule.RuleWhen = db::NullString("x ==");
  EXPECT_EQ(
      rule.Validate(*map_).messages(),
      (ValidationErrors::Map{{"Name", {"Le nom de la règle ne doit pas être vide"}},
                             {"RuleOrder", {"L'ordre de la règle doit être un entier positif"}},
                             {"RuleWhen", {"La condition \"x ==\" n'est pas valide"}},
                             {"Tpl_Id", {"Une règle doit être affilié à un template"}}}));
  // The order is limited to 2147483647; one more gets the same message as a negative number.
  rule.RuleOrder = 2147483648;
  EXPECT_EQ(rule.Validate(*map_)["RuleOrder"],
            std::vector<std::string>{"L'ordre de la règle doit être un entier positif"});

  TemplateTask task;
  task.TaskOrder = 2147483648;
  task.TaskCondition = db::NullString("08");
  task.TaskDelay = -5;
  EXPECT_EQ(
      task.Validate(*map_).messages(),
      (ValidationErrors::Map{{"Order", {"L'ordre de la tâche doit être un entier positif"}},
                             {"RuleId", {"a tâche doit être affilié à une règle"}},
                             {"TaskCondition", {"La condition \"08\" n'est pas valide"}},
                             {"TaskDelay", {"Le delay de la tâche doit être un entier positif"}}}));
  task = {};
  // RuleId has to be set, but no rule 1 is stored here, so Validate doesn't look it up. The order
  // and delay below are the largest accepted, and an unset type passes too.
  task.RuleId = 1;
  task.TaskOrder = 2147483647;
  task.TaskDelay = 2147483647;
  EXPECT_TRUE(task.Validate(*map_).empty());
}

}  // namespace
}  // namespace pm::rulestest
