/*
 * Checks the password cipher against an independent judge, the openssl command line, and against a
 * published DES example. The fixture writes key files and clear texts into a temporary folder;
 * Openssl encrypts a text there and returns it as hexadecimal, ready to compare with Encrypt or to
 * feed to Decrypt and Open. With its nopad option a test chooses the last decrypted bytes itself,
 * which Encrypt would not allow. The remaining tests cover key files of wrong sizes, file errors,
 * rereading of the key file, the OpenSSL default context and use from several threads.
 */
#include "q37/cipher.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "tests/support/assert_ok.h"
#include "tests/support/temp_folder.h"

namespace pm::q37 {
namespace {

namespace fs = std::filesystem;

class CipherTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(folder_.path(), ""); }

  std::string WriteFile(const std::string& name, std::string_view content) {
    const std::string path = (dir_ / name).string();
    // Binary mode and an explicit length keep zero bytes and line breaks as given. The temporary
    // stream is flushed and closed at the end of the statement, so the file is complete before
    // another reader opens it. An existing file of that name is replaced.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(content.data(), content.size());
    return path;
  }
  std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // The openssl command line's DES-ECB encryption of `clear`, as
  // lower-case hexadecimal: PKCS#5 padding unless `nopad`.
  std::string Openssl(std::string_view key, std::string_view clear, bool nopad = false) {
    // Both file names are fixed, so each call overwrites the files of the one before and calls
    // must not run at the same time. The legacy provider supplies DES. Standard error goes to a
    // file, so that a failure can be reported with openssl's own message.
    const std::string in = WriteFile("clear.bin", clear), out = (dir_ / "sealed.bin").string();
    const std::string cmd = "openssl enc -des-ecb -provider legacy -provider default -e -K " +
                            Hex(key) + " -in " + in + " -out " + out + (nopad ? " -nopad" : "") +
                            " 2>" + (dir_ / "openssl.err").string();
    if (std::system(cmd.c_str()) != 0) {
      ADD_FAILURE() << cmd << ": " << ReadFile((dir_ / "openssl.err").string());
      // Contains characters that are not hexadecimal digits, so it cannot equal a real cipher text
      // by accident.
      return "openssl failed";
    }
    return Hex(ReadFile(out));
  }

  // Written here and not taken from utils, so a mistake in the library's hexadecimal code would
  // show up as a difference.
  static std::string Hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    // The bytes are taken as unsigned: a negative char would give a negative index. 0xab becomes
    // 'a' (10) and then 'b' (11).
    for (unsigned char c : bytes) {
      out += kDigits[c >> 4];
      out += kDigits[c & 0xf];
    }
    return out;
  }

  DesKey Key(std::string_view key) {
    auto made = NewDesKey(WriteFile("key", key));
    if (!made.ok()) ADD_FAILURE() << made.error().message();
    return *made;
  }

  // dir_ is initialized from folder_, so the order of these two members matters.
  const testing::TempFolder folder_{"pm-cipher"};
  const fs::path dir_ = folder_.path();
};

// An ASCII key, and one with every byte's parity bit in use.
const std::string_view kKeys[] = {"01234567", "\x13\x34\x57\x79\x9b\xbc\xdf\xf1"};

TEST_F(CipherTest, KnownAnswersAgreeWithTheOpensslCommandLine) {
  // The lengths lie on both sides of the block border: 7 bytes fill one block with padding, 8 need
  // a second. The last text is given its length because it begins with a zero byte. It also ends
  // in 01, which looks like padding but must survive decryption.
  const std::string_view passwords[] = {
      "",
      "a",
      "1234567",
      "12345678",
      "0123456789abcdef",
      "pâssword élève",
      "mot de passe assez long",
      std::string_view("\0\xff\x08\x01", 4),
  };
  for (auto key : kKeys) {
    const std::string key_file = WriteFile("des.key", key);
    for (auto password : passwords) {
      const auto sealed = EncryptPassword(key_file, password);
      PM_ASSERT_OK(sealed);
      EXPECT_EQ(*sealed, Openssl(key, password)) << password;
      // 0 to 7 bytes give 16 digits, 8 to 15 give 32, and the 23-byte text gives 48.
      EXPECT_EQ(sealed->size(), 16 * (password.size() / 8 + 1)) << password;
      EXPECT_TRUE(
          std::none_of(sealed->begin(), sealed->end(), [](char c) { return std::isupper(c); }));
      EXPECT_EQ(Key(key).Decrypt(*sealed), password);
    }
  }
}

TEST_F(CipherTest, LengthsOfTheCipherText) {
  const DesKey key = Key(kKeys[0]);
  EXPECT_EQ(key.Encrypt("").size(), 16u);
  EXPECT_EQ(key.Encrypt("1234567").size(), 16u);
  EXPECT_EQ(key.Encrypt("12345678").size(), 32u);
  // Two full blocks of text and a third that is padding alone, so 3 * 16 digits.
  EXPECT_EQ(key.Encrypt("0123456789abcdef").size(), 48u);
  EXPECT_EQ(key.Encrypt("secret"), key.Encrypt("secret"));
}

TEST_F(CipherTest, TheBlockCipherIsStandardDes) {
  // The classic worked example of DES: key 133457799BBCDFF1, block
  // 0123456789ABCDEF, cipher block 85E813540F0AB405.
  const std::string sealed = Key(kKeys[1]).Encrypt("\x01\x23\x45\x67\x89\xab\xcd\xef");
  // The 8-byte text is followed by a padding block. ECB encrypts blocks independently, so the
  // first 16 digits are the example's cipher block alone.
  EXPECT_EQ(sealed.substr(0, 16), "85e813540f0ab405");
}

TEST_F(CipherTest, UpperCaseCipherTextDecrypts) {
  const DesKey key = Key(kKeys[0]);
  std::string sealed = Openssl(kKeys[0], "Motdepasse1");
  std::transform(sealed.begin(), sealed.end(), sealed.begin(),
                 [](char c) { return std::toupper(c); });
  EXPECT_EQ(key.Decrypt(sealed), "Motdepasse1");
}

TEST_F(CipherTest, TextThatIsNoCipherTextDecryptsToNothing) {
  const DesKey key = Key(kKeys[0]);
  // Eight bytes and a padding block, 32 digits. The last two entries of the list replace leading
  // digits and do not add to them, so their length stays right and the hexadecimal decoder has to
  // refuse them.
  const std::string good = key.Encrypt("password");
  const std::string bad[] = {
      "",
      std::string(15, 'a'),  // odd number of digits
      std::string(12, 'a'),  // 6 bytes
      "0123456789abcdeg",    // not hexadecimal
      good + "0",
      good.substr(0, 30),
      " " + good.substr(1),
      "0x" + good.substr(2),
  };
  for (const auto& text : bad) EXPECT_EQ(key.Decrypt(text), "") << text;
}

TEST_F(CipherTest, OpenTellsTextThatIsNotThisKeysCipherText) {
  const DesKey key = Key(kKeys[0]);
  const DesKey other = Key(kKeys[1]);
  // The empty password matters most here: Open must succeed with an empty string, which Decrypt
  // cannot tell from a failure.
  for (std::string_view password : {"", "password", "pâssword élève", "12345678"}) {
    auto opened = key.Open(key.Encrypt(password));
    PM_ASSERT_OK(opened);
    EXPECT_EQ(*opened, password);
  }
  const std::string good = key.Encrypt("password");
  // Each text gets past the checks before the one it is meant for. "clear password!!" has 16
  // characters and so passes the length check. The three texts made without padding decrypt to
  // last bytes 9, 0 and 2: the first two are outside 1 to 8, and the third asks for two bytes of
  // value 2 but finds 07 02.
  const struct {
    std::string text;
    const char* error;
  } bad[] = {
      {"", "the text is not a whole number of cipher blocks"},
      {good.substr(0, 30), "the text is not a whole number of cipher blocks"},
      {"0123456789abcdeg", "the text is not hexadecimal"},
      {"clear password!!", "the text is not hexadecimal"},
      {other.Encrypt("password"), "the text was not encrypted with this key"},
      {Openssl(kKeys[0], std::string_view("abcdefg\x09", 8), true),
       "the text was not encrypted with this key"},
      {Openssl(kKeys[0], std::string_view("abcdefg\x00", 8), true),
       "the text was not encrypted with this key"},
      {Openssl(kKeys[0], std::string_view("abcdef\x07\x02", 8), true),
       "the text was not encrypted with this key"},
  };
  for (const auto& c : bad) {
    auto opened = key.Open(c.text);
    ASSERT_FALSE(opened.ok()) << c.text;
    EXPECT_EQ(opened.error().message(), c.error) << c.text;
  }
}

TEST_F(CipherTest, PaddingIsRemovedAsTheLastByteSays) {
  const DesKey key = Key(kKeys[0]);
  struct Case {
    std::string_view block, clear;
  };
  // The explicit lengths keep the zero byte in the text. In the last case the final byte 4 removes
  // four of 16 bytes, 05 06 07 04, and leaves twelve. Eight bytes of value 8 are a block of
  // padding alone, so nothing remains.
  const Case cases[] = {
      {std::string_view("abcdefg\x09", 8), ""},  // above 8
      {std::string_view("abcdefg\xff", 8), ""},
      {std::string_view("abcdefg\x00", 8), std::string_view("abcdefg\x00", 8)},  // 0: kept
      {std::string_view("abcdef\x07\x02", 8), "abcdef"},                         // not checked
      {std::string_view("\x08\x08\x08\x08\x08\x08\x08\x08", 8), ""},
      {std::string_view("abcdefgh\x01\x02\x03\x04\x05\x06\x07\x04", 16),
       "abcdefgh\x01\x02\x03\x04"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(key.Decrypt(Openssl(kKeys[0], c.block, /*nopad=*/true)), c.clear) << Hex(c.block);
  }
}

TEST_F(CipherTest, KeyFilesOfAnotherSizeAreRefused) {
  struct Case {
    std::string content;
    std::size_t size;
  };
  // 5000 bytes exceed the 4096 that are read at most, so the exact size in that message has to
  // come from the file system.
  const Case cases[] = {
      {"01234567\n", 9},
      {"", 0},
      {"0123456789abcdef", 16},
      {"0123456", 7},
      {std::string(5000, 'k'), 5000},
  };
  for (const auto& c : cases) {
    const std::string path = WriteFile("bad.key", c.content);
    const auto key = NewDesKey(path);
    ASSERT_FALSE(key.ok()) << c.size;
    const auto* detail = key.error().As<InvalidKeySize>();
    ASSERT_NE(detail, nullptr) << key.error().message();
    EXPECT_EQ(detail->size, c.size);
    EXPECT_EQ(key.error().message(), "invalid DES key size " + std::to_string(c.size) + " in " +
                                         path + ": a key is exactly 8 bytes");
    // The guard is needed because searching for an empty string succeeds at position 0.
    if (!c.content.empty()) {
      EXPECT_EQ(key.error().message().find(c.content.substr(0, 4)), std::string::npos)
          << "the key's content must not be shown";
    }

    // The error must come through EncryptPassword unchanged.
    const auto sealed = EncryptPassword(path, "password");
    ASSERT_FALSE(sealed.ok());
    EXPECT_EQ(sealed.error().message(), key.error().message());
  }
  // A stream without a size is named by the limit it passed.
  const auto endless = NewDesKey("/dev/zero");
  ASSERT_FALSE(endless.ok());
  EXPECT_EQ(endless.error().message(),
            "invalid DES key size over 4096 in /dev/zero: a key is exactly 8 bytes");
}

TEST_F(CipherTest, UnreadableKeyFilesGiveTheFileSystemsError) {
  const std::string missing = (dir_ / "missing.key").string();
  const auto key = NewDesKey(missing);
  ASSERT_FALSE(key.ok());
  EXPECT_EQ(key.error().message(), "open " + missing + ": No such file or directory");

  // On Linux a folder can be opened for reading and only the read fails, so the message begins
  // with "read" and not with "open".
  const auto dir = NewDesKey(dir_.string());
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error().message(), "read " + dir_.string() + ": Is a directory");

  const auto sealed = EncryptPassword(missing, "password");
  ASSERT_FALSE(sealed.ok());
  EXPECT_EQ(sealed.error().message(), key.error().message());
}

TEST_F(CipherTest, TheKeyFileIsReadAtEveryUse) {
  const std::string path = WriteFile("des.key", kKeys[0]);
  // Made before the file is replaced, to show later that a key holds its own copy of the bytes.
  const DesKey first = *NewDesKey(path);
  const auto before = EncryptPassword(path, "password");
  WriteFile("des.key", kKeys[1]);
  const auto after = EncryptPassword(path, "password");
  PM_ASSERT_OK(before);
  PM_ASSERT_OK(after);
  EXPECT_EQ(*before, Openssl(kKeys[0], "password"));
  EXPECT_EQ(*after, Openssl(kKeys[1], "password"));
  EXPECT_EQ(first.Encrypt("password"), *before);  // a key made earlier keeps its bytes
}

TEST_F(CipherTest, TheDefaultLibraryContextGainsNoLegacyAlgorithm) {
  // Compared with the value before and not with 0, since an OpenSSL configuration may already have
  // loaded the legacy provider into the default context.
  const int legacy_before = OSSL_PROVIDER_available(nullptr, "legacy");
  const DesKey key = Key(kKeys[0]);
  EXPECT_EQ(key.Decrypt(key.Encrypt("password")), "password");
  EXPECT_EQ(OSSL_PROVIDER_available(nullptr, "legacy"), legacy_before);
  // A fetch from the default context proves that DES is absent only when the legacy provider was
  // not there to begin with.
  if (!legacy_before) {
    EVP_CIPHER* des = EVP_CIPHER_fetch(nullptr, "DES-ECB", nullptr);
    EXPECT_EQ(des, nullptr);
    EVP_CIPHER_free(des);
  }
}

TEST_F(CipherTest, OneKeyServesManyThreads) {
  const DesKey key = Key(kKeys[1]);
  // Computed before the threads start, because Openssl works through shared files.
  const std::string expected = Openssl(kKeys[1], "partagé");
  std::vector<std::thread> threads;
  // One counter per thread, sized in advance, so no two threads write the same element. They are
  // read only after the joins.
  std::vector<int> failures(4);
  for (int t = 0; t < 4; ++t) {
    // t is captured by value, since the loop variable changes while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        if (key.Encrypt("partagé") != expected || key.Decrypt(expected) != "partagé") ++failures[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace pm::q37
