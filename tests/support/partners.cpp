/*
 * Fills a partner in two steps: first the names, address and Q37 ports that every kind gets, then
 * the type, roles and protocol values of the kind asked for. Nothing is stored here and Id is not
 * set; the caller inserts the partner and the given id only shapes its texts.
 */
#include "tests/support/partners.h"

#include <fmt/format.h>

namespace pm::testing {

model::Partner ValidPartner(std::int64_t id, std::optional<std::int64_t> site, PartnerKind kind,
                            std::optional<std::int64_t> gateway) {
  using model::PartnerType;
  model::Partner p;
  // Without a site, SiteId keeps its default.
  if (site) p.SiteId = *site;
  // RulesDbTest::AddPartner reads the expected id back from this name by dropping its first
  // character, so the prefix must stay one character long.
  p.HostId = fmt::format("p{}", id);
  p.HostIdSsl = fmt::format("s{}", id);
  // The id is the last part of the address, so it must not exceed 255 for a valid one.
  p.Ip = fmt::format("10.0.0.{}", id);
  p.Password = "00";
  p.PortQ37 = 6666;
  p.PortQ37Ssl = 6667;
  p.PortQ37Monitoring = 6668;
  p.PortQ37Admin = 6669;
  p.PortQ37Rest = 8088;
  auto ftp_client = [&] {
    p.FtpClientUsername = db::NullString(fmt::format("user{}", id));
    p.FtpClientPassword = db::NullString("clientpw");
  };
  auto ftp_server = [&] {
    p.FtpServerPort = db::NullInt64(21);
    p.FtpServerUsername = db::NullString("ftpuser");
    p.FtpServerPassword = db::NullString("ftppw");
    p.FtpServerDirectory = db::NullString("/in");
    p.FtpServerSecure = model::FtpSecure::kExplicit;
  };
  switch (kind) {
    case PartnerKind::kClient:
      p.Type = PartnerType::kQ37;
      p.IsClient = true;
      break;
    case PartnerKind::kServer:
      p.Type = PartnerType::kQ37;
      p.IsServer = true;
      break;
    case PartnerKind::kGwftp:
      p.Type = PartnerType::kGwftp;
      p.PortGwftp = 2121;
      p.PortGwftpMonitoring = 2122;
      p.PortGwftpAdmin = 2123;
      p.PortGwftpPassiveMin = 30000;
      p.PortGwftpPassiveMax = 30010;
      break;
    case PartnerKind::kFtpClient:
    case PartnerKind::kFtpServer:
    case PartnerKind::kFtpClientServer:
      p.Type = PartnerType::kFtp;
      // Each role is denied only to the opposite kind, so kFtpClientServer gets both flags and
      // then both sets of credentials. The flags must be set before the two calls below, which
      // depend on them.
      p.IsClient = kind != PartnerKind::kFtpServer;
      p.IsServer = kind != PartnerKind::kFtpClient;
      if (p.IsClient) ftp_client();
      if (p.IsServer) ftp_server();
      // The gateway is used by the FTP and SFTP kinds alone; for the others the argument has no
      // effect.
      if (gateway) p.Gwftp = *gateway;
      break;
    case PartnerKind::kGwsftp:
      p.Type = PartnerType::kGwsftp;
      p.GwsftpPort = 2222;
      break;
    case PartnerKind::kSftpServer:
      p.Type = PartnerType::kSftp;
      p.IsServer = true;
      p.SftpUsername = db::NullString("sftpuser");
      p.SftpPassword = db::NullString("sftppw");
      p.SftpAuthent = model::AuthentMode::kPassword;
      p.SftpServerPort = 22;
      if (gateway) p.SftpGateway = *gateway;
      break;
  }
  return p;
}

}  // namespace pm::testing
