/*
 * Turns text into double-quoted literals and back, and decides which characters count as
 * printable. Quote walks its input one decoded character at a time and picks the first form that
 * fits: a byte escape, a backslash pair, the character itself, a named escape or a code point
 * escape. Unquote works byte by byte instead, decoding escapes as it meets them and stopping with
 * an error at the first one that is malformed. IsPrint decides what Quote may leave bare, so a
 * change to its table also changes the quoted output.
 */
#include "conf/text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "utils/utf8.h"

namespace pm::conf {
namespace {

// Both ends belong to the range.
struct Range {
  char32_t lo, hi;
};

// Has to stay sorted by lo and free of overlaps, because IsPrint finds its range by binary search.
constexpr Range kPrintable[] = {
#include "conf/printable_table.inc"
};

constexpr char kHex[] = "0123456789abcdef";

// Takes both letter cases, though AppendHex writes only lower case; -1 marks any other character.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Surrogates are excluded because UTF-8 has no valid form for them.
bool ValidRune(char32_t r) { return r <= 0x10FFFF && !(r >= 0xD800 && r <= 0xDFFF); }

// Writes exactly `digits` digits, highest first, with leading zeros: 0xA0 with 4 digits shifts by
// 12, 8, 4 and 0 and gives "00a0".
void AppendHex(std::string& out, std::uint32_t v, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(v >> shift) & 0xF];
}

utils::Error Invalid(std::string_view why) {
  return utils::Error("invalid quoted value: " + std::string(why));
}

}  // namespace

// Each continuation byte carries six bits. U+20AC takes the three-byte branch: 0x20AC >> 12 is 2,
// giving E2, the middle six bits are 2, giving 82, and the low six are 0x2C, giving AC.
void AppendRune(std::string& out, char32_t r) {
  if (!ValidRune(r)) r = kRuneError;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

bool IsPrint(char32_t r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  // Finds the first range starting after r. The range just before it is the only one that can hold
  // r, and when there is none, r lies below the whole table.
  const auto* it = std::upper_bound(std::begin(kPrintable), std::end(kPrintable), r,
                                    [](char32_t v, const Range& range) { return v < range.lo; });
  return it != std::begin(kPrintable) && r <= (it - 1)->hi;
}

// An empty text counts as printable.
bool IsPrint(std::string_view s) {
  while (!s.empty()) {
    const utils::DecodedRune r = utils::DecodeUtf8(s);
    if (!r.valid || !IsPrint(r.code)) return false;
    s.remove_prefix(r.size);
  }
  return true;
}

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  while (!s.empty()) {
    const utils::DecodedRune r = utils::DecodeUtf8(s);
    // Validity comes first, so a stray byte is written as \xNN while a properly encoded U+FFFD
    // remains ordinary text.
    if (!r.valid) {
      out += "\\x";
      AppendHex(out, static_cast<unsigned char>(s[0]), 2);
    } else if (r.code == '"' || r.code == '\\') {
      out += '\\';
      out += static_cast<char>(r.code);
    } else if (IsPrint(r.code)) {
      out.append(s.substr(0, r.size));
    } else {
      switch (r.code) {
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        default:
          if (r.code < 0x10000) {
            out += "\\u";
            AppendHex(out, r.code, 4);
          } else {
            out += "\\U";
            AppendHex(out, r.code, 8);
          }
      }
    }
    s.remove_prefix(r.size);
  }
  out += '"';
  return out;
}

utils::Result<std::string> Unquote(std::string_view s) {
  // A lone quote is also refused here, since one character cannot both open and close a literal.
  if (s.size() < 2 || s.front() != '"') return Invalid("missing opening quote");
  std::string out;
  std::size_t i = 1;
  for (;;) {
    if (i >= s.size()) return Invalid("missing closing quote");
    const char c = s[i];
    if (c == '"') break;
    if (c == '\n') return Invalid("line end inside the quotes");
    // Copying single bytes is enough: in UTF-8 the bytes of a multi-byte character are all 0x80 or
    // above, so none can pass for a quote or a backslash.
    if (c != '\\') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 >= s.size()) return Invalid("missing closing quote");
    const char e = s[i + 1];
    // From here i points past the escape letter, at the first digit if the escape has any.
    i += 2;
    switch (e) {
      case 'a':
        out += '\a';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'v':
        out += '\v';
        break;
      case '\\':
        out += '\\';
        break;
      case '"':
        out += '"';
        break;
      case 'x':
      case 'u':
      case 'U': {
        const std::size_t digits = e == 'x' ? 2 : e == 'u' ? 4 : 8;
        // Only the end of the text is tested here. With \x4 right before the closing quote the
        // length suffices, and the quote is then refused as a bad digit.
        if (i + digits > s.size()) return Invalid(std::string("short \\") + e + " escape");
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < digits; ++k) {
          const int d = HexDigit(s[i + k]);
          if (d < 0) return Invalid(std::string("bad hexadecimal digit in \\") + e + " escape");
          // Eight digits fill the 32 bits exactly, so nothing is shifted out.
          v = v << 4 | static_cast<std::uint32_t>(d);
        }
        i += digits;
        // \x stands for a raw byte, not a code point, which is how bytes that are not valid UTF-8
        // survive the round trip.
        if (e == 'x') {
          out += static_cast<char>(v);
        } else if (!ValidRune(v)) {
          return Invalid("escape of an invalid character");
        } else {
          AppendRune(out, v);
        }
        break;
      }
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7': {
        // The first digit is already in e, so two more must follow. \101 goes 1, then 1 * 8 + 0 =
        // 8, then 8 * 8 + 1 = 65, the letter A.
        std::uint32_t v = static_cast<std::uint32_t>(e - '0');
        for (int k = 0; k < 2; ++k, ++i) {
          if (i >= s.size() || s[i] < '0' || s[i] > '7') return Invalid("short octal escape");
          v = v * 8 + static_cast<std::uint32_t>(s[i] - '0');
        }
        // Three octal digits reach 511, more than a byte holds.
        if (v > 255) return Invalid("octal escape above \\377");
        out += static_cast<char>(v);
        break;
      }
      default:
        return Invalid(std::string("unknown escape \\") + e);
    }
  }
  // The loop leaves i on the closing quote, which must be the last byte.
  if (i + 1 != s.size()) return Invalid("text after the closing quote");
  return out;
}

}  // namespace pm::conf
