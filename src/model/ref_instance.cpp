/*
 * Binds the inventory record to its table. Every member is kept out of JSON and takes its zero
 * value when its column is NULL, so a reader cannot tell a missing port from a stored 0. The ports
 * also carry a column definition, whose default matters to the database when a row is inserted and
 * not when it is read.
 */
#include "model/ref_instance.h"

namespace pm::model {

const db::RecordDesc& Ref_instance::Describe() {
  using R = Ref_instance;
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid. An SQL default fills a column only when an insert leaves it out: a row with an explicit
  // NULL in port_q37 reads as 0, not 6666.
  static const auto desc = db::RecordDesc::Of<R>(
      "Ref_instance", {
                          // clang-format off
          PM_FIELD(R, AppName).Column("app_name").NoJson().NullAsZero(),
          PM_FIELD(R, IdApp).Column("id_app").NoJson().NullAsZero(),
          PM_FIELD(R, Env).NoJson().NullAsZero(),
          PM_FIELD(R, TiersId).Column("tiers_id").NoJson().NullAsZero(),
          PM_FIELD(R, TiersIdSsl).Column("tiers_id_ssl").NoJson().NullAsZero(),
          PM_FIELD(R, HostName).Column("host_name").NoJson().NullAsZero(),
          PM_FIELD(R, IpAddress).Column("ip_address").NoJson().NullAsZero(),
          PM_FIELD(R, SiteName).Column("site_name").NoJson().NullAsZero(),
          PM_FIELD(R, Type).NoJson().NullAsZero(),
          PM_FIELD(R, PortQ37).Column("port_q37").NoJson().NullAsZero().Definition("integer default 6666"),
          PM_FIELD(R, PortQ37Ssl).Column("port_q37_ssl").NoJson().NullAsZero().Definition("integer default 6667"),
          PM_FIELD(R, PortQ37Monitoring).Column("port_q37_monitoring").NoJson().NullAsZero().Definition("integer default 8066"),
          PM_FIELD(R, PortQ37Admin).Column("port_q37_admin").NoJson().NullAsZero().Definition("integer default 8067"),
          PM_FIELD(R, PortQ37Rest).Column("port_q37_rest").NoJson().NullAsZero().Definition("integer default 8088"),
          PM_FIELD(R, PortGwftp).Column("port_gwftp").NoJson().NullAsZero().Definition("integer default 6621"),
          PM_FIELD(R, PortGwftpMonitoring).Column("port_gwftp_monitoring").NoJson().NullAsZero().Definition("integer default 8068"),
          PM_FIELD(R, PortGwftpAdmin).Column("port_gwftp_admin").NoJson().NullAsZero().Definition("integer default 8069"),
          PM_FIELD(R, PortGwftpPassiveMin).Column("port_gwftp_passive_min").NoJson().NullAsZero().Definition("integer default 30000"),
          PM_FIELD(R, PortGwftpPassiveMax).Column("port_gwftp_passive_max").NoJson().NullAsZero().Definition("integer default 40000"),
                          // clang-format on
                      });
  return desc;
}

// No SetKeys call follows, so the mapping names no column that identifies a row.
void Ref_instance::Register(db::TableMap& map) { map.AddTable<Ref_instance>("ref_instances"); }

}  // namespace pm::model
