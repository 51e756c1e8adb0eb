/*
 * Maps a directory record to the table "ldaps" and its JSON form, checks it before a write and
 * hands out the reader's password in clear. Describe fixes the columns and how the password is
 * hidden, Register binds them to the table, and PreInsert and PreUpdate refuse what Validate
 * rejects. ReaderPassword works from the stored form kept beside the record, not from
 * ReadPassword, so it gives a password only after a read or write has left that form.
 */
#include "model/ldap.h"

#include "q37/cipher.h"

namespace pm::model {
namespace {

using utils::Status;

// The 100 is also the limit in Validate: change both together, or the database may refuse a text
// that validation accepted.
constexpr const char* kText100 = "varchar(100) NOT NULL";

}  // namespace

const db::RecordDesc& Ldap::Describe() {
  static const auto desc = db::RecordDesc::Of<Ldap>(
      "Ldap", {
                  // clang-format off
                  PM_FIELD(Ldap, ID).Json("id"),
                  PM_FIELD(Ldap, Name).Json("name").Type(kText100),
                  PM_FIELD(Ldap, Address).Json("address").Type(kText100),
                  PM_FIELD(Ldap, Port).Json("port").Type("integer NOT NULL"),
                  PM_FIELD(Ldap, ReadUsername)
                      .Column("read_username")
                      .Json("readUsername")
                      .Type("varchar(100) NOT NULL DEFAULT ''"),
                  PM_FIELD(Ldap, ReadPassword)
                      .Column("read_password")
                      .Json("readPassword", db::JsonOut::kAsEmptyText)
                      .NoYaml()
                      .Sealed(db::Sealing::kOpenedOnDemand)
                      // The cipher text of 100 characters is longer than 100.
                      .Type("text NOT NULL DEFAULT ''"),
                  PM_FIELD(Ldap, Dn).Json("dn").Type(kText100),
                  PM_FIELD(Ldap, AttributeLogin).Column("attribute_login").Json("attributeLogin").Type(kText100),
                  PM_FIELD(Ldap, AttributeFirstName)
                      .Column("attribute_firstname")
                      .Json("attributeFirstName")
                      .Type(kText100),
                  PM_FIELD(Ldap, AttributeLastName)
                      .Column("attribute_lastname")
                      .Json("attributeLastName")
                      .Type(kText100),
                  // clang-format on
              });
  return desc;
}

void Ldap::Register(db::TableMap& map) { map.AddTable<Ldap>("ldaps").SetKeys(true, {"id"}); }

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
    // The length is checked only once the value is present, so an empty name does not also count
    // as too short. A text of 100 characters passes, one of 101 does not.
    if (v.Mandatory(*value, key)) v.Length(*value, 1, 100, key);
  }
  // The reader is optional, hence the minimum of 0 here and for the password, which is also empty
  // in a record that was just read.
  v.Length(ReadUsername, 0, 100, "readUsername");
  // The clear text: its cipher text is longer.
  v.Length(ReadPassword, 0, 100, "readPassword");
  v.ValidPort(Port, "port");
  return v.Errors();
}

Status Ldap::PreInsert(db::Executor& ex) { return Validate(ex).ToStatus(); }

Status Ldap::PreUpdate(db::Executor& ex) { return Validate(ex).ToStatus(); }

utils::Result<std::string> Ldap::ReaderPassword() const {
  const std::optional<std::string>* stored = db::StoredForm(*this, ReadPassword);
  // With nothing stored this returns before the key file is needed, so a directory without a
  // reader's password works even when that file cannot be read.
  if (!stored || !*stored || (*stored)->empty()) return std::string();
  PM_TRY_ASSIGN(q37::DesKey key, q37::NewDesKey(DesKeyPath()));
  return key.Open(**stored);
}

}  // namespace pm::model
