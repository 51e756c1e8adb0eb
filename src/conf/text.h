// UTF-8 helpers shared by the command line and the configuration file:
// white space trimming, printable characters, and double-quoted literals
// with backslash escapes. Text is decoded with utils/utf8.h: a byte that
// starts no valid sequence stands alone.
#pragma once

#include <string>
#include <string_view>

#include "utils/result.h"
#include "utils/utf8.h"

namespace pm::conf {

inline constexpr char32_t kRuneError = 0xFFFD;

// Appends `r` as UTF-8; a surrogate or a value past U+10FFFF as U+FFFD.
void AppendRune(std::string& out, char32_t r);

// Letters, marks, numbers, punctuation, symbols and the ASCII space.
bool IsPrint(char32_t r);
bool IsPrint(std::string_view s);  // every character printable, valid UTF-8
// Unicode white space.
using utils::IsSpace;
using utils::TrimSpace;

// A double-quoted literal: \a \b \f \n \r \t \v \\ \", \xNN for a byte that
// is not valid UTF-8, \uNNNN (or \UNNNNNNNN) for a character that is not
// printable; everything else as it is.
std::string Quote(std::string_view s);
// The reverse: `s` must be exactly one double-quoted literal. Also accepts
// the octal escapes \NNN. Bytes that are not valid UTF-8 are kept as they are.
utils::Result<std::string> Unquote(std::string_view s);

}  // namespace pm::conf
