// One row of the reference inventory (table ref_instances): a Q37 instance
// as another system records it. The console only reads the table; the
// import of package sync turns its rows into sites and partners. A NULL in
// any column reads as the empty text or 0.
#pragma once

#include <cstdint>
#include <string>

#include "db/table_map.h"

namespace pm::model {

struct Ref_instance {
  std::string AppName;
  std::string IdApp;
  std::string Env;
  std::string TiersId;     // the instance's host id
  std::string TiersIdSsl;  // its host id on TLS connections
  std::string HostName;
  std::string IpAddress;
  std::string SiteName;
  // "server", "gwftp", anything else for a Q37 client; compared exactly.
  std::string Type;
  std::int32_t PortQ37 = 0;
  std::int32_t PortQ37Ssl = 0;
  std::int32_t PortQ37Monitoring = 0;
  std::int32_t PortQ37Admin = 0;
  std::int32_t PortQ37Rest = 0;
  std::int32_t PortGwftp = 0;
  std::int32_t PortGwftpMonitoring = 0;
  std::int32_t PortGwftpAdmin = 0;
  std::int32_t PortGwftpPassiveMin = 0;
  std::int32_t PortGwftpPassiveMax = 0;

  static const db::RecordDesc& Describe();
  // Table ref_instances, without key.
  static void Register(db::TableMap& map);
};

}  // namespace pm::model
