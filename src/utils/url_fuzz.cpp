#include <cstddef>
#include <cstdint>
#include <string_view>

#include "utils/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto url = pm::utils::ParseUrl(text);
  if (url.ok()) {
    // Whatever parses must hold no character that could end a header line.
    for (char c : url->host_port) {
      if (c == '\r' || c == '\n' || c == '\0' || c == ' ') __builtin_trap();
    }
    (void)url->Query();
  }
  return 0;
}
