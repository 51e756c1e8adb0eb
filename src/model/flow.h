// Flows: one origin partner sends files that must reach one or more
// destination partners, following the rule template the flow names.
//
// Writing a flow through the table map keeps everything that hangs off it
// in step, in the write's transaction:
//   insert: Validate, the row, one `flow_dest` row per destination, then,
//           when active, the rules and tasks generated from the template;
//   update: Validate, the row, the destinations no longer listed deleted and
//           the new ones inserted (kept rows are left alone), the flow's
//           tasks then rules deleted, then, when active, generated again;
//   read:   `Destinations` from `flow_dest` (for a list, one statement for
//           all its flows);
//   delete: the flow's tasks, rules and destination rows go with it.
// A template that cannot yield the rule of a hop fails the write with an
// error carrying TemplateExecutionError (rule_generation.h); a refused
// validation with ValidationErrors; anything else with its own error.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "db/column_types.h"
#include "db/field.h"
#include "db/table_map.h"
#include "model/validation.h"
#include "utils/graph.h"
#include "utils/result.h"

namespace pm::model {

// The file watcher of a flow's origin. Stored as one compact JSON object,
// members in declaration order; reading takes text or bytes holding it and
// refuses any other kind of value with "Incompatible type for JsonText".
struct FilewatcherParams {
  std::string Directory;
  bool Tls = false;
  bool Recursive = false;  // sub-directories too
  std::string Regex;       // file names to pick up
  bool Async = false;

  static const db::RecordDesc& Describe();
  friend bool operator==(const FilewatcherParams&, const FilewatcherParams&) = default;
};

// One destination of a flow; written only by the flow's hooks.
struct FlowDest {
  std::int64_t FlowId = 0;
  std::int64_t PartnerId = 0;

  static const db::RecordDesc& Describe();
  static void Register(db::TableMap& map);
};

struct Flow {
  std::int64_t Id = 0;
  bool Active = false;
  std::string Name;           // unique, no white space
  std::int64_t OriginId = 0;  // 0: none
  // Partner ids in the operator's order; the rows of `flow_dest`.
  std::vector<std::int64_t> Destinations;
  db::NullString Description;
  std::int64_t Template = 0;  // rule template id
  db::Json Params;            // flow parameter name to value
  bool Filewatcher = false;
  model::FilewatcherParams FilewatcherParams;

  static const db::RecordDesc& Describe();
  static void Register(db::TableMap& map);

  // The checks of the flow, all through `ex` (the write's transaction).
  // For an active flow it builds the partner network graph and finds one
  // route per destination, kept for the rule generation of the same write.
  // A read that fails (the graph, a partner, the enabled parameters) is
  // returned as the error: the flow is then neither valid nor refused.
  utils::Result<ValidationErrors> Validate(db::Executor& ex);

  // Removes from `Params` every value that no enabled flow parameter
  // declares. Changes only the record in memory.
  utils::Status CleanParams(db::Executor& ex);

  utils::Status PreInsert(db::Executor& ex);
  utils::Status PostInsert(db::Executor& ex);
  utils::Status PreUpdate(db::Executor& ex);
  utils::Status PostUpdate(db::Executor& ex);
  utils::Status PostGet(db::Executor& ex);
  static utils::Status PostGetAll(db::Executor& ex, std::span<Flow> flows);
  utils::Status PostDelete(db::Executor& ex);

  // What the last validation found: one route (partner ids, origin first)
  // per reachable destination in the order of `Destinations`, and the graph
  // they were found in (null when none was built). Empty after a read.
  const std::vector<std::vector<std::int64_t>>& routes() const { return routes_; }
  const utils::Graph* network_graph() const { return network_graph_.get(); }

 private:
  utils::Status PreWrite(db::Executor& ex);
  utils::Status InsertDestinations(db::Executor& ex, const std::vector<std::int64_t>& ids) const;
  utils::Status DeleteRules(db::Executor& ex) const;
  utils::Status InsertRules(db::Executor& ex) const;
  void ForgetRoutes();

  std::vector<std::vector<std::int64_t>> routes_;
  std::shared_ptr<const utils::Graph> network_graph_;
};

}  // namespace pm::model

template <>
struct pm::db::FieldTraits<pm::model::FilewatcherParams> {
  static const FieldType& Type();
};
