/*
 * Describes three stored records and registers their tables. Each description is built once, on
 * first use, and each table is keyed by Id. Rules and tasks are linked only by the number in
 * RuleId, with no constraint declared here.
 */
#include "model/rule.h"

namespace pm::model {

const db::RecordDesc& Rule::Describe() {
  static const auto desc = db::RecordDesc::Of<Rule>(
      "Rule", {
                  PM_FIELD(Rule, Id).NoJson().NoYaml(),
                  PM_FIELD(Rule, Name).NoJson().NoYaml(),
                  PM_FIELD(Rule, StepId).Column("step_id").NoJson().NoYaml(),
                  PM_FIELD(Rule, FlowId).Column("flow_id").NoJson().NoYaml(),
                  PM_FIELD(Rule, OriginId).Column("origin_id").NoJson().NoYaml(),
                  PM_FIELD(Rule, DestinationId).Column("destination_id").NoJson().NoYaml(),
                  PM_FIELD(Rule, Order).NoJson().NoYaml(),
                  PM_FIELD(Rule, Mode).NoJson().NoYaml().Size(30),
              });
  return desc;
}

// Tasks refer to this key, so rule generation inserts the rules first and reads their new Ids back
// before it builds the tasks.
void Rule::Register(db::TableMap& map) { map.AddTable<Rule>("rules").SetKeys(true, {"Id"}); }

const db::RecordDesc& Task::Describe() {
  // Size bounds what is stored, so the 500 for Path applies to the text after its placeholders are
  // replaced, not to the template's text. When, Where and Order are also SQL keywords, so SQL
  // written by hand has to quote such column names, as InsertBatch in rule generation does.
  static const auto desc = db::RecordDesc::Of<Task>(
      "Task", {
                  PM_FIELD(Task, Id).NoJson().NoYaml(),
                  PM_FIELD(Task, RuleId).Column("rule_id").NoJson().NoYaml(),
                  PM_FIELD(Task, When).NoJson().NoYaml().Size(30),
                  PM_FIELD(Task, Where).NoJson().NoYaml().Size(30),
                  PM_FIELD(Task, Order).NoJson().NoYaml(),
                  PM_FIELD(Task, Type).NoJson().NoYaml().Size(30),
                  PM_FIELD(Task, Path).NoJson().NoYaml().Secret().Size(500),
                  PM_FIELD(Task, Delay).NoJson().NoYaml().Type("bigint"),
              });
  return desc;
}

void Task::Register(db::TableMap& map) { map.AddTable<Task>("tasks").SetKeys(true, {"Id"}); }

const db::RecordDesc& Step::Describe() {
  // Name is unique across the whole table, not within one flow.
  static const auto desc = db::RecordDesc::Of<Step>(
      "Step", {
                  PM_FIELD(Step, Id).NoJson().NoYaml(),
                  PM_FIELD(Step, Name).NoJson().NoYaml().Unique(),
                  PM_FIELD(Step, Description).NoJson().NoYaml().Type("text"),
                  PM_FIELD(Step, OriginId).Column("origin_id").NoJson().NoYaml(),
                  PM_FIELD(Step, DestinationId).Column("destination_id").NoJson().NoYaml(),
                  PM_FIELD(Step, FlowId).Column("flow_id").NoJson().NoYaml(),
                  PM_FIELD(Step, Order).NoJson().NoYaml(),
              });
  return desc;
}

void Step::Register(db::TableMap& map) { map.AddTable<Step>("steps").SetKeys(true, {"Id"}); }

}  // namespace pm::model
