// The password cipher of stored partner passwords and of the managed
// servers' configuration files: single DES in ECB mode over PKCS#5-padded
// bytes, written as lower-case hexadecimal (16 digits per 8-byte block).
//
// The key is the whole content of the key file, exactly 8 bytes (a trailing
// line break counts and makes it 9). The file is read again at every
// NewDesKey / EncryptPassword, so a replaced key file takes effect at once.
// Nothing here logs or shows a key.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "utils/result.h"

namespace pm::q37 {

// The detail of the error of a key file that does not hold 8 bytes.
struct InvalidKeySize : utils::ErrorDetail {
  explicit InvalidKeySize(std::size_t found) : size(found) {}
  std::size_t size;  // the length found (capped for very large files)
};

// A DES key ready for use. Read-only once made: threads may share it.
class DesKey {
 public:
  static constexpr std::size_t kSize = 8;
  static constexpr std::size_t kBlockSize = 8;

  explicit DesKey(const std::array<unsigned char, kSize>& key) : key_(key) {}
  DesKey(const DesKey&) = default;
  DesKey& operator=(const DesKey&) = default;
  ~DesKey();

  // The lower-case hexadecimal cipher text of the password: 16 digits per
  // block, 16 * (size / 8 + 1) in all. The same password under the same key
  // always gives the same text.
  std::string Encrypt(std::string_view password) const;
  // The password of a cipher text (hexadecimal digits of either case). Text
  // that is not hexadecimal, has an odd number of digits, is empty or does
  // not decode to whole blocks gives the empty text, as does a last
  // decrypted byte above 8. A last byte n of 1 to 8 removes n bytes, without
  // checking them; 0 removes nothing.
  std::string Decrypt(std::string_view cipher_text) const;
  // The same for callers that must tell a bad text from an empty password:
  // text that is not this key's cipher text (not hexadecimal, not whole
  // blocks, or without the padding every Encrypt writes) is an error.
  utils::Result<std::string> Open(std::string_view cipher_text) const;

 private:
  std::array<unsigned char, kSize> key_;
};

// Reads the key file whole and makes the key. Errors: the file system's
// ("open <path>: No such file or directory"), or InvalidKeySize for content
// of another length than 8 bytes.
utils::Result<DesKey> NewDesKey(const std::string& key_file);

// NewDesKey, then Encrypt; the key file's errors are returned unchanged.
utils::Result<std::string> EncryptPassword(const std::string& key_file, std::string_view password);

}  // namespace pm::q37
