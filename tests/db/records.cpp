#include "tests/db/records.h"

#include <fmt/format.h>

namespace pm::dbtest {

std::vector<std::string>& Journal() {
  static std::vector<std::string> j;
  return j;
}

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

utils::Status Item::PreInsert(db::Executor&) {
  Journal().push_back(fmt::format("PreInsert {} id={}", Name, Id));
  return {};
}
utils::Status Item::PostInsert(db::Executor&) {
  Journal().push_back(fmt::format("PostInsert {} id={}", Name, Id));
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
  m.AddTable<Pair>("pairs").SetKeys(false, {"flow_id", "PartnerId"});
  m.AddTable<Small>("items_small").SetKeys(true, {"id"});
}

}  // namespace pm::dbtest
