/*
 * Turns a flow's routes and its template into server rules, then stores them with their tasks.
 * MakeRules cuts the routes into shared segments, loads the partners at their ends and walks the
 * segments from last to first. For each one, Exec takes the first template rule whose condition
 * holds, fits its mode to the connection and expands its tasks. InsertRules checks the limits,
 * then writes rules before tasks, because a task needs its rule's key. The first error ends the
 * run, and grouping the writes in a transaction is left to the caller's executor.
 */
#include "model/rule_generation.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <limits>
#include <unordered_map>
#include <utility>

#include "model/enums.h"
#include "model/network.h"
#include "model/rule.h"
#include "rtpl/expr/expr.h"
#include "utils/strings.h"

namespace pm::model {
namespace {

using rtpl::expr::Context;
using rtpl::expr::Expr;
using rtpl::expr::Value;
using utils::Error;
using utils::Result;
using utils::Status;

constexpr std::string_view kNoopRuleName = "noopRule";

// Task types whose path the managed servers run as a command line.
constexpr std::array<std::string_view, 5> kCommandTaskTypes{"EXEC", "EXECOUTPUT", "FTP",
                                                            "FTPCOMMAND", "TRANSFER"};

// Case is ignored, so "exec" counts as EXEC. A type missing from the list skips the character
// check in Interpolate, so a new task type that runs commands has to be added there.
bool RunsCommand(std::string_view task_type) {
  return std::any_of(kCommandTaskTypes.begin(), kCommandTaskTypes.end(),
                     [&](std::string_view t) { return utils::EqualFold(t, task_type); });
}

// Whether a value could split or extend a command line.
bool SafeOnCommandLine(std::string_view value) {
  // The bytes are read as unsigned so that those of accented letters, 0x80 and above, do not turn
  // negative and fall under the 0x20 test.
  for (unsigned char c : value) {
    if (c <= 0x20 || c == 0x7f) return false;  // blanks and control characters
    switch (c) {
      case '\'':
      case '"':
      case '\\':
      case ';':
      case '|':
      case '&':
      case '$':
      case '`':
      case '<':
      case '>':
        return false;
      default:
        break;
    }
  }
  return true;
}

// A condition's value; an absent, empty or uncompilable condition holds.
Result<Value> EvalCondition(std::string_view text, const Context& context) {
  Expr e;
  // Only compilation is forgiving: an error during evaluation goes back to the caller. The result
  // may be of any kind here, and both callers check with AsBool that it is a boolean.
  if (!e.Compile(text).ok()) return Value(true);
  return e.Eval(context);
}

// The view points into s, which has to outlive it.
std::string_view TextOf(const db::NullString& s) {
  return s.Valid ? std::string_view(s.String) : "";
}

// Partners of one generation, each read once through the generation's
// executor.
class PartnerCache {
 public:
  explicit PartnerCache(db::Executor& ex) : ex_(ex) {}

  // Reads the partners `ids` with one statement. Any partner it does not
  // give (missing, or the statement failed) is read on its own by Get,
  // which reports the failure.
  void Prefetch(const std::vector<std::int64_t>& ids) {
    std::vector<Partner> found;
    const std::string sql =
        "SELECT * FROM " + ex_.map().TableName<Partner>() + " WHERE id = ANY($1::bigint[])";
    // The ids travel as one array parameter, so the statement is the same for any number of
    // partners.
    if (!ex_.Select(found, sql, ids).ok()) return;
    for (auto& p : found) content_.emplace(p.Id, std::make_shared<Partner>(std::move(p)));
  }

  // Templates may place any secret of the partner in the rules: one that
  // cannot be decrypted stops the generation.
  Result<std::shared_ptr<Partner>> Get(std::int64_t id) {
    if (auto it = content_.find(id); it != content_.end()) {
      // Checked on a cache hit too, because Prefetch stores partners without looking at their
      // secrets.
      PM_TRY(it->second->SecretsReadable());
      return it->second;
    }
    auto p = std::make_shared<Partner>();
    if (auto s = ex_.Get(*p, id); !s.ok()) {
      return Error(
          fmt::format("    Cannot get partner {} from database: {}", id, s.error().message()));
    }
    PM_TRY(p->SecretsReadable());
    content_.emplace(id, p);
    return p;
  }

 private:
  db::Executor& ex_;
  std::unordered_map<std::int64_t, std::shared_ptr<Partner>> content_;
};

// Inserts the records with statements of many rows each; the generated
// keys are written back into the records in their order.
template <db::Record R>
Status InsertBatch(db::Executor& ex, std::vector<R>& records) {
  // PostgreSQL accepts at most 65535 parameters in a statement. Rule and Task each bind 7 columns
  // besides the key, so a full batch uses 7000; a record with more than 65 bound columns would
  // need a smaller batch.
  constexpr std::size_t kRowsPerStatement = 1000;
  PM_TRY_ASSIGN(const db::Table* t, ex.TableOf(R::Describe()));
  // The arguments are the fields' values as they are: nothing is sealed.
  static_assert(
      !requires { &R::Seals; }, "records with sealed fields are inserted one by one");
  // The first key column if the database draws it, otherwise null; with null, all columns are
  // inserted as they stand and no keys are read back.
  const db::ColumnMap* serial = t->auto_increment() && !t->keys().empty() ? t->keys()[0] : nullptr;
  std::vector<const db::Field*> fields;
  std::string names;
  for (const auto& c : t->columns()) {
    if (&c == serial) continue;
    names += (names.empty() ? "\"" : ",\"") + c.name() + "\"";
    fields.push_back(&c.field());
  }
  // With no records the loop does not run and the call succeeds without a statement, as for a flow
  // whose rules have no tasks.
  for (std::size_t first = 0; first < records.size(); first += kRowsPerStatement) {
    const std::size_t end = std::min(records.size(), first + kRowsPerStatement);
    std::string sql = "insert into \"" + t->name() + "\" (" + names + ") values ";
    db::Args args;
    args.reserve((end - first) * fields.size());
    for (std::size_t i = first; i < end; ++i) {
      sql += i == first ? "(" : ",(";
      for (std::size_t j = 0; j < fields.size(); ++j) {
        if (j) sql += ",";
        args.push_back(db::Arg::FromField(*fields[j], &records[i]));
        // Numbering runs on across the rows of a statement: with 7 fields, the first row takes $1
        // to $7 and the second $8 to $14.
        sql += "$" + std::to_string(args.size());
      }
      sql += ")";
    }
    if (serial) sql += " returning \"" + serial->name() + "\"";
    PM_TRY_ASSIGN(db::PgResult r, ex.Run(sql, args));
    if (!serial) continue;
    // Keys are matched to records by position, so a differing count is refused before any key is
    // written back.
    if (static_cast<std::size_t>(r.rows()) != end - first) {
      return Error(fmt::format("insert into {} returned {} keys for {} rows", t->name(), r.rows(),
                               end - first));
    }
    // Keys are drawn in the order the rows are inserted.
    std::vector<std::int64_t> keys;
    for (int row = 0; row < r.rows(); ++row) {
      const std::string_view text = r.cell(row, 0).text;
      std::int64_t key = 0;
      std::from_chars(text.data(), text.data() + text.size(), key);
      keys.push_back(key);
    }
    // Puts the keys back in insertion order whatever order the rows came back in: 12, 10, 11
    // become 10, 11, 12 for records first, first + 1 and first + 2.
    std::sort(keys.begin(), keys.end());
    const db::Field& key_field = serial->field();
    for (std::size_t k = 0; k < keys.size(); ++k)
      key_field.type->SetInt(key_field.In(&records[first + k]), keys[k]);
  }
  return {};
}

bool IsFtpServer(const Partner& p) { return p.Type == PartnerType::kFtp && p.IsServer; }

// The pointer to member lets one table entry pick the same list out of any XML rule, so the loops
// in InsertRules need not name the six lists.
struct XmlTaskList {
  std::vector<q37::xml::Task> q37::xml::Rule::*list;
  TaskWhen when;
  TaskWhere where;
};

// The XML rule's lists in storing order, with their phase and side.
constexpr std::array<XmlTaskList, 6> kXmlTaskLists{{
    {&q37::xml::Rule::SPreTasks, TaskWhen::kPreTask, TaskWhere::kSender},
    {&q37::xml::Rule::SPostTasks, TaskWhen::kPostTask, TaskWhere::kSender},
    {&q37::xml::Rule::SErrorTasks, TaskWhen::kErrorTask, TaskWhere::kSender},
    {&q37::xml::Rule::RPreTasks, TaskWhen::kPreTask, TaskWhere::kReceiver},
    {&q37::xml::Rule::RPostTasks, TaskWhen::kPostTask, TaskWhere::kReceiver},
    {&q37::xml::Rule::RErrorTasks, TaskWhen::kErrorTask, TaskWhere::kReceiver},
}};

// The tasks one template task gives in a context.
Status AppendTasks(const TemplateTask& t, const Context& context, TaskIterator* iterator,
                   std::vector<q37::xml::Task>& out) {
  const std::string_view path = TextOf(t.TaskPath);
  const std::string_view condition = TextOf(t.TaskCondition);
  // The path is interpolated only once the condition holds, so a placeholder that cannot be
  // resolved does no harm in a task that is left out. A condition that gives something other than
  // a boolean is an error, not a false.
  auto keep_if_holds = [&]() -> Status {
    PM_TRY_ASSIGN(const Value v, EvalCondition(condition, context));
    const bool* holds = v.AsBool();
    if (!holds)
      return Error(fmt::format("Expression '{}' does not evaluate to a boolean value", condition));
    if (!*holds) return {};
    PM_TRY_ASSIGN(std::string text, Interpolate(path, context, t.Type));
    out.push_back({t.Type, std::move(text), t.TaskDelay});
    return {};
  };
  // A plain text search decides whether the task is repeated. The path is searched for the opening
  // braces as well, since only a placeholder is replaced there, while a condition names its values
  // directly.
  const bool uses_next = path.find("{{next.") != std::string_view::npos ||
                         condition.find("next.") != std::string_view::npos;
  // A task that mentions next is tried once for each following segment, so it gives several tasks
  // where the route branches and none on a last segment. Other tasks are tried once.
  if (!iterator || !uses_next) return keep_if_holds();
  iterator->StartIter();
  while (iterator->Next()) PM_TRY(keep_if_holds());
  return {};
}

}  // namespace

utils::Error MakeTemplateExecutionError(std::string text) {
  // The message copies the text before the detail takes it over by move. Callers get the prefixed
  // message and, in the detail, the bare text.
  std::string message = "Template Execution error: " + text;
  TemplateExecutionError detail;
  detail.text = std::move(text);
  return Error(std::move(message), std::move(detail));
}

// --- records of the context ---------------------------------------------------------

const db::RecordDesc& Segment::Describe() {
  // These names are what templates and conditions can resolve, so renaming a field here breaks
  // stored templates that use it.
  static const auto desc = db::RecordDesc::Of<Segment>(std::string(kRecordName),
                                                       {
                                                           PM_FIELD(Segment, origin_id),
                                                           PM_FIELD(Segment, destination_id),
                                                           PM_FIELD(Segment, origin),
                                                           PM_FIELD(Segment, destination),
                                                           PM_FIELD(Segment, connection),
                                                           PM_FIELD(Segment, final_destinations),
                                                           PM_FIELD(Segment, route_index),
                                                           PM_FIELD(Segment, last_index),
                                                           PM_FIELD(Segment, flow_index),
                                                           PM_FIELD(Segment, next_segments),
                                                           PM_FIELD(Segment, name),
                                                       });
  return desc;
}

const db::RecordDesc& TemplateData::Describe() {
  // Embedding the segment makes its fields reachable without a prefix, which is how Exec can
  // resolve plain "connection".
  static const auto desc = db::RecordDesc::Of<TemplateData>(
      "templateData", {
                          PM_FIELD(TemplateData, segment).Embedded(),
                          PM_FIELD(TemplateData, flow_name),
                          PM_FIELD(TemplateData, next),
                          PM_FIELD(TemplateData, types),
                          PM_FIELD(TemplateData, params),
                          PM_FIELD(TemplateData, _i),
                          PM_FIELD(TemplateData, _destinations),
                      });
  return desc;
}

// Advances before it reads, so the counter has to stand at -1 for the first call to give segment
// 0. At the end it returns false and leaves `next` unchanged.
bool TemplateData::Next() {
  ++_i;
  if (!segment || _i < 0 || static_cast<std::size_t>(_i) >= segment->next_segments.size())
    return false;
  const auto i = static_cast<std::size_t>(_i);
  next = segment->next_segments[i];
  // `next` shares the segment rather than copying it, so this sets the destination on the segment
  // itself. The two lists are paired by index.
  if (i < _destinations.size()) next->destination = _destinations[i];
  return true;
}

// --- segments -----------------------------------------------------------------------

Result<std::vector<std::shared_ptr<Segment>>> MakeSegments(
    std::span<const std::vector<std::int64_t>> routes, const utils::Graph& graph) {
  std::size_t hops = 0;
  // The longest route sets the number of rounds; the size test keeps an empty route from wrapping
  // around in the unsigned subtraction.
  for (const auto& r : routes) hops = std::max(hops, r.size() > 0 ? r.size() - 1 : 0);

  std::vector<std::shared_ptr<Segment>> list;
  std::map<std::pair<std::int64_t, std::int64_t>, std::shared_ptr<Segment>> by_hop;
  std::vector<std::shared_ptr<Segment>> current(routes.size());
  std::int64_t counter = 1;
  // Takes the first hop of every route, then the second, and so on, creating each distinct hop
  // once. Routes 1-2-3 and 1-2-4 give 1-2 with flow_index 1 and final destinations 3 and 4, then
  // 2-3 with index 2 and 2-4 with index 3, both listed as next segments of 1-2.
  for (std::size_t j = 0; j < hops; ++j) {
    for (std::size_t k = 0; k < routes.size(); ++k) {
      const auto& route = routes[k];
      // Round j needs the sites at j and j + 1, so shorter routes drop out here.
      if (route.size() < j + 2) continue;
      const std::int64_t o = route[j], d = route[j + 1];
      if (auto it = by_hop.find({o, d}); it != by_hop.end()) {
        current[k] = it->second;
        // A shared hop gains this route's final destination, while its route_index and last_index
        // remain those of the route that created it.
        it->second->final_destinations.push_back(route.back());
        continue;
      }
      PM_TRY_ASSIGN(const utils::Edge edge, graph.GetEdge(o, d));
      auto s = std::make_shared<Segment>();
      s->origin_id = o;
      s->destination_id = d;
      s->flow_index = counter++;
      s->route_index = static_cast<std::int64_t>(j + 1);
      s->final_destinations = {route.back()};
      s->last_index = static_cast<std::int64_t>(route.size() - 1);
      s->connection = ConnectionOf(edge);
      // The link is made from the segment this route was on before, so a new segment always comes
      // later in the list than the one leading to it. MakeRules relies on that order.
      if (current[k]) current[k]->next_segments.push_back(s);
      current[k] = s;
      by_hop.emplace(std::pair{o, d}, s);
      list.push_back(std::move(s));
    }
  }
  return list;
}

// --- template evaluation --------------------------------------------------------------

Result<std::string> Interpolate(std::string_view text, const Context& context,
                                std::string_view task_type) {
  // Only letters, digits, dots and underscores may stand between the braces. Anything else, such
  // as a name with blanks around it, does not match and stays in the text as written.
  static const RE2 kPlaceholder(R"(\{\{([a-zA-Z0-9\._]+?)\}\})");
  const bool command_line = RunsCommand(task_type);
  std::string out;
  out.reserve(text.size());
  re2::StringPiece rest(text.data(), text.size());
  re2::StringPiece match[2];
  // Each round copies the text before a placeholder, adds the value and moves past it, so braces
  // inside a value are not expanded again. "/in/{{flow_name}}/x" with the flow name "pay" gives
  // "/in/pay/x".
  while (!rest.empty() && kPlaceholder.Match(rest, 0, rest.size(), RE2::UNANCHORED, match, 2)) {
    out.append(rest.data(), static_cast<std::size_t>(match[0].data() - rest.data()));
    const std::string_view path(match[1].data(), match[1].size());
    const std::optional<Value> v = rtpl::expr::Resolve(context, path);
    if (!v) return Error(fmt::format("Cannot resolve value for '{}'", path));
    std::string plain = v->Plain();
    // Only the inserted value is tested: the template's own text may hold blanks and quotes, which
    // a command line needs.
    if (command_line && !SafeOnCommandLine(plain)) {
      return Error(
          fmt::format("The value of '{}' cannot be used in a task of type {}: it holds a blank, a "
                      "control character, a "
                      "quote or one of \\ ; | & $ ` < >",
                      path, task_type));
    }
    out += plain;
    rest.remove_prefix(static_cast<std::size_t>(match[0].data() + match[0].size() - rest.data()));
  }
  out.append(rest.data(), rest.size());
  return out;
}

// Fits the template's word to the end that opens the connection. "auto+md5" becomes "receive+md5"
// when connection is 2 and "send+md5" when it is 0 or 1. An explicit send is refused for 2 and an
// explicit recv for 1, while 0 allows both. A word under four characters gives kUnknown, which
// Exec turns into an error.
Result<q37::RuleMode> SelectRuleMode(std::string_view word, std::int64_t connection) {
  if (word.size() < 4) return q37::RuleMode::kUnknown;
  const std::string_view head = word.substr(0, 4), tail = word.substr(4);
  std::string name;
  if (head == "auto") {
    name = std::string(connection >= 2 ? "receive" : "send") + std::string(tail);
  } else if (head == "send") {
    if (connection == 2) return Error("Rule and Infra incompatible");
    name = word;
  } else if (head == "recv") {
    if (connection == 1) return Error("Rule and Infra incompatible");
    name = "receive" + std::string(tail);
  } else if (head == "noop") {
    name = "noop";
  } else {
    // Looked up as written; a name that is not a mode comes back as kUnknown.
    name = word;
  }
  return q37::RuleModeByName(name);
}

// The first rule that holds wins, so order matters: a rule without a condition matches everything
// and hides those after it. A condition that fails to evaluate stops the search instead of moving
// on to the next rule.
Result<TemplateRule> SelectRule(const Template& tpl, const Context& context) {
  for (std::size_t i = 0; i < tpl.Rules.size(); ++i) {
    const TemplateRule& rule = tpl.Rules[i];
    PM_TRY_ASSIGN(const Value v, EvalCondition(TextOf(rule.RuleWhen), context));
    const bool* holds = v.AsBool();
    if (!holds) return Error(fmt::format("When must return a boolean value for rule nb. {}", i));
    if (*holds) return rule;
  }
  return Error("No rule match");
}

Result<q37::xml::Rule> Exec(const Template& tpl, const Context& context, TaskIterator* iterator) {
  PM_TRY_ASSIGN(const TemplateRule rule, SelectRule(tpl, context));
  q37::xml::Rule out;
  PM_TRY_ASSIGN(out.Id, Interpolate(rule.Name, context));

  // The connection is taken from the context rather than from a parameter, so a context without an
  // integer of that name is refused.
  const std::optional<Value> connection = rtpl::expr::Resolve(context, "connection");
  if (!connection || !connection->AsInt()) return Error("Cannot Resolve connection in context");
  auto mode = SelectRuleMode(rule.RuleMode, *connection->AsInt());
  if (!mode.ok()) {
    return Error(fmt::format("The rule {} cannot be used on this path: {}", rule.Name,
                             mode.error().message()));
  }
  if (*mode == q37::RuleMode::kUnknown)
    return Error(fmt::format("invalid mode '{}' for rule", rule.RuleMode));
  out.Mode = static_cast<std::int64_t>(*mode);

  // Pairs each template list with its XML list. The order of tasks within a list is kept, because
  // InsertRules stores the position as the task's order.
  const std::array<std::pair<const std::vector<TemplateTask>*, std::vector<q37::xml::Task>*>, 6>
      lists{{
          {&rule.Tasks.Sender.Pre, &out.SPreTasks},
          {&rule.Tasks.Sender.Post, &out.SPostTasks},
          {&rule.Tasks.Sender.Error, &out.SErrorTasks},
          {&rule.Tasks.Receiver.Pre, &out.RPreTasks},
          {&rule.Tasks.Receiver.Post, &out.RPostTasks},
          {&rule.Tasks.Receiver.Error, &out.RErrorTasks},
      }};
  for (const auto& [from, to] : lists) {
    for (const TemplateTask& t : *from) PM_TRY(AppendTasks(t, context, iterator, *to));
  }
  return out;
}

// --- a flow's generation ---------------------------------------------------------------

Result<std::vector<RuleInfo>> MakeRules(const FlowRulesInput& flow, db::Executor& ex) {
  if (flow.routes.empty()) return Error("No route set for the flow");
  Template tpl;
  PM_TRY(ex.Get(tpl, flow.template_id));
  PartnerCache partners(ex);
  static const utils::Graph kNoGraph;
  PM_TRY_ASSIGN(const auto segments,
                MakeSegments(flow.routes, flow.graph ? *flow.graph : kNoGraph));
  std::vector<std::int64_t> ids;
  for (const auto& s : segments) ids.insert(ids.end(), {s->origin_id, s->destination_id});
  std::sort(ids.begin(), ids.end());
  // std::unique drops only neighbouring duplicates, hence the sort before it. A site in the middle
  // of a route appears at least twice, as one hop's destination and the next hop's origin.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  partners.Prefetch(ids);

  std::vector<RuleInfo> result;
  // Goes backwards so that the segments after this one already have their rule name and partners
  // when a template reads them through `next`. The result is therefore in reverse hop order, and
  // flow_index keeps the real number.
  for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
    const std::shared_ptr<Segment>& s = *it;
    TemplateData data;
    data.segment = s;
    data.flow_name = std::string(flow.flow_name);
    data.types = UpperPartnerTypes();
    if (flow.params) data.params = *flow.params;
    PM_TRY_ASSIGN(s->origin, partners.Get(s->origin_id));
    PM_TRY_ASSIGN(s->destination, partners.Get(s->destination_id));
    // A hop that starts at an FTP server gives no rule. Its partners are set before this test, so
    // an earlier segment can still read them.
    if (IsFtpServer(*s->origin)) continue;
    // Filled in the order of next_segments, because TemplateData::Next pairs the two lists by
    // index.
    for (const auto& n : s->next_segments) {
      PM_TRY_ASSIGN(auto partner, partners.Get(n->destination_id));
      data._destinations.push_back(std::move(partner));
    }
    q37::xml::Rule rule;
    // A hop into an FTP server gets a fixed rule without tasks, and the template is not run for
    // it.
    if (IsFtpServer(*s->destination)) {
      rule.Id = kNoopRuleName;
      rule.Mode = static_cast<std::int64_t>(q37::RuleMode::kNoop);
    } else {
      // The same data serves as context and as iterator, so that the segment chosen by Next is the
      // one the expressions see as `next`.
      auto made = Exec(tpl, Context(data), &data);
      if (!made.ok()) {
        // Only failures of the template are wrapped in this error; a partner that cannot be read
        // is reported as it is.
        return MakeTemplateExecutionError(
            fmt::format("An error occured while generation rules: {}", made.error().message()));
      }
      rule = std::move(*made);
    }
    // The name has to be copied before the next statement moves the rule away.
    s->name = rule.Id;
    result.push_back({std::move(rule), s});
  }
  return result;
}

Status InsertRules(const FlowRulesInput& flow, db::Executor& ex) {
  PM_TRY_ASSIGN(const auto generated, MakeRules(flow, ex));

  // Hop numbers and task positions are stored as 16-bit values.
  constexpr std::int64_t kMaxOrder = std::numeric_limits<std::int16_t>::max();
  // All limits are checked before the first insert, so a flow that is too large is refused with
  // nothing written.
  for (const auto& [xml, segment] : generated) {
    if (segment->flow_index > kMaxOrder)
      return Error(fmt::format("A flow cannot have more than {} hops", kMaxOrder));
    for (const auto& l : kXmlTaskLists) {
      // Positions count from 0, so 32768 tasks still fit, the last at 32767. Hop numbers count
      // from 1 and stop at 32767.
      if (static_cast<std::int64_t>((xml.*(l.list)).size()) > kMaxOrder + 1) {
        return Error(fmt::format("The rule {} cannot have more than {} tasks in one list", xml.Id,
                                 kMaxOrder + 1));
      }
    }
  }

  std::vector<Rule> rules;
  rules.reserve(generated.size());
  for (const auto& [xml, segment] : generated) {
    Rule r;
    r.Name = xml.Id;
    r.FlowId = flow.flow_id;
    r.OriginId = segment->origin_id;
    r.DestinationId = segment->destination_id;
    // The loop position would not do here, since MakeRules returns the rules from last hop to
    // first and leaves some hops out.
    r.Order = static_cast<std::int16_t>(segment->flow_index);
    r.Mode = static_cast<q37::RuleMode>(xml.Mode);
    rules.push_back(std::move(r));
  }
  // Also fills in the Id of each rule, which the tasks below copy.
  PM_TRY(InsertBatch(ex, rules));

  std::vector<Task> tasks;
  // `rules` was built in the order of `generated`, so index i means the same rule in both.
  for (std::size_t i = 0; i < generated.size(); ++i) {
    for (const auto& l : kXmlTaskLists) {
      const auto& list = generated[i].rule.*(l.list);
      for (std::size_t j = 0; j < list.size(); ++j) {
        Task t;
        t.RuleId = rules[i].Id;
        t.When = l.when;
        t.Where = l.where;
        // Restarts at 0 for each of the six lists, so a task's place is given by rule, phase, side
        // and order together.
        t.Order = static_cast<std::int16_t>(j);
        t.Type = list[j].Type;
        t.Path = list[j].Path;
        t.Delay = list[j].Delay;
        tasks.push_back(std::move(t));
      }
    }
  }
  return InsertBatch(ex, tasks);
}

}  // namespace pm::model
