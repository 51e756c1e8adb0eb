// One test database holding the reference inventory, the sites and the
// partners, with a DES key file; the SQL trace is kept for the tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/table_map.h"
#include "model/partner.h"
#include "model/ref_instance.h"
#include "model/site.h"
#include "tests/support/pg.h"
#include "tests/support/pg_suite.h"

namespace pm::synctest {

inline constexpr const char* kSuffix = "_s3cr3t";

// An inventory row of the given kind, with ports that tell the groups apart
// (Q37 ports 7001 to 7005, gateway ports 7011 to 7015).
model::Ref_instance Row(std::string tiers_id, std::string site, std::string kind);

class SyncDbTest : public testing::PgSuiteTest {
 protected:
  static void SetUpTestSuite();
  // Empties the tables and points the partners' secrets at the key file.
  void SetUp() override;

  void Add(model::Ref_instance row);
  // Through the model, by host id / by id.
  std::vector<model::Partner> Partners();
  std::vector<model::Site> Sites();
  std::string Decrypt(const std::string& cipher_text);

  static std::string dir_;  // a scratch folder
};

}  // namespace pm::synctest
