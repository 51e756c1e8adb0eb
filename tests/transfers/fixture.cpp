/*
 * Opens one PostgreSQL test database for the suite and brings it back to the same small network
 * before each test. SetUp empties the tables first and then inserts partners, flows and rules
 * under fixed ids, which the tests and the header's constants rely on. Tests describe a transfer
 * as a Report; Transfer turns it into a server's record and sends it through the REST conversion,
 * so that the merge gets its input in the converted form. Rows reads back what the merge stored.
 */
#include "tests/transfers/fixture.h"

#include "model/tables.h"
#include "tests/support/assert_ok.h"

namespace pm::transferstest {

void TransferDbTest::SetUpTestSuite() {
  // A map of its own; the transfer log indexed as the set-up script does.
  OpenSuite({.name = "transfers",
             .register_tables = model::RegisterTables,
             .process_wide = false,
             .script = "CREATE INDEX transfer_log_find_existing ON transfer_log (filename, "
                       "origin_hostid, destination_hostid, rulename, origin_transfer_id, "
                       "destination_transfer_id)"});
}

void TransferDbTest::SetUp() {
  ASSERT_NE(map_, nullptr);
  for (const char* table :
       {"transfer_log", "flow_log", "flow_log_dest", "partners", "flows", "rules"}) {
    Exec(std::string("DELETE FROM ") + table);
  }
  Exec(
      "INSERT INTO partners (id, type, is_client, is_server, hostid, hostidssl, ip, "
      "additional_data) VALUES "
      "(1, 'q37', true, true, 'A', 'A-ssl', 'a.example', '{\"appName\":\"appA\"}'), "
      "(2, 'q37', true, true, 'B', 'B-ssl', 'b.example', '{\"appName\":\"appB\"}'), "
      "(3, 'q37', true, true, 'C', 'C-ssl', 'c.example', '{}'), "
      "(10, 'ftp', false, true, 'F1', 'F1-ssl', 'f1.example', '{\"appName\":\"ftpapp1\"}'), "
      "(11, 'ftp', true, true, 'F2', 'F2-ssl', 'f2.example', '{}'), "
      "(12, 'ftp', true, false, 'FC', 'FC-ssl', 'fc.example', '{}')");
  Exec("INSERT INTO flows (id, name) VALUES (100, 'flowX'), (101, 'flowY')");
  Exec(
      "INSERT INTO rules (name, flow_id, origin_id, destination_id, mode) VALUES "
      "('ruleAB', 100, 1, 2, 'send'), "
      "('noop1', 100, 2, 10, 'noop'), "
      "('noop2', 100, 2, 11, 'noop'), "
      // No legs of this hop: into a client-only FTP partner, of another
      // flow, not a no-op rule.
      "('noop3', 100, 2, 12, 'noop'), "
      "('noop4', 101, 2, 10, 'noop'), "
      "('send5', 100, 2, 11, 'send')");
}

// A fixed instant keeps expected times independent of the clock. Its zone is not UTC, which the
// validation tests need to see a time refused or converted.
utils::Time TransferDbTest::Base() { return utils::Time::Unix(1'700'000'000); }

q37::rest::Transfer TransferDbTest::Transfer(const Report& r) {
  q37::rest::TransferInfo info;
  info.SpecialId = r.id;
  info.OriginalName = "/data/out/" + r.file;
  info.IdRule = r.rule;
  info.ModeTrans = q37::RuleMode::kSend;
  info.Requester = r.origin;
  info.Requested = r.destination;
  // The record counts in milliseconds: an end of 60 becomes 1700000060000.
  info.StartTrans = (Base().Unix() + r.start) * 1000;
  info.StopTrans = (Base().Unix() + r.end) * 1000;
  info.OriginalSize = r.size;
  info.UpdatedInfo = r.status;
  info.FileInfo = r.fileinfo;
  return q37::rest::ToTransfer(info);
}

std::vector<model::TransferLog> TransferDbTest::Rows() {
  std::vector<model::TransferLog> rows;
  auto s = map_->Select(rows, "SELECT * FROM transfer_log ORDER BY id");
  // A failed read marks the test as failed but still returns, so the caller goes on with whatever
  // rows were read.
  PM_EXPECT_OK(s);
  return rows;
}

}  // namespace pm::transferstest
