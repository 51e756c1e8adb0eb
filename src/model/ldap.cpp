#include "model/ldap.h"

#include "q37/cipher.h"

namespace pm::model {
namespace {

using utils::Status;

}  // namespace

const db::RecordDesc& Ldap::Describe() {
  static const auto desc = db::RecordDesc::Of<Ldap>(
      "Ldap", {
                  db::F<&Ldap::ID>("ID").Json("id"),
                  db::F<&Ldap::Name>("Name").Json("name"),
                  db::F<&Ldap::Address>("Address").Json("address"),
                  db::F<&Ldap::Port>("Port").Json("port"),
                  db::F<&Ldap::ReadUsername>("ReadUsername").Column("read_username").Json("readUsername"),
                  db::F<&Ldap::ReadPassword>("ReadPassword")
                      .NotStored()
                      .Json("readPassword", db::JsonOut::kAsEmptyText)
                      .NoYaml(),
                  db::F<&Ldap::EncryptedReadPassword>("EncryptedReadPassword")
                      .Column("read_password")
                      .NoJson()
                      .NoYaml()
                      .Secret(),
                  db::F<&Ldap::Dn>("Dn").Json("dn"),
                  db::F<&Ldap::AttributeLogin>("AttributeLogin").Column("attribute_login").Json("attributeLogin"),
                  db::F<&Ldap::AttributeFirstName>("AttributeFirstName")
                      .Column("attribute_firstname")
                      .Json("attributeFirstName"),
                  db::F<&Ldap::AttributeLastName>("AttributeLastName")
                      .Column("attribute_lastname")
                      .Json("attributeLastName"),
              });
  return desc;
}

void Ldap::Register(db::TableMap& map) {
  auto& t = map.AddTable<Ldap>("ldaps");
  t.SetKeys(true, {"id"});
  for (const char* column : {"name", "address", "dn", "attribute_login", "attribute_firstname",
                             "attribute_lastname"}) {
    t.Column(column).SetType("varchar(100) NOT NULL");
  }
  t.Column("port").SetType("integer NOT NULL");
  t.Column("read_username").SetType("varchar(100) NOT NULL DEFAULT ''");
  // The cipher text of 100 characters is longer than 100.
  t.Column("read_password").SetType("text NOT NULL DEFAULT ''");
}

ValidationErrors Ldap::Validate(db::Executor& ex) const {
  Validator v(ex, *this);
  const std::pair<const std::string*, std::string_view> required[] = {
      {&Name, "name"},
      {&Address, "address"},
      {&Dn, "dn"},
      {&AttributeLogin, "attributeLogin"},
      {&AttributeFirstName, "attributeFirstName"},
      {&AttributeLastName, "attributeLastName"},
  };
  for (const auto& [value, key] : required) {
    if (v.Mandatory(*value, key)) v.Length(*value, 1, 100, key);
  }
  v.Length(ReadUsername, 0, 100, "readUsername");
  // The clear text: its cipher text is longer.
  v.Length(ReadPassword, 0, 100, "readPassword");
  v.ValidPort(Port, "port");
  return v.Errors();
}

Status Ldap::PreInsert(db::Executor& ex) {
  PM_TRY(Validate(ex).ToStatus());
  if (!ReadPassword.empty()) {
    PM_TRY_ASSIGN(EncryptedReadPassword, q37::EncryptPassword(DesKeyPath(), ReadPassword));
  }
  return {};
}

Status Ldap::PreUpdate(db::Executor& ex) {
  PM_TRY(Validate(ex).ToStatus());
  if (!ReadPassword.empty()) {
    PM_TRY_ASSIGN(EncryptedReadPassword, q37::EncryptPassword(DesKeyPath(), ReadPassword));
    return {};
  }
  // The record may not come from a read: keep what the row holds.
  std::string stored;
  Status s = ex.SelectOne(stored, "SELECT read_password FROM ldaps WHERE id=$1", ID);
  if (s.ok()) {
    EncryptedReadPassword = std::move(stored);
  } else if (!db::IsNoRow(s.error())) {
    return s;
  }
  return {};
}

utils::Result<std::string> Ldap::ReaderPassword() const {
  if (EncryptedReadPassword.empty()) return std::string();
  PM_TRY_ASSIGN(q37::DesKey key, q37::NewDesKey(DesKeyPath()));
  return key.Decrypt(EncryptedReadPassword);
}

}  // namespace pm::model
