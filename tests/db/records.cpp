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
                  db::F<&Item::Id>("Id").Json("id"),
                  db::F<&Item::Name>("Name").Json("name"),
                  db::F<&Item::Note>("Note").Json("note"),
                  db::F<&Item::Count>("Count").Json("count"),
                  db::F<&Item::When>("When").Column("when_at").Json("when"),
                  db::F<&Item::Data>("Data").Json("data"),
                  db::F<&Item::Tags>("Tags").Json("tags"),
                  db::F<&Item::Flag>("Flag").Json("flag"),
                  db::F<&Item::Speed>("Speed").Json("speed"),
                  db::F<&Item::Small>("Small").Json("small"),
                  db::F<&Item::Created>("Created").Json("created"),
                  db::F<&Item::Kind>("Kind").Json("kind"),
                  db::F<&Item::Secure>("Secure").Json("secure"),
                  db::F<&Item::Action>("Action").Json("action"),
                  db::F<&Item::When2>("When2").NoJson(),
                  db::F<&Item::Password>("Password").Json("password", db::JsonOut::kAsEmptyText).Secret(),
                  db::F<&Item::Transient>("Transient").NotStored().NoJson(),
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
  static const auto desc = db::RecordDesc::Of<Pair>(
      "Pair", {
                  db::F<&Pair::FlowId>("FlowId").Column("flow_id"),
                  db::F<&Pair::PartnerId>("PartnerId").Column("partner_id"),
                  db::F<&Pair::Label>("Label"),
              });
  return desc;
}

const db::RecordDesc& Small::Describe() {
  static const auto desc = db::RecordDesc::Of<Small>(
      "Small", {db::F<&Small::Id>("Id"), db::F<&Small::Name>("Name")});
  return desc;
}

void RegisterTestTables(db::TableMap& m) {
  auto& items = m.AddTable<Item>("items");
  items.SetKeys(true, {"Id"});
  items.Column("name").SetMaxSize(100).SetUnique();
  items.Column("Data").SetType("text");
  items.Column("tags").SetDefinition("\"tags\" text not null default '[]'");
  m.AddTable<Pair>("pairs").SetKeys(false, {"flow_id", "PartnerId"});
  m.AddTable<Small>("items_small").SetKeys(true, {"id"});
}

}  // namespace pm::dbtest
