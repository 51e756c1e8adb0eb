// Partners that the model's validation accepts, for tests that store them
// through the model.
#pragma once

#include <cstdint>
#include <optional>

#include "model/partner.h"

namespace pm::testing {

enum class PartnerKind {
  kClient,
  kServer,
  kGwftp,
  kFtpClient,
  kFtpServer,
  kFtpClientServer,
  kGwsftp,
  kSftpServer
};

// A valid partner of `kind` for the id `id` it should get once stored: host
// ids "p<id>" and "s<id>", address "10.0.0.<id>", password "00", Q37 ports
// 6666 to 6669 and REST port 8088; gateways take the ports 2121 to 2123 and
// the passive range 30000-30010 (GWFTP), or 2222 (GWSFTP). `gateway` is the
// FTP or SFTP gateway. FTP clients take user "user<id>", password
// "clientpw"; FTP servers user "ftpuser", password "ftppw", port 21,
// directory "/in", explicit TLS; SFTP servers user "sftpuser", password
// "sftppw", port 22, password authentication.
model::Partner ValidPartner(std::int64_t id, std::optional<std::int64_t> site, PartnerKind kind,
                            std::optional<std::int64_t> gateway = std::nullopt);

}  // namespace pm::testing
