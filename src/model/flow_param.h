// Flow parameters: the typed extra values that operators declare once for
// the whole console and that every flow may carry in its `Params` map,
// keyed by the parameter's `Name`. Only enabled parameters apply to flows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/column_types.h"
#include "db/table_map.h"
#include "model/validation.h"
#include "utils/result.h"

namespace pm::model {

inline constexpr std::string_view kParamText = "text";
inline constexpr std::string_view kParamNumber = "number";
inline constexpr std::string_view kParamChoice = "choice";

struct FlowParam {
  std::int64_t Id = 0;
  // ASCII letters, digits and underscores; unique among the parameters.
  std::string Name;
  std::string Label;
  std::string Type;  // "text", "number" or "choice"
  db::NullString DefaultValue;
  bool Enabled = false;
  // A flow must then give a non-empty value.
  bool Mandatory = false;
  // The allowed values of a "choice" parameter.
  db::StringArray Values;
  // Position among the parameters; 0 is refused.
  std::int64_t Order = 0;

  static const db::RecordDesc& Describe();
  static void Register(db::TableMap& map);

  // Every check runs; the uniqueness of the name is counted through `ex`.
  ValidationErrors Validate(db::Executor& ex) const;

  // Run Validate; its errors refuse the write.
  utils::Status PreInsert(db::Executor& ex);
  utils::Status PreUpdate(db::Executor& ex);
};

// The parameter types, in the order the type message lists them.
const std::vector<std::string>& FlowParamTypes();

// The enabled parameters, in the database's order, read through `ex`.
utils::Result<std::vector<FlowParam>> EnabledFlowParams(db::Executor& ex);

}  // namespace pm::model
