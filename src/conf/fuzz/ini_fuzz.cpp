// The configuration file reader on any bytes. A file that reads is written
// back, and what is written must read again to the same text; quoting must
// give back any text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "conf/config.h"
#include "conf/text.h"

namespace {

[[noreturn]] void Fail(const char* what, std::string_view a, std::string_view b) {
  std::fprintf(stderr, "%s\n--- first:\n%.*s\n--- second:\n%.*s\n", what,
               static_cast<int>(a.size()), a.data(), static_cast<int>(b.size()), b.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pm::conf;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto unquoted = Unquote(Quote(text));
  if (!unquoted.ok() || *unquoted != text) Fail("quote does not read back", text, Quote(text));

  GlobalConfig config = NewConfig({});
  IniParser parser = NewFileParser(config);
  if (!parser.ParseText(text, "fuzz.ini").ok()) return 0;
  const std::string dumped = parser.Dump();

  GlobalConfig again = NewConfig({});
  IniParser reread = NewFileParser(again);
  auto status = reread.ParseText(dumped, "dump.ini");
  if (!status.ok()) Fail(status.error().message().c_str(), text, dumped);
  if (reread.Dump() != dumped) Fail("the rewritten file reads differently", dumped, reread.Dump());
  return 0;
}
