/*
 * Ties the model's record types to the generic database layer. InitDb and Open build the same
 * options from the configuration and hand RegisterTables over as a callback, so both work with an
 * identical set of tables. Errors of the database layer come back unchanged.
 */
#include "model/tables.h"

#include "model/des_key.h"
#include "model/flow.h"
#include "model/flow_param.h"
#include "model/ldap.h"
#include "model/partner.h"
#include "model/ref_instance.h"
#include "model/route.h"
#include "model/rule.h"
#include "model/session.h"
#include "model/site.h"
#include "model/template.h"
#include "model/trace.h"
#include "model/transfer_log.h"
#include "model/user.h"

namespace pm::model {

void RegisterTables(db::TableMap& map) {
  // Each record type declares its own table; keep this order.
  map.SetSealKeySource(CurrentSealKey);
  // The table list in the header follows these calls one for one, so a new type needs its place in
  // both.
  Site::Register(map);
  Partner::Register(map);
  Route::Register(map);
  Flow::Register(map);
  Step::Register(map);
  Rule::Register(map);
  Task::Register(map);
  FlowDest::Register(map);
  Session::Register(map);
  User::Register(map);
  TraceEntry::Register(map);
  FlowLog::Register(map);
  FlowLogDest::Register(map);
  Group::Register(map);
  OwnerRight::Register(map);
  Right::Register(map);
  UserGroup::Register(map);
  TransferLog::Register(map);
  Template::Register(map);
  TemplateRule::Register(map);
  TemplateTask::Register(map);
  FlowParam::Register(map);
  Ldap::Register(map);
  Ref_instance::Register(map);
}

namespace {

// Shared by InitDb and Open, so that the two cannot differ in database type, connection parameters
// or tracing.
db::OpenOptions Options(const conf::DbConf& conf, bool trace) {
  return db::OpenOptions{conf.Type, conf.ConnectionParams(), trace};
}

}  // namespace

utils::Result<db::TableMap*> InitDb(const conf::DbConf& conf, bool trace) {
  return db::InitDb(Options(conf, trace), RegisterTables);
}

utils::Result<db::Connection> Open(const conf::DbConf& conf, bool trace, utils::WaitGroup& wg) {
  return db::Open(Options(conf, trace), RegisterTables, wg);
}

}  // namespace pm::model
