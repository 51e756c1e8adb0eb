// Reading UTF-8 text one character at a time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pm::utils {

struct DecodedRune {
  char32_t code = 0xFFFD;
  std::size_t size = 1;  // bytes taken, at least 1
  bool valid = false;
};

// The character that starts `s` (not empty). A byte that starts no valid
// sequence (overlong forms, surrogates, values past U+10FFFF, a truncated
// sequence) is taken alone and is not valid.
constexpr DecodedRune DecodeUtf8(std::string_view s) {
  const auto lead = static_cast<unsigned char>(s[0]);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t len = 0;
  char32_t code = 0;
  char32_t smallest = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2, code = lead & 0x1Fu, smallest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3, code = lead & 0x0Fu, smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4, code = lead & 0x07u, smallest = 0x10000;
  } else {
    return {};
  }
  if (s.size() < len) return {};
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return {};
    code = (code << 6) | (b & 0x3Fu);
  }
  if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
  return {code, len, true};
}

// The number of characters of `s`, each byte of an invalid sequence
// counting as one.
constexpr std::size_t RuneCount(std::string_view s) {
  std::size_t n = 0;
  while (!s.empty()) {
    s.remove_prefix(DecodeUtf8(s).size);
    ++n;
  }
  return n;
}

// Whether every byte of `s` belongs to a valid sequence.
constexpr bool IsValidUtf8(std::string_view s) {
  while (!s.empty()) {
    const DecodedRune r = DecodeUtf8(s);
    if (!r.valid) return false;
    s.remove_prefix(r.size);
  }
  return true;
}

// `s` with each byte that starts no valid sequence replaced by U+FFFD (one
// replacement per byte), for texts read leniently.
inline std::string ToValidUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    const DecodedRune r = DecodeUtf8(s);
    if (r.valid) {
      out.append(s.substr(0, r.size));
    } else {
      out.append("\xEF\xBF\xBD");
    }
    s.remove_prefix(r.size);
  }
  return out;
}

// Unicode white space.
constexpr bool IsSpace(char32_t r) {
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

// `s` less the Unicode white space at both ends; a byte of an invalid
// sequence is no space.
constexpr std::string_view TrimSpace(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const DecodedRune r = DecodeUtf8(s.substr(begin));
    if (!r.valid || !IsSpace(r.code)) break;
    begin += r.size;
  }
  std::size_t end = begin;
  for (std::size_t i = begin; i < s.size();) {
    const DecodedRune r = DecodeUtf8(s.substr(i));
    i += r.size;
    if (!r.valid || !IsSpace(r.code)) end = i;
  }
  return s.substr(begin, end - begin);
}

}  // namespace pm::utils
