// LDAP sources: the directories against which users without a local
// password log in.
//
// The reader's password arrives in clear in "readPassword" and is stored
// encrypted with the password cipher (the DES key file of the
// configuration) as a sealed field opened on demand: a read leaves it
// empty and keeps its stored form, which ReaderPassword opens for the bind.
// Answers always carry it as "". An update that brings no reader password
// keeps the stored one.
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
  // The reader's password in clear, as a request gives it; "" after a read.
  std::string ReadPassword;
  std::string Dn;
  std::string AttributeLogin;
  std::string AttributeFirstName;
  std::string AttributeLastName;
  // Not a field: the stored form of the reader's password.
  db::SealedForms Seals;

  static const db::RecordDesc& Describe();
  static void Register(db::TableMap& map);

  // Names and attributes present and at most 100 characters, the reader's
  // name and clear password at most 100, the port 1 to 65535. Reads nothing.
  ValidationErrors Validate(db::Executor& ex) const;

  // Validate; the table map then seals a new reader password, and a key
  // file that cannot be read refuses the write with its error.
  utils::Status PreInsert(db::Executor& ex);
  // The same; without a new reader password the stored one is kept.
  utils::Status PreUpdate(db::Executor& ex);

  // The reader's password in clear, for the bind, opened from the stored
  // form the last read or write left: "" when none is stored, or the key
  // file's error, or an error for a text this key did not seal.
  utils::Result<std::string> ReaderPassword() const;
};

}  // namespace pm::model
