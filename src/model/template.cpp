/*
 * Stores a template as a tree over three tables and reads it back. Inserting a template inserts
 * its rules, and each rule's own insert hook inserts its tasks, so parents exist before their
 * children and pass their ids down. An update deletes all children and inserts them again from the
 * record. List membership and position exist in memory only as the place in a list; they become
 * columns on writing and are turned back into lists on reading. One table of the six task lists
 * drives both directions, which keeps them consistent.
 */
#include "model/template.h"

#include <array>
#include <map>
#include <utility>

namespace pm::model {
namespace {

using utils::Status;

// The largest position and delay a template accepts.
constexpr std::int64_t kMaxPosition = 2147483647;
constexpr std::string_view kInvalidCondition = "La condition \"{}\" n'est pas valide";

// Makes null and empty the same for validation. The view points into `s`, so it must not outlive
// it.
std::string_view TextOf(const db::NullString& s) {
  return s.Valid ? std::string_view(s.String) : "";
}

// One task list: the two words stored in its rows, and the member pointers that reach it. For
// "receiver" and "post", `side` selects Receiver and `list` selects Post, so tasks.*(side).*(list)
// is tasks.Receiver.Post.
struct TaskList {
  std::string_view where;
  std::string_view when;
  std::vector<TemplateTask> TemplateSideTasks::*list;
  TemplateSideTasks TemplateRuleTasks::*side;
};

// The six lists in their walking order.
constexpr std::array<TaskList, 6> kTaskLists{{
    {kSender, kPre, &TemplateSideTasks::Pre, &TemplateRuleTasks::Sender},
    {kSender, kPost, &TemplateSideTasks::Post, &TemplateRuleTasks::Sender},
    {kSender, kError, &TemplateSideTasks::Error, &TemplateRuleTasks::Sender},
    {kReceiver, kPre, &TemplateSideTasks::Pre, &TemplateRuleTasks::Receiver},
    {kReceiver, kPost, &TemplateSideTasks::Post, &TemplateRuleTasks::Receiver},
    {kReceiver, kError, &TemplateSideTasks::Error, &TemplateRuleTasks::Receiver},
}};

// The result points into `tasks` and is valid only as long as that object. The words must match
// exactly, including case; any other pair gives null.
std::vector<TemplateTask>* ListOf(TemplateRuleTasks& tasks, std::string_view where,
                                  std::string_view when) {
  for (const auto& l : kTaskLists) {
    if (l.where == where && l.when == when) return &(tasks.*(l.side).*(l.list));
  }
  return nullptr;
}

// A rule row as stored, read without the rule's own read hook, so that a
// template reads the tasks of all its rules with one statement.
struct StoredRule {
  TemplateRule rule;

  static const db::RecordDesc& Describe() {
    // Embedding gives this type the columns of TemplateRule but none of its hooks; a PostGet
    // declared here would bring back one task query per rule.
    static const auto desc =
        db::RecordDesc::Of<StoredRule>("TemplateRule", {PM_FIELD(StoredRule, rule).Embedded()});
    return desc;
  }
};

// Appends each task to the list its side and phase name; a task of no list
// is left out.
void FillTasks(TemplateRuleTasks& tasks, std::vector<TemplateTask>& stored) {
  for (auto& t : stored) {
    // Tasks are appended in the order given, so the caller must have sorted them and must start
    // from empty lists. Placed tasks are moved out of `stored`, which is not to be used
    // afterwards.
    if (auto* list = ListOf(tasks, t.TaskWhere, t.TaskWhen)) list->push_back(std::move(t));
  }
}

// Whether the row `id` of `table` still exists: an update that changed no
// row still runs its Post hook, which must then not recreate children.
utils::Result<bool> RowExists(db::Executor& ex, std::string_view sql, std::int64_t id) {
  // A count yields a row even when nothing matches, so a missing id reads as 0 rather than as an
  // empty result. The statement must take the id as $1.
  std::int64_t n = 0;
  PM_TRY(ex.SelectOne(n, sql, id));
  return n > 0;
}

}  // namespace

// --- TemplateTask ---------------------------------------------------------------

const db::RecordDesc& TemplateTask::Describe() {
  // The fields kept out of JSON and YAML are the ids and those that follow from the task's place
  // in the tree. Note that the external key "when" is TaskCondition, not TaskWhen, which holds the
  // phase.
  static const auto desc = db::RecordDesc::Of<TemplateTask>(
      "TemplateTask",
      {
          // clang-format off
          PM_FIELD(TemplateTask, Id).NoJson().NoYaml(),
          PM_FIELD(TemplateTask, RuleId).Column("rule_id").NoJson().NoYaml(),
          PM_FIELD(TemplateTask, TaskWhere).Column("task_where").NoJson().NoYaml().Type("varchar(255) NOT NULL"),
          PM_FIELD(TemplateTask, TaskWhen).Column("task_when").NoJson().NoYaml().Type("varchar(255) NOT NULL"),
          PM_FIELD(TemplateTask, TaskOrder).Column("task_order").NoJson().NoYaml().Type("integer"),
          PM_FIELD(TemplateTask, Type).Json("type").Yaml("type").Type("varchar(255) NOT NULL"),
          PM_FIELD(TemplateTask, TaskDelay).Column("task_delay").Json("delay").Yaml("delay").Type("bigint"),
          PM_FIELD(TemplateTask, TaskPath).Column("task_path").Json("path").Yaml("path").Type("text"),
          PM_FIELD(TemplateTask, TaskCondition).Column("task_condition").Json("when").Yaml("when").Type("text"),
          // clang-format on
      });
  return desc;
}

void TemplateTask::Register(db::TableMap& map) {
  map.AddTable<TemplateTask>("template_tasks").SetKeys(true, {"Id"});
}

ValidationErrors TemplateTask::Validate(db::Executor& ex) const {
  Validator v(ex, *this);
  // Ids start at 0 in a new record, so 0 means that no rule has been assigned yet.
  if (RuleId == 0) v.AddError("RuleId", "a tâche doit être affilié à une règle");
  v.InRange(TaskOrder, 0, kMaxPosition, "Order", "L'ordre de la tâche doit être un entier positif");
  v.IsValidExpr(TextOf(TaskCondition), "TaskCondition", kInvalidCondition);
  // The delay has the same upper limit as a position, although its column is a bigint.
  v.InRange(TaskDelay, 0, kMaxPosition, "TaskDelay",
            "Le delay de la tâche doit être un entier positif");
  return v.Errors();
}

Status TemplateTask::PreInsert(db::Executor& ex) { return Validate(ex).ToStatus(); }
Status TemplateTask::PreUpdate(db::Executor& ex) { return Validate(ex).ToStatus(); }

// --- the task lists -------------------------------------------------------------

const db::RecordDesc& TemplateSideTasks::Describe() {
  static const auto desc = db::RecordDesc::Of<TemplateSideTasks>(
      "TemplateSideTasks",
      {
          // clang-format off
                               PM_FIELD(TemplateSideTasks, Pre).NotStored().Json("pre").Yaml("pre"),
                               PM_FIELD(TemplateSideTasks, Post).NotStored().Json("post").Yaml("post"),
                               PM_FIELD(TemplateSideTasks, Error).NotStored().Json("error").Yaml("error"),
          // clang-format on
      });
  return desc;
}

const db::RecordDesc& TemplateRuleTasks::Describe() {
  static const auto desc = db::RecordDesc::Of<TemplateRuleTasks>(
      "TemplateRuleTasks",
      {
          PM_FIELD(TemplateRuleTasks, Sender).NotStored().Json("sender").Yaml("sender"),
          PM_FIELD(TemplateRuleTasks, Receiver).NotStored().Json("receiver").Yaml("receiver"),
      });
  return desc;
}

// --- TemplateRule ---------------------------------------------------------------

const db::RecordDesc& TemplateRule::Describe() {
  // Tasks has no column: the rule's hooks write and read it through template_tasks. As with tasks,
  // the id, the owner and the position stay out of JSON and YAML.
  static const auto desc = db::RecordDesc::Of<TemplateRule>(
      "TemplateRule",
      {
          // clang-format off
          PM_FIELD(TemplateRule, Id).NoJson().NoYaml(),
          PM_FIELD(TemplateRule, Tpl_id).NoJson().NoYaml(),
          PM_FIELD(TemplateRule, RuleOrder).Column("rule_order").NoJson().NoYaml().Type("integer"),
          PM_FIELD(TemplateRule, RuleMode).Column("rule_mode").Json("mode").Yaml("mode").Type("varchar(255) NOT NULL"),
          PM_FIELD(TemplateRule, Name).Json("name").Yaml("name").Type("varchar(255) NOT NULL"),
          PM_FIELD(TemplateRule, RuleWhen).Column("rule_when").Json("when").Yaml("when").Type("text"),
          PM_FIELD(TemplateRule, Tasks).NotStored().Json("tasks").Yaml("tasks"),
          // clang-format on
      });
  return desc;
}

void TemplateRule::Register(db::TableMap& map) {
  map.AddTable<TemplateRule>("template_rules").SetKeys(true, {"Id"});
}

Status TemplateRule::ForEachTask(const std::function<Status(TemplateTask)>& visit) const {
  for (const auto& l : kTaskLists) {
    const auto& list = Tasks.*(l.side).*(l.list);
    for (std::size_t i = 0; i < list.size(); ++i) {
      // The walk works on a copy, so the record keeps its own values. Whatever the task carried
      // before is overwritten: the third task of Sender.Pre in rule 7 is visited with RuleId 7,
      // "sender", "pre" and TaskOrder 2.
      TemplateTask t = list[i];
      t.RuleId = Id;
      t.TaskWhere = l.where;
      t.TaskWhen = l.when;
      t.TaskOrder = static_cast<std::int64_t>(i);
      PM_TRY(visit(std::move(t)));
    }
  }
  return {};
}

// Covers the rule's own columns only. The tasks are checked one by one by their own PreInsert when
// PostInsert writes them.
ValidationErrors TemplateRule::Validate(db::Executor& ex) const {
  Validator v(ex, *this);
  if (Tpl_id == 0) v.AddError("Tpl_Id", "Une règle doit être affilié à un template");
  v.InRange(RuleOrder, 0, kMaxPosition, "RuleOrder",
            "L'ordre de la règle doit être un entier positif");
  v.NotEmpty(Name, "Name", "Le nom de la règle ne doit pas être vide");
  v.IsValidExpr(TextOf(RuleWhen), "RuleWhen", kInvalidCondition);
  return v.Errors();
}

Status TemplateRule::PreInsert(db::Executor& ex) { return Validate(ex).ToStatus(); }
Status TemplateRule::PreUpdate(db::Executor& ex) { return Validate(ex).ToStatus(); }

Status TemplateRule::PostInsert(db::Executor& ex) {
  // The rule's Id must be set by now, since each task takes it as RuleId and a task with RuleId 0
  // is refused.
  return ForEachTask([&ex](TemplateTask t) { return ex.Insert(t); });
}

Status TemplateRule::PostUpdate(db::Executor& ex) {
  // The old tasks go first, even when the rule's row turns out to be gone; otherwise PostInsert
  // would add a second set beside them.
  PM_TRY(PostDelete(ex));
  PM_TRY_ASSIGN(const bool exists,
                RowExists(ex, "SELECT count(1) FROM template_rules WHERE id=$1", Id));
  if (!exists) return {};
  return PostInsert(ex);
}

Status TemplateRule::PostDelete(db::Executor& ex) {
  PM_TRY(ex.Exec("DELETE FROM template_tasks WHERE rule_id=$1", Id));
  return {};
}

Status TemplateRule::PostGet(db::Executor& ex) {
  // FillTasks only appends, so reading into a used record would otherwise double its tasks.
  Tasks = {};
  std::vector<TemplateTask> stored;
  // The id decides between tasks that share a position, which keeps the order stable from one read
  // to the next.
  PM_TRY(ex.Select(stored, "SELECT * FROM template_tasks WHERE rule_id=$1 ORDER BY task_order, id",
                   Id));
  FillTasks(Tasks, stored);
  return {};
}

// --- Template -------------------------------------------------------------------

const db::RecordDesc& Template::Describe() {
  static const auto desc = db::RecordDesc::Of<Template>(
      "Template",
      {
          // clang-format off
                      PM_FIELD(Template, Id).Json("id").NoYaml(),
                      PM_FIELD(Template, Name).Json("name").Yaml("name").Type("varchar(255) NOT NULL").Unique(),
                      PM_FIELD(Template, Rules).NotStored().Json("rules").Yaml("rules"),
          // clang-format on
      });
  return desc;
}

void Template::Register(db::TableMap& map) {
  map.AddTable<Template>("templates").SetKeys(true, {"Id"});
}

ValidationErrors Template::Validate(db::Executor& ex) const {
  Validator v(ex, *this);
  // The emptiness and the uniqueness of the name are filed under two keys.
  v.NotEmpty(Name, "nom", "Le nom ne peut pas être vide");
  v.Unique(ex.map().TableName<Template>(), "name", Name, Id, "name", "Ce nom est déjà utilisé");
  return v.Errors();
}

Status Template::PreInsert(db::Executor& ex) { return Validate(ex).ToStatus(); }
Status Template::PreUpdate(db::Executor& ex) { return Validate(ex).ToStatus(); }

Status Template::PostInsert(db::Executor& ex) {
  for (std::size_t i = 0; i < Rules.size(); ++i) {
    // Inserts a copy with owner and position set, so the third rule of template 4 is written with
    // Tpl_id 4 and RuleOrder 2. The record's own Rules keep the ids they came with.
    TemplateRule rule = Rules[i];
    rule.Tpl_id = Id;
    rule.RuleOrder = static_cast<std::int64_t>(i);
    // This runs the rule's hooks too: its tasks are written before the next rule, and the first
    // error stops the loop.
    PM_TRY(ex.Insert(rule));
  }
  return {};
}

Status Template::PostUpdate(db::Executor& ex) {
  PM_TRY(PostDelete(ex));
  PM_TRY_ASSIGN(const bool exists, RowExists(ex, "SELECT count(1) FROM templates WHERE id=$1", Id));
  if (!exists) return {};
  return PostInsert(ex);
}

Status Template::PostDelete(db::Executor& ex) {
  // The rules' own delete hook removes their tasks; done here as two
  // statements over the whole template.
  PM_TRY(ex.Exec(
      "DELETE FROM template_tasks WHERE rule_id IN (SELECT id FROM template_rules WHERE tpl_id=$1)",
      Id));
  // Must come second: the statement above finds the tasks through these rows, and would match none
  // once they were deleted.
  PM_TRY(ex.Exec("DELETE FROM template_rules WHERE tpl_id=$1", Id));
  return {};
}

Status Template::PostGet(db::Executor& ex) {
  // Read as StoredRule, so the rules arrive without tasks and the single query below supplies them
  // for the whole template.
  std::vector<StoredRule> rules;
  PM_TRY(
      ex.Select(rules, "SELECT * FROM template_rules WHERE tpl_id=$1 ORDER BY rule_order, id", Id));
  std::vector<TemplateTask> tasks;
  PM_TRY(ex.Select(tasks,
                   "SELECT * FROM template_tasks WHERE rule_id IN (SELECT id FROM template_rules "
                   "WHERE tpl_id=$1) "
                   "ORDER BY task_order, id",
                   Id));
  // The query mixes the tasks of all rules, sorted by position. Grouping keeps that order within
  // each rule: rows for rules 1, 2, 1 give rule 1 its two tasks in the order read.
  std::map<std::int64_t, std::vector<TemplateTask>> by_rule;
  for (auto& t : tasks) by_rule[t.RuleId].push_back(std::move(t));
  Rules.clear();
  Rules.reserve(rules.size());
  for (auto& r : rules) {
    Rules.push_back(std::move(r.rule));
    // For a rule without tasks the lookup creates an empty vector, and its six lists stay empty.
    FillTasks(Rules.back().Tasks, by_rule[Rules.back().Id]);
  }
  return {};
}

}  // namespace pm::model
