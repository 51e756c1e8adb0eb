/*
 * Maps a partner to the table "partners", validates it before a write and derives what other code
 * needs from it: a new password, an FTP account, a REST connection string. Validate applies the
 * rules of the partner's type and uses SafeHostId and SafeAddress for the texts that end up in
 * file names and commands. The Q37 password is held as cipher text, while the sealed secrets are
 * held in clear and encrypted by the table map. After a read, SecretsReadable has to be asked
 * before a sealed secret is used.
 */
#include "model/partner.h"

#include <arpa/inet.h>
#include <fmt/format.h>

#include <array>
#include <optional>

#include "model/site.h"
#include "q37/cipher.h"
#include "utils/random.h"
#include "utils/url.h"
#include "utils/utf8.h"

namespace pm::model {
namespace {

// Tells the user the rule that SafeHostId applies, so the two change together.
constexpr const char* kHostIdForm =
    "L'identifiant ne peut contenir ni espace, ni caractère de contrôle, ni / ni \\, et ne peut "
    "valoir . ou ..";
constexpr const char* kIpForm = "L'adresse doit être un nom d'hôte ou une adresse IP";

// NULL and 0 both mean that no partner is referred to; Validate then looks up no gateway.
std::int64_t Value(const db::NullInt64& v) { return v.Valid ? v.Int64 : 0; }

// White space, the controls (C0, DEL, C1), the zero-width space and the
// byte order mark.
bool IsSpaceOrControl(char32_t c) {
  // The plain space, 0x20, is left to utils::IsSpace. The zero-width space and the byte order mark
  // are named because Unicode does not class them as white space.
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x200B || c == 0xFEFF || utils::IsSpace(c);
}

}  // namespace

// Goes through the id character by character and stops at the first one refused: "a/b" fails at
// its second character, while "..a" passes because only the whole names "." and ".." are barred.
// An empty id passes, which lets Validate apply this to an optional id and report a missing one
// separately.
bool SafeHostId(std::string_view id) {
  if (id == "." || id == "..") return false;
  // A byte that starts no valid sequence is refused: it names no character
  // of a file name, and a lenient reader could take an overlong form for
  // "/" or a blank.
  for (std::string_view rest = id; !rest.empty();) {
    // An invalid sequence returns before its size is used, so the loop advances only over
    // characters that were decoded.
    const utils::DecodedRune r = utils::DecodeUtf8(rest);
    if (!r.valid || r.code == '/' || r.code == '\\' || IsSpaceOrControl(r.code)) return false;
    rest.remove_prefix(r.size);
  }
  return true;
}

namespace {

// A host name (labels of letters, digits, "-" and "_" joined by dots, an
// optional final dot, not starting with "-"), or an IPv4 or IPv6 literal.
bool SafeAddress(const std::string& ip) {
  unsigned char buf[sizeof(struct in6_addr)];
  if (inet_pton(AF_INET6, ip.c_str(), buf) == 1) return true;
  std::string_view name = ip;
  // Just one final dot is dropped: "a." becomes "a" and passes, while "a.." becomes "a." and fails
  // at the end on its empty last label.
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  if (name.empty() || name.front() == '-') return false;
  std::size_t label = 0;
  for (char c : name) {
    if (c == '.') {
      // A dot with no character since the last one means an empty label, as in "a..b" or ".a".
      if (label == 0) return false;
      label = 0;
    } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') {
      // Counts the characters of the current label; only whether it is zero matters, as no maximum
      // length is applied.
      ++label;
    } else {
      return false;
    }
  }
  return label > 0;
}

// All but letters, digits, "-", ".", "_", "~" and ":" percent-encoded, so a
// value cannot add parameters to a connection string.
constexpr std::string_view kConnectionValueChars = "-._~:";

// A Q37 password from the secure random source: 16 letters and digits.
utils::Result<std::string> RandomPassword() {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr std::size_t kLength = 16;
  std::string out;
  // One round usually does: of 32 random bytes about 31 fall below 248, and 16 are needed. Another
  // round runs only when too many were dropped. Byte 0 gives "A" and byte 247 gives index 61, the
  // "9".
  while (out.size() < kLength) {
    std::array<unsigned char, 32> buf;
    utils::SecureRandom(buf);
    for (unsigned char b : buf) {
      // 62 * 4 = 248: bytes above are dropped so that every letter is as likely.
      if (b < 248 && out.size() < kLength) out += kAlphabet[b % kAlphabet.size()];
    }
  }
  return out;
}

}  // namespace

const db::RecordDesc& Partner::Describe() {
  using db::JsonOut;
  // Password is declared Secret and KeptWhenEmpty but not Sealed, because the record already holds
  // its cipher text; sealing it would encrypt it twice. The secrets held in clear are the ones
  // marked Sealed, and their columns are text since cipher text outgrows the clear value.
  static const auto desc = db::RecordDesc::Of<Partner>(
      "Partner",
      {
          // clang-format off
          PM_FIELD(Partner, Id).Json("id"),
          PM_FIELD(Partner, SiteId).Column("site_id").Json("site").Type("bigint DEFAULT null"),
          PM_FIELD(Partner, Type).Json("type").Size(30),
          PM_FIELD(Partner, IsClient).Column("is_client").Json("isClient"),
          PM_FIELD(Partner, IsServer).Column("is_server").Json("isServer"),
          PM_FIELD(Partner, Description).Json("description").Type("text").NullAsZero(),
          PM_FIELD(Partner, Data).Column("additional_data").Json("additionalData").Type("json NOT NULL DEFAULT '{}'"),
          PM_FIELD(Partner, Autosync).Json("autosync").Definition("boolean not null default false"),
          PM_FIELD(Partner, IsExternal).Column("is_external").Json("isExternal").Definition("boolean not null default false"),
          PM_FIELD(Partner, HostId).Json("hostid").Unique(),
          PM_FIELD(Partner, HostIdSsl).Json("hostidssl").EmptyAsNull().Unique(),
          PM_FIELD(Partner, Ip).Json("ip").NullAsZero(),
          PM_FIELD(Partner, Password).Json("password", JsonOut::kAsEmptyText).Secret().KeptWhenEmpty().NullAsZero(),
          PM_FIELD(Partner, LastLogSync).Column("last_log_sync").Json("last_log_sync").Type("timestamp with time zone"),
          PM_FIELD(Partner, PortQ37).Column("port_q37").Json("portQ37").Definition("integer default 6666"),
          PM_FIELD(Partner, PortQ37Ssl).Column("port_q37_ssl").Json("portQ37Ssl").Definition("integer default 6667"),
          PM_FIELD(Partner, PortQ37Monitoring).Column("port_q37_monitoring").Json("portQ37Monitoring").Definition("integer default 8066"),
          PM_FIELD(Partner, PortQ37Admin).Column("port_q37_admin").Json("portQ37Admin").Definition("integer default 8067"),
          PM_FIELD(Partner, PortQ37Rest).Column("port_q37_rest").Json("portQ37Rest").Definition("integer default 8088"),
          PM_FIELD(Partner, Gwftp).Json("gwftp"),
          PM_FIELD(Partner, FtpClientUsername).Column("ftp_client_username").Json("ftpClientUsername"),
          // Cipher text of any length.
          PM_FIELD(Partner, FtpClientPassword).Column("ftp_client_password").Json("ftpClientPassword", JsonOut::kAsNull).Type("text").Sealed(),
          PM_FIELD(Partner, FtpServerPort).Column("ftp_server_port").Json("ftpServerPort"),
          PM_FIELD(Partner, FtpServerUsername).Column("ftp_server_username").Json("ftpServerUsername"),
          PM_FIELD(Partner, FtpServerPassword).Column("ftp_server_password").Json("ftpServerPassword", JsonOut::kAsNull).Type("text").Sealed(),
          PM_FIELD(Partner, FtpServerDirectory).Column("ftp_server_directory").Json("ftpServerDirectory"),
          PM_FIELD(Partner, FtpServerSecure).Column("ftp_server_secure").Json("ftpServerSecure").Size(30),
          PM_FIELD(Partner, FtpServerMode).Column("ftp_server_mode").Json("ftpServerMode").Size(30),
          PM_FIELD(Partner, PortGwftp).Column("port_gwftp").Json("portGwftp").Definition("integer default 6621"),
          PM_FIELD(Partner, PortGwftpMonitoring).Column("port_gwftp_monitoring").Json("portGwftpMonitoring").Definition("integer default 8068"),
          PM_FIELD(Partner, PortGwftpAdmin).Column("port_gwftp_admin").Json("portGwftpAdmin").Definition("integer default 8069"),
          PM_FIELD(Partner, PortGwftpPassiveMin).Column("port_gwftp_passive_min").Json("portGwftpPassiveMin").Definition("integer default 30000"),
          PM_FIELD(Partner, PortGwftpPassiveMax).Column("port_gwftp_passive_max").Json("portGwftpPassiveMax").Definition("integer default 40000"),
          PM_FIELD(Partner, SftpGateway).Column("sftp_gateway").Json("sftpGateway"),
          PM_FIELD(Partner, SftpUsername).Column("sftp_username").Json("sftpUsername"),
          PM_FIELD(Partner, SftpPassword).Column("sftp_password").Json("sftpPassword", JsonOut::kAsNull).Type("text").Sealed(),
          PM_FIELD(Partner, SftpAuthent).Column("sftp_authent").Json("sftpAuthent").Size(30),
          PM_FIELD(Partner, SftpPublicKey).Column("sftp_public_key").Json("sftpPublicKey").Type("text"),
          PM_FIELD(Partner, SftpServerPort).Column("sftp_server_port").Json("sftpServerPort").Definition("integer default 22"),
          PM_FIELD(Partner, GwsftpPublicKey).Column("gwsftp_public_key").Json("gwsftpPublicKey").Type("text"),
          PM_FIELD(Partner, GwsftpPrivateKey).Column("gwsftp_private_key").Json("gwsftpPrivateKey", JsonOut::kAsNull).Type("text").Sealed(),
          PM_FIELD(Partner, GwsftpPort).Column("gwsftp_port").Json("gwsftpPort").Definition("integer default 6622"),
          // clang-format on
      });
  return desc;
}

void Partner::Register(db::TableMap& map) {
  map.AddTable<Partner>("partners").SetKeys(true, {"Id"});
}

bool Partner::IsQ37Client() const { return Type == PartnerType::kQ37 && IsClient && !IsServer; }

bool Partner::IsQ37Server() const { return Type == PartnerType::kQ37 && IsServer; }

// Collects the errors of all checks instead of stopping at the first, so a form can show them
// together. Checks that depend on other rows go through ex and so see the writes of the
// transaction it belongs to.
ValidationErrors Partner::Validate(db::Executor& ex) const {
  Validator v(ex, *this);
  const std::string table = ex.map().TableName<Partner>();
  const bool q37 = Type == PartnerType::kQ37;
  const bool gwftp = Type == PartnerType::kGwftp;
  const bool ftp = Type == PartnerType::kFtp;
  const bool gwsftp = Type == PartnerType::kGwsftp;
  const bool sftp = Type == PartnerType::kSftp;

  if (Type == PartnerType::kUnknown) v.AddError("type", "Veuillez choisir un type de partenaire");
  if (SiteId.Valid) v.Exists("sites", "id", SiteId.Int64, "site", "Ce site n'existe pas");

  // An empty id is reported once and skips the search for duplicates. Id goes along to Unique to
  // tell the partner's own row from another one with the same name.
  auto host_id = [&](const std::string& id, std::string_view column, std::string_view key) {
    if (!v.NotEmpty(id, key, "Veuillez fournir un identifiant de partenaire")) return;
    v.Unique(table, column, id, Id, key, "Ce nom est déjà utilisé");
  };
  host_id(HostId, "hostid", "hostid");
  if (!SafeHostId(HostId)) v.AddError("hostid", kHostIdForm);
  if (q37 || gwsftp) {
    host_id(HostIdSsl, "hostidssl", "hostidssl");
    v.NotEmpty(Password, "password", "Veuillez fournir un mot de passe pour le partenaire");
  }
  // Checked for every type, although only q37 and gwsftp require this id: one given for another
  // type is stored as well. Left empty, it passes.
  if (!SafeHostId(HostIdSsl)) v.AddError("hostidssl", kHostIdForm);

  if (ftp) {
    // A gateway is optional here; when one is given, it must exist and be of type gwftp.
    if (const std::int64_t gw = Value(Gwftp); gw != 0) {
      PartnerType gw_type = PartnerType::kUnknown;
      if (!ex.SelectOne(gw_type, "SELECT type FROM " + table + " WHERE id = $1", gw).ok()) {
        // After a failed read the type is kUnknown, so the test below adds its message too.
        gw_type = PartnerType::kUnknown;
        v.AddError("gwftp", "Cette passerelle n'existe pas");
      }
      if (gw_type != PartnerType::kGwftp) {
        v.AddError("gwftp", "Le partenaire choisi n'est pas une passerelle Plovo Gateway FTP");
      }
    }
    if (IsClient) {
      v.NotEmpty(FtpClientUsername.String, "ftp_client_username",
                 "Veuillez fournir un nom d'utilisateur");
      // An update that leaves the password empty keeps the stored one, so emptiness is an error
      // only when there is nothing to keep. The server password and the SFTP password follow the
      // same rule.
      if (!db::KeptStored(*this, FtpClientPassword)) {
        v.NotEmpty(FtpClientPassword.String, "ftp_client_password",
                   "Veuillez fournir un mot de passe");
      }
    }
    if (IsServer) {
      // The port can be NULL, so a missing port and an explicit 0 get separate messages.
      if (!FtpServerPort.Valid) {
        v.AddError("ftp_server_port", "Veuillez entrer numéro de port pour le serveur distant");
      } else if (FtpServerPort.Int64 == 0) {
        v.AddError("ftp_server_port", "0 n'est pas un numéro de port valide");
      }
      v.NotEmpty(FtpServerUsername.String, "ftp_server_username",
                 "Veuillez entrer un nom d'utilisateur");
      if (!db::KeptStored(*this, FtpServerPassword)) {
        v.NotEmpty(FtpServerPassword.String, "ftp_server_password",
                   "Veuillez entrer un mot de passe");
      }
    }
  }

  // A plain FTP partner needs an address only when it acts as a server. SFTP servers have the same
  // need, checked with their other settings further down.
  if (q37 || gwftp || (ftp && IsServer)) {
    v.NotEmpty(Ip, "ip", "Veuillez choisir une addresse IP ou un nom DNS pour le partenaire");
  }
  // The form is checked for every type as soon as an address is given, even where none is
  // required.
  if (!Ip.empty() && !SafeAddress(Ip)) v.AddError("ip", kIpForm);

  // Both kinds of gateway are checked for the Q37 ports as well as their own. A Q37 partner that
  // is only a client is not, so its port values do not block a write.
  if ((q37 && IsServer) || gwftp || gwsftp) {
    v.ValidPort(PortQ37, "portQ37");
    v.ValidPort(PortQ37Ssl, "portQ37Ssl");
    v.ValidPort(PortQ37Monitoring, "portQ37Monitoring");
    v.ValidPort(PortQ37Admin, "portQ37Admin");
    v.ValidPort(PortQ37Rest, "portQ37Rest");
  }
  if (gwftp) {
    v.ValidPort(PortGwftp, "portGwftp");
    v.ValidPort(PortGwftpMonitoring, "portGwftpMonitoring");
    v.ValidPort(PortGwftpAdmin, "portGwftpAdmin");
    v.ValidPort(PortGwftpPassiveMin, "portGwftpPassiveMin");
    v.ValidPort(PortGwftpPassiveMax, "portGwftpPassiveMax");
  }
  if (sftp) {
    // The combined mode kPasswordCertificate sets both flags, so it requires the password and the
    // public key; with kNo neither is asked for.
    const bool by_password =
        SftpAuthent == AuthentMode::kPassword || SftpAuthent == AuthentMode::kPasswordCertificate;
    const bool by_key = SftpAuthent == AuthentMode::kCertificate ||
                        SftpAuthent == AuthentMode::kPasswordCertificate;
    v.NotEmpty(SftpUsername.String, "sftpUsername", "");
    if (by_password && !db::KeptStored(*this, SftpPassword))
      v.NotEmpty(SftpPassword.String, "sftpPassword", "");
    if (by_key) v.NotEmpty(SftpPublicKey.String, "public-key", "");
    if (IsServer) {
      v.NotEmpty(Ip, "ip", "Veuillez choisir une addresse IP ou nom DNS pour le partenaire");
      v.ValidPort(SftpServerPort, "sftpServerPort");
    }
  }
  if (gwsftp) v.ValidPort(GwsftpPort, "GwsftpPort");
  return v.Errors();
}

utils::Status Partner::PreInsert(db::Executor& ex) { return Validate(ex).ToStatus(); }

utils::Status Partner::PreUpdate(db::Executor& ex) { return Validate(ex).ToStatus(); }

utils::Status Partner::SecretsReadable() const {
  // Decrypts nothing itself: it reports what the last read recorded in Seals.
  if (!Seals.unopened) return {};
  return Seals.unopened->error.Wrap(
      fmt::format("Cannot decrypt the secret {} of partner {}", Seals.unopened->column, HostId));
}

utils::Status Partner::ResetPassword(const std::string& des_key_path, std::string_view field) {
  PM_TRY_ASSIGN(std::string clear, RandomPassword());
  // Both steps that can fail come before the assignment, so an error leaves the old password in
  // place. They run whatever the field is, so a failed encryption is returned even for a field
  // that would change nothing.
  PM_TRY_ASSIGN(std::string cipher, q37::EncryptPassword(des_key_path, clear));
  // The cipher text is stored directly, since the table map does not encrypt this field. The clear
  // password is not returned.
  if (field == "password") Password = std::move(cipher);
  return {};
}

q37::xml::FtpAccess Partner::AsFtpAccess() const {
  q37::xml::FtpAccess access;
  access.User = FtpClientUsername.String;
  // Already in clear, as the table map opened it on reading. A secret that could not be opened
  // reads as absent, so the caller has to ask SecretsReadable first.
  access.Password = FtpClientPassword.String;
  return access;
}

// Builds scheme, address and REST port, followed by the proxy parameters when the site has a
// proxy. A failed read of the site is returned before anything is built.
utils::Result<std::string> Partner::RestURL(db::Executor& ex) const {
  Site site;
  PM_TRY(ex.Get(site, SiteId));
  std::string query;
  if (site.HasHTTPProxy) {
    auto proxy = utils::ParseUrl(site.HTTPProxy);
    if (!proxy.ok()) {
      return utils::Error(
          fmt::format("Proxy URL '{}' is invalid for site {}", site.HTTPProxy, site.Name));
    }
    // Of the proxy URL only the host with its port and the "header" parameter are passed on. A
    // host p on port 3128 gives "?proxy=p:3128", as ":" is left unencoded, while a header value
    // "a&b" becomes "a%26b" and cannot start another parameter.
    query = "?proxy=" + utils::PercentEncode(proxy->host_port, kConnectionValueChars);
    if (auto header = proxy->QueryValue("header"); header && !header->empty()) {
      query += "&proxy-header=" + utils::PercentEncode(*header, kConnectionValueChars);
    }
  }
  // An IPv6 literal needs its brackets in a URL.
  const bool ipv6 = Ip.find(':') != std::string::npos;
  return fmt::format("https://{}{}{}:{}{}", ipv6 ? "[" : "", Ip, ipv6 ? "]" : "", PortQ37Rest,
                     query);
}

}  // namespace pm::model
