// The password cipher: any text decrypts without failing, and any password
// comes back from its cipher text.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "q37/cipher.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const pm::q37::DesKey key(
      std::array<unsigned char, 8>{'0', '1', '2', '3', '4', '5', '6', '7'});
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)key.Decrypt(text);
  const std::string sealed = key.Encrypt(text);
  if (sealed.size() != 16 * (size / 8 + 1)) __builtin_trap();
  const auto clear = key.Decrypt(sealed);
  if (std::string_view(clear) != text) __builtin_trap();
  return 0;
}
