/*
 * Describes the test records to the table map and makes their hooks observable. Each Describe
 * lists the fields with their column and JSON settings, the Spec functions give the texts for
 * enumeration values, and RegisterTestTables ties the records to tables and keys. Item's hooks
 * append a line to one shared journal, so a test can compare which hooks ran and in what order.
 */
#include "tests/db/records.h"

#include <fmt/format.h>

namespace pm::dbtest {

// The numbers must match the enumerators in the header: 2 is kGwftp and is written "gwftp".
const db::EnumSpec& KindSpec() {
  static const db::EnumSpec s{
      .type_name = "Kind",
      .names = {{0, "unknown"}, {1, "q37"}, {2, "gwftp"}, {3, "ftp"}, {4, "gwsftp"}, {5, "sftp"}},
      .unknown_name = "unknown",
      .csv_by_name = true,
  };
  return s;
}

const db::EnumSpec& SecureSpec() {
  static const db::EnumSpec s{
      .type_name = "Secure",
      .names = {{0, "no"}, {1, "implicit"}, {2, "explicit"}},
      .unknown_name = "no",
      .null_scan_fails = false,
      .lookup_by_name = true,
  };
  return s;
}

const db::EnumSpec& ActionSpec() {
  static const db::EnumSpec s{
      .type_name = "Action",
      .names = {{0, "other"}, {1, "create"}, {2, "read"}, {3, "update"}, {4, "delete"}},
      .unknown_name = "other",
      .json_readable = false,
      .csv_by_name = true,
  };
  return s;
}

const db::EnumSpec& StageSpec() {
  static const db::EnumSpec s{
      .type_name = "Stage",
      .names = {{0, "unknown"}, {1, "pretask"}, {2, "posttask"}, {3, "errortask"}},
      .unknown_name = "",
      .json_by_name = false,
      .json_readable = false,
  };
  return s;
}

// One list for the whole process, created at first use. Nothing here empties it, so lines from
// earlier work stay until a caller clears them.
std::vector<std::string>& Journal() {
  static std::vector<std::string> j;
  return j;
}

// The column for When is named when_at because WHEN is a reserved word in SQL. Transient is listed
// but not stored, while a member missing from this list is unknown to the table map.
const db::RecordDesc& Item::Describe() {
  static const auto desc = db::RecordDesc::Of<Item>(
      "Item", {
                  PM_FIELD(Item, Id).Json("id"),
                  PM_FIELD(Item, Name).Json("name").Size(100).Unique(),
                  PM_FIELD(Item, Note).Json("note"),
                  PM_FIELD(Item, Count).Json("count"),
                  PM_FIELD(Item, When).Column("when_at").Json("when"),
                  PM_FIELD(Item, Data).Json("data").Type("text"),
                  PM_FIELD(Item, Tags).Json("tags").Definition("text not null default '[]'"),
                  PM_FIELD(Item, Flag).Json("flag"),
                  PM_FIELD(Item, Speed).Json("speed"),
                  PM_FIELD(Item, Small).Json("small"),
                  PM_FIELD(Item, Created).Json("created"),
                  PM_FIELD(Item, Kind).Json("kind"),
                  PM_FIELD(Item, Secure).Json("secure"),
                  PM_FIELD(Item, Action).Json("action"),
                  PM_FIELD(Item, When2).NoJson(),
                  PM_FIELD(Item, Password).Json("password", db::JsonOut::kAsEmptyText).Secret(),
                  PM_FIELD(Item, Transient).NotStored().NoJson(),
              });
  return desc;
}

// The id is logged here and again in PostInsert, so the journal shows the value before and after
// the insert.
utils::Status Item::PreInsert(db::Executor&) {
  Journal().push_back(fmt::format("PreInsert {} id={}", Name, Id));
  return {};
}
utils::Status Item::PostInsert(db::Executor&) {
  Journal().push_back(fmt::format("PostInsert {} id={}", Name, Id));
  // Fails after the journal line is written, so a test sees both that the hook ran and that it
  // refused.
  if (Name == "fail-post-insert") return utils::Error("post insert refused");
  return {};
}
utils::Status Item::PreUpdate(db::Executor&) {
  Journal().push_back(fmt::format("PreUpdate {}", Id));
  return {};
}
utils::Status Item::PostUpdate(db::Executor&) {
  Journal().push_back(fmt::format("PostUpdate {}", Id));
  return {};
}
utils::Status Item::PreDelete(db::Executor&) {
  Journal().push_back(fmt::format("PreDelete {}", Id));
  return {};
}
utils::Status Item::PostDelete(db::Executor&) {
  Journal().push_back(fmt::format("PostDelete {}", Id));
  return {};
}
utils::Status Item::PostGet(db::Executor& ex) {
  // Proves the hook runs in the caller's transaction: it sees uncommitted rows.
  std::int64_t n = 0;
  PM_TRY(ex.SelectOne(n, "select count(*) from items"));
  // The name and the row count seen by the hook, such as "PostGet a of 2". If the count fails,
  // nothing is logged.
  Journal().push_back(fmt::format("PostGet {} of {}", Name, n));
  return {};
}

const db::RecordDesc& Pair::Describe() {
  static const auto desc =
      db::RecordDesc::Of<Pair>("Pair", {
                                           PM_FIELD(Pair, FlowId).Column("flow_id"),
                                           PM_FIELD(Pair, PartnerId).Column("partner_id"),
                                           PM_FIELD(Pair, Label),
                                       });
  return desc;
}

const db::RecordDesc& Small::Describe() {
  static const auto desc =
      db::RecordDesc::Of<Small>("Small", {PM_FIELD(Small, Id), PM_FIELD(Small, Name)});
  return desc;
}

void RegisterTestTables(db::TableMap& m) {
  auto& items = m.AddTable<Item>("items");
  items.SetKeys(true, {"Id"});
  // The key is named once by column, "flow_id", and once by field, "PartnerId", so both ways of
  // naming are exercised.
  m.AddTable<Pair>("pairs").SetKeys(false, {"flow_id", "PartnerId"});
  m.AddTable<Small>("items_small").SetKeys(true, {"id"});
}

}  // namespace pm::dbtest
