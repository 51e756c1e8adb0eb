// The record types of the model and their tables, registered in one order.
#pragma once

#include "db/table_map.h"

namespace pm::model {

// Registers every record type of the model on `map`, in the fixed order
// of the tables (sites, partners, routes, flows, steps, rules, tasks,
// flow_dest, sessions, users, trace_entry, flow_log, flow_log_dest, groups,
// owner_rights, rights, user_groups, transfer_log, templates,
// template_rules, template_tasks, flow_params, ldaps, ref_instances).
void RegisterTables(db::TableMap& map);

}  // namespace pm::model
