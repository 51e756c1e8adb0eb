// The process-wide pool of REST clients: one client per managed server,
// keyed by scheme and host, shared by request threads and background jobs.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "q37/rest/client.h"
#include "utils/result.h"
#include "utils/time.h"

namespace pm::q37::rest {

// Defaults for clients made afterwards; an empty text or a zero duration
// means no default for that field.
struct DefaultConfig {
  std::string User{};
  std::string Password{};
  utils::Duration Timeout{0};
  std::string SigningKey{};  // path of the signing key file
  std::string RootCA{};      // path of a PEM file of root certificates
};

// "<scheme in lower case>://<host with port as written>", or "Invalid
// connection string '<text>'".
utils::Result<std::string> PoolKey(std::string_view connection_string);

// Applies `defaults` to a new client: user and password where it has none,
// the time-out while it is still exactly 10 seconds, then the signing key
// and the root certificates.
utils::Status ApplyDefaults(RestClient& client, const DefaultConfig& defaults);

class Pool {
 public:
  explicit Pool(const utils::Clock& clock = utils::SystemClock::Instance()) : clock_(clock) {}

  // The pool's client for the server, made on first use with the defaults.
  // A failed creation stores nothing, so the next Get tries again.
  utils::Result<std::shared_ptr<const RestClient>> Get(std::string_view connection_string);
  // Forgets the server's client; a string that cannot be parsed is ignored.
  void Del(std::string_view connection_string);
  void Clear();
  void SetDefaultConfig(DefaultConfig config);
  std::size_t Size() const;

 private:
  const utils::Clock& clock_;
  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<const RestClient>, std::less<>> clients_;
  DefaultConfig defaults_;
};

// The one pool of the process.
Pool& ClientPool();

}  // namespace pm::q37::rest
