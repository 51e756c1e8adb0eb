#include "model/rule.h"

namespace pm::model {

const db::RecordDesc& Rule::Describe() {
  static const auto desc = db::RecordDesc::Of<Rule>(
      "Rule", {
                  db::F<&Rule::Id>("Id").Column("id").NoJson().NoYaml(),
                  db::F<&Rule::Name>("Name").Column("name").NoJson().NoYaml(),
                  db::F<&Rule::StepId>("StepId").Column("step_id").NoJson().NoYaml(),
                  db::F<&Rule::FlowId>("FlowId").Column("flow_id").NoJson().NoYaml(),
                  db::F<&Rule::OriginId>("OriginId").Column("origin_id").NoJson().NoYaml(),
                  db::F<&Rule::DestinationId>("DestinationId").Column("destination_id").NoJson().NoYaml(),
                  db::F<&Rule::Order>("Order").Column("order").NoJson().NoYaml(),
                  db::F<&Rule::Mode>("Mode").Column("mode").NoJson().NoYaml(),
              });
  return desc;
}

void Rule::Register(db::TableMap& map) {
  auto& t = map.AddTable<Rule>("rules");
  t.SetKeys(true, {"Id"});
  t.Column("mode").SetMaxSize(30);
}

const db::RecordDesc& Task::Describe() {
  static const auto desc = db::RecordDesc::Of<Task>(
      "Task", {
                  db::F<&Task::Id>("Id").Column("id").NoJson().NoYaml(),
                  db::F<&Task::RuleId>("RuleId").Column("rule_id").NoJson().NoYaml(),
                  db::F<&Task::When>("When").Column("when").NoJson().NoYaml(),
                  db::F<&Task::Where>("Where").Column("where").NoJson().NoYaml(),
                  db::F<&Task::Order>("Order").Column("order").NoJson().NoYaml(),
                  db::F<&Task::Type>("Type").Column("type").NoJson().NoYaml(),
                  db::F<&Task::Path>("Path").Column("path").NoJson().NoYaml().Secret(),
                  db::F<&Task::Delay>("Delay").Column("delay").NoJson().NoYaml(),
              });
  return desc;
}

void Task::Register(db::TableMap& map) {
  auto& t = map.AddTable<Task>("tasks");
  t.SetKeys(true, {"Id"});
  t.Column("when").SetMaxSize(30);
  t.Column("where").SetMaxSize(30);
  t.Column("type").SetMaxSize(30);
  t.Column("path").SetMaxSize(500);
  t.Column("delay").SetType("bigint");
}

const db::RecordDesc& Step::Describe() {
  static const auto desc = db::RecordDesc::Of<Step>(
      "Step", {
                  db::F<&Step::Id>("Id").Column("id").NoJson().NoYaml(),
                  db::F<&Step::Name>("Name").Column("name").NoJson().NoYaml(),
                  db::F<&Step::Description>("Description").Column("description").NoJson().NoYaml(),
                  db::F<&Step::OriginId>("OriginId").Column("origin_id").NoJson().NoYaml(),
                  db::F<&Step::DestinationId>("DestinationId").Column("destination_id").NoJson().NoYaml(),
                  db::F<&Step::FlowId>("FlowId").Column("flow_id").NoJson().NoYaml(),
                  db::F<&Step::Order>("Order").Column("order").NoJson().NoYaml(),
              });
  return desc;
}

void Step::Register(db::TableMap& map) {
  auto& t = map.AddTable<Step>("steps");
  t.SetKeys(true, {"Id"});
  t.Column("name").SetUnique();
  t.Column("description").SetType("text");
}

}  // namespace pm::model
