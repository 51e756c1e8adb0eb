/*
 * Keeps one shared client per key and builds it on demand. Get derives the key, then looks up,
 * creates, configures and stores the client under one mutex, which also guards the defaults.
 * Changed defaults reach clients created later, not those already stored.
 */
#include "q37/rest/pool.h"

#include <fmt/format.h>

#include <cctype>

#include "utils/url.h"

namespace pm::q37::rest {

utils::Result<std::string> PoolKey(std::string_view connection_string) {
  auto url = utils::ParseUrl(connection_string);
  if (!url.ok()) {
    return utils::Error(fmt::format("Invalid connection string '{}'", connection_string));
  }
  std::string key = url->scheme;
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key + "://" + url->host_port;
}

utils::Status ApplyDefaults(RestClient& client, const DefaultConfig& defaults) {
  if (client.User().empty()) client.SetUser(defaults.User);
  if (client.Password().empty()) client.SetPassword(defaults.Password);
  // A time-out explicitly set to the default value is indistinguishable from an unset one and is
  // replaced too.
  if (client.Timeout() == kDefaultTimeout && defaults.Timeout.count() != 0) {
    client.SetTimeout(defaults.Timeout);
  }
  if (!client.NeedsTimestamp() && !defaults.SigningKey.empty()) {
    PM_TRY(client.SetSigningKey(defaults.SigningKey));
  }
  if (!client.HasRootCA() && !defaults.RootCA.empty()) {
    PM_TRY(client.SetRootCA(defaults.RootCA));
  }
  return utils::Ok();
}

utils::Result<std::shared_ptr<const RestClient>> Pool::Get(std::string_view connection_string) {
  PM_TRY_ASSIGN(const std::string key, PoolKey(connection_string));
  // Held through creation, so two threads asking for a new server cannot both build a client.
  std::lock_guard lock(mu_);
  if (auto it = clients_.find(key); it != clients_.end()) return it->second;
  PM_TRY_ASSIGN(std::shared_ptr<RestClient> client, RestClient::New(connection_string, clock_));
  PM_TRY(ApplyDefaults(*client, defaults_));
  clients_.emplace(key, client);
  return std::shared_ptr<const RestClient>(std::move(client));
}

void Pool::Del(std::string_view connection_string) {
  auto key = PoolKey(connection_string);
  if (!key.ok()) return;
  std::lock_guard lock(mu_);
  // Callers still holding the shared pointer keep a working client.
  clients_.erase(*key);
}

void Pool::Clear() {
  std::lock_guard lock(mu_);
  clients_.clear();
}

void Pool::SetDefaultConfig(DefaultConfig config) {
  std::lock_guard lock(mu_);
  defaults_ = std::move(config);
}

std::size_t Pool::Size() const {
  std::lock_guard lock(mu_);
  return clients_.size();
}

Pool& ClientPool() {
  static Pool pool;
  return pool;
}

}  // namespace pm::q37::rest
