// The managed servers' vocabulary (q37/vocabulary.h) as record fields:
// TransferStatus, RuleMode, ErrorCode and Step have pm::db::FieldTraits, so
// records declaring them get the vocabulary's JSON readers and writers
// through db::FromJson / db::ToJson. TransferStatus is stored as its number
// and RuleMode by name (both in varchar(255) unless the table says
// otherwise); both give the CSV writer one cell holding the name. ErrorCode
// and Step are never stored.
#pragma once

#include "db/field.h"
#include "q37/vocabulary.h"

namespace pm::db {

template <>
struct FieldTraits<q37::ErrorCode> {
  static const FieldType& Type();
};
template <>
struct FieldTraits<q37::TransferStatus> {
  static const FieldType& Type();
};
template <>
struct FieldTraits<q37::RuleMode> {
  static const FieldType& Type();
};
template <>
struct FieldTraits<q37::Step> {
  static const FieldType& Type();
};

}  // namespace pm::db
