/*
 * Encrypts and decrypts passwords with DES through OpenSSL. NewDesKey reads and checks a key file;
 * the resulting DesKey pads or unpads and converts hexadecimal, and hands whole blocks to
 * CryptBlocks. Decrypt and Open share the same path but judge the result differently: Decrypt
 * answers bad text with an empty string, Open with an error. The cipher object is shared by the
 * whole process, while each operation has its own OpenSSL context. Clear bytes and key bytes are
 * kept in buffers that are wiped when they go.
 */
#include "q37/cipher.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

#include "utils/file.h"
#include "utils/hex.h"

namespace pm::q37 {
namespace {

// OpenSSL 3 offers DES only through its legacy provider. It is loaded into
// a library context of our own, so the default context that TLS and libpq
// use never gains the legacy algorithms.
class DesProvider {
 public:
  // Each failure returns early and leaves the later pointers null, so a null cipher_ stands for a
  // failure at whichever stage. Nothing throws here.
  DesProvider() {
    ctx_ = OSSL_LIB_CTX_new();
    if (!ctx_) return;
    legacy_ = OSSL_PROVIDER_load(ctx_, "legacy");
    if (!legacy_) return;
    cipher_ = EVP_CIPHER_fetch(ctx_, "DES-ECB", nullptr);
  }
  // Released in reverse order of creation: the cipher comes from the provider and the provider
  // lives in the context. OpenSSL's free functions accept null, while the unload is guarded.
  ~DesProvider() {
    EVP_CIPHER_free(cipher_);
    if (legacy_) OSSL_PROVIDER_unload(legacy_);
    OSSL_LIB_CTX_free(ctx_);
  }
  DesProvider(const DesProvider&) = delete;
  DesProvider& operator=(const DesProvider&) = delete;

  // nullptr when DES is not available.
  const EVP_CIPHER* cipher() const { return cipher_; }

 private:
  OSSL_LIB_CTX* ctx_ = nullptr;
  OSSL_PROVIDER* legacy_ = nullptr;
  EVP_CIPHER* cipher_ = nullptr;
};

const EVP_CIPHER* DesCipher() {
  // Loaded at the first call, once even when threads race for it. A failed load is kept too: later
  // calls return nullptr without trying again.
  static const DesProvider provider;
  return provider.cipher();
}

// A byte buffer wiped when it goes: it holds passwords.
class SecretBytes {
 public:
  // The size is fixed here and copying is deleted, so the vector does not reallocate and leave an
  // unwiped block behind. back() needs a size of at least 1.
  explicit SecretBytes(std::size_t n) : bytes_(n) {}
  // OPENSSL_cleanse is not optimized away, as a plain memset before the release of the memory
  // could be.
  ~SecretBytes() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  unsigned char* data() { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  unsigned char back() const { return bytes_.back(); }

 private:
  std::vector<unsigned char> bytes_;
};

enum class Direction { kEncrypt, kDecrypt };

// Single DES over whole blocks, each block by itself; `in` and `out` have
// the same size, a multiple of 8.
void CryptBlocks(const std::array<unsigned char, DesKey::kSize>& key, Direction dir,
                 const unsigned char* in, unsigned char* out, std::size_t n) {
  // NewDesKey makes the same check and returns an error, so this throw is for a DesKey constructed
  // directly from bytes.
  const EVP_CIPHER* cipher = DesCipher();
  if (!cipher) throw std::runtime_error("DES is not available");
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      EVP_CIPHER_CTX_free);
  const int enc = dir == Direction::kEncrypt ? 1 : 0;
  int len = 0, tail = 0;
  // The conditions run left to right and stop at the first failure. OpenSSL's own padding is
  // switched off because the callers handle it: left on, encryption would add a block and
  // decryption would reject or strip padding by itself. ECB takes no initialization vector, hence
  // the nullptr. The last condition checks that exactly n bytes came out.
  if (!ctx || EVP_CipherInit_ex2(ctx.get(), cipher, key.data(), nullptr, enc, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
      EVP_CipherUpdate(ctx.get(), out, &len, in, static_cast<int>(n)) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), out + len, &tail) != 1 ||
      static_cast<std::size_t>(len + tail) != n) {
    throw std::runtime_error("DES operation failed");
  }
}

// Files larger than this are refused without reading them further.
constexpr std::size_t kReadLimit = 4096;

}  // namespace

// Each copy of a key wipes its own bytes.
DesKey::~DesKey() { OPENSSL_cleanse(key_.data(), key_.size()); }

std::string DesKey::Encrypt(std::string_view password) const {
  // Between 1 and 8, never 0, so the last byte always tells the padding length. "secret" (6 bytes)
  // gets two bytes of value 2 and fills one block; an 8-byte password gets a whole extra block of
  // eights, 16 bytes in all.
  const std::size_t pad = kBlockSize - password.size() % kBlockSize;
  const std::size_t n = password.size() + pad;
  SecretBytes clear(n), sealed(n);
  std::memcpy(clear.data(), password.data(), password.size());
  std::memset(clear.data() + password.size(), static_cast<int>(pad), pad);
  CryptBlocks(key_, Direction::kEncrypt, clear.data(), sealed.data(), n);

  return utils::HexEncode(std::span<const unsigned char>(sealed.data(), n));
}

std::string DesKey::Decrypt(std::string_view cipher_text) const {
  // One block is 16 digits. The empty text has to be refused separately, since 0 is a multiple of
  // 16 and back() needs a byte.
  if (cipher_text.empty() || cipher_text.size() % (2 * kBlockSize) != 0) return {};
  const std::size_t n = cipher_text.size() / 2;
  SecretBytes sealed(n), clear(n);
  if (!utils::HexDecodeTo(cipher_text, std::span(sealed.data(), n))) return {};
  CryptBlocks(key_, Direction::kDecrypt, sealed.data(), clear.data(), n);
  const std::size_t pad = clear.back();
  // n is at least 8, so after this check n - pad cannot go below zero.
  if (pad > kBlockSize) return {};
  return std::string(reinterpret_cast<const char*>(clear.data()), n - pad);
}

utils::Result<std::string> DesKey::Open(std::string_view cipher_text) const {
  if (cipher_text.empty() || cipher_text.size() % (2 * kBlockSize) != 0) {
    return utils::Error("the text is not a whole number of cipher blocks");
  }
  const std::size_t n = cipher_text.size() / 2;
  SecretBytes sealed(n), clear(n);
  if (!utils::HexDecodeTo(cipher_text, std::span(sealed.data(), n))) {
    return utils::Error("the text is not hexadecimal");
  }
  CryptBlocks(key_, Direction::kDecrypt, sealed.data(), clear.data(), n);
  const std::size_t pad = clear.back();
  // Without a valid last byte the loop starts at n and does nothing. Otherwise it compares the
  // last pad bytes: an ending of 07 02 gives pad 2, and the 07 fails. On success pad is 1 to 8,
  // which the subtraction below relies on.
  bool padded = pad >= 1 && pad <= kBlockSize;
  for (std::size_t i = n - (padded ? pad : 0); i < n; ++i)
    padded = padded && clear.data()[i] == pad;
  if (!padded) return utils::Error("the text was not encrypted with this key");
  return std::string(reinterpret_cast<const char*>(clear.data()), n - pad);
}

utils::Result<DesKey> NewDesKey(const std::string& key_file) {
  const utils::Fd file(::open(key_file.c_str(), O_RDONLY | O_CLOEXEC));
  const int fd = file.get();
  if (fd < 0) return utils::FileError("open", key_file, errno);

  // One byte more than the limit, so that a full buffer proves the content is too long. Being a
  // SecretBytes, it is wiped on the error returns too.
  SecretBytes content(kReadLimit + 1);
  std::size_t size = 0;
  // read may deliver less than asked for, so the loop goes on until the end of the file or a full
  // buffer. EINTR is tested first because an interrupted read is simply repeated.
  while (size < content.size()) {
    const ssize_t got = ::read(fd, content.data() + size, content.size() - size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return utils::FileError("read", key_file, errno);
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  // A large regular file names its size; a stream (a device, a pipe) has
  // none, and is named by the limit it passed.
  bool known = size <= kReadLimit;
  // A 5000-byte file stops the loop at 4097 bytes, and fstat then supplies 5000 for the message.
  // For a stream the size stays 4097 in the error's detail, while the text says "over 4096".
  if (!known) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      size = static_cast<std::size_t>(st.st_size);
      known = true;
    }
  }
  if (size != DesKey::kSize) {
    return utils::Error(
        fmt::format("invalid DES key size {} in {}: a key is exactly 8 bytes",
                    known ? std::to_string(size) : fmt::format("over {}", kReadLimit), key_file),
        InvalidKeySize(size));
  }
  // Checked while an error can still be returned, because Encrypt and Decrypt would throw. It
  // comes after the size check, so a bad key file is reported first.
  if (!DesCipher()) {
    return utils::Error("DES is not available: the OpenSSL legacy provider cannot be loaded");
  }
  // A plain array, which does not wipe itself: it is cleansed by hand as soon as made has its
  // copy.
  std::array<unsigned char, DesKey::kSize> key{};
  std::memcpy(key.data(), content.data(), key.size());
  DesKey made(key);
  OPENSSL_cleanse(key.data(), key.size());
  return made;
}

utils::Result<std::string> EncryptPassword(const std::string& key_file, std::string_view password) {
  PM_TRY_ASSIGN(const DesKey key, NewDesKey(key_file));
  return key.Encrypt(password);
}

}  // namespace pm::q37
