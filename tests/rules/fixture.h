// One test database for the template and rule generation tests, opened as
// the process-wide table map with the SQL trace captured, a DES key file,
// and builders of small networks.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/table_map.h"
#include "model/partner.h"
#include "model/rule_generation.h"
#include "tests/support/buffer_sink.h"
#include "tests/support/network.h"
#include "tests/support/sql.h"

namespace pm::rulestest {

class RulesDbTest : public ::testing::Test {
 public:
  enum class Kind {
    kClient,
    kServer,
    kGwftp,
    kFtpClient,
    kFtpServer,
    kFtpClientServer,
    kGwsftp,
    kSftpServer
  };

 protected:
  static void SetUpTestSuite();
  // Empties the tables and the SQL trace, and points the model at the key
  // file.
  void SetUp() override;

 public:
  std::unique_ptr<db::Transaction> Begin() { return testing::Begin(*map_); }
  std::int64_t Count(const std::string& sql) { return testing::Count(*map_, sql); }
  // One text per row of a one-column query.
  std::vector<std::string> Texts(const std::string& sql) { return testing::Texts(*map_, sql); }
  std::string TakeTrace() { return sql_trace_->Take(); }

  // Sites and routes are written with plain SQL, with the ids given.
  static void AddSite(const testing::SiteRow& row) { testing::AddSite(*map_, row); }
  static void AddRoute(std::int64_t site1, std::int64_t site2, int connection) {
    testing::AddRoute(*map_, site1, site2, connection);
  }
  // A valid partner of `kind` that will get the id `id` once stored: host
  // ids "p<id>" and "s<id>", address "10.0.0.<id>"; `gateway` is the FTP or
  // SFTP gateway. FTP servers take user "ftpuser", password "ftppw",
  // port 21, directory "/in", explicit TLS; SFTP servers user "sftpuser",
  // password "sftppw", port 22, password authentication.
  static model::Partner MakePartner(std::int64_t id, std::optional<std::int64_t> site, Kind kind,
                                    std::optional<std::int64_t> gateway = std::nullopt);
  // Stores it through the model (secrets sealed) and checks its id.
  static void AddPartner(model::Partner p);
  static void AddPartner(std::int64_t id, std::optional<std::int64_t> site, Kind kind,
                         std::optional<std::int64_t> gateway = std::nullopt);
  // The two seeded templates, stored through the model: "default" gets the
  // id 1, "déploiement_config" the id 2.
  static void AddSeedTemplates();

  // What a flow save does: the graph and the routes from `origin` to each
  // destination as the flow's validation finds them, then the generation,
  // committed when it succeeds and rolled back otherwise.
  utils::Status Generate(std::int64_t flow_id, const std::string& name, std::int64_t template_id,
                         std::int64_t origin, const std::vector<std::int64_t>& destinations,
                         const db::Json& params = {});

  // "name | flow | origin -> destination | order | mode", in id order.
  std::vector<std::string> RuleRows();
  // "rule name#rule order | side | phase | order | type | path | delay", in id order.
  std::vector<std::string> TaskRows();

  static db::TableMap* map_;
  static std::string key_file_;
  static std::shared_ptr<testing::BufferSink> sql_trace_;  // the logger "database"
};

}  // namespace pm::rulestest
