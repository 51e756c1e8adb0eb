#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "q37/xml/writer.h"
#include "utils/utf8.h"

namespace {

// Whether `s` is valid UTF-8 made only of XML 1.0 characters.
bool XmlCharacters(std::string_view s) {
  while (!s.empty()) {
    const pm::utils::DecodedRune r = pm::utils::DecodeUtf8(s);
    if (!r.valid) return false;
    const char32_t cp = r.code;
    const bool allowed = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
                         (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
    if (!allowed) return false;
    s.remove_prefix(r.size);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string escaped = pm::q37::xml::EscapeText(text);
  // Character data that can neither end its element nor break the document,
  // and that a reader turns back into the input when the input was clean.
  if (!XmlCharacters(escaped)) __builtin_trap();
  if (escaped.find_first_of("<>\"'\t\n\r") != std::string::npos) __builtin_trap();
  for (std::size_t at = escaped.find('&'); at != std::string::npos;
       at = escaped.find('&', at + 1)) {
    const std::string_view rest = std::string_view(escaped).substr(at);
    bool known = false;
    for (std::string_view ref :
         {"&amp;", "&lt;", "&gt;", "&#34;", "&#39;", "&#x9;", "&#xA;", "&#xD;"}) {
      known = known || rest.starts_with(ref);
    }
    if (!known) __builtin_trap();
  }
  if (escaped.size() < size) __builtin_trap();
  return 0;
}
