// The seed part of the database set-up script that `db dump` prints after
// the tables' creation statements: the rights catalogue, the
// administrators' group and its first user, the sequence restarts, the
// indexes of the transfer and flow logs, the four reporting views and the
// two seed templates. Nothing here talks to a database.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "utils/result.h"

namespace pm::model {

// The reporting views, finest first: each but the first is computed from
// the one before it, so they are refreshed in this order.
std::span<const std::string_view> ReportViews();

// `text` as an SQL string literal: single quotes doubled, and in the
// escape form (E'...', backslashes doubled) when it holds a backslash, so
// it reads the same whatever standard_conforming_strings says.
std::string SqlLiteral(std::string_view text);

// The seed statements. The reporting views group transfers by the hour,
// day, month and year of their start time in `time_zone` (a PostgreSQL
// zone name); the first user "admin" gets a fresh bcrypt hash of
// `initial_password`, which must not be empty.
utils::Result<std::string> SetupDb(std::string_view time_zone, std::string_view initial_password);

}  // namespace pm::model
