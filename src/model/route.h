// Routes: the links between two sites, with the end that opens the
// connections. (A, B) and (B, A) are the same link.
#pragma once

#include <cstdint>

#include "db/table_map.h"
#include "model/validation.h"
#include "utils/result.h"

namespace pm::model {

struct Route {
  std::int64_t Id = 0;
  std::int64_t Site1 = 0;
  std::int64_t Site2 = 0;
  // 0 either end opens the connections, 1 the end in Site1, 2 the end in
  // Site2.
  std::int32_t Connection = 0;

  static const db::RecordDesc& Describe();
  static void Register(db::TableMap& map);

  // Every check runs, so one refusal may carry "site1", "site2",
  // "connection" and "global" at once.
  ValidationErrors Validate(db::Executor& ex) const;

  // Run Validate; its errors refuse the write.
  utils::Status PreInsert(db::Executor& ex);
  utils::Status PreUpdate(db::Executor& ex);
};

}  // namespace pm::model
