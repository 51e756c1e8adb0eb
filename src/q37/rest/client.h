// The signed REST client of one managed server.
//
// A connection string names the server: scheme, optional user information,
// host with port, and the query values "proxy" (a reverse proxy's host and
// port), "proxy-header" (the header that tells that proxy which server is
// meant) and "timeout" (seconds). A RestClient is set up once and then only
// read: any number of threads may send requests through it at the same
// time, each with its own Request.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "q37/rest/transfers.h"
#include "utils/result.h"
#include "utils/time.h"

namespace pm::q37::rest {

// Initialises libcurl. Must run once in main before any other thread starts
// (later calls do nothing); fails when libcurl does not use OpenSSL.
utils::Status GlobalInit();

inline constexpr utils::Duration kDefaultTimeout = std::chrono::seconds(10);

// The text that the signature covers:
// "<path>?x-auth-timestamp=<ts>&x-auth-user=<user>&X-Auth-InternalKey=<password>".
std::string SignedText(std::string_view path, std::string_view timestamp, std::string_view user,
                       std::string_view password);
// HMAC-SHA-256 of `text` keyed with `key`, as 64 lower-case hex digits.
std::string Signature(std::string_view text, std::string_view key);

class Request {
 public:
  using Headers = std::vector<std::pair<std::string, std::string>>;

  void SetUser(std::string user);
  void SetTimestamp(std::string timestamp);
  void Sign(std::string_view password, std::string_view key);

  const std::string& method() const { return method_; }
  // The base address (the proxy's when there is one) followed by the path,
  // as error texts name it.
  const std::string& url() const { return url_; }
  const std::string& path() const { return path_; }
  const std::string& body() const { return body_; }
  // In the order they are sent; Host included.
  const Headers& headers() const { return headers_; }

 private:
  friend class RestClient;
  void SetHeader(std::string name, std::string value);

  std::string method_;
  std::string url_;
  std::string target_;  // what the transport fetches: the server's own address
  std::string path_;
  std::string body_;
  Headers headers_;
  std::string user_;
  std::string timestamp_;
};

class RestClient {
 public:
  // Receives the answer's "Results" (null when the answer has none).
  using ResultsDecoder = std::function<utils::Status(const nlohmann::ordered_json& results)>;

  // Parses the connection string; no signing key and no root certificates
  // yet. `clock` gives the time stamps and must outlive the client.
  static utils::Result<std::unique_ptr<RestClient>> New(
      std::string_view connection_string,
      const utils::Clock& clock = utils::SystemClock::Instance());
  ~RestClient();
  RestClient(const RestClient&) = delete;
  RestClient& operator=(const RestClient&) = delete;

  const std::string& BaseUrl() const { return base_url_; }
  const std::string& User() const { return user_; }
  const std::string& Password() const { return password_; }
  bool NeedsTimestamp() const { return needs_timestamp_; }
  const std::string& Host() const { return host_; }
  const std::string& Proxy() const { return proxy_; }
  const std::string& ProxyHeader() const { return proxy_header_; }
  // The name the server's certificate must be valid for: the host without
  // brackets or port.
  const std::string& TlsServerName() const { return tls_server_name_; }
  // Bounds both the wait for the response headers and the whole exchange;
  // zero or negative means no time-out.
  utils::Duration Timeout() const { return timeout_; }
  bool HasRootCA() const;
  const utils::Clock& clock() const { return clock_; }

  void SetUser(std::string user) { user_ = std::move(user); }
  void SetPassword(std::string password) { password_ = std::move(password); }
  void SetTimeout(utils::Duration timeout) { timeout_ = timeout; }
  // Points BaseUrl at the proxy ("host:port"), or back at the server when
  // it is empty. Fails on a proxy that is not a host with an optional port.
  utils::Status SetProxy(std::string proxy);
  // Kept only while a proxy is set. Fails on a name that is not a header
  // name.
  utils::Status SetProxyHeader(std::string name);
  // The key is the file's bytes as they are; requests carry a time stamp
  // from now on, even when the file is empty.
  utils::Status SetSigningKey(const std::string& path);
  // Every PEM certificate of the file that parses becomes a trusted root;
  // the others are skipped.
  utils::Status SetRootCA(const std::string& path);

  utils::Result<Request> NewRequest(std::string_view method, std::string_view path,
                                    const nlohmann::ordered_json& data) const;
  // Signs and sends the request (once: signing adds its headers), maps
  // transport failures and statuses to their fixed texts, and hands the
  // answer's results to `decode`.
  utils::Status Exec(Request& request, const ResultsDecoder& decode) const;

  const TransferServices& Transfers() const { return transfers_; }

 private:
  class Transport;
  explicit RestClient(const utils::Clock& clock);

  const utils::Clock& clock_;
  std::string scheme_;
  std::string base_url_;
  std::string user_;
  std::string password_;
  bool needs_timestamp_ = false;
  std::string signing_key_;
  std::string host_;
  std::string proxy_;
  std::string proxy_header_;
  std::string tls_server_name_;
  utils::Duration timeout_ = kDefaultTimeout;
  std::unique_ptr<Transport> transport_;
  TransferServices transfers_;
};

}  // namespace pm::q37::rest
