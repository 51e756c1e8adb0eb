#include "model/partner.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "q37/cipher.h"
#include "q37/rest/client.h"
#include "tests/network/fixture.h"
#include "tests/support/assert_ok.h"

namespace pm::networktest {
namespace {

using model::Partner;
using model::PartnerType;

// An FTP partner, client and server, holding all four encrypted secrets.
Partner FtpPartner(const std::string& host_id = "ftp1") {
  Partner p;
  p.Type = PartnerType::kFtp;
  p.IsClient = p.IsServer = true;
  p.HostId = host_id;
  p.HostIdSsl = host_id + "-ssl";
  p.Ip = "ftp.example";
  p.FtpClientUsername = std::string("cli");
  p.FtpClientPassword = std::string("clïent pass");
  p.FtpServerPort = 21;
  p.FtpServerUsername = std::string("srv");
  p.FtpServerPassword = std::string("server pass");
  p.SftpPassword = std::string("");
  p.GwsftpPrivateKey =
      std::string("-----BEGIN PRIVATE KEY-----\nMIIE\n-----END PRIVATE KEY-----\n");
  return p;
}

class PartnerTest : public NetworkDbTest {
 protected:
  std::string Encrypted(std::string_view clear) {
    auto key = q37::NewDesKey(key_file_);
    PM_EXPECT_OK(key);
    return key.ok() ? key->Encrypt(clear) : "";
  }

  // The four encrypted columns as stored: "<null>" for NULL.
  std::vector<std::string> Stored(std::int64_t id) {
    std::vector<std::string> out;
    for (const char* column :
         {"ftp_client_password", "ftp_server_password", "sftp_password", "gwsftp_private_key"}) {
      out.push_back(Text(
          fmt::format("select coalesce({}, '<null>') from partners where id = {}", column, id)));
    }
    return out;
  }

  std::int64_t AddSiteWithProxy(bool has_proxy, const std::string& proxy) {
    AddSite(*map_, {.id = 5});
    auto r = map_->Exec("update sites set has_http_proxy = $1, http_proxy = $2 where id = 5",
                        has_proxy, proxy);
    PM_EXPECT_OK(r);
    return 5;
  }
};

TEST_F(PartnerTest, SecretsAreStoredEncryptedAndReadBackInClear) {
  Partner p = FtpPartner();
  const Partner clear = p;
  PM_ASSERT_OK(map_->Insert(p));
  // The record keeps its clear values.
  EXPECT_EQ(p.FtpClientPassword, clear.FtpClientPassword);
  EXPECT_EQ(p.GwsftpPrivateKey, clear.GwsftpPrivateKey);

  EXPECT_EQ(Stored(p.Id),
            (std::vector<std::string>{Encrypted("clïent pass"), Encrypted("server pass"), "",
                                      Encrypted(clear.GwsftpPrivateKey.String)}));
  Partner none;
  none.Type = PartnerType::kSftp;
  none.HostId = "none";
  none.HostIdSsl = "none-ssl";
  none.SftpUsername = std::string("user");
  PM_ASSERT_OK(map_->Insert(none));
  EXPECT_EQ(Stored(none.Id), (std::vector<std::string>(4, "<null>")));

  Partner read;
  PM_ASSERT_OK(map_->Get(read, p.Id));
  EXPECT_EQ(read.FtpClientPassword, clear.FtpClientPassword);
  EXPECT_EQ(read.FtpServerPassword, clear.FtpServerPassword);
  EXPECT_EQ(read.SftpPassword, db::NullString(""));
  EXPECT_EQ(read.GwsftpPrivateKey, clear.GwsftpPrivateKey);
  std::vector<Partner> all;
  PM_ASSERT_OK(map_->Select(all, "select * from partners order by id"));
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].FtpServerPassword, clear.FtpServerPassword);
  EXPECT_FALSE(all[1].FtpServerPassword.Valid);
}

TEST_F(PartnerTest, JsonNeverCarriesASecret) {
  Partner p = FtpPartner();
  p.Password = Encrypted("q37 pass");
  const auto j = db::ToJson(p);
  EXPECT_EQ(j.at("password"), "");
  for (const char* key :
       {"ftpClientPassword", "ftpServerPassword", "sftpPassword", "gwsftpPrivateKey"}) {
    EXPECT_TRUE(j.at(key).is_null()) << key;
  }
  EXPECT_EQ(j.at("ftpClientUsername"), "cli");
  EXPECT_EQ(j.at("gwsftpPort"), 0);
  EXPECT_EQ(j.at("site"), nullptr);

  // Requests may still set them.
  Partner in;
  PM_ASSERT_OK(
      db::FromJson(in, nlohmann::ordered_json::parse(
                           R"({"ftpClientPassword":"new","password":"abc","type":"ftp"})")));
  EXPECT_EQ(in.FtpClientPassword, db::NullString("new"));
  EXPECT_EQ(in.Password, "abc");
  EXPECT_EQ(in.Type, PartnerType::kFtp);
}

TEST_F(PartnerTest, AnUpdateLeavingSecretsEmptyKeepsTheStoredOnes) {
  Partner p = FtpPartner();
  p.Password = Encrypted("q37 pass");
  PM_ASSERT_OK(map_->Insert(p));
  const auto stored = Stored(p.Id);

  // What the web client sends back: the JSON form, secrets empty.
  Partner edit;
  PM_ASSERT_OK(db::FromJson(edit, db::ToJson(p)));
  edit.Description = "edited";
  auto n = map_->Update(edit);
  PM_ASSERT_OK(n);
  EXPECT_EQ(*n, 1);
  EXPECT_EQ(Stored(p.Id), stored);
  EXPECT_EQ(Text(fmt::format("select password from partners where id = {}", p.Id)), p.Password);
  EXPECT_EQ(Text(fmt::format("select description from partners where id = {}", p.Id)), "edited");
  // The record now holds the kept values, in clear.
  EXPECT_EQ(edit.FtpClientPassword, p.FtpClientPassword);
  EXPECT_EQ(edit.Password, p.Password);

  // A refused update leaves the record as it was given.
  Partner refused = edit;
  refused.FtpClientPassword = db::NullString();
  refused.Ip = "";
  EXPECT_FALSE(map_->Update(refused).ok());
  EXPECT_FALSE(refused.FtpClientPassword.Valid);

  edit.FtpServerPassword = std::string("changed");
  edit.FtpClientPassword = db::NullString();
  PM_ASSERT_OK(map_->Update(edit));
  EXPECT_EQ(Stored(p.Id),
            (std::vector<std::string>{stored[0], Encrypted("changed"), stored[2], stored[3]}));
  EXPECT_EQ(edit.FtpServerPassword, db::NullString("changed"));
}

TEST_F(PartnerTest, WithoutAReadableKeySecretsCanBeNeitherSetNorRead) {
  Partner p = FtpPartner();
  PM_ASSERT_OK(map_->Insert(p));
  const std::string missing = key_file_ + ".missing";
  model::SetDesKeyPath(missing);
  const std::string cause = q37::NewDesKey(missing).error().message();

  Partner other = FtpPartner("ftp2");
  auto s = map_->Insert(other);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), cause);
  EXPECT_EQ(Count("select count(*) from partners"), 1);

  // Keeping the stored secrets needs no key.
  Partner edit = p;
  for (auto* secret : {&edit.FtpClientPassword, &edit.FtpServerPassword, &edit.GwsftpPrivateKey}) {
    *secret = db::NullString();
  }
  edit.Description = "kept";
  PM_ASSERT_OK(map_->Update(edit));
  model::SetDesKeyPath(key_file_);
  Partner read;
  PM_ASSERT_OK(map_->Get(read, p.Id));
  EXPECT_EQ(read.FtpClientPassword, p.FtpClientPassword);
  EXPECT_EQ(read.Description, "kept");

  // Reads still succeed; what needs the clear secrets learns why they
  // are absent.
  model::SetDesKeyPath(missing);
  auto g = map_->Get(read, p.Id);
  PM_ASSERT_OK(g);
  EXPECT_FALSE(read.FtpClientPassword.Valid);
  auto readable = read.SecretsReadable();
  ASSERT_FALSE(readable.ok());
  EXPECT_EQ(readable.error().message(),
            "Cannot decrypt the secret ftp_client_password of partner ftp1: " + cause);
}

TEST_F(PartnerTest, AFailedStatementLeavesTheSecretsInClearSoSavingAgainStoresThemOnce) {
  Partner first = FtpPartner("ftp1");
  PM_ASSERT_OK(map_->Insert(first));
  const Partner clear = FtpPartner("ftp2");
  const std::vector<std::string> sealed = {Encrypted("clïent pass"), Encrypted("server pass"), "",
                                           Encrypted(clear.GwsftpPrivateKey.String)};

  // Validation does not test an FTP partner's SSL host id: the table's
  // constraint refuses the statement, after the hooks ran.
  Partner p = clear;
  p.HostIdSsl = "ftp1-ssl";
  auto refused = map_->Insert(p);
  ASSERT_FALSE(refused.ok());
  ASSERT_NE(refused.error().As<db::SqlError>(), nullptr) << refused.error().message();
  EXPECT_EQ(refused.error().As<db::SqlError>()->sqlstate, "23505");
  EXPECT_EQ(p.FtpClientPassword, clear.FtpClientPassword);
  EXPECT_EQ(p.GwsftpPrivateKey, clear.GwsftpPrivateKey);
  p.HostIdSsl = "ftp2-ssl";
  PM_ASSERT_OK(map_->Insert(p));
  EXPECT_EQ(Stored(p.Id), sealed);

  Partner read;
  PM_ASSERT_OK(map_->Get(read, p.Id));
  EXPECT_EQ(read.FtpClientPassword, clear.FtpClientPassword);
  read.HostIdSsl = "ftp1-ssl";
  read.FtpServerPassword = std::string("server pass");
  ASSERT_FALSE(map_->Update(read).ok());
  EXPECT_EQ(read.FtpServerPassword, db::NullString("server pass"));
  read.HostIdSsl = "ftp2-ssl";
  PM_ASSERT_OK(map_->Update(read));
  EXPECT_EQ(Stored(p.Id), sealed);
  PM_ASSERT_OK(map_->Get(read, p.Id));
  EXPECT_EQ(read.FtpServerPassword, db::NullString("server pass"));
  PM_EXPECT_OK(read.SecretsReadable());
}

// A stored secret that is not this key's cipher text reads as absent
// without failing the read, so one bad row never hides the others.
TEST_F(PartnerTest, ASecretOfAnotherKeyIsReportedNotReadAsEmpty) {
  Partner bad = FtpPartner("ftp1");
  Partner good = FtpPartner("ftp2");
  PM_ASSERT_OK(map_->Insert(bad, good));
  const auto other = std::make_optional(q37::DesKey({'7', '6', '5', '4', '3', '2', '1', '0'}));
  PM_ASSERT_OK(map_->Exec("update partners set ftp_server_password = $1 where id = $2",
                          other->Encrypt("server pass"), bad.Id));

  std::vector<Partner> all;
  PM_ASSERT_OK(map_->Select(all, "select * from partners order by id"));
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].FtpClientPassword, bad.FtpClientPassword);
  EXPECT_FALSE(all[0].FtpServerPassword.Valid);
  auto readable = all[0].SecretsReadable();
  ASSERT_FALSE(readable.ok());
  EXPECT_EQ(readable.error().message(),
            "Cannot decrypt the secret ftp_server_password of partner ftp1: the text was not "
            "encrypted with "
            "this key");
  PM_EXPECT_OK(all[1].SecretsReadable());
  EXPECT_EQ(all[1].FtpServerPassword, good.FtpServerPassword);
  EXPECT_TRUE(db::ToJson(all[0]).at("ftpServerPassword").is_null());

  // Saved back without that secret, the partner keeps its stored form.
  all[0].Description = "edited";
  PM_ASSERT_OK(map_->Update(all[0]));
  EXPECT_EQ(Text(fmt::format("select ftp_server_password from partners where id = {}", bad.Id)),
            other->Encrypt("server pass"));
}

// Every secret that cannot be opened reads as absent, and saving the
// partner back leaves its stored form as it was, whether the key opens
// other texts or cannot be read at all.
TEST_F(PartnerTest, ASecretThatCannotBeOpenedIsKeptWhenThePartnerIsSavedBack) {
  const q37::DesKey other({'7', '6', '5', '4', '3', '2', '1', '0'});
  const char* columns[] = {"ftp_client_password", "ftp_server_password", "sftp_password",
                           "gwsftp_private_key"};
  for (std::size_t i = 0; i < std::size(columns); ++i) {
    for (bool key_readable : {true, false}) {
      const std::string name =
          fmt::format("{} ({})", columns[i], key_readable ? "another key" : "no key");
      model::SetDesKeyPath(key_file_);
      Partner p = FtpPartner(fmt::format("ftp{}{}", i, key_readable));
      p.SftpPassword = std::string("sftp pass");
      PM_ASSERT_OK(map_->Insert(p)) << name;
      const std::string foreign = other.Encrypt("foreign");
      PM_ASSERT_OK(map_->Exec(fmt::format("update partners set {} = $1 where id = $2", columns[i]),
                              foreign, p.Id));
      std::vector<std::string> stored = Stored(p.Id);

      if (!key_readable) model::SetDesKeyPath(key_file_ + ".missing");
      Partner read;
      PM_ASSERT_OK(map_->Get(read, p.Id)) << name;
      EXPECT_FALSE(read.SecretsReadable().ok()) << name;
      read.Description = "edited";
      auto n = map_->Update(read);
      PM_ASSERT_OK(n) << name;
      EXPECT_EQ(Stored(p.Id), stored) << name;
      EXPECT_EQ(Text(fmt::format("select description from partners where id = {}", p.Id)), "edited")
          << name;
    }
  }
  model::SetDesKeyPath(key_file_);
}

// The empty SSL host id of partners that need none is stored as NULL, so
// the unique column holds any number of them; it reads back empty.
TEST_F(PartnerTest, ManyPartnersMayLackAnSslHostId) {
  auto gateway = [](const std::string& host_id) {
    Partner p;
    p.Type = PartnerType::kGwftp;
    p.IsClient = p.IsServer = true;
    p.HostId = host_id;
    p.Ip = host_id + ".example";
    for (std::int32_t* port : {&p.PortQ37, &p.PortQ37Ssl, &p.PortQ37Monitoring, &p.PortQ37Admin,
                               &p.PortQ37Rest, &p.PortGwftp, &p.PortGwftpMonitoring,
                               &p.PortGwftpAdmin, &p.PortGwftpPassiveMin, &p.PortGwftpPassiveMax}) {
      *port = 7000;
    }
    return p;
  };
  Partner a = gateway("gw1"), b = gateway("gw2"), c = FtpPartner("ftp1");
  c.HostIdSsl = "";
  auto s = map_->Insert(a, b, c);
  PM_ASSERT_OK(s);
  EXPECT_EQ(Count("select count(*) from partners where hostidssl is null"), 3);
  Partner read;
  PM_ASSERT_OK(map_->Get(read, b.Id));
  EXPECT_EQ(read.HostIdSsl, "");
  EXPECT_EQ(db::ToJson(read).at("hostidssl"), "");
  read.Description = "again";
  PM_ASSERT_OK(map_->Update(read));
  // A non-empty one is still unique.
  Partner twin = gateway("gw3");
  twin.HostIdSsl = "ssl";
  Partner twin2 = gateway("gw4");
  twin2.HostIdSsl = "ssl";
  PM_ASSERT_OK(map_->Insert(twin));
  EXPECT_FALSE(map_->Insert(twin2).ok());
}

TEST_F(PartnerTest, ResetPasswordDrawsANewEncryptedPassword) {
  Partner p;
  p.Password = "unchanged";
  PM_ASSERT_OK(p.ResetPassword(key_file_, "other"));
  EXPECT_EQ(p.Password, "unchanged");
  EXPECT_FALSE(p.ResetPassword(key_file_ + ".missing", "password").ok());
  EXPECT_EQ(p.Password, "unchanged");

  PM_ASSERT_OK(p.ResetPassword(key_file_, "password"));
  EXPECT_EQ(p.Password.size(), 48u);
  const std::string clear = q37::NewDesKey(key_file_)->Decrypt(p.Password);
  EXPECT_EQ(clear.size(), 16u);
  EXPECT_EQ(
      clear.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
      std::string::npos);
  const std::string first = p.Password;
  PM_ASSERT_OK(p.ResetPassword(key_file_, "password"));
  EXPECT_NE(p.Password, first);
}

TEST_F(PartnerTest, FtpAccessAndKinds) {
  const auto access = FtpPartner().AsFtpAccess();
  EXPECT_EQ(access.User, "cli");
  EXPECT_EQ(access.Password, "clïent pass");
  EXPECT_EQ(access.PasswordFile, "");
  EXPECT_TRUE(access.Accounts.empty());
  EXPECT_FALSE(access.Admin);
  EXPECT_EQ(Partner().AsFtpAccess().User, "");

  const struct {
    PartnerType type;
    bool client, server, q37_client, q37_server;
  } kinds[] = {
      {PartnerType::kQ37, true, false, true, false},
      {PartnerType::kQ37, true, true, false, true},
      {PartnerType::kQ37, false, true, false, true},
      {PartnerType::kQ37, false, false, false, false},
      {PartnerType::kGwftp, true, true, false, false},
  };
  for (const auto& k : kinds) {
    Partner p;
    p.Type = k.type;
    p.IsClient = k.client;
    p.IsServer = k.server;
    EXPECT_EQ(p.IsQ37Client(), k.q37_client);
    EXPECT_EQ(p.IsQ37Server(), k.q37_server);
  }
}

TEST_F(PartnerTest, RestUrlAddsTheSitesProxyEncoded) {
  const struct {
    const char* name;
    bool has_proxy;
    const char* proxy;
    const char* ip;
    const char* want;
  } cases[] = {
      {"no proxy", false, "ignored", "10.0.0.5", "https://10.0.0.5:8088"},
      {"proxy", true, "http://proxy.example:3128", "10.0.0.5",
       "https://10.0.0.5:8088?proxy=proxy.example:3128"},
      {"proxy with header", true, "HTTPS://proxy.example:3128/?header=X-Target-Host", "q37.example",
       "https://q37.example:8088?proxy=proxy.example:3128&proxy-header=X-Target-Host"},
      {"empty header", true, "http://p:1?header=", "h", "https://h:8088?proxy=p:1"},
      {"values cannot add parameters", true, "http://p:1?header=X%26timeout%3D1%20", "h",
       "https://h:8088?proxy=p:1&proxy-header=X%26timeout%3D1%20"},
      {"IPv6 proxy and address", true, "http://[::1]:3128", "fe80::2",
       "https://[fe80::2]:8088?proxy=%5B::1%5D:3128"},
  };
  for (const auto& c : cases) {
    SetUp();
    Partner p;
    p.SiteId = AddSiteWithProxy(c.has_proxy, c.proxy);
    p.Ip = c.ip;
    p.PortQ37Rest = 8088;
    auto url = p.RestURL(*map_);
    PM_ASSERT_OK(url) << c.name;
    EXPECT_EQ(*url, c.want) << c.name;
  }

  // The REST client reads the values back.
  auto client = q37::rest::RestClient::New(
      "https://h:8088?proxy=proxy.example:3128&proxy-header=X-Target-Host");
  PM_ASSERT_OK(client);
  EXPECT_EQ((*client)->Proxy(), "proxy.example:3128");
  EXPECT_EQ((*client)->ProxyHeader(), "X-Target-Host");
}

TEST_F(PartnerTest, RestUrlFailsWithoutSiteOrWithABadProxy) {
  Partner p;
  p.Ip = "h";
  auto none = p.RestURL(*map_);
  ASSERT_FALSE(none.ok());
  EXPECT_TRUE(db::IsNoRow(none.error()));
  p.SiteId = 99;
  EXPECT_TRUE(db::IsNoRow(p.RestURL(*map_).error()));

  p.SiteId = AddSiteWithProxy(true, "10.0.0.1:3128");
  auto bad = p.RestURL(*map_);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "Proxy URL '10.0.0.1:3128' is invalid for site site5");
}

}  // namespace
}  // namespace pm::networktest
