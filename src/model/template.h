// Rule templates: how the managed servers' rules and tasks are generated
// for every hop of a flow. A template is an ordered list of template rules;
// each rule has a condition, a name pattern, a mode word and six ordered
// task lists (sender and receiver side, each with pre, post and error).
//
// A template owns its rules and a rule its tasks. They are written only as
// a whole through the template's hooks: every insert or update of a
// template (re)creates all its rows in `template_rules` and
// `template_tasks`, numbered by list position, so their ids change at each
// update; a delete removes them. Reading a template fills its rules in rule
// order, each with all six task lists present (possibly empty).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "db/column_types.h"
#include "db/table_map.h"
#include "model/validation.h"
#include "utils/result.h"

namespace pm::model {

inline constexpr std::string_view kSender = "sender";
inline constexpr std::string_view kReceiver = "receiver";
inline constexpr std::string_view kPre = "pre";
inline constexpr std::string_view kPost = "post";
inline constexpr std::string_view kError = "error";

struct TemplateTask {
  std::int64_t Id = 0;
  std::int64_t RuleId = 0;
  // The list the task belongs to: "sender"/"receiver" and "pre"/"post"/"error".
  std::string TaskWhere;
  std::string TaskWhen;
  std::int64_t TaskOrder = 0;  // position in its list, from 0
  std::string Type;            // the managed server's task type, free text
  std::int64_t TaskDelay = 0;
  db::NullString TaskPath;       // with placeholders
  db::NullString TaskCondition;  // absent or empty: always

  static const db::RecordDesc& Describe();
  static void Register(db::TableMap& map);

  ValidationErrors Validate(db::Executor& ex) const;
  // Validate; a non-empty result refuses the write.
  utils::Status PreInsert(db::Executor& ex);
  utils::Status PreUpdate(db::Executor& ex);
};

// The three lists of one side.
struct TemplateSideTasks {
  std::vector<TemplateTask> Pre;
  std::vector<TemplateTask> Post;
  std::vector<TemplateTask> Error;

  static const db::RecordDesc& Describe();
};

struct TemplateRuleTasks {
  TemplateSideTasks Sender;
  TemplateSideTasks Receiver;

  static const db::RecordDesc& Describe();
};

struct TemplateRule {
  std::int64_t Id = 0;
  std::int64_t Tpl_id = 0;
  std::int64_t RuleOrder = 0;  // position in its template, from 0
  // "auto", "send", "recv" or "noop" with an optional suffix, or a rule
  // mode name; resolved per hop by rule generation.
  std::string RuleMode;
  std::string Name;         // name pattern of the generated rule
  db::NullString RuleWhen;  // absent or empty: always
  TemplateRuleTasks Tasks;

  static const db::RecordDesc& Describe();
  static void Register(db::TableMap& map);

  // Calls `visit` once per task: sender pre, post, error, then receiver
  // pre, post, error, each list in order. The visitor gets a copy whose
  // RuleId is this rule's Id, whose TaskWhere/TaskWhen name its list and
  // whose TaskOrder is its index there. The first error ends the walk.
  utils::Status ForEachTask(const std::function<utils::Status(TemplateTask)>& visit) const;

  ValidationErrors Validate(db::Executor& ex) const;
  // Validate; a non-empty result refuses the write.
  utils::Status PreInsert(db::Executor& ex);
  utils::Status PreUpdate(db::Executor& ex);
  // Inserts one row per task of the six lists, in ForEachTask order.
  utils::Status PostInsert(db::Executor& ex);
  // Deletes the stored tasks, then inserts the record's.
  utils::Status PostUpdate(db::Executor& ex);
  utils::Status PostDelete(db::Executor& ex);
  // Fills the six lists from the stored tasks; a stored task whose side and
  // phase name none of the six lists is left out.
  utils::Status PostGet(db::Executor& ex);
};

struct Template {
  std::int64_t Id = 0;
  std::string Name;                 // unique among templates
  std::vector<TemplateRule> Rules;  // in evaluation order

  static const db::RecordDesc& Describe();
  static void Register(db::TableMap& map);

  ValidationErrors Validate(db::Executor& ex) const;
  // Validate; a non-empty result refuses the write.
  utils::Status PreInsert(db::Executor& ex);
  utils::Status PreUpdate(db::Executor& ex);
  // Inserts the rules (rule_order = index), each with its tasks.
  utils::Status PostInsert(db::Executor& ex);
  // Deletes the stored rules with their tasks, then inserts the record's.
  // When the template's row no longer exists (the update changed no row),
  // nothing is inserted.
  utils::Status PostUpdate(db::Executor& ex);
  utils::Status PostDelete(db::Executor& ex);
  // Fills the rules in rule order, each with its six task lists, reading
  // the tasks of all rules with one statement.
  utils::Status PostGet(db::Executor& ex);
};

}  // namespace pm::model
