// LDAP sources: the directories against which users without a local
// password log in.
//
// The reader's password arrives in clear in "readPassword" and is stored
// encrypted with the password cipher (the DES key file of the
// configuration); answers always carry it as "". An update that brings no
// reader password keeps the stored one.
#pragma once

#include <cstdint>
#include <string>

#include "db/field.h"
#include "db/table_map.h"
#include "model/des_key.h"
#include "model/validation.h"
#include "utils/result.h"

namespace pm::model {

struct Ldap {
  std::int64_t ID = 0;
  std::string Name;
  std::string Address;
  std::int32_t Port = 0;
  std::string ReadUsername;  // empty: the search runs without the reader's bind
  // The reader's password in clear, as a request gives it; never stored.
  std::string ReadPassword;
  // The stored cipher text of the reader's password ("" when none).
  std::string EncryptedReadPassword;
  std::string Dn;
  std::string AttributeLogin;
  std::string AttributeFirstName;
  std::string AttributeLastName;

  static const db::RecordDesc& Describe();
  static void Register(db::TableMap& map);

  // Names and attributes present and at most 100 characters, the reader's
  // name and clear password at most 100, the port 1 to 65535. Reads nothing.
  ValidationErrors Validate(db::Executor& ex) const;

  // Validate, then encrypt a new reader password: a key file that cannot be
  // read refuses the write with its error.
  utils::Status PreInsert(db::Executor& ex);
  // The same; without a new reader password the stored one is kept.
  utils::Status PreUpdate(db::Executor& ex);

  // The reader's password in clear, for the bind: "" when none is stored,
  // or the key file's error.
  utils::Result<std::string> ReaderPassword() const;
};

}  // namespace pm::model
