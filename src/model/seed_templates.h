// The two rule templates that the database set-up script seeds, "default"
// and "déploiement_config", as their table rows with their fixed ids: the
// one source of both the script's inserts and the records built from them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "model/template.h"

namespace pm::model {

struct SeedTemplateRow {
  std::int64_t id;
  std::string_view name;
};

struct SeedRuleRow {
  std::int64_t id;
  std::int64_t tpl_id;
  std::int64_t rule_order;
  std::string_view rule_mode;
  std::string_view name;
  std::string_view rule_when;
};

struct SeedTaskRow {
  std::int64_t id;
  std::int64_t rule_id;
  std::string_view task_where;
  std::string_view task_when;
  std::int64_t task_order;
  std::string_view type;
  std::int64_t task_delay;
  std::optional<std::string_view> task_path;       // nullopt: NULL
  std::optional<std::string_view> task_condition;  // nullopt: NULL
};

// Rows in id order.
std::span<const SeedTemplateRow> SeedTemplateRows();
std::span<const SeedRuleRow> SeedRuleRows();
std::span<const SeedTaskRow> SeedTaskRows();

// The seeded templates as records (ids included), rules in rule order and
// tasks in their lists in task order, as reading them back gives them.
std::vector<Template> SeedTemplates();

}  // namespace pm::model
