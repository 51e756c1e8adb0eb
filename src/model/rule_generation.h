// Rule generation: the managed servers' rules and tasks of one flow, made
// from the flow's rule template for every hop of its routes.
//
// The routes are cut into hop segments (a hop that several routes share is
// one segment), the segments are processed from the last created to the
// first, and for each the template is evaluated against a context that
// describes the hop. A hop out of an FTP server gets no rule; a hop into
// one gets the no-op rule "noopRule". A failure of the template itself is
// an error carrying TemplateExecutionError.
//
// Interpolated values may land on a command line of a managed server: in a
// task of type EXEC, EXECOUTPUT, FTP, FTPCOMMAND or TRANSFER (any letter
// case), a placeholder whose value holds a blank, a control character, a
// quote, a backslash or one of ; | & $ ` < > fails the generation with a
// TemplateExecutionError that names the placeholder, never the value. Text
// written in the template itself is the operator's and stays as written.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/column_types.h"
#include "db/table_map.h"
#include "model/partner.h"
#include "model/q37_fields.h"
#include "model/template.h"
#include "q37/xml/documents.h"
#include "rtpl/expr/resolve.h"
#include "utils/graph.h"
#include "utils/result.h"

namespace pm::model {

// A template that cannot yield the rule of one of a flow's hops. The
// error's text is "Template Execution error: " followed by `text`.
struct TemplateExecutionError : utils::ErrorDetail {
  std::string text;
};
utils::Error MakeTemplateExecutionError(std::string text);

// One hop, shared by the routes that pass it. Templates reach its fields by
// these names.
struct Segment {
  static constexpr std::string_view kRecordName = "segment";

  std::int64_t origin_id = 0;
  std::int64_t destination_id = 0;
  std::shared_ptr<Partner> origin;  // set during generation
  std::shared_ptr<Partner> destination;
  // Which end opens the connection: 0 either, 1 the origin, 2 the destination.
  std::int64_t connection = 0;
  // The last partner of every route through this hop, in route order.
  std::vector<std::int64_t> final_destinations;
  std::int64_t route_index = 0;  // the hop's number in the route that made it, from 1
  std::int64_t last_index = 0;   // the number of hops of that route
  std::int64_t flow_index = 0;   // creation number within the flow, from 1
  std::vector<std::shared_ptr<Segment>> next_segments;
  std::string name;  // the rule generated for the hop, once generated

  static const db::RecordDesc& Describe();
};

// Template contexts that can walk the next hops: StartIter, then Next
// until it returns false.
class TaskIterator {
 public:
  virtual ~TaskIterator() = default;
  virtual void StartIter() = 0;
  virtual bool Next() = 0;
};

// The template context of one hop: the hop's own fields without prefix,
// "flow_name", "next" (the next hop being visited while a task is expanded
// over the next hops), "types" (upper-case partner type names to numbers)
// and "params" (the flow's parameters).
struct TemplateData : TaskIterator {
  std::shared_ptr<Segment> segment;  // embedded
  std::string flow_name;
  std::shared_ptr<Segment> next;
  std::map<std::string, std::int64_t> types;
  db::Json params;
  std::int64_t _i = -1;
  // The destination partner of each next segment.
  std::vector<std::shared_ptr<Partner>> _destinations;

  static const db::RecordDesc& Describe();

  void StartIter() override { _i = -1; }
  // Makes the next hop `next`, with its destination partner set.
  bool Next() override;
};

// Cuts routes (partner ids, origin first) into segments, hop-major: all
// first hops in route order, then all second hops, and so on; a hop whose
// (origin, destination) exists already is shared. The connection of each
// new hop comes from `graph` ("Edge from %d to %d not found").
utils::Result<std::vector<std::shared_ptr<Segment>>> MakeSegments(
    std::span<const std::vector<std::int64_t>> routes, const utils::Graph& graph);

// The text with every placeholder {{path}} replaced by the plain form of
// the path's value in `context` ("Cannot resolve value for '%s'"). With a
// task type that runs a command line, unsafe values are refused.
utils::Result<std::string> Interpolate(std::string_view text, const rtpl::expr::Context& context,
                                       std::string_view task_type = {});

// The rule mode of a mode word on a hop with connection code `connection`;
// 0 when the word names no mode, "Rule and Infra incompatible" when it
// does not suit the connection.
utils::Result<q37::RuleMode> SelectRuleMode(std::string_view word, std::int64_t connection);

// A copy of the first template rule whose condition holds.
utils::Result<TemplateRule> SelectRule(const Template& tpl, const rtpl::expr::Context& context);

// One XML rule for one context: name, mode and six task lists. With an
// iterator (the context's own), tasks that use the next hop are expanded
// over the next hops.
utils::Result<q37::xml::Rule> Exec(const Template& tpl, const rtpl::expr::Context& context,
                                   TaskIterator* iterator = nullptr);

// What generation reads of a flow. The spans and pointers must outlive the
// call.
struct FlowRulesInput {
  std::int64_t flow_id = 0;
  std::string_view flow_name;
  std::int64_t template_id = 0;
  const db::Json* params = nullptr;  // nullptr: no parameters
  // One route per destination, as the flow's validation found them.
  std::span<const std::vector<std::int64_t>> routes;
  // The graph those routes were found in.
  const utils::Graph* graph = nullptr;
};

struct RuleInfo {
  q37::xml::Rule rule;
  std::shared_ptr<Segment> segment;
};

// The rules of a flow, from its last created segment to its first. Reads
// the template once and the partners with one statement, through `ex`. Errors: "No route set
// for the flow", the template's read error, the graph's edge error,
// "    Cannot get partner %d from database: %s", and the template's own
// failures as TemplateExecutionError.
utils::Result<std::vector<RuleInfo>> MakeRules(const FlowRulesInput& flow, db::Executor& ex);

// MakeRules, then one `rules` row per generated rule and one `tasks` row per
// task, in the order of the result: the rules with one multi-row statement,
// then the tasks with another (one per thousand rows). Nothing is written
// when generation fails.
utils::Status InsertRules(const FlowRulesInput& flow, db::Executor& ex);

}  // namespace pm::model
