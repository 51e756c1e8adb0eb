/*
 * Declares how flow parameters are stored, checks them before each insert or update, and reads
 * back the enabled ones. Validate gathers its messages and the two write hooks turn them into a
 * status that stops the write. Flow validation and clean-up both take their list from
 * EnabledFlowParams, so they agree on which parameters count.
 */
#include "model/flow_param.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <limits>

namespace pm::model {
namespace {

// Must stay equal to the width of the name column in Describe: 100 bytes pass, 101 are refused.
constexpr std::size_t kNameMaxBytes = 100;

}  // namespace

// One list serves both the check of the type and the text of its message, so the two cannot drift
// apart.
const std::vector<std::string>& FlowParamTypes() {
  static const std::vector<std::string> kTypes{std::string(kParamText), std::string(kParamNumber),
                                               std::string(kParamChoice)};
  return kTypes;
}

const db::RecordDesc& FlowParam::Describe() {
  // Only the default value may be null in the database, which keeps "no default" distinct from an
  // empty one.
  static const auto desc = db::RecordDesc::Of<FlowParam>(
      "FlowParam",
      {
          // clang-format off
                       PM_FIELD(FlowParam, Id).Json("id"),
                       PM_FIELD(FlowParam, Name).Json("name").Type("character varying(100) NOT NULL"),
                       PM_FIELD(FlowParam, Label).Json("label").Type("text NOT NULL"),
                       PM_FIELD(FlowParam, Type).Json("type").Type("character varying(100) NOT NULL"),
                       PM_FIELD(FlowParam, DefaultValue).Column("default_value").Json("defaultValue").Type("text"),
                       PM_FIELD(FlowParam, Enabled).Json("enabled").Type("boolean NOT NULL DEFAULT true"),
                       PM_FIELD(FlowParam, Mandatory).Json("mandatory").Type("boolean NOT NULL DEFAULT false"),
                       PM_FIELD(FlowParam, Values).Json("values").Type("json NOT NULL DEFAULT '[]'::json"),
                       PM_FIELD(FlowParam, Order).Json("order").Type("integer NOT NULL"),
          // clang-format on
      });
  return desc;
}

void FlowParam::Register(db::TableMap& map) {
  map.AddTable<FlowParam>("flow_params").SetKeys(true, {"Id"});
}

ValidationErrors FlowParam::Validate(db::Executor& ex) const {
  static const RE2 kNamePattern("^[a-zA-Z0-9_]+$");
  Validator v(ex, *this);

  // An empty name gets this message alone; the pattern below would refuse it a second time.
  if (Name.empty()) {
    v.AddError("name", "Le nom ne peut pas être vide");
  } else {
    // Counted in bytes, as the column's limit is.
    if (Name.size() > kNameMaxBytes) {
      v.AddError(
          "name",
          fmt::format("La longueur de la valeur doit être comprise entre {} et {} caractères", 1,
                      kNameMaxBytes));
    }
    // "prio_1" passes, "prio-1" does not. Since the pattern allows only ASCII, bytes and
    // characters are the same count for an accepted name.
    v.Match(Name, kNamePattern, "name",
            "Le nom ne doit contenir que des caractères alphanumériques et des underscores ('_')");
    v.Unique(ex.map().TableName<FlowParam>(), "name", Name, Id, "name", "Ce nom est déjà utilisé");
  }

  v.NotEmpty(Label, "label", "Le label ne peut pas être vide");
  v.NotEmpty(Type, "type", "Le type doit être renseigné");
  v.InList(
      Type, FlowParamTypes(), "type",
      fmt::format("Le type doit être un type existant: {}", fmt::join(FlowParamTypes(), ", ")));
  // Zero is the value of an order that was never set. It lies inside the range tested below, so it
  // needs its own check.
  v.NotEqual(Order, std::int64_t{0}, "order", "L'ordre doit être renseigné");
  // The column is a 32-bit integer.
  constexpr std::int64_t kMinOrder = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t kMaxOrder = std::numeric_limits<std::int32_t>::max();
  // The member has 64 bits, the column 32. 2147483647 passes; 2147483648 is refused here with a
  // message instead of failing in the database.
  v.InRange(Order, kMinOrder, kMaxOrder, "order",
            fmt::format("L'ordre doit être compris entre {} et {}", kMinOrder, kMaxOrder));

  // A null default is not checked. A choice default is compared with the list only when the list
  // has entries, and a text default is free.
  if (DefaultValue.Valid) {
    if (Type == kParamChoice && !Values.values().empty()) {
      v.InList(DefaultValue.String, Values.values(), "defaultValue",
               "La valeur par défaut doit être une des valeurs de la liste de choix");
    } else if (Type == kParamNumber) {
      v.IsNumeric(DefaultValue.String, "defaultValue", "La valeur par défaut doit être un nombre");
    }
  }
  return v.Errors();
}

// The status carries all the messages gathered, not just the first.
utils::Status FlowParam::PreInsert(db::Executor& ex) { return Validate(ex).ToStatus(); }

utils::Status FlowParam::PreUpdate(db::Executor& ex) { return Validate(ex).ToStatus(); }

// A failed query is returned as an error, so callers can tell it from an empty list, which means
// that no parameter is enabled.
utils::Result<std::vector<FlowParam>> EnabledFlowParams(db::Executor& ex) {
  std::vector<FlowParam> params;
  PM_TRY(ex.Select(
      params, fmt::format("SELECT * FROM {} WHERE enabled=$1", ex.map().TableName<FlowParam>()),
      true));
  return params;
}

}  // namespace pm::model
