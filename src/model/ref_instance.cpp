#include "model/ref_instance.h"

namespace pm::model {

const db::RecordDesc& Ref_instance::Describe() {
  using db::F;
  using R = Ref_instance;
  static const auto desc = db::RecordDesc::Of<R>(
      "Ref_instance",
      {
          F<&R::AppName>("AppName").Column("app_name").NoJson().NullAsZero(),
          F<&R::IdApp>("IdApp").Column("id_app").NoJson().NullAsZero(),
          F<&R::Env>("Env").Column("env").NoJson().NullAsZero(),
          F<&R::TiersId>("TiersId").Column("tiers_id").NoJson().NullAsZero(),
          F<&R::TiersIdSsl>("TiersIdSsl").Column("tiers_id_ssl").NoJson().NullAsZero(),
          F<&R::HostName>("HostName").Column("host_name").NoJson().NullAsZero(),
          F<&R::IpAddress>("IpAddress").Column("ip_address").NoJson().NullAsZero(),
          F<&R::SiteName>("SiteName").Column("site_name").NoJson().NullAsZero(),
          F<&R::Type>("Type").Column("type").NoJson().NullAsZero(),
          F<&R::PortQ37>("PortQ37").Column("port_q37").NoJson().NullAsZero(),
          F<&R::PortQ37Ssl>("PortQ37Ssl").Column("port_q37_ssl").NoJson().NullAsZero(),
          F<&R::PortQ37Monitoring>("PortQ37Monitoring").Column("port_q37_monitoring").NoJson().NullAsZero(),
          F<&R::PortQ37Admin>("PortQ37Admin").Column("port_q37_admin").NoJson().NullAsZero(),
          F<&R::PortQ37Rest>("PortQ37Rest").Column("port_q37_rest").NoJson().NullAsZero(),
          F<&R::PortGwftp>("PortGwftp").Column("port_gwftp").NoJson().NullAsZero(),
          F<&R::PortGwftpMonitoring>("PortGwftpMonitoring").Column("port_gwftp_monitoring").NoJson().NullAsZero(),
          F<&R::PortGwftpAdmin>("PortGwftpAdmin").Column("port_gwftp_admin").NoJson().NullAsZero(),
          F<&R::PortGwftpPassiveMin>("PortGwftpPassiveMin").Column("port_gwftp_passive_min").NoJson().NullAsZero(),
          F<&R::PortGwftpPassiveMax>("PortGwftpPassiveMax").Column("port_gwftp_passive_max").NoJson().NullAsZero(),
      });
  return desc;
}

void Ref_instance::Register(db::TableMap& map) {
  auto& t = map.AddTable<Ref_instance>("ref_instances");
  const struct {
    const char* column;
    int port;
  } ports[] = {
      {"port_q37", 6666},           {"port_q37_ssl", 6667},           {"port_q37_monitoring", 8066},
      {"port_q37_admin", 8067},     {"port_q37_rest", 8088},          {"port_gwftp", 6621},
      {"port_gwftp_monitoring", 8068}, {"port_gwftp_admin", 8069},    {"port_gwftp_passive_min", 30000},
      {"port_gwftp_passive_max", 40000},
  };
  for (const auto& p : ports) {
    t.Column(p.column).SetDefinition("\"" + std::string(p.column) + "\" integer default " +
                                     std::to_string(p.port));
  }
}

}  // namespace pm::model
