// Partners: the endpoints of the transfer network (Q37 servers and clients,
// FTP and SFTP gateways, plain FTP and SFTP partners).
//
// Secrets at rest: `Password` holds the Q37 password as the password
// cipher's text, in memory as in the table. The FTP client and server
// passwords, the SFTP password and the SFTP gateway's private key are
// sealed fields: held in clear in memory, always, and stored encrypted with
// the same cipher and DES key file by the table map, which seals only the
// statement's arguments (a statement that fails leaves the record as it
// was, and saving it again stores the same cipher text) and opens them on
// every read. NULL and the empty text are stored as they are. The JSON form
// never carries a secret ("password" is written as "", the four others as
// null), so an update that leaves a secret (or the password) empty keeps
// the stored one.
//
// A read never fails on a secret it cannot open (a cipher text of another
// key, an unreadable key file): the secret reads as absent and
// SecretsReadable() tells why, so lists, JSON answers and the graph still
// show the partner; saved back, the secret keeps its stored form. Whatever
// needs the clear secret (rule generation, the push) asks SecretsReadable()
// first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/column_types.h"
#include "db/table_map.h"
#include "model/des_key.h"
#include "model/enums.h"
#include "model/validation.h"
#include "q37/xml/documents.h"
#include "utils/result.h"

namespace pm::model {

// Whether a host id may stand as it is for a file name, a zip member name
// and a command-line word on the managed servers: no white space or control
// character, no "/" or "\\", not "." or "..", and valid UTF-8. Validation
// refuses the others.
bool SafeHostId(std::string_view id);

struct Partner {
  std::int64_t Id = 0;
  db::NullInt64 SiteId;
  PartnerType Type = PartnerType::kUnknown;
  bool IsClient = false;
  bool IsServer = false;
  std::string Description;
  db::Json Data;
  bool Autosync = false;
  // Left out of configuration generation, deployment and history import.
  bool IsExternal = false;
  std::string HostId;
  std::string HostIdSsl;  // stored as NULL when empty, so any number of partners may lack one
  std::string Ip;
  std::string Password;  // cipher text
  db::NullTime LastLogSync;
  std::int32_t PortQ37 = 0;
  std::int32_t PortQ37Ssl = 0;
  std::int32_t PortQ37Monitoring = 0;
  std::int32_t PortQ37Admin = 0;
  std::int32_t PortQ37Rest = 0;
  db::NullInt64 Gwftp;
  db::NullString FtpClientUsername;
  db::NullString FtpClientPassword;
  db::NullInt64 FtpServerPort;
  db::NullString FtpServerUsername;
  db::NullString FtpServerPassword;
  db::NullString FtpServerDirectory;
  FtpSecure FtpServerSecure = FtpSecure::kNo;
  FtpMode FtpServerMode = FtpMode::kAuto;
  std::int32_t PortGwftp = 0;
  std::int32_t PortGwftpMonitoring = 0;
  std::int32_t PortGwftpAdmin = 0;
  std::int32_t PortGwftpPassiveMin = 0;
  std::int32_t PortGwftpPassiveMax = 0;
  db::NullInt64 SftpGateway;
  db::NullString SftpUsername;
  db::NullString SftpPassword;
  AuthentMode SftpAuthent = AuthentMode::kNo;
  db::NullString SftpPublicKey;
  std::int32_t SftpServerPort = 0;
  db::NullString GwsftpPublicKey;
  db::NullString GwsftpPrivateKey;
  std::int32_t GwsftpPort = 0;

  // Not a field: the stored forms of the four secrets, and why the last
  // read could not open one of them.
  db::SealedForms Seals;

  static const db::RecordDesc& Describe();
  static void Register(db::TableMap& map);

  // The checks of the partner's type, then the form of its host ids and
  // address, which become file names and command-line words on the
  // managed servers.
  ValidationErrors Validate(db::Executor& ex) const;

  // Type q37 acting as a client only.
  bool IsQ37Client() const;
  // Type q37 acting as a server (whatever IsClient says).
  bool IsQ37Server() const;

  // Validate (a secret or password that an update keeps counts as set).
  utils::Status PreInsert(db::Executor& ex);
  utils::Status PreUpdate(db::Executor& ex);

  // No error when the last read opened every stored secret (or the record
  // was not read); otherwise "Cannot decrypt the secret <column> of partner
  // <hostid>: <cause>" for the first one it could not open.
  utils::Status SecretsReadable() const;

  // Gives the partner a new random Q37 password, encrypted with the DES key
  // of the file `des_key_path`, when `field` is "password" (another field
  // changes nothing). The record changes in memory only; on an error it
  // does not change.
  utils::Status ResetPassword(const std::string& des_key_path, std::string_view field);

  // The FTP gateway account of an FTP client partner, password in clear:
  // user and password only.
  q37::xml::FtpAccess AsFtpAccess() const;

  // The connection string of the partner's REST interface, proxy included,
  // from its site read through `ex`.
  utils::Result<std::string> RestURL(db::Executor& ex) const;
};

}  // namespace pm::model
