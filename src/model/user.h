// Users, groups and rights: the console's operators, their memberships and
// the rights (target, action) granted to groups and to single users.
//
// Memberships live in `user_groups` and grants in `owner_rights`; the id
// lists of a record are replaced wholesale by each read and written back
// wholesale by each insert and update, on the executor of the operation.
//
// The last-administrator guards keep at least one user holding the right
// (administration, access) through a group. They read committed rows
// through the process-wide table map, and every user and group write first
// takes one transaction-level advisory lock (LockAdministrators), so two
// transactions that each remove a different administrator are serialised
// and the second one sees the first one's outcome.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/field.h"
#include "db/table_map.h"
#include "model/validation.h"
#include "utils/result.h"

namespace pm::model {

// The key of the advisory lock taken by every user and group write and
// delete before its guard runs.
inline constexpr std::int64_t kAdministratorsLockKey = 0x706d61646d696e;  // "pmadmin"

// Takes the transaction-level advisory lock on `ex`; it is held until the
// transaction of `ex` ends (on the table map itself, only for the statement).
utils::Status LockAdministrators(db::Executor& ex);

// The interface languages offered to operators, in order: {"id", "name"}.
const std::vector<std::map<std::string, std::string>>& InterfaceLanguages();

// Text columns that refuse anything but a text when read from the database:
// "Cannot convert '<value>' to Target" (NULL shows as <nil>).
struct Target {
  std::string value;
  friend bool operator==(const Target&, const Target&) = default;
};
struct ActionRight {
  std::string value;
  friend bool operator==(const ActionRight&, const ActionRight&) = default;
};
struct Owner {
  std::string value;
  friend bool operator==(const Owner&, const Owner&) = default;
};

inline constexpr std::string_view kOwnerUser = "user";
inline constexpr std::string_view kOwnerGroup = "group";

struct Right {
  std::int64_t Id = 0;
  model::Target Target;
  model::ActionRight Action;
  std::string Category;
  bool FineParam = false;
  std::int32_t ShowOrder = 0;

  static const db::RecordDesc& Describe();
  static void Register(db::TableMap& map);
};

// One grant of a right to a group or a user.
struct OwnerRight {
  Owner OwnerType;
  std::int64_t OwnerId = 0;
  std::int64_t RightId = 0;

  static const db::RecordDesc& Describe();
  static void Register(db::TableMap& map);
};

// One membership of a user in a group.
struct UserGroup {
  std::int64_t UserId = 0;
  std::int64_t GroupId = 0;

  static const db::RecordDesc& Describe();
  static void Register(db::TableMap& map);
};

struct User {
  std::int64_t Id = 0;
  std::string Login;
  std::int64_t Source = 0;  // 0: a local account, else the LDAP source's id
  std::string Password;     // bcrypt hash; never in JSON, masked in the SQL trace
  std::string PasswordGen;  // a new clear password from a request; never answered
  std::string Firstname;
  std::string Lastname;
  std::vector<std::int64_t> Groups;
  // Every right the user holds, its own and its groups', each once: filled
  // by reads and answered as "rights". Writes never store it.
  std::vector<std::int64_t> Rights;
  // The rights given to the user directly: filled by reads and stored by
  // inserts and updates.
  std::vector<std::int64_t> OwnRights;
  // A request's "rights". A creation takes them as its own rights; an
  // update keeps the stored own rights whatever they say, since answers
  // carry every held right, the groups' included.
  std::optional<std::vector<std::int64_t>> RequestedRights;
  std::string Language;

  static const db::RecordDesc& Describe();
  static void Register(db::TableMap& map);

  // Names present, the login present and unique (with `ex`), and the
  // last-administrator rule.
  ValidationErrors Validate(db::Executor& ex) const;

  // Take the administrators' lock, then refuse what Validate refuses.
  utils::Status PreInsert(db::Executor& ex);
  utils::Status PostInsert(db::Executor& ex);
  utils::Status PreUpdate(db::Executor& ex);
  utils::Status PostUpdate(db::Executor& ex);
  // Takes the administrators' lock only: the model puts no guard on
  // deleting a user.
  utils::Status PreDelete(db::Executor& ex);
  // Removes the memberships, the own grants and the user's sessions.
  utils::Status PostDelete(db::Executor& ex);
  utils::Status PostGet(db::Executor& ex);

  // Whether the user holds (target, action), judged on `Rights` as loaded
  // by a read. A failed query or an unknown pair is not allowed.
  bool RightAllowed(db::Executor& ex, std::string_view target, std::string_view action) const;

  // The bcrypt hash of PasswordGen ("$2b$", cost 10, 60 characters).
  utils::Result<std::string> EncryptPassword() const;
  // Whether `clear` matches the stored hash.
  bool CheckPassword(std::string_view clear) const;

  bool IsInternal() const { return Source == 0; }

  // True when no stored membership gives the right `right_id` through a
  // group, this user's memberships counting only in the groups `Groups`
  // keeps (committed rows only); a failing query answers true.
  bool IsLastAdmin(std::int64_t right_id) const;
};

struct Group {
  std::int64_t Id = 0;
  std::string Name;
  std::vector<std::int64_t> Users;
  std::vector<std::int64_t> Rights;

  static const db::RecordDesc& Describe();
  static void Register(db::TableMap& map);

  // The name present and unique (with `ex`); unless the group both holds
  // the administration right and has a member, the last-administrator rule.
  ValidationErrors Validate(db::Executor& ex) const;

  // Take the administrators' lock, then refuse what Validate refuses.
  utils::Status PreInsert(db::Executor& ex);
  utils::Status PostInsert(db::Executor& ex);
  utils::Status PreUpdate(db::Executor& ex);
  utils::Status PostUpdate(db::Executor& ex);
  // Refuses to delete the last group that gives users the administration
  // right; the group's rights are read again once the lock is held.
  utils::Status PreDelete(db::Executor& ex);
  utils::Status PostDelete(db::Executor& ex);
  utils::Status PostGet(db::Executor& ex);

  // True when no member of another group holds the administration right
  // through that group (committed rows only); a failing query answers true.
  bool IsLastAdmin() const;
};

// The id of the right (administration, access), read through the
// process-wide table map; 0 when it cannot be found.
std::int64_t AdministrationRightId();

// bcrypt at cost 10 ("$2b$"), and its check against "$2a$", "$2b$" and
// "$2y$" hashes in constant time. The check is false for anything that is
// not a bcrypt hash.
utils::Result<std::string> HashPassword(std::string_view clear);
bool VerifyPassword(std::string_view hash, std::string_view clear);

}  // namespace pm::model

template <>
struct pm::db::FieldTraits<pm::model::Target> {
  static const FieldType& Type();
};
template <>
struct pm::db::FieldTraits<pm::model::ActionRight> {
  static const FieldType& Type();
};
template <>
struct pm::db::FieldTraits<pm::model::Owner> {
  static const FieldType& Type();
};
