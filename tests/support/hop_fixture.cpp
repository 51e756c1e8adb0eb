/*
 * Builds the records that expression tests resolve names against. The two Describe functions list
 * the fields by which the database layer knows Inner and Kinds. EmptyHop gives a context with the
 * partner types alone, and SampleHop starts from it and adds two linked segments, their partners
 * and the flow's values. The segments and partners are held by shared pointers, so one object can
 * be reached by several paths of the context.
 */
#include "tests/support/hop_fixture.h"

#include "db/enum.h"

namespace pm::rtpl::expr::testing {

using db::F;

const db::RecordDesc& Inner::Describe() {
  // Built once, on the first call, and kept until the process ends, so the returned reference
  // stays valid.
  static const auto desc = db::RecordDesc::Of<Inner>("Inner", {PM_FIELD(Inner, inner_field)});
  return desc;
}

const db::RecordDesc& Kinds::Describe() {
  // A field added to Kinds must be added here too, or the description does not know it. `ete` is
  // registered by hand because its declared name, "été", differs from the member's and is not
  // ASCII. `embedded` alone carries the Embedded() mark, where `inners` holds the same type as map
  // values.
  static const auto desc =
      db::RecordDesc::Of<Kinds>("Kinds", {
                                             PM_FIELD(Kinds, b),
                                             PM_FIELD(Kinds, i8),
                                             PM_FIELD(Kinds, i16),
                                             PM_FIELD(Kinds, i32),
                                             PM_FIELD(Kinds, i64),
                                             PM_FIELD(Kinds, u8),
                                             PM_FIELD(Kinds, u16),
                                             PM_FIELD(Kinds, u32),
                                             PM_FIELD(Kinds, u64),
                                             PM_FIELD(Kinds, f64),
                                             PM_FIELD(Kinds, s),
                                             F<&Kinds::ete>("été"),
                                             PM_FIELD(Kinds, t),
                                             PM_FIELD(Kinds, ni),
                                             PM_FIELD(Kinds, ns),
                                             PM_FIELD(Kinds, nt),
                                             PM_FIELD(Kinds, sa),
                                             PM_FIELD(Kinds, js),
                                             PM_FIELD(Kinds, secure),
                                             PM_FIELD(Kinds, ptype),
                                             PM_FIELD(Kinds, authent),
                                             PM_FIELD(Kinds, ints),
                                             PM_FIELD(Kinds, uints),
                                             PM_FIELD(Kinds, texts),
                                             PM_FIELD(Kinds, secures),
                                             PM_FIELD(Kinds, nullable_texts),
                                             PM_FIELD(Kinds, nested),
                                             PM_FIELD(Kinds, floats),
                                             PM_FIELD(Kinds, counts),
                                             PM_FIELD(Kinds, names),
                                             PM_FIELD(Kinds, inners),
                                             PM_FIELD(Kinds, record),
                                             PM_FIELD(Kinds, ref),
                                             PM_FIELD(Kinds, none),
                                             PM_FIELD(Kinds, records),
                                             PM_FIELD(Kinds, refs),
                                             PM_FIELD(Kinds, embedded).Embedded(),
                                         });
  return desc;
}

model::TemplateData EmptyHop() {
  model::TemplateData data;
  data.types = model::UpperPartnerTypes();
  return data;
}

model::TemplateData SampleHop() {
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
  // Only this partner gets SFTP values; on the two Q37 partners these fields keep their defaults.
  sftp->SftpUsername = db::NullString("transfer");
  sftp->SftpPassword = db::NullString("secret");
  sftp->SftpAuthent = model::AuthentMode::kPassword;
  sftp->SftpServerPort = 22;

  // The later segment is made first, because `hop` takes it into its next_segments below.
  auto last = std::make_shared<model::Segment>();
  last->origin_id = 4;
  // Only the destination record is attached; the origin is given by its id, 4, alone. `hop`
  // carries both records.
  last->destination_id = 5;
  last->destination = sftp;
  last->connection = 1;
  last->final_destinations = {5};
  // The route 1, 2, 3, 4, 5 has four segments. Counted from 1, the one from 4 to 5 is number 4 and
  // the last, so both values are 4; `hop` is number 3 with the same last_index. flow_index differs
  // from route_index here, 5 against 4, so a test notices when the two are mixed up.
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
  // Partner 4 is a destination itself and also lies on the way to 5, so both count as final
  // destinations of this segment, while `last` serves 5 only.
  hop->final_destinations = {4, 5};
  hop->route_index = 3;
  hop->last_index = 4;
  hop->flow_index = 3;
  hop->next_segments = {last};

  model::TemplateData h = EmptyHop();
  h.segment = hop;
  h.flow_name = "F";
  // The same object as hop->next_segments[0], so both paths lead to equal values.
  h.next = last;
  h.params = db::Json{{"priority", "high"}};
  h._i = 0;
  // The same partner object as the destination of `last`.
  h._destinations = {sftp};
  return h;
}

}  // namespace pm::rtpl::expr::testing
