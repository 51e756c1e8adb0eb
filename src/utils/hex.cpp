/*
 * Converts between bytes and hexadecimal text with one digit table for writing and one digit
 * reader for reading. Both encoders end in the span overload, and HexDecode sizes a string and
 * lets HexDecodeTo fill it in place.
 */
#include "utils/hex.h"

namespace pm::utils {
namespace {

constexpr char kDigits[] = "0123456789abcdef";

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string HexEncode(std::span<const unsigned char> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

std::string HexEncode(std::string_view bytes) {
  return HexEncode(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

bool HexDecodeTo(std::string_view text, std::span<unsigned char> out) {
  if (text.size() != out.size() * 2) return false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    // The first digit is the high half: "be" gives 11 and 14, and 11 << 4 | 14 is 0xbe. A -1 must
    // be caught before the shift turns it into a byte.
    const int hi = DigitValue(text[2 * i]), lo = DigitValue(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<unsigned char>(hi << 4 | lo);
  }
  return true;
}

std::optional<std::string> HexDecode(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::string out(text.size() / 2, '\0');
  if (!HexDecodeTo(text, std::span(reinterpret_cast<unsigned char*>(out.data()), out.size()))) {
    return std::nullopt;
  }
  return out;
}

}  // namespace pm::utils
