/*
 * Fills buffers from the kernel's random source and turns such bytes into text.
 */
#include "utils/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "utils/hex.h"

namespace pm::utils {

void SecureRandom(std::span<unsigned char> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // A call may give fewer bytes than asked for, so each turn continues at done; an interrupting
    // signal only means asking again.
    const ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "Cannot read the secure random source: %s\n", std::strerror(errno));
      std::abort();
    }
    done += static_cast<std::size_t>(n);
  }
}

std::string RandomHex(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  SecureRandom(raw);
  return HexEncode(raw);
}

}  // namespace pm::utils
