// The readers of PostgreSQL's text output: timestamps, text arrays and JSON
// cells take any text without failing, and what they read is written in a
// form that reads back the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "db/column_types.h"
#include "db/field.h"

namespace {

template <class T>
void RoundTrip(std::string_view text) {
  const pm::db::FieldType& type = pm::db::TypeOf<T>();
  T value{};
  if (!type.FromSql(&value, pm::db::Cell{.text = text}).ok()) return;
  const auto written = type.ToSql(&value);
  T again{};
  const pm::db::Cell cell{.null = !written,
                          .text = written ? std::string_view(*written) : std::string_view()};
  if (!type.FromSql(&again, cell).ok() || !(again == value)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto t = pm::utils::Time::ParseSql(text); t.ok()) {
    auto again = pm::utils::Time::ParseSql(t->SqlText());
    if (!again.ok() || !(*again == *t)) __builtin_trap();
  }
  RoundTrip<pm::db::StringArray>(text);
  RoundTrip<pm::db::Json>(text);
  return 0;
}
