// The generated server rules and their tasks (tables `rules` and `tasks`),
// written by rule generation when a flow is saved and read by the
// configuration push; and `Step` (table `steps`), which only the database
// set-up script declares. None of them travels in JSON or YAML, and none
// has hooks.
//
// These are the stored records; the XML records of the same names are in
// q37/xml/documents.h.
#pragma once

#include <cstdint>
#include <string>

#include "db/column_types.h"
#include "db/table_map.h"
#include "model/enums.h"
#include "model/q37_fields.h"

namespace pm::model {

struct Rule {
  std::int64_t Id = 0;
  std::string Name;         // the XML idrule; "noopRule" for a hop into an FTP server
  std::int64_t StepId = 0;  // always 0
  std::int64_t FlowId = 0;
  std::int64_t OriginId = 0;
  std::int64_t DestinationId = 0;
  std::int16_t Order = 0;  // the hop's number within the flow, from 1
  q37::RuleMode Mode = q37::RuleMode::kUnknown;

  static const db::RecordDesc& Describe();
  static void Register(db::TableMap& map);
};

struct Task {
  std::int64_t Id = 0;
  std::int64_t RuleId = 0;
  TaskWhen When = TaskWhen::kUnknown;
  TaskWhere Where = TaskWhere::kUnknown;
  std::int16_t Order = 0;  // position within its rule's list for that side and phase
  std::string Type;
  // The interpolated argument, which may hold a partner's password in
  // clear: masked in the SQL trace.
  std::string Path;
  std::int64_t Delay = 0;

  static const db::RecordDesc& Describe();
  static void Register(db::TableMap& map);
};

struct Step {
  std::int64_t Id = 0;
  std::string Name;
  db::NullString Description;
  std::int64_t OriginId = 0;
  std::int64_t DestinationId = 0;
  std::int64_t FlowId = 0;
  std::int16_t Order = 0;

  static const db::RecordDesc& Describe();
  static void Register(db::TableMap& map);
};

}  // namespace pm::model
