// The record types of the model and their tables, registered in one order.
#pragma once

#include "conf/config.h"
#include "db/database.h"
#include "db/table_map.h"
#include "utils/wait_group.h"

namespace pm::model {

// Registers every record type of the model on `map`, in the fixed order
// of the tables (sites, partners, routes, flows, steps, rules, tasks,
// flow_dest, sessions, users, trace_entry, flow_log, flow_log_dest, groups,
// owner_rights, rights, user_groups, transfer_log, templates,
// template_rules, template_tasks, flow_params, ldaps, ref_instances).
void RegisterTables(db::TableMap& map);

// The process-wide table map with every table registered, made on the first
// call from the database settings; `trace` logs SQL statements on the
// logger "database". Opening does not contact the server.
utils::Result<db::TableMap*> InitDb(const conf::DbConf& conf, bool trace);
// InitDb, and the connection that the server command closes last.
utils::Result<db::Connection> Open(const conf::DbConf& conf, bool trace, utils::WaitGroup& wg);

}  // namespace pm::model
