/*
 * Builds the records that expression tests and fuzzing evaluate against. The Describe functions
 * map field names to members, which lets a record be filled from JSON by name. EmptyHop supplies
 * the partner types and SampleHop builds on it, adding a small route of linked segments and
 * partners. Tests depend on the exact numbers and names set here.
 */
#include "rtpl/expr/hop_fixture.h"

#include "db/enum.h"

namespace pm::rtpl::expr::testing {

using db::F;

// The description is built on the first call and shared afterwards, so the returned reference
// stays valid for the rest of the program.
const db::RecordDesc& Inner::Describe() {
  static const auto desc = db::RecordDesc::Of<Inner>("Inner", {F<&Inner::inner_field>("inner_field")});
  return desc;
}

const db::RecordDesc& Kinds::Describe() {
  // These names are the keys that JSON fixtures use. The accented one can also be written in an
  // expression, since the scanner accepts letters beyond ASCII in names.
  static const auto desc = db::RecordDesc::Of<Kinds>("Kinds", {
      F<&Kinds::b>("b"),
      F<&Kinds::i8>("i8"),
      F<&Kinds::i16>("i16"),
      F<&Kinds::i32>("i32"),
      F<&Kinds::i64>("i64"),
      F<&Kinds::u8>("u8"),
      F<&Kinds::u16>("u16"),
      F<&Kinds::u32>("u32"),
      F<&Kinds::u64>("u64"),
      F<&Kinds::f64>("f64"),
      F<&Kinds::s>("s"),
      F<&Kinds::ete>("été"),
      F<&Kinds::t>("t"),
      F<&Kinds::ni>("ni"),
      F<&Kinds::ns>("ns"),
      F<&Kinds::nt>("nt"),
      F<&Kinds::sa>("sa"),
      F<&Kinds::js>("js"),
      F<&Kinds::secure>("secure"),
      F<&Kinds::ptype>("ptype"),
      F<&Kinds::authent>("authent"),
      F<&Kinds::ints>("ints"),
      F<&Kinds::uints>("uints"),
      F<&Kinds::texts>("texts"),
      F<&Kinds::secures>("secures"),
      F<&Kinds::nullable_texts>("nullable_texts"),
      F<&Kinds::nested>("nested"),
      F<&Kinds::floats>("floats"),
      F<&Kinds::counts>("counts"),
      F<&Kinds::names>("names"),
      F<&Kinds::inners>("inners"),
      F<&Kinds::record>("record"),
      F<&Kinds::ref>("ref"),
      F<&Kinds::none>("none"),
      F<&Kinds::records>("records"),
      F<&Kinds::refs>("refs"),
      F<&Kinds::embedded>("embedded").Embedded(),
  });
  return desc;
}

model::TemplateData EmptyHop() {
  model::TemplateData data;
  // Without this, names such as types.SFTP would have no value to compare a partner's type with.
  data.types = model::UpperPartnerTypes();
  return data;
}

// Describes the hop from partner 3 to partner 4, followed by a last hop from 4 to 5. Each call
// builds new objects, so changing one sample leaves the others alone.
model::TemplateData SampleHop() {
  // Derives the host names from the id, so partner 5 gets HOST5 and HOST5_SSL and can be told
  // apart in results.
  auto partner = [](std::int64_t id, model::PartnerType type, bool client, bool server) {
    auto p = std::make_shared<Partner>();
    p->Id = id;
    p->Type = type;
    p->IsClient = client;
    p->IsServer = server;
    p->HostId = "HOST" + std::to_string(id);
    p->HostIdSsl = p->HostId + "_SSL";
    p->Ip = "10.0.0." + std::to_string(id);
    return p;
  };
  auto relay = partner(3, model::PartnerType::kQ37, true, true);
  auto final_q37 = partner(4, model::PartnerType::kQ37, false, true);
  auto sftp = partner(5, model::PartnerType::kSftp, false, true);
  sftp->SftpUsername = db::NullString("transfer");
  sftp->SftpPassword = db::NullString("secret");
  // Expressions see this as an integer; the tests expect it to equal 1.
  sftp->SftpAuthent = model::AuthentMode::kPassword;
  sftp->SftpServerPort = 22;

  // Built before the current hop, which links to it.
  auto last = std::make_shared<model::Segment>();
  last->origin_id = 4;
  last->destination_id = 5;
  last->destination = sftp;
  last->connection = 1;
  last->final_destinations = {5};
  last->route_index = 4;
  last->last_index = 4;
  last->flow_index = 5;
  last->name = "F_FINAL";

  auto hop = std::make_shared<model::Segment>();
  hop->origin_id = 3;
  hop->destination_id = 4;
  hop->origin = relay;
  hop->destination = final_q37;
  hop->connection = 1;
  hop->final_destinations = {4, 5};
  // One less than last_index, which makes "route_index == last_index - 1" true for this hop.
  hop->route_index = 3;
  hop->last_index = 4;
  hop->flow_index = 3;
  hop->next_segments = {last};

  model::TemplateData h = EmptyHop();
  h.segment = hop;
  h.flow_name = "F";
  // The same object as the entry in next_segments, so both paths lead to equal values.
  h.next = last;
  h.params = db::Json{{"priority", "high"}};
  h._i = 0;
  h._destinations = {sftp};
  return h;
}

}  // namespace pm::rtpl::expr::testing
