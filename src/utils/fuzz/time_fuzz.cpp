// RFC 3339 times and durations: what parses is written back in a form that
// parses to the same value.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "utils/time.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto t = pm::utils::Time::ParseRFC3339(text); t.ok()) {
    auto again = pm::utils::Time::ParseRFC3339(t->RFC3339Nano());
    if (!again.ok() || !(*again == *t)) __builtin_trap();
  }
  if (auto d = pm::utils::ParseDuration(text); d.ok()) {
    auto again = pm::utils::ParseDuration(pm::utils::FormatDuration(*d));
    if (!again.ok() || *again != *d) __builtin_trap();
  }
  return 0;
}
