// Validation of sites, routes and partners, with the exact keys and
// messages, in order.
#include "model/validation.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "model/partner.h"
#include "model/route.h"
#include "model/site.h"
#include "q37/rest/pool.h"
#include "tests/network/fixture.h"
#include "tests/support/assert_ok.h"

namespace pm::networktest {
namespace {

using model::Partner;
using model::PartnerType;
using Messages = std::map<std::string, std::vector<std::string>>;

// Used for Q37, gateway and SFTP server ports, where 1 and 65535 pass while 0, -1 and 65536 are
// refused. The FTP server port has messages of its own.
constexpr const char* kPort = "Veuillez saisir un numéro de port compris entre 1 et 65535";
// The same text serves both host id fields; the key, "hostid" or "hostidssl", tells which one was
// refused.
constexpr const char* kHostIdForm =
    "L'identifiant ne peut contenir ni espace, ni caractère de contrôle, ni / ni \\, et ne peut "
    "valoir . ou ..";
constexpr const char* kIpForm = "L'adresse doit être un nom d'hôte ou une adresse IP";

// Copies the errors into a std::map so that one == compares everything. The order in which keys
// were reported is lost, but the order of messages under one key still counts, as in the
// two-message proxy and gateway cases.
Messages Of(const model::ValidationErrors& errors) {
  Messages out;
  for (const auto& [key, messages] : errors) out[key] = messages;
  return out;
}

// The ValidationErrors of a refused write, or an empty map.
Messages Refusal(const utils::Status& s) {
  // A write that succeeds gives the same empty map as a validation without errors, so one `want`
  // can serve both Validate and Insert.
  if (s.ok()) return {};
  // As() gives null when the error has another type, for example one raised by the database.
  const auto* v = s.error().As<model::ValidationErrors>();
  EXPECT_NE(v, nullptr) << s.error().message();
  // The made-up key matches no expected map, so the comparison in the caller fails too and prints
  // the error's text.
  return v ? Of(*v) : Messages{{"not a validation error", {s.error().message()}}};
}

// Adds nothing to the base fixture but a suite name; map_, Begin() and Count() are inherited.
class ValidationTest : public NetworkDbTest {};

// Each row is judged twice, by Validate alone and through Insert, to show that a write applies the
// same checks and reports the same messages. The first row holds an unreadable proxy with the flag
// off: the text is then not looked at.
TEST_F(ValidationTest, SitesCheckOnlyTheirProxy) {
  const struct {
    bool has_proxy;
    const char* proxy;
    Messages want;
  } cases[] = {
      {false, "not a URL at all: ::", {}},
      {true, "", {{"HTTPProxy", {"Ce champ est obligatoire"}}}},
      {true, "http://proxy.example", {{"HTTPProxy", {"Le port doit être renseigné"}}}},
      {true, "http://proxy.example:", {{"HTTPProxy", {"Le port doit être renseigné"}}}},
      {true, "ftp://proxy.example:21", {{"HTTPProxy", {"Le proxy doit utiliser http ou https"}}}},
      // The host name reads as the scheme and no host part remains.
      {true,
       "host:3128",
       {{"HTTPProxy", {"Le proxy doit utiliser http ou https", "Le port doit être renseigné"}}}},
      {true,
       "10.0.0.1:3128",
       {{"HTTPProxy",
         {"L'URL du proxy est invalide: missing scheme or first path segment holding a colon"}}}},
      {true, "https://proxy.example:3128?header=X-Target-Host", {}},
      {true, "HTTP://proxy.example:3128", {}},
      {true, "HtTpS://[::1]:3128", {}},
  };
  for (const auto& c : cases) {
    model::Site s;
    s.HasHTTPProxy = c.has_proxy;
    s.HTTPProxy = c.proxy;
    EXPECT_EQ(Of(s.Validate(*map_)), c.want) << c.proxy;
    // Insert really stores the accepted rows, which the count after the loop relies on.
    EXPECT_EQ(Refusal(map_->Insert(s)), c.want) << c.proxy;
  }
  // Four rows expect no message: the one without a proxy and the three with an http or https
  // scheme, in any letter case, and a port. Adding an accepted row to the table changes this
  // number.
  EXPECT_EQ(Count("select count(*) from sites"), 4);
}

// Follows the pool's size through an insert, an accepted update and a refused update. Only the
// accepted update may bring it to 0.
TEST_F(ValidationTest, OnlySiteUpdatesEmptyTheRestClientPool) {
  auto& pool = q37::rest::ClientPool();
  // The pool is reached by reference and may hold clients from earlier tests; clearing it makes
  // the sizes below exact.
  pool.Clear();
  PM_ASSERT_OK(pool.Get("https://q37.example:8088"));
  model::Site s;
  s.Name = "lyon";
  PM_ASSERT_OK(map_->Insert(s));
  EXPECT_EQ(pool.Size(), 1u);
  // Even an update that changes no field empties the pool, so the effect depends on the write
  // being accepted, not on a difference in the row.
  auto n = map_->Update(s);  // unchanged
  PM_ASSERT_OK(n);
  EXPECT_EQ(pool.Size(), 0u);

  // The pool is filled again, since an empty one could not show that the refused update leaves it
  // alone.
  PM_ASSERT_OK(pool.Get("https://q37.example:8088"));
  // The flag is on while no proxy was ever given, which is the "Ce champ est obligatoire" case of
  // the test above.
  s.HasHTTPProxy = true;  // refused: the pool stays
  EXPECT_FALSE(map_->Update(s).ok());
  EXPECT_EQ(pool.Size(), 1u);
  // Leaves no client behind for the tests that run later in this process.
  pool.Clear();
}

// A route is unique by its unordered pair of sites, whatever its connection value, and its own row
// does not count against it. The checks do not stop at the first failure: "missing sites" collects
// three keys from one call.
TEST_F(ValidationTest, RouteChecksAllRun) {
  AddSite(*map_, {.id = 1});
  AddSite(*map_, {.id = 2});
  model::Route stored;
  stored.Site1 = 1;
  stored.Site2 = 2;
  // The insert must come before the table below, because it fills stored.Id, which two of the rows
  // use.
  PM_ASSERT_OK(map_->Insert(stored));
  const Messages kExists{{"global", {"Cette route existe déjà"}}};
  const struct {
    const char* name;
    std::int64_t id, site1, site2;
    int connection;
    Messages want;
  } cases[] = {
      {"same pair", 0, 1, 2, 2, kExists},
      {"reversed pair", 0, 2, 1, 0, kExists},
      {"the stored route itself", stored.Id, 1, 2, 1, {}},
      {"another route moved onto the pair", stored.Id + 1, 2, 1, 1, kExists},
      {"one site to itself", 0, 1, 1, 0, {}},
      {"connection 1", 0, 2, 2, 1, {}},
      {"connection -1", 0, 1, 1, -1, {{"connection", {"Le sens de connection est inconnu"}}}},
      {"connection 3", 0, 1, 1, 3, {{"connection", {"Le sens de connection est inconnu"}}}},
      {"missing sites",
       0,
       8,
       9,
       5,
       {{"site1", {"Ce site n'existe pas"}},
        {"site2", {"Ce site n'existe pas"}},
        {"connection", {"Le sens de connection est inconnu"}}}},
  };
  // These rows are only validated, never inserted, so the stored route stays the single one they
  // can clash with and their order does not matter.
  for (const auto& c : cases) {
    model::Route r;
    r.Id = c.id;
    r.Site1 = c.site1;
    r.Site2 = c.site2;
    r.Connection = c.connection;
    EXPECT_EQ(Of(r.Validate(*map_)), c.want) << c.name;
  }

  // The stored pair is 1, 2; this one is 2, 1 and has no id yet, so Insert must refuse it as a
  // duplicate.
  model::Route dup;
  dup.Site1 = 2;
  dup.Site2 = 1;
  EXPECT_EQ(Refusal(map_->Insert(dup)), kExists);
  // Updating the stored route finds its own row in the table, which must not be taken for another
  // route.
  auto unchanged = map_->Update(stored);
  PM_EXPECT_OK(unchanged);

  // A count that cannot be read refuses the route as existing.
  auto tx = Begin();
  ASSERT_NE(tx, nullptr);
  // PostgreSQL keeps a schema change inside its transaction, so other connections never see the
  // renamed column unless this is committed. The rename also locks the table, so the validation
  // below has to run on tx and not on map_.
  PM_ASSERT_OK(tx->Exec("alter table routes rename column site2 to site_two"));
  model::Route r;
  // Site 1 joined to itself was accepted in the table above, so the message here can only come
  // from the failed query.
  r.Site1 = r.Site2 = 1;
  EXPECT_EQ(Of(r.Validate(*tx)), kExists);
}

// Partners that pass validation, one per kind.
Partner Q37Server() {
  // The fullest of the valid partners: Gwftp() and Gwsftp() start from it, and many rows change
  // one field of it. A new required field for this kind belongs here, or those rows would all
  // report it.
  Partner p;
  p.Type = PartnerType::kQ37;
  p.IsServer = true;
  p.HostId = "q37";
  p.HostIdSsl = "q37-ssl";
  p.Password = "0123456789abcdef";
  p.Ip = "q37.example";
  p.PortQ37 = 6666;
  p.PortQ37Ssl = 6667;
  p.PortQ37Monitoring = 8066;
  p.PortQ37Admin = 8067;
  p.PortQ37Rest = 8088;
  return p;
}

Partner Gwftp() {
  // The Q37 ports are inherited and still tested for a gateway, as the "gwftp ports" row shows
  // with PortQ37Rest. The SSL host id and the password are emptied to prove that this kind does
  // without them.
  Partner p = Q37Server();
  p.Type = PartnerType::kGwftp;
  p.IsServer = false;
  p.HostIdSsl = "";
  p.Password = "";
  p.PortGwftp = 6621;
  p.PortGwftpMonitoring = 8068;
  p.PortGwftpAdmin = 8069;
  p.PortGwftpPassiveMin = 30000;
  p.PortGwftpPassiveMax = 40000;
  return p;
}

Partner Gwsftp() {
  // Keeps the SSL host id and password, which this kind requires, and drops the address, which it
  // does not.
  Partner p = Q37Server();
  p.Type = PartnerType::kGwsftp;
  p.IsServer = false;
  p.Ip = "";
  p.GwsftpPort = 6622;
  return p;
}

Partner FtpClient() {
  // No address and no port are set: as a client only, this partner passes without them.
  Partner p;
  p.Type = PartnerType::kFtp;
  p.IsClient = true;
  p.HostId = "ftp";
  p.HostIdSsl = "ftp-ssl";
  p.FtpClientUsername = std::string("user");
  p.FtpClientPassword = std::string("pass");
  return p;
}

Partner FtpServer() {
  // The SSL host id is left out, and the account goes in the server fields, which are separate
  // from those of an FTP client.
  Partner p;
  p.Type = PartnerType::kFtp;
  p.IsServer = true;
  p.HostId = "ftps";
  p.Ip = "ftp.example";
  p.FtpServerPort = 21;
  p.FtpServerUsername = std::string("user");
  p.FtpServerPassword = std::string("pass");
  return p;
}

Partner Sftp(model::AuthentMode mode = model::AuthentMode::kNo) {
  // With the default mode a user name is enough. The other modes ask for a password, a public key
  // or both, so a partner built with one of them is not valid until the caller adds these.
  Partner p;
  p.Type = PartnerType::kSftp;
  p.IsClient = true;
  p.HostId = "sftp";
  p.SftpUsername = std::string("user");
  p.SftpAuthent = mode;
  return p;
}

template <class F>
Partner With(Partner p, F change) {
  // The partner is taken by value, so the change touches a copy and each table row can be written
  // as one expression.
  change(p);
  return p;
}

// Each row starts from a valid partner and breaks only what it names, so the expected map must
// list all errors and no others.
TEST_F(ValidationTest, PartnersByKind) {
  AddSite(*map_, {.id = 1});
  // The gateway rows depend on these two: 100 is an FTP gateway and passes, 101 exists but is a
  // Q37 server and gets one message, and 555, which is not stored, gets both messages in this
  // order.
  AddPartner(*map_, 100, 1, Kind::kGwftp);
  AddPartner(*map_, 101, 1, Kind::kServer);
  const struct {
    const char* name;
    Partner partner;
    Messages want;
  } cases[] = {
      {"nothing chosen",
       Partner(),
       {{"type", {"Veuillez choisir un type de partenaire"}},
        {"hostid", {"Veuillez fournir un identifiant de partenaire"}}}},
      {"missing site",
       With(Q37Server(), [](Partner& p) { p.SiteId = 99; }),
       {{"site", {"Ce site n'existe pas"}}}},
      {"stored site", With(Q37Server(), [](Partner& p) { p.SiteId = 1; }), {}},
      {"q37 server", Q37Server(), {}},
      {"q37 client only: no port tested",
       With(Q37Server(),
            [](Partner& p) {
              p.IsClient = true;
              // Without the server role the two zero ports below go unreported, while the
              // identity, password and address are still required.
              p.IsServer = false;
              p.HostIdSsl = p.Password = p.Ip = "";
              p.PortQ37 = p.PortQ37Rest = 0;
            }),
       {{"hostidssl", {"Veuillez fournir un identifiant de partenaire"}},
        {"password", {"Veuillez fournir un mot de passe pour le partenaire"}},
        {"ip", {"Veuillez choisir une addresse IP ou un nom DNS pour le partenaire"}}}},
      {"q37 server ports",
       With(Q37Server(),
            [](Partner& p) {
              p.PortQ37 = 0;
              p.PortQ37Ssl = -1;
              p.PortQ37Monitoring = 65536;
              // The last two ports are the ends of the range and pass, so only the first three
              // ports appear in the expected map.
              p.PortQ37Admin = 1;
              p.PortQ37Rest = 65535;
            }),
       {{"portQ37", {kPort}}, {"portQ37Ssl", {kPort}}, {"portQ37Monitoring", {kPort}}}},
      {"gwftp needs no SSL host id nor password", Gwftp(), {}},
      {"gwftp ports",
       With(Gwftp(),
            [](Partner& p) {
              p.Ip = "";
              p.PortQ37Rest = 0;
              p.PortGwftp = 0;
              p.PortGwftpMonitoring = 0;
              p.PortGwftpAdmin = 70000;
              // Both ends of the passive range are tested as ports, each under its own key.
              p.PortGwftpPassiveMin = -5;
              p.PortGwftpPassiveMax = 0;
            }),
       {{"ip", {"Veuillez choisir une addresse IP ou un nom DNS pour le partenaire"}},
        {"portQ37Rest", {kPort}},
        {"portGwftp", {kPort}},
        {"portGwftpMonitoring", {kPort}},
        {"portGwftpAdmin", {kPort}},
        {"portGwftpPassiveMin", {kPort}},
        {"portGwftpPassiveMax", {kPort}}}},
      {"gwsftp needs no address nor gateway ports", Gwsftp(), {}},
      {"gwsftp",
       With(Gwsftp(),
            [](Partner& p) {
              p.HostIdSsl = p.Password = "";
              p.PortQ37Admin = 0;
              p.GwsftpPort = 0;
            }),
       {{"hostidssl", {"Veuillez fournir un identifiant de partenaire"}},
        {"password", {"Veuillez fournir un mot de passe pour le partenaire"}},
        {"portQ37Admin", {kPort}},
        {"GwsftpPort", {kPort}}}},
      {"ftp client", FtpClient(), {}},
      {"ftp client without account",
       With(FtpClient(),
            [](Partner& p) {
              // One field is null and the other an empty string: both count as missing.
              p.FtpClientUsername = db::NullString();
              p.FtpClientPassword = std::string("");
            }),
       {{"ftp_client_username", {"Veuillez fournir un nom d'utilisateur"}},
        {"ftp_client_password", {"Veuillez fournir un mot de passe"}}}},
      {"ftp gateway that is no partner",
       With(FtpClient(), [](Partner& p) { p.Gwftp = 555; }),
       {{"gwftp",
         {"Cette passerelle n'existe pas",
          "Le partenaire choisi n'est pas une passerelle Plovo Gateway FTP"}}}},
      {"ftp gateway that is a q37 partner",
       With(FtpClient(), [](Partner& p) { p.Gwftp = 101; }),
       {{"gwftp", {"Le partenaire choisi n'est pas une passerelle Plovo Gateway FTP"}}}},
      {"ftp gateway", With(FtpClient(), [](Partner& p) { p.Gwftp = 100; }), {}},
      {"ftp gateway 0 counts as none", With(FtpClient(), [](Partner& p) { p.Gwftp = 0; }), {}},
      {"ftp server", FtpServer(), {}},
      {"ftp server port above 65535",
       With(FtpServer(), [](Partner& p) { p.FtpServerPort = 70000; }),
       {}},
      {"ftp server port 0",
       With(FtpServer(),
            [](Partner& p) {
              // A port of 0 is a given but invalid number and is quoted in the message; the null
              // port of the next row is reported as missing instead.
              p.FtpServerPort = 0;
              p.Ip = "";
            }),
       {{"ftp_server_port", {"0 n'est pas un numéro de port valide"}},
        {"ip", {"Veuillez choisir une addresse IP ou un nom DNS pour le partenaire"}}}},
      {"ftp server without port nor account",
       With(FtpServer(),
            [](Partner& p) {
              p.FtpServerPort = db::NullInt64();
              p.FtpServerUsername = db::NullString();
              p.FtpServerPassword = db::NullString();
            }),
       {{"ftp_server_port", {"Veuillez entrer numéro de port pour le serveur distant"}},
        {"ftp_server_username", {"Veuillez entrer un nom d'utilisateur"}},
        {"ftp_server_password", {"Veuillez entrer un mot de passe"}}}},
      {"sftp client needs no address", Sftp(), {}},
      {"sftp without user name",
       With(Sftp(), [](Partner& p) { p.SftpUsername = db::NullString(); }),
       {{"sftpUsername", {""}}}},
      {"sftp password and certificate, neither given",
       With(Sftp(model::AuthentMode::kPasswordCertificate),
            [](Partner& p) { p.SftpUsername = std::string(""); }),
       {{"sftpUsername", {""}}, {"sftpPassword", {""}}, {"public-key", {""}}}},
      {"sftp by password",
       With(Sftp(model::AuthentMode::kPassword),
            [](Partner& p) { p.SftpPassword = std::string("x"); }),
       {}},
      {"sftp by certificate", Sftp(model::AuthentMode::kCertificate), {{"public-key", {""}}}},
      {"sftp server",
       With(Sftp(),
            [](Partner& p) {
              // Sftp() has already set the client role, so this partner has both. The server role
              // is what makes the address and the port required.
              p.IsServer = true;
              p.SftpServerPort = 0;
            }),
       {{"ip", {"Veuillez choisir une addresse IP ou nom DNS pour le partenaire"}},
        {"sftpServerPort", {kPort}}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Of(c.partner.Validate(*map_)), c.want) << c.name;
  }
}

TEST_F(ValidationTest, HostIdsAndAddressesMustBeSafeWords) {
  // Beyond ASCII blanks and separators, the list holds a delete character, a no-break space, an em
  // space and a next-line control, so the check has to decode UTF-8 rather than look at single
  // bytes.
  for (const char* id : {"a/b", "a\\b", "a b", "a\tb", "a\nb", "a\x7f", ".", "..", "a\u00a0b",
                         "a\u2003b", "a\u0085b"}) {
    EXPECT_EQ(Of(With(Q37Server(), [&](Partner& p) { p.HostId = id; }).Validate(*map_)),
              (Messages{{"hostid", {kHostIdForm}}}))
        << id;
    // The SSL host id follows the same form, tried here on an FTP client to cover another kind of
    // partner.
    EXPECT_EQ(Of(With(FtpClient(), [&](Partner& p) { p.HostIdSsl = id; }).Validate(*map_)),
              (Messages{{"hostidssl", {kHostIdForm}}}))
        << id;
  }
  // Only the exact names "." and ".." are refused: dots inside a name, three dots and accented
  // letters pass.
  for (const char* id : {"Q37_PARIS-01", "a.b", "...", "é-ü"}) {
    EXPECT_EQ(Of(With(Q37Server(), [&](Partner& p) { p.HostId = id; }).Validate(*map_)), Messages{})
        << id;
  }
  // A leading hyphen, an empty label, brackets around an IPv6 address and an appended port are all
  // refused; the port has its own fields.
  for (const char* ip : {"bad host", "host!", "-rf", "-oProxyCommand=x", "a..b", ".", "..", "a/b",
                         "[::1]", "h\u00e9te", "1.2.3.4:22"}) {
    EXPECT_EQ(Of(With(Q37Server(), [&](Partner& p) { p.Ip = ip; }).Validate(*map_)),
              (Messages{{"ip", {kIpForm}}}))
        << ip;
  }
  // A final dot and an underscore are accepted in names, and IPv6 addresses are written bare.
  for (const char* ip :
       {"q37.example", "q37.example.", "my_host-1", "10.0.0.1", "::1", "fe80::1:2"}) {
    EXPECT_EQ(Of(With(Q37Server(), [&](Partner& p) { p.Ip = ip; }).Validate(*map_)), Messages{})
        << ip;
  }
  // An optional address is still checked when given.
  EXPECT_EQ(Of(With(FtpClient(), [](Partner& p) { p.Ip = "a b"; }).Validate(*map_)),
            (Messages{{"ip", {kIpForm}}}));
}

// Takes one clashing partner and frees one id at a time, so that each check is seen alone before
// the insert succeeds.
TEST_F(ValidationTest, HostIdsAreUniqueAmongOtherPartners) {
  Partner stored = Q37Server();
  PM_ASSERT_OK(map_->Insert(stored));
  // The stored partner holds both of its ids itself, and its own row must not count as a clash.
  auto n = map_->Update(stored);
  PM_ASSERT_OK(n);

  Partner second = Q37Server();
  EXPECT_EQ(Refusal(map_->Insert(second)), (Messages{{"hostid", {"Ce nom est déjà utilisé"}},
                                                     {"hostidssl", {"Ce nom est déjà utilisé"}}}));
  second.HostId = "other";
  EXPECT_EQ(Refusal(map_->Insert(second)), (Messages{{"hostidssl", {"Ce nom est déjà utilisé"}}}));
  second.HostIdSsl = "other-ssl";
  PM_EXPECT_OK(map_->Insert(second));
  // The database refuses what validation does not test.
  Partner ftp = FtpClient();
  // The partner `second` already holds this SSL id, while the host id "ftp" is free. Validation
  // lets the FTP client through, and the insert then fails in the database.
  ftp.HostIdSsl = "other-ssl";
  auto s = map_->Insert(ftp);
  ASSERT_FALSE(s.ok());
  // Null shows that the refusal is not a validation error, so callers cannot expect a field key
  // for it.
  EXPECT_EQ(s.error().As<model::ValidationErrors>(), nullptr);
  // Only `stored` and `second` were written; none of the refused inserts left a row.
  EXPECT_EQ(Count("select count(*) from partners"), 2);
}

// Validation must query through the handle it is given, or a site and its partner could not be
// created in one transaction.
TEST_F(ValidationTest, ValidationSeesTheTransactionsRows) {
  auto tx = Begin();
  ASSERT_NE(tx, nullptr);
  model::Site s;
  s.Name = "uncommitted";
  PM_ASSERT_OK(tx->Insert(s));
  // s.Id was filled by the insert on tx, so this id exists only inside that transaction.
  Partner p = With(Q37Server(), [&](Partner& q) { q.SiteId = s.Id; });
  EXPECT_EQ(Of(p.Validate(*tx)), Messages{});
  // The same partner fails through map_, which does not see the uncommitted site.
  EXPECT_EQ(Of(p.Validate(*map_)), (Messages{{"site", {"Ce site n'existe pas"}}}));
}

}  // namespace
}  // namespace pm::networktest
