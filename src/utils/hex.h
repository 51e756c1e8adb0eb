// Bytes as hexadecimal text: two digits a byte, lower case when written,
// either case when read.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pm::utils {

std::string HexEncode(std::span<const unsigned char> bytes);
std::string HexEncode(std::string_view bytes);

// Decodes `text` into `out`, which holds exactly half as many bytes as
// `text` has digits; false when a character is no hexadecimal digit or the
// sizes do not match (`out` may then be partly written).
bool HexDecodeTo(std::string_view text, std::span<unsigned char> out);
// The bytes of `text`, or nothing when it holds an odd number of characters
// or one that is no hexadecimal digit.
std::optional<std::string> HexDecode(std::string_view text);

}  // namespace pm::utils
