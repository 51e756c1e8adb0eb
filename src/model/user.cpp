/*
 * Stores users, groups and their rights, keeping the association tables in step with the id lists
 * the records carry. Inserts and updates take the administrators' lock and validate in their Pre
 * hooks, then write the rows of user_groups and owner_rights in their Post hooks; deletes clear
 * those rows in the Post hook, and PostGet fills the lists again. The last-administrator guards
 * query through the process-wide table map instead of the hook's executor, so they rely on the
 * lock being held first. Passwords are hashed and checked with libxcrypt, and the small text types
 * share one set of column conversions.
 */
#include "model/user.h"

#include <crypt.h>
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>

#include "db/database.h"
#include "logging/logging.h"

namespace pm::model {
namespace {

using utils::Error;
using utils::Status;

// Declared without a body: a type with no specialisation below fails to compile as soon as
// TextColumnTraits needs its kName.
template <class T>
constexpr std::string_view TextTypeName();
template <>
constexpr std::string_view TextTypeName<Target>() {
  return "Target";
}
template <>
constexpr std::string_view TextTypeName<ActionRight>() {
  return "ActionRight";
}
template <>
constexpr std::string_view TextTypeName<Owner>() {
  return "Owner";
}

// Conversions shared by the three one-string types, which differ only in the name shown in errors.
// Reading from the database is strict about NULL, while reading from JSON tolerates null.
template <class T>
struct TextColumnTraits {
  static constexpr std::string_view kName = TextTypeName<T>();
  static std::optional<std::string> ToSql(const T& v) { return v.value; }
  static Status FromSql(T& v, const db::Cell& c) {
    // The check comes before the assignment, so a refused cell leaves the value as it was.
    if (c.null || (c.kind != db::CellKind::kText && c.kind != db::CellKind::kBytes)) {
      return Error(fmt::format("Cannot convert '{}' to {}", c.Display(), kName));
    }
    v.value.assign(c.text);
    return {};
  }
  static void ToJson(const T& v, db::JsonValue& j) { j = v.value; }
  static Status FromJson(T& v, const db::JsonValue& j) {
    // A JSON null succeeds and keeps the present value; only a string replaces it, the empty
    // string included.
    if (j.is_null()) return {};
    if (!j.is_string()) {
      return Error(
          fmt::format("json: cannot unmarshal {} into value of type {}", j.type_name(), kName));
    }
    v.value = j.get<std::string>();
    return {};
  }
  static db::Scalar ToScalar(const T& v) { return v.value; }
  static bool IsZero(const T& v) { return v.value.empty(); }
};

bool Contains(const std::vector<std::int64_t>& ids, std::int64_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

logging::Logger& ServerLog() { return logging::GetLogger("server"); }

// Runs a guard's query through the process-wide table map: true when it
// finds a row. A failure is logged and counts as finding none.
bool GuardFindsRow(std::string_view sql, const db::Args& args) {
  // The query does not see what the caller's own transaction has written so far, which is why a
  // guard passes the pending state, such as a user's new Groups, as arguments.
  db::TableMap* map = db::ProcessMap();
  if (map == nullptr) {
    ServerLog().Debug("the database is not open");
    // False makes both IsLastAdmin methods answer true, so a guard that cannot look leans towards
    // refusing the write.
    return false;
  }
  std::int64_t user_id = 0;
  // The guards' queries select one integer column with LIMIT 1; the value is discarded and only
  // the presence of a row counts.
  auto s = map->SelectOneArgs(user_id, sql, args);
  if (s.ok()) return true;
  // Finding no row is an ordinary answer for a guard, so only the other errors are logged.
  if (!db::IsNoRow(s.error())) ServerLog().Debug(s.error().message());
  return false;
}

// The owner of association rows: a user or a group.
struct Side {
  std::string_view owner_type;         // in owner_rights
  std::string_view membership_column;  // in user_groups
};
constexpr Side kUserSide{kOwnerUser, "user_id"};
constexpr Side kGroupSide{kOwnerGroup, "group_id"};

Status DeleteMemberships(db::Executor& ex, Side side, std::int64_t id) {
  // A column name cannot be a bound parameter, so it is formatted into the text. It must remain
  // one of the fixed names in the two Side constants; the id is bound.
  PM_TRY(ex.ExecArgs(fmt::format("DELETE FROM user_groups WHERE {}=$1", side.membership_column),
                     {id}));
  return {};
}

Status DeleteGrants(db::Executor& ex, Side side, std::int64_t id) {
  // User 7 and group 7 both appear as owner_id 7, so the owner type must be part of the condition.
  PM_TRY(
      ex.Exec("DELETE FROM owner_rights WHERE owner_type=$1 AND owner_id=$2", side.owner_type, id));
  return {};
}

// Writes the owner's memberships (the other ends in `members`), then its
// grants, in list order; `replace` first deletes the stored ones of each.
Status WriteAssociations(db::Executor& ex, Side side, std::int64_t id,
                         const std::vector<std::int64_t>& members,
                         const std::vector<std::int64_t>& rights, bool replace) {
  // The delete must precede the inserts. With stored groups 1 and 2 and a new list of 2 and 3,
  // both old rows go, then 2 and 3 are inserted; without the delete, 1 would remain and 2 would be
  // inserted over its own key. An empty list removes every membership.
  if (replace) PM_TRY(DeleteMemberships(ex, side, id));
  for (std::int64_t other : members) {
    UserGroup ug;
    // The same row results from either side: user 5 with group 2 in its list and group 2 with user
    // 5 in its list both write (5, 2).
    ug.UserId = side.owner_type == kOwnerUser ? id : other;
    ug.GroupId = side.owner_type == kOwnerUser ? other : id;
    PM_TRY(ex.Insert(ug));
  }
  if (replace) PM_TRY(DeleteGrants(ex, side, id));
  for (std::int64_t right_id : rights) {
    OwnerRight o;
    o.OwnerType.value = side.owner_type;
    o.OwnerId = id;
    o.RightId = right_id;
    PM_TRY(ex.Insert(o));
  }
  return {};
}

// Every byte is visited and the differences gathered in one value, so the time taken does not tell
// where the first mismatch lies. Only a difference of length returns early.
bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

// crypt_data is 32 KiB: it lives on the heap and is wiped after use.
struct CryptArea {
  // make_unique zeroes the structure, which libxcrypt expects before its first use.
  std::unique_ptr<crypt_data> data = std::make_unique<crypt_data>();
  // Runs on every way out of the scope, errors included. Unlike a plain memset just before the
  // memory is freed, explicit_bzero is not optimised away.
  ~CryptArea() { explicit_bzero(data.get(), sizeof(crypt_data)); }
};

// The cost is a power of two: 10 means 1024 rounds. Each hash records its own cost, so changing
// this value affects new hashes only.
constexpr int kBcryptCost = 10;

constexpr std::string_view kLastAdmin =
    "Vous ne pouvez pas supprimer le droit d'accès à l'administration au dernier groupe le "
    "possédant";
constexpr std::string_view kLastAdminGroup =
    "Impossible de supprimer le dernier groupe d'administrateurs";

Status LoadGroupRights(db::Executor& ex, std::int64_t group_id, std::vector<std::int64_t>& rights) {
  return ex.Select(rights,
                   "SELECT right_id FROM owner_rights WHERE owner_id=$1 AND owner_type='group' "
                   "ORDER BY right_id",
                   group_id);
}

}  // namespace

Status LockAdministrators(db::Executor& ex) {
  // The statement waits until the lock is granted, and commit or rollback releases it. A session
  // may take it again while holding it, so several user and group writes can share one
  // transaction.
  auto r = ex.Exec("SELECT pg_advisory_xact_lock($1::bigint)", kAdministratorsLockKey);
  if (!r.ok()) return r.error();
  return {};
}

const std::vector<std::map<std::string, std::string>>& InterfaceLanguages() {
  static const std::vector<std::map<std::string, std::string>> languages{
      {{"id", "en-us"}, {"name", "American English"}},
      {{"id", "fr-fr"}, {"name", "français"}},
  };
  return languages;
}

const db::RecordDesc& Right::Describe() {
  static const auto desc = db::RecordDesc::Of<Right>(
      "Right", {
                   PM_FIELD(Right, Id).Json("id"),
                   PM_FIELD(Right, Target).Json("target"),
                   PM_FIELD(Right, Action).Json("action"),
                   PM_FIELD(Right, Category).Json("category"),
                   PM_FIELD(Right, FineParam).Column("fine_param").NoJson(),
                   PM_FIELD(Right, ShowOrder).Column("show_order").Json("showOrder").Unique(),
               });
  return desc;
}

void Right::Register(db::TableMap& map) { map.AddTable<Right>("rights").SetKeys(true, {"id"}); }

const db::RecordDesc& OwnerRight::Describe() {
  static const auto desc = db::RecordDesc::Of<OwnerRight>(
      "OwnerRight", {
                        PM_FIELD(OwnerRight, OwnerType).Column("owner_type").Json("owner_type"),
                        PM_FIELD(OwnerRight, OwnerId).Column("owner_id").Json("owner_id"),
                        PM_FIELD(OwnerRight, RightId).Column("right_id").Json("right_id"),
                    });
  return desc;
}

// The three columns together are the key, so a grant has nothing left to update: changes are made
// by deleting and inserting rows.
void OwnerRight::Register(db::TableMap& map) {
  map.AddTable<OwnerRight>("owner_rights").SetKeys(false, {"owner_type", "owner_id", "right_id"});
}

const db::RecordDesc& UserGroup::Describe() {
  static const auto desc = db::RecordDesc::Of<UserGroup>(
      "UserGroup", {
                       PM_FIELD(UserGroup, UserId).Column("user_id").NoJson(),
                       PM_FIELD(UserGroup, GroupId).Column("group_id").NoJson(),
                   });
  return desc;
}

void UserGroup::Register(db::TableMap& map) {
  map.AddTable<UserGroup>("user_groups").SetKeys(false, {"user_id", "group_id"});
}

// The NotStored fields have no column in users: the lists go through the hooks to the association
// tables. Two fields share the JSON name "rights", one for each direction: Rights is only written
// out and RequestedRights is only read in. The password column's 60 characters are the length of a
// bcrypt hash.
const db::RecordDesc& User::Describe() {
  static const auto desc = db::RecordDesc::Of<User>(
      "User",
      {
          PM_FIELD(User, Id).Json("id"),
          PM_FIELD(User, Login).Json("login").Unique(),
          PM_FIELD(User, Source).Json("source").Type("bigint NOT NULL DEFAULT 0"),
          PM_FIELD(User, Password).NoJson().NoYaml().Secret().Type("char(60)"),
          PM_FIELD(User, PasswordGen)
              .NotStored()
              .Json("passwordGen", db::JsonOut::kAsEmptyText)
              .NoYaml(),
          PM_FIELD(User, Firstname).Json("firstname").Size(100),
          PM_FIELD(User, Lastname).Json("lastname").Size(100),
          PM_FIELD(User, Groups).NotStored().Json("groups"),
          // "rights" answers every held right and, in a request,
          // names the own ones a creation gives.
          PM_FIELD(User, Rights).NotStored().Json("rights").JsonReadOnly(),
          PM_FIELD(User, OwnRights).NotStored().NoJson().NoYaml(),
          PM_FIELD(User, RequestedRights).NotStored().Json("rights", db::JsonOut::kNever).NoYaml(),
          PM_FIELD(User, Language).Json("language"),
      });
  return desc;
}

void User::Register(db::TableMap& map) { map.AddTable<User>("users").SetKeys(true, {"id"}); }

const db::RecordDesc& Group::Describe() {
  static const auto desc =
      db::RecordDesc::Of<Group>("Group", {
                                             PM_FIELD(Group, Id).Json("id"),
                                             PM_FIELD(Group, Name).Json("name").Unique(),
                                             PM_FIELD(Group, Users).NotStored().Json("users"),
                                             PM_FIELD(Group, Rights).NotStored().Json("rights"),
                                         });
  return desc;
}

void Group::Register(db::TableMap& map) { map.AddTable<Group>("groups").SetKeys(true, {"id"}); }

// Zero covers a closed database, a failed query and a missing right alike. The group checks skip
// their guard on 0, while User::Validate passes it on to its guard.
std::int64_t AdministrationRightId() {
  db::TableMap* map = db::ProcessMap();
  if (map == nullptr) return 0;
  std::int64_t id = 0;
  auto s = map->SelectOne(
      id, "SELECT id FROM rights WHERE action='access' AND target='administration' LIMIT 1");
  return s.ok() ? id : 0;
}

// Take user 5, stored in administrators' group 1. With Groups holding 1, the row (5, 1) counts and
// the answer is false. With Groups holding only 2, that row is excluded, and the answer is true
// unless another user has a membership giving the right. An empty Groups excludes all of the
// user's rows. A group being joined by this write does not count, since its membership is not
// stored yet.
bool User::IsLastAdmin(std::int64_t right_id) const {
  // This user's stored memberships count only in the groups the write keeps.
  return !GuardFindsRow(
      "SELECT ug.user_id FROM user_groups ug "
      "JOIN owner_rights o ON o.owner_type='group' AND o.owner_id=ug.group_id "
      "WHERE o.right_id=$1 AND NOT (ug.user_id=$2 AND NOT (ug.group_id = ANY($3::bigint[]))) "
      "LIMIT 1",
      {right_id, Id, Groups});
}

// The inner join starts from user_groups, so another group that holds the right but has no members
// does not count. This group's stored rows are left out altogether, because its pending lists may
// differ from them.
bool Group::IsLastAdmin() const {
  return !GuardFindsRow(
      "SELECT ug.user_id FROM user_groups ug "
      "JOIN owner_rights o ON o.owner_type='group' AND o.owner_id=ug.group_id "
      "JOIN rights r ON r.id=o.right_id "
      "WHERE r.action='access' AND r.target='administration' AND ug.group_id<>$1 "
      "LIMIT 1",
      {Id});
}

ValidationErrors User::Validate(db::Executor& ex) const {
  Validator v(ex, *this);
  v.NotEmpty(Firstname, "firstname", "Le prénom ne peut pas être vide");
  v.NotEmpty(Lastname, "lastname", "Le nom ne peut pas être vide");
  // Uniqueness is tested only for a login that is present, so an empty one gives a single message.
  if (v.NotEmpty(Login, "login", "Un identifiant est nécessaire")) {
    v.Unique(ex.map().TableName<User>(), "login", Login, Id, "login",
             "Ce nom d'utilisateur est déjà utilisé");
  }
  // Without the administration right no membership holds it: refused.
  if (IsLastAdmin(AdministrationRightId())) v.AddError("last_admin", std::string(kLastAdmin));
  return v.Errors();
}

Status User::PreInsert(db::Executor& ex) {
  PM_TRY(LockAdministrators(ex));
  PM_TRY(Validate(ex).ToStatus());
  // A request without "rights" leaves OwnRights as the caller set it, whereas an empty list clears
  // it. PostInsert then stores the result.
  if (RequestedRights) OwnRights = *RequestedRights;
  return {};
}

Status User::PreUpdate(db::Executor& ex) {
  PM_TRY(LockAdministrators(ex));
  PM_TRY(Validate(ex).ToStatus());
  // A request's "rights" are the rights it was answered, its groups'
  // included: an update keeps the stored own ones.
  if (RequestedRights) {
    // Suppose the user owns right 4 and a group gives 7: the answer lists 4 and 7. Storing that
    // list when it is sent back would make 7 an own right that survives leaving the group. The
    // stored rows must be read here, before PostUpdate deletes and rewrites them.
    PM_TRY(ex.Select(OwnRights,
                     "SELECT right_id FROM owner_rights WHERE owner_type='user' AND owner_id=$1 "
                     "ORDER BY right_id",
                     Id));
  }
  return {};
}

Status User::PostInsert(db::Executor& ex) {
  // The rows carry the user's Id, so they can only be written once the insert has given it. A new
  // user has no rows to replace.
  return WriteAssociations(ex, kUserSide, Id, Groups, OwnRights, false);
}

Status User::PostUpdate(db::Executor& ex) {
  return WriteAssociations(ex, kUserSide, Id, Groups, OwnRights, true);
}

// The lock keeps this deletion from falling between another write's guard and its commit.
Status User::PreDelete(db::Executor& ex) { return LockAdministrators(ex); }

Status User::PostDelete(db::Executor& ex) {
  PM_TRY(DeleteMemberships(ex, kUserSide, Id));
  PM_TRY(DeleteGrants(ex, kUserSide, Id));
  // A deleted user's sessions must not authenticate anybody.
  PM_TRY(ex.Exec("DELETE FROM sessions WHERE user_id=$1", Id));
  return {};
}

Status User::PostGet(db::Executor& ex) {
  // Groups must be loaded before Rights, whose query binds it. With own right 4 and groups
  // granting 4 and 7, Rights becomes 4, 7 and OwnRights just 4; without groups, the ANY condition
  // matches nothing and only the own rights remain.
  PM_TRY(ex.Select(
      Groups, "SELECT DISTINCT group_id FROM user_groups WHERE user_id=$1 ORDER BY group_id", Id));
  PM_TRY(ex.Select(Rights,
                   "SELECT DISTINCT right_id FROM owner_rights "
                   "WHERE (owner_type='user' AND owner_id=$1) "
                   "OR (owner_type='group' AND owner_id = ANY($2::bigint[])) ORDER BY right_id",
                   Id, Groups));
  PM_TRY(ex.Select(OwnRights,
                   "SELECT right_id FROM owner_rights WHERE owner_type='user' AND owner_id=$1 "
                   "ORDER BY right_id",
                   Id));
  return {};
}

bool User::RightAllowed(db::Executor& ex, std::string_view target, std::string_view action) const {
  std::vector<Right> rights;
  // The query only turns the pair into a right's id, with the action bound first although the
  // signature takes the target first. A user that was not loaded by a read has an empty Rights and
  // is refused.
  if (!ex.Select(rights, "SELECT * FROM rights WHERE action=$1 AND target=$2", action, target)
           .ok()) {
    return false;
  }
  return !rights.empty() && Contains(Rights, rights.front().Id);
}

// Returns the hash without storing it: the caller has to assign it to Password before writing the
// user.
utils::Result<std::string> User::EncryptPassword() const { return HashPassword(PasswordGen); }

bool User::CheckPassword(std::string_view clear) const { return VerifyPassword(Password, clear); }

ValidationErrors Group::Validate(db::Executor& ex) const {
  Validator v(ex, *this);
  if (v.NotEmpty(Name, "name", "Veuillez choisir un nom")) {
    v.Unique(ex.map().TableName<Group>(), "name", Name, Id, "name", "Ce nom est déjà utilisé");
  }
  const std::int64_t admin = AdministrationRightId();
  // Both conditions are judged on the pending lists: a group holding the right without members
  // gives it to nobody.
  const bool gives_admin = !Users.empty() && Contains(Rights, admin);
  // Other groups are consulted only when this one will not provide an administrator. When no
  // stored group does either, even an unrelated group is refused, so the first group written must
  // hold the right and have a member.
  if (admin != 0 && !gives_admin && IsLastAdmin())
    v.AddError("last_admin", std::string(kLastAdmin));
  return v.Errors();
}

Status Group::PreInsert(db::Executor& ex) {
  PM_TRY(LockAdministrators(ex));
  return Validate(ex).ToStatus();
}

Status Group::PreUpdate(db::Executor& ex) {
  PM_TRY(LockAdministrators(ex));
  return Validate(ex).ToStatus();
}

Status Group::PreDelete(db::Executor& ex) {
  PM_TRY(LockAdministrators(ex));
  // Judged on the rights the group holds now that the lock is held, not on
  // what the caller read before.
  PM_TRY(LoadGroupRights(ex, Id, Rights));
  const std::int64_t admin = AdministrationRightId();
  // Testing the group's own rights first lets a group without the administration right be deleted
  // without running the guard.
  if (admin != 0 && Contains(Rights, admin) && IsLastAdmin()) {
    ValidationErrors refused;
    refused.Add("last_admin", std::string(kLastAdminGroup));
    return refused.ToStatus();
  }
  return {};
}

Status Group::PostInsert(db::Executor& ex) {
  return WriteAssociations(ex, kGroupSide, Id, Users, Rights, false);
}

Status Group::PostUpdate(db::Executor& ex) {
  return WriteAssociations(ex, kGroupSide, Id, Users, Rights, true);
}

Status Group::PostDelete(db::Executor& ex) {
  // User::PostGet reads user_groups and owner_rights without joining the groups table, so rows
  // left behind would go on giving the deleted group's rights to its members.
  PM_TRY(DeleteMemberships(ex, kGroupSide, Id));
  return DeleteGrants(ex, kGroupSide, Id);
}

Status Group::PostGet(db::Executor& ex) {
  PM_TRY(
      ex.Select(Users, "SELECT user_id FROM user_groups WHERE group_id=$1 ORDER BY user_id", Id));
  return LoadGroupRights(ex, Id, Rights);
}

utils::Result<std::string> HashPassword(std::string_view clear) {
  // crypt() reads a C string: a NUL would silently cut the password short.
  if (clear.find('\0') != std::string_view::npos) {
    return Error("bcrypt: the password holds a NUL character");
  }
  // The setting written here is the prefix "$2b$10$" (7 characters) and a 22-character salt; the
  // hash adds 31 more, which makes 60.
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  // No random bytes given: libxcrypt draws them from the system's source.
  if (crypt_gensalt_rn("$2b$", kBcryptCost, nullptr, 0, salt, sizeof salt) == nullptr) {
    return Error(fmt::format("bcrypt: cannot make a salt: {}", std::strerror(errno)));
  }
  CryptArea area;
  // A string_view need not end in a NUL, which crypt_rn requires, hence this copy. It is wiped
  // right after the call, before any return.
  std::string password(clear);
  const char* hash = crypt_rn(password.c_str(), salt, area.data.get(), sizeof(crypt_data));
  explicit_bzero(password.data(), password.size());
  // Failure can show as a null pointer or as a text starting with '*', which is never a valid hash
  // and must not be stored.
  if (hash == nullptr || hash[0] == '*') {
    return Error(fmt::format("bcrypt: hashing failed: {}", std::strerror(errno)));
  }
  // The result points into the crypt area, so it is copied before the area is wiped and freed.
  return std::string(hash);
}

bool VerifyPassword(std::string_view hash, std::string_view clear) {
  constexpr std::size_t kHashSize = 60;
  const bool bcrypt =
      hash.starts_with("$2a$") || hash.starts_with("$2b$") || hash.starts_with("$2y$");
  if (!bcrypt || hash.size() != kHashSize || clear.find('\0') != std::string_view::npos)
    return false;
  CryptArea area;
  std::string password(clear);
  // The stored hash doubles as the setting: crypt_rn takes the variant, cost and salt from its
  // start. A hash made at cost 12 is therefore checked at cost 12, whatever kBcryptCost says.
  const std::string setting(hash);
  const char* computed =
      crypt_rn(password.c_str(), setting.c_str(), area.data.get(), sizeof(crypt_data));
  explicit_bzero(password.data(), password.size());
  // The comparison must take place while the area is alive, since the computed hash lies inside
  // it.
  return computed != nullptr && computed[0] != '*' && ConstantTimeEqual(computed, hash);
}

}  // namespace pm::model

// Defined here and only declared in the header, because TextColumnTraits sits in this file's
// unnamed namespace and cannot be named elsewhere.
const pm::db::FieldType& pm::db::FieldTraits<pm::model::Target>::Type() {
  return ScalarType<model::Target, model::TextColumnTraits<model::Target>>();
}
const pm::db::FieldType& pm::db::FieldTraits<pm::model::ActionRight>::Type() {
  return ScalarType<model::ActionRight, model::TextColumnTraits<model::ActionRight>>();
}
const pm::db::FieldType& pm::db::FieldTraits<pm::model::Owner>::Type() {
  return ScalarType<model::Owner, model::TextColumnTraits<model::Owner>>();
}
