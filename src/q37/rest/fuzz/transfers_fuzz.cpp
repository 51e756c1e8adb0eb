// The managed servers' answers to a listing: any JSON body either decodes
// or is refused, and every transfer it decodes converts.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "q37/rest/transfers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto body = nlohmann::ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (body.is_discarded()) return 0;
  auto infos = pm::q37::rest::DecodeTransferInfos(body);
  if (!infos.ok()) return 0;
  // Hostile sizes and times must not overflow (the sanitizers watch).
  for (const auto& info : *infos) (void)pm::q37::rest::ToTransfer(info);
  return 0;
}
