/*
 * Checks a flow before it is written and keeps its destination rows, rules and tasks in step
 * afterwards. The pre-write hooks run Validate, which leaves the routes and the network graph in
 * the object; the post-write hooks then hand both to the rule generation. The same Flow object
 * must therefore go through both hooks of a write. Routes are dropped at the start of a validation
 * and after a read, so they belong to the latest validation only. Statements run through the
 * executor the caller passes, and the first failing one ends the hook with its error.
 */
#include "model/flow.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "db/pq.h"
#include "model/destinations.h"
#include "model/enums.h"
#include "model/flow_param.h"
#include "model/network.h"
#include "model/partner.h"
#include "model/rule_generation.h"

namespace pm::model {
namespace {

using utils::Error;
using utils::Result;
using utils::Status;

// Reported under "origin" or under "destination_" plus the id, depending on which partner failed.
constexpr std::string_view kNoPartner = "Ce partenaire n'existe pas";
constexpr std::string_view kNoAddress =
    "L'addresse IP ou le nom d'hôte de ce partenaire est inconnue";

// What validation examines of a partner, read without its secrets; nullopt
// when no partner has the id.
Result<std::optional<Partner>> ReadPartner(db::Executor& ex, std::int64_t id) {
  Partner p;
  // Only these five columns are loaded. A validation rule that looks at another member of Partner
  // must add its column here, or it would see the default value.
  const std::string sql =
      fmt::format("SELECT id, type, is_client, is_server, ip FROM {} WHERE id=$1",
                  ex.map().TableName<Partner>());
  // A missing row is an answer, not a failure: it becomes nullopt and later a validation message.
  // Any other error goes back to the caller.
  if (auto s = ex.SelectOne(p, sql, id); !s.ok()) {
    if (db::IsNoRow(s.error())) return std::optional<Partner>();
    return std::move(s).error();
  }
  return std::optional<Partner>(std::move(p));
}

// An FTP partner needs an address only as a destination that is a server. As an origin it passes
// without one, while the first two types need it on both sides.
bool NeedsAddress(const Partner& p, bool as_destination) {
  switch (p.Type) {
    case PartnerType::kQ37:
    case PartnerType::kGwftp:
      return true;
    case PartnerType::kFtp:
      return as_destination && p.IsServer;
    default:
      return false;
  }
}

// "$2, $3, ...": one placeholder per id, after the flow's id.
std::string Placeholders(std::size_t n) {
  // For n = 3 this gives "$2, $3, $4". For n = 0 it gives an empty string, which cannot stand
  // inside NOT IN (), so PostUpdate uses another statement for an empty list.
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += ", ";
    out += fmt::format("${}", i + 2);
  }
  return out;
}

// The JSON text of a value, bytes that are not UTF-8 replaced.
std::string Dump(const db::JsonValue& j) {
  // The indent of -1 keeps the text on one line. Without the replace handler, dump throws on a
  // string that is not valid UTF-8.
  return j.dump(-1, ' ', false, db::JsonValue::error_handler_t::replace);
}

// Conversions of the whole struct to and from a single column or JSON value, all driven by
// FilewatcherParams::Describe, so a new member needs declaring only there.
struct FilewatcherParamsTraits {
  static constexpr std::string_view kName = "FilewatcherParams";
  static std::optional<std::string> ToSql(const FilewatcherParams& v) {
    return Dump(db::ToJson(FilewatcherParams::Describe(), &v));
  }
  static Status FromSql(FilewatcherParams& v, const db::Cell& c) {
    // Null is tested apart from the kind, because a null cell can still carry the text or bytes
    // kind.
    if (c.null || (c.kind != db::CellKind::kText && c.kind != db::CellKind::kBytes)) {
      return Error("Incompatible type for JsonText");
    }
    db::JsonValue j;
    // The parser reports malformed text by throwing; the exception stops here and becomes an error
    // status.
    try {
      j = db::JsonValue::parse(c.text);
    } catch (const db::JsonValue::exception& e) {
      return Error(e.what());
    }
    // Decoding goes into a fresh object that replaces v only on success. A failed read leaves v as
    // it was, and members absent from the text end up with their defaults instead of v's old
    // values.
    FilewatcherParams read;
    PM_TRY(db::FromJson(FilewatcherParams::Describe(), &read, j));
    v = std::move(read);
    return {};
  }
  static void ToJson(const FilewatcherParams& v, db::JsonValue& j) {
    j = db::ToJson(FilewatcherParams::Describe(), &v);
  }
  static Status FromJson(FilewatcherParams& v, const db::JsonValue& j) {
    return db::FromJson(FilewatcherParams::Describe(), &v, j);
  }
};

}  // namespace

const db::RecordDesc& FilewatcherParams::Describe() {
  // Built on the first call and shared afterwards. The order of the entries is the order of the
  // members in the stored JSON.
  static const auto desc = db::RecordDesc::Of<FilewatcherParams>(
      "FilewatcherParams", {
                               PM_FIELD(FilewatcherParams, Directory).Json("directory"),
                               PM_FIELD(FilewatcherParams, Tls).Json("tls"),
                               PM_FIELD(FilewatcherParams, Recursive).Json("recursive"),
                               PM_FIELD(FilewatcherParams, Regex).Json("regex"),
                               PM_FIELD(FilewatcherParams, Async).Json("async"),
                           });
  return desc;
}

const db::RecordDesc& FlowDest::Describe() {
  static const auto desc = db::RecordDesc::Of<FlowDest>(
      "FlowDest", {
                      PM_FIELD(FlowDest, FlowId).Column("flow_id").NoJson(),
                      PM_FIELD(FlowDest, PartnerId).Column("partner_id").NoJson(),
                  });
  return desc;
}

void FlowDest::Register(db::TableMap& map) {
  // The pair is the key and the database does not generate it, so a partner can be stored only
  // once per flow.
  map.AddTable<FlowDest>("flow_dest").SetKeys(false, {"flow_id", "partner_id"});
}

const db::RecordDesc& Flow::Describe() {
  // Destinations appears in the JSON but has no column: its ids live in flow_dest and are loaded
  // by the read hooks.
  static const auto desc = db::RecordDesc::Of<Flow>(
      "Flow",
      {
          // clang-format off
          PM_FIELD(Flow, Id).Json("id"),
          PM_FIELD(Flow, Active).Json("active").Type("boolean NOT NULL DEFAULT TRUE"),
          PM_FIELD(Flow, Name).Json("name").Unique(),
          PM_FIELD(Flow, OriginId).Column("origin_id").Json("origin"),
          PM_FIELD(Flow, Destinations).NotStored().Json("destinations"),
          PM_FIELD(Flow, Description).Json("description").Type("text"),
          PM_FIELD(Flow, Template).Json("template").Type("bigint NOT NULL DEFAULT 0"),
          PM_FIELD(Flow, Params).Json("params").Type("json NOT NULL DEFAULT '{}'"),
          PM_FIELD(Flow, Filewatcher).Json("filewatcher").Type("boolean NOT NULL DEFAULT FALSE"),
          PM_FIELD(Flow, FilewatcherParams).Column("filewatcher_params").Json("filewatcherParams").Type("json NOT NULL DEFAULT '{}'::json"),
          // clang-format on
      });
  return desc;
}

// The database generates Id. Destination rows and rules carry it, which is why they are written
// after the flow's own row.
void Flow::Register(db::TableMap& map) { map.AddTable<Flow>("flows").SetKeys(true, {"Id"}); }

// Routes and graph are cleared together, so that neither is left beside a value from another
// validation.
void Flow::ForgetRoutes() {
  routes_.clear();
  network_graph_.reset();
}

Result<ValidationErrors> Flow::Validate(db::Executor& ex) {
  // Compiled once and reused by later calls. "my-flow" matches, "my flow" does not.
  static const RE2 kNoBlank(R"(^\S+$)");
  // Digits, full stops and backslashes.
  static const RE2 kNumber(R"(^[0-9\\.]*$)");
  // Comes before anything that can return early, so a failed read cannot leave the routes of a
  // previous validation behind.
  ForgetRoutes();
  Validator v(ex, *this);

  // The member Template hides the class of the same name inside Flow, hence the model:: prefix.
  v.Exists(ex.map().TableName<model::Template>(), "id", Template, "template",
           "Veuillez choisir un modèle de flux");

  if (Name.empty()) {
    v.AddError("name", "Le nom ne peut pas être vide");
  } else {
    v.Unique(ex.map().TableName<Flow>(), "name", Name, Id, "name", "Ce nom est déjà utilisé");
    v.Match(Name, kNoBlank, "name", "Le nom d'un flux ne peut pas contenir d'espace");
  }

  // An origin that is missing or not found stands for an empty partner.
  Partner origin;
  if (OriginId == 0) {
    v.AddError("origin", "Veuillez choisir un partenaire d'origine");
  } else {
    // A failed query ends the validation with an error, whereas an unknown id only adds a message
    // and lets the other checks run.
    PM_TRY_ASSIGN(auto read, ReadPartner(ex, OriginId));
    if (!read) {
      v.AddError("origin", std::string(kNoPartner));
    } else {
      origin = std::move(*read);
      if (NeedsAddress(origin, false) && origin.Ip.empty())
        v.AddError("origin", std::string(kNoAddress));
      if (origin.Type == PartnerType::kFtp && !origin.IsClient) {
        v.AddError("origin",
                   "Ce partenaire FTP n'est pas un client. Il ne peut pas envoyer de fichier à la "
                   "Gateway FTP.");
      }
    }
  }

  if (Destinations.empty()) {
    v.AddError("destination", "Veuillez ajouter au moins un partenaire destinataire");
  } else {
    // The graph is built once, before the loop, and serves all destinations. For an inactive flow
    // it stays null, which skips the route search and leaves routes_ empty.
    std::shared_ptr<utils::Graph> graph;
    if (Active) {
      PM_TRY_ASSIGN(utils::Graph built, GetNetworkGraph(&ex));
      graph = std::make_shared<utils::Graph>(std::move(built));
    }
    for (std::int64_t d : Destinations) {
      const std::string key = fmt::format("destination_{}", d);
      PM_TRY_ASSIGN(auto read, ReadPartner(ex, d));
      if (!read) {
        v.AddError(key, std::string(kNoPartner));
        // The remaining checks need the partner's data, so an unknown destination gets this one
        // message.
        continue;
      }
      if (NeedsAddress(*read, true) && read->Ip.empty()) v.AddError(key, std::string(kNoAddress));
      if (read->Id == origin.Id) v.AddError(key, "Ce partenaire est déjà source du flux");
      if (graph) {
        // Only found routes are kept, so routes_ can be shorter than Destinations. Each gap also
        // adds an error, so a validation without errors has one route per destination in the same
        // order: with origin 1 and destinations {4, 2}, routes_[0] leads to 4 and routes_[1] to 2.
        auto route = graph->Routes(origin.Id, d);
        if (route.empty()) {
          v.AddError(key,
                     fmt::format("Aucune route ne peut être trouvée de {} a {}", origin.Id, d));
        } else {
          routes_.push_back(std::move(route));
        }
      }
    }
    // Set after the loop, so a partner read that fails midway leaves no graph in the object.
    network_graph_ = std::move(graph);
  }

  // The loop goes over the declared parameters, not over Params: a value whose name no enabled
  // parameter declares is ignored here, and CleanParams can remove it.
  PM_TRY_ASSIGN(const auto params, EnabledFlowParams(ex));
  for (const FlowParam& p : params) {
    const std::string key = "params_" + p.Name;
    const std::string value = Params.Get(p.Name);
    // An empty value counts as not given. It is refused for a mandatory parameter, and an optional
    // one skips the choice and number checks.
    if (value.empty()) {
      if (p.Mandatory) v.AddError(key, "Ce paramètre est obligatoire");
      continue;
    }
    if (p.Type == kParamChoice && !p.Values.Contains(value)) {
      v.AddError(key, "La valeur saisie n'est pas dans la liste de choix disponibles");
    }
    // "12.5" passes, "-3" does not.
    if (p.Type == kParamNumber) v.Match(value, kNumber, key, "La valeur doit être numérique");
  }

  if (Filewatcher) {
    // Only an origin that is purely a client is refused; one that is both client and server may
    // have a file watcher, and must then name a directory.
    if (origin.IsClient && !origin.IsServer) {
      v.AddError("filewatcher",
                 "Le filewatcher ne peut pas être activé si le partenaire d'origine est un client");
    } else {
      v.Mandatory(FilewatcherParams.Directory, "fwparams_directory");
    }
  }
  return v.Errors();
}

// The write hooks do not call this, so a caller who wants stale values gone runs it before the
// write. If reading the parameters fails, Params is left unchanged.
Status Flow::CleanParams(db::Executor& ex) {
  PM_TRY_ASSIGN(const auto params, EnabledFlowParams(ex));
  std::set<std::string, std::less<>> declared;
  for (const FlowParam& p : params) declared.insert(p.Name);
  // With "prio" enabled and "zone" disabled, {"prio": "high", "zone": "a"} keeps only "prio".
  std::erase_if(Params.values(),
                [&](const auto& entry) { return !declared.contains(entry.first); });
  return {};
}

// Validate returns refusals as a value; turning them into a status here is what stops the write.
Status Flow::PreWrite(db::Executor& ex) {
  PM_TRY_ASSIGN(const ValidationErrors errors, Validate(ex));
  return errors.ToStatus();
}

Status Flow::PreInsert(db::Executor& ex) { return PreWrite(ex); }

Status Flow::PreUpdate(db::Executor& ex) { return PreWrite(ex); }

// Id must already be set. An insert passes the whole list, an update only the partners that have
// no row yet.
Status Flow::InsertDestinations(db::Executor& ex, const std::vector<std::int64_t>& ids) const {
  std::vector<FlowDest> rows;
  rows.reserve(ids.size());
  for (std::int64_t partner : ids) rows.push_back({Id, partner});
  return ex.InsertAll(rows);
}

Status Flow::DeleteRules(db::Executor& ex) const {
  // Tasks go first because they are found through their rules. Once the rules were gone, the
  // subquery would match nothing and the tasks would stay.
  PM_TRY(
      ex.Exec("DELETE FROM tasks WHERE rule_id IN (SELECT id from rules WHERE flow_id = $1)", Id));
  PM_TRY(ex.Exec("DELETE FROM rules WHERE flow_id = $1", Id));
  return {};
}

Status Flow::InsertRules(db::Executor& ex) const {
  // The input borrows Params and the graph from this object for the length of the call. Routes and
  // graph must come from a Validate on this same object.
  const FlowRulesInput input{
      .flow_id = Id,
      .flow_name = Name,
      .template_id = Template,
      .params = &Params,
      .routes = routes_,
      .graph = network_graph_.get(),
  };
  // The prefix is needed because the member function of the same name hides the free one.
  return model::InsertRules(input, ex);
}

Status Flow::PostInsert(db::Executor& ex) {
  PM_TRY(InsertDestinations(ex, Destinations));
  if (Active) PM_TRY(InsertRules(ex));
  return {};
}

// With stored partners {2, 4} and Destinations {4, 7}, the row of 2 is deleted, that of 7 inserted
// and that of 4 untouched.
Status Flow::PostUpdate(db::Executor& ex) {
  const std::string table = ex.map().TableName<FlowDest>();
  std::vector<std::int64_t> stored;
  PM_TRY(ex.Select(stored, fmt::format("SELECT partner_id FROM {} WHERE flow_id=$1", table), Id));

  // Id takes $1 and the partner ids follow from $2 on, matching the numbers Placeholders writes.
  db::Args args{Id};
  for (std::int64_t d : Destinations) args.emplace_back(d);
  // An empty list cannot pass validation; should it come, no row is kept.
  const std::string remove =
      Destinations.empty()
          ? fmt::format("DELETE FROM {} WHERE flow_id=$1", table)
          : fmt::format("DELETE FROM {} WHERE flow_id=$1 AND partner_id NOT IN ({})", table,
                        Placeholders(Destinations.size()));
  PM_TRY(ex.ExecArgs(remove, args));

  std::vector<std::int64_t> added;
  for (std::int64_t d : Destinations) {
    if (std::find(stored.begin(), stored.end(), d) == stored.end()) added.push_back(d);
  }
  PM_TRY(InsertDestinations(ex, added));

  // Runs for an inactive flow too, so switching a flow off removes its rules. An active one gets a
  // full new set, as its name, template, parameters or routes may have changed.
  PM_TRY(DeleteRules(ex));
  if (Active) PM_TRY(InsertRules(ex));
  return {};
}

Status Flow::PostGet(db::Executor& ex) {
  // The object may have been validated before, and its old routes need not fit the row just read.
  ForgetRoutes();
  return ex.Select(
      Destinations,
      fmt::format("SELECT partner_id FROM {} WHERE flow_id=$1", ex.map().TableName<FlowDest>()),
      Id);
}

Status Flow::PostGetAll(db::Executor& ex, std::span<Flow> flows) {
  for (Flow& f : flows) f.ForgetRoutes();
  return FillDestinations(ex, ex.map().TableName<FlowDest>(), flows);
}

Status Flow::PostDelete(db::Executor& ex) {
  // Nothing of a deleted flow may stay for the configuration push to find.
  PM_TRY(DeleteRules(ex));
  PM_TRY(
      ex.Exec(fmt::format("DELETE FROM {} WHERE flow_id=$1", ex.map().TableName<FlowDest>()), Id));
  return {};
}

}  // namespace pm::model

// Defined here because FilewatcherParamsTraits is visible only inside this source file.
const pm::db::FieldType& pm::db::FieldTraits<pm::model::FilewatcherParams>::Type() {
  return ScalarType<model::FilewatcherParams, model::FilewatcherParamsTraits>();
}
