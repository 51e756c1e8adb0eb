// Template files: whatever decodes encodes into a file that decodes again
// to the same templates (compared through their encoding).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "logging/logging.h"
#include "model/backup.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Unknown keys are logged: not on the fuzzer's output.
  pm::logging::GetLogger("default").SetBackend({std::make_shared<pm::logging::NoopBackend>()});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto first = pm::model::DecodeTemplates(text);
  if (!first.ok()) return 0;
  const std::string encoded = pm::model::EncodeTemplates(first->templates);
  auto second = pm::model::DecodeTemplates(encoded);
  if (!second.ok() || !second->list || second->templates.size() != first->templates.size())
    __builtin_trap();
  if (pm::model::EncodeTemplates(second->templates) != encoded) __builtin_trap();
  return 0;
}
