// The secure random source: the kernel's (getrandom), for everything that
// must not be guessed (session ids, generated passwords, job ids).
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace pm::utils {

// Fills `out` with secure random bytes. The process aborts when the kernel
// cannot give them: a guessable value would be worse than no service.
void SecureRandom(std::span<unsigned char> out);

// The lower-case hexadecimal text of `bytes` secure random bytes (twice as
// many digits).
std::string RandomHex(std::size_t bytes);

}  // namespace pm::utils
