// Records as log lines show them: with their type and field names
// ("%#v": User{Id:5, Login:"bob", Groups:[]int64{1, 2}}) or their values
// alone ("%v": {5 bob [1 2]}), fields in declaration order.
//
// A secret field (Field::secret) that holds a value shows "********"; empty,
// it shows its empty value. Texts are quoted in the first form only; times
// are RFC 3339 texts; an absent optional value is "nil".
#pragma once

#include <string>

#include "db/field.h"

namespace pm::db {

std::string FormatRecord(const RecordDesc& desc, const void* record);
std::string FormatRecordValues(const RecordDesc& desc, const void* record);

template <Record R>
std::string FormatRecord(const R& r) {
  return FormatRecord(R::Describe(), &r);
}
template <Record R>
std::string FormatRecordValues(const R& r) {
  return FormatRecordValues(R::Describe(), &r);
}

}  // namespace pm::db
