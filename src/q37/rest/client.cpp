// The HTTP side of the REST client: libcurl over OpenSSL.
#include "q37/rest/client.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "q37/rest/json_decode.h"
#include "utils/file.h"
#include "utils/hex.h"
#include "utils/url.h"
#include "utils/utf8.h"

namespace pm::q37::rest {
namespace {

using utils::Error;
using utils::Ok;
using utils::Result;
using utils::Status;
using Json = nlohmann::ordered_json;

// An answer larger than this is refused rather than held in memory.
constexpr std::size_t kMaxAnswerBytes = 64u << 20;
// A ninth handle that comes back is closed instead of kept. This bounds idle handles only, not
// parallel requests, because Acquire makes a new handle whenever the list is empty.
constexpr std::size_t kMaxIdleHandles = 8;

// RFC 7230 token: what a method or a header name may be made of.
bool IsToken(std::string_view text) {
  // The loop below would accept an empty text, yet an empty method or header name is no token.
  if (text.empty()) return false;
  for (char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// Refuses the characters that could end a header line early. The explicit length 3 keeps the NUL
// in the search set; without it the set would stop at CR and LF. An empty value passes.
bool IsHeaderValue(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Cuts the library's own prefix off the message: "[json.exception.type_error.302] type must be
// string" becomes "type must be string". A text without the closing "] " is returned whole.
std::string JsonErrorText(const nlohmann::json::exception& e) {
  std::string_view text = e.what();
  if (text.starts_with("[json.exception.")) {
    if (const auto end = text.find("] "); end != std::string_view::npos)
      text.remove_prefix(end + 2);
  }
  return std::string(text);
}

// Reads the first JSON value of the answer as the envelope and hands
// "Answer"."Results" to `decode`.
Status DecodeAnswer(std::string_view body, const RestClient::ResultsDecoder& decode) {
  Json envelope;
  try {
    // Stream extraction stops after the first value, so text that follows it is ignored, where
    // Json::parse would reject it. An empty body is a parse error.
    std::istringstream in(utils::ToValidUtf8(body));
    in >> envelope;
  } catch (const nlohmann::json::exception& e) {
    return Error(JsonErrorText(e));
  }
  // A body of plain null counts as an answer without results, so the decoder still runs and sees a
  // null value.
  if (envelope.is_null()) return decode(Json());
  if (!envelope.is_object()) return json::KindError("(answer)", "an object", envelope);
  std::string text;
  std::int64_t number = 0;
  // The values land in scratch variables that nothing reads afterwards. The calls matter for the
  // error they may return, which ends decoding before `decode` is called.
  for (const char* name : {"X-method", "Path", "Base", "Command", "Message"}) {
    PM_TRY(json::ReadText(envelope, name, text));
  }
  PM_TRY(json::CheckTextMap(envelope, "uri"));
  PM_TRY(json::CheckTextMap(envelope, "Cookie"));
  PM_TRY(json::ReadInt(envelope, "code", number));
  PM_TRY(json::CheckObject(envelope, "Answer"));
  const Json* answer = json::Member(envelope, "Answer");
  if (!answer) return decode(Json());
  PM_TRY(json::CheckObject(*answer, "filter"));
  PM_TRY(json::ReadInt(*answer, "Count", number));
  PM_TRY(json::ReadInt(*answer, "Limit", number));
  const Json* results = json::Member(*answer, "Results");
  return decode(results ? *results : Json());
}

// "host:port" for libcurl's connect-to list: the host as written (IPv6 in
// brackets) and the port, the scheme's own when none is written.
std::string HostAndPort(std::string_view host_port, std::string_view scheme) {
  std::string_view host = host_port;
  std::string_view port;
  // The last colon starts a port only when no bracket closes after it. In "[fe80::1]" the last
  // colon lies inside the brackets, so the whole text is the host; "[fe80::1]:8443" splits into
  // "[fe80::1]" and "8443".
  const auto colon = host_port.rfind(':');
  if (colon != std::string_view::npos && host_port.find(']', colon) == std::string_view::npos) {
    host = host_port.substr(0, colon);
    port = host_port.substr(colon + 1);
  }
  // This also covers a colon with nothing behind it: "h:" under https gives "h:443".
  if (port.empty()) port = scheme == "https" ? "443" : "80";
  return fmt::format("{}:{}", host, port);
}

// Exec calls this for each status other than 200, so 204 and the redirects, which it does not
// follow, end in the default text. That text closes with a newline.
std::string StatusError(long status, const Request& request) {
  switch (status) {
    case 400:
      return "Server returned 'Bad Request'";
    case 401:
      return "Bad authentication (username, timestamp, signature)";
    case 403:
      return fmt::format("Request '{} {}' forbidden", request.method(), request.url());
    case 404:
      return fmt::format("url {} not found", request.url());
    case 500:
      return "Internal server error";
    case 501:
      return fmt::format("url {} not found or method {} invalid for this url", request.url(),
                         request.method());
    case 502:
      return "The proxy could not connect to the partner";
    default:
      return fmt::format("Unhandled status code : {}\n", status);
  }
}

// Adds every certificate of the PEM text that parses; other blocks, and
// blocks of other types, are skipped.
std::shared_ptr<X509_STORE> RootStoreFromPem(std::string_view pem) {
  // The deleter drops one reference, not necessarily the last: each TLS context that InstallRoots
  // serves holds its own.
  std::shared_ptr<X509_STORE> store(X509_STORE_new(), X509_STORE_free);
  // Any certificate of the file is a trust anchor, intermediates included.
  X509_STORE_set_flags(store.get(), X509_V_FLAG_PARTIAL_CHAIN);
  constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  std::size_t pos = 0;
  while ((pos = pem.find(kBegin, pos)) != std::string_view::npos) {
    const std::size_t end = pem.find(kEnd, pos + kBegin.size());
    // No later block can have an END line either, so the scan is over.
    if (end == std::string_view::npos) break;
    const std::string_view block = pem.substr(pos, end + kEnd.size() - pos);
    // The search resumes just behind this BEGIN line, not behind the END line. When a certificate
    // has lost its END line, the block runs on into the next certificate and fails to parse, but
    // the next one is then found and tried by itself.
    pos = pos + kBegin.size();
    // The BIO reads the PEM text in place without copying it, so `pem` has to stay alive until
    // BIO_free.
    BIO* bio = BIO_new_mem_buf(block.data(), static_cast<int>(block.size()));
    if (!bio) continue;
    if (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
      // Fill the certificate's cached extension data while only this thread
      // sees it; verification would otherwise fill it on first use, from
      // whichever connection comes first, behind a fence that
      // ThreadSanitizer cannot see into.
      X509_check_purpose(cert, -1, 0);
      // The store takes a reference of its own, so the X509_free below gives up only this
      // function's.
      X509_STORE_add_cert(store.get(), cert);  // a duplicate is harmless
      X509_free(cert);
    }
    BIO_free(bio);
  }
  // Blocks that failed to parse leave entries in this thread's OpenSSL error queue, where a later
  // TLS call could take them for its own.
  ERR_clear_error();
  // The store is returned even when no block parsed. HasRootCA is then true, and no server
  // certificate can be verified against it.
  return store;
}

// Called by libcurl while it sets up a TLS context. SSL_CTX_set_cert_store takes over one
// reference and gives it up when the context is freed, so one is added first; otherwise the first
// context to go would release the store that Transport still holds.
CURLcode InstallRoots(CURL*, void* ssl_ctx, void* store) {
  auto* roots = static_cast<X509_STORE*>(store);
  X509_STORE_up_ref(roots);
  SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(ssl_ctx), roots);
  return CURLE_OK;
}

// What the two callbacks learn during one transfer. It lives in Exec's frame, and Exec reads it
// after curl_easy_perform to pick the error text.
struct Exchange {
  std::string body;
  bool got_header = false;
  bool too_large = false;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const size_t n = size * count;
  // The test runs before the append, so the body never grows past the limit, while an answer of
  // exactly 67108864 bytes is still accepted. Returning 0 for a non-empty chunk makes libcurl
  // abort the transfer, and the flag lets Exec tell this from other write errors.
  if (ex->body.size() + n > kMaxAnswerBytes) {
    ex->too_large = true;
    return 0;
  }
  ex->body.append(data, n);
  return n;
}

// Only the fact that a header line arrived is kept. The full byte count must be returned, or
// libcurl ends the transfer with an error.
size_t OnHeader(char*, size_t size, size_t count, void* user) {
  static_cast<Exchange*>(user)->got_header = true;
  return size * count;
}

struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

Status GlobalInit() {
  // The static is initialised once, and threads that arrive meanwhile wait for it. A failure is
  // remembered too: later callers get the same Status and nothing is tried again.
  static const Status status = []() -> Status {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      return Error("Cannot initialize libcurl");
    }
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    // InstallRoots casts libcurl's context pointer to an OpenSSL SSL_CTX, which is wrong with
    // another TLS library, so such a build is refused at start. A libcurl without TLS reports
    // null, which becomes "" and is refused as well.
    const std::string_view tls = info->ssl_version ? info->ssl_version : "";
    if (!tls.starts_with("OpenSSL")) {
      return Error(fmt::format("libcurl does not use OpenSSL ('{}')", tls));
    }
    return Ok();
  }();
  return status;
}

// The values go in as they are, without URL escaping, so the server has to build the same text
// byte for byte to reach the same signature.
std::string SignedText(std::string_view path, std::string_view timestamp, std::string_view user,
                       std::string_view password) {
  return fmt::format("{}?x-auth-timestamp={}&x-auth-user={}&X-Auth-InternalKey={}", path, timestamp,
                     user, password);
}

std::string Signature(std::string_view text, std::string_view key) {
  static const unsigned char kEmpty = 0;
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // An empty view may hold a null pointer, which OpenSSL's HMAC interface can take as "no key
  // given" instead of a key of length zero. The static byte supplies a valid address, and the
  // length 0 keeps it from being read.
  const void* key_bytes = key.empty() ? static_cast<const void*>(&kEmpty) : key.data();
  HMAC(EVP_sha256(), key_bytes, static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(text.data()), text.size(), md, &len);
  return utils::HexEncode(std::span<const unsigned char>(md, len));
}

void Request::SetHeader(std::string name, std::string value) {
  // Appends without looking for the same name, so calling a setter twice sends its header twice.
  headers_.emplace_back(std::move(name), std::move(value));
}

void Request::SetUser(std::string user) {
  // The header takes its copy before the move; in the other order it would get the emptied string.
  SetHeader("X-Auth-User", user);
  user_ = std::move(user);
}

void Request::SetTimestamp(std::string timestamp) {
  SetHeader("X-Auth-Timestamp", timestamp);
  timestamp_ = std::move(timestamp);
}

// Covers the path, time stamp and user as they are at this moment, so SetUser and SetTimestamp
// must have run before. Values set later would go out in headers that the signature does not
// match.
void Request::Sign(std::string_view password, std::string_view key) {
  SetHeader("X-Auth-Key", Signature(SignedText(path_, timestamp_, user_, password), key));
}

// libcurl handles of one client, kept between requests so that connections
// are reused, and the trusted roots when a file gave them.
class RestClient::Transport {
 public:
  // Frees only handles that were given back, so no Exec may still be running when the client goes
  // away.
  ~Transport() {
    for (CURL* h : idle_) curl_easy_cleanup(h);
  }

  CURL* Acquire() {
    {
      // The inner block ends the lock before curl_easy_init, so making a handle does not hold up
      // other threads. The handle returned last is taken first.
      std::lock_guard lock(mu_);
      if (!idle_.empty()) {
        CURL* h = idle_.back();
        idle_.pop_back();
        return h;
      }
    }
    return curl_easy_init();
  }

  void Release(CURL* h) {
    // Exec's options point into its own frame (body, error buffer, header list). The reset drops
    // those pointers before the handle becomes idle, and it needs no lock because the handle still
    // belongs to this thread alone.
    curl_easy_reset(h);  // keeps the connection cache
    std::lock_guard lock(mu_);
    if (idle_.size() < kMaxIdleHandles) {
      idle_.push_back(h);
      return;
    }
    curl_easy_cleanup(h);
  }

  std::shared_ptr<X509_STORE> roots;  // null: the system's roots
  std::string connect_to;             // "host:port:proxy-host:port" when a proxy is set

 private:
  std::mutex mu_;
  std::vector<CURL*> idle_;
};

// `transfers_` receives a reference to a client still under construction. It is declared last, so
// the other members exist by then.
RestClient::RestClient(const utils::Clock& clock)
    : clock_(clock), transport_(std::make_unique<Transport>()), transfers_(*this) {}

// Defined here because the unique_ptr can delete Transport only where that class is complete.
RestClient::~RestClient() = default;

Result<std::unique_ptr<RestClient>> RestClient::New(std::string_view connection_string,
                                                    const utils::Clock& clock) {
  const auto invalid = [&] {
    return Error(fmt::format("invalid connection string '{}'", connection_string));
  };
  auto url = utils::ParseUrl(connection_string);
  if (!url.ok()) return invalid();
  std::string scheme = url->scheme;
  // HostAndPort compares with "https" in lower case, so the scheme is folded once here. The cast
  // matters because std::tolower is undefined for negative char values.
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "https" && scheme != "http") {
    return Error(fmt::format("'{}' is not a supported scheme", scheme));
  }
  if (!url->has_authority || url->hostname.empty()) return invalid();

  std::unique_ptr<RestClient> c(new RestClient(clock));
  c->scheme_ = scheme;
  c->host_ = url->host_port;
  c->tls_server_name_ = url->hostname;
  c->base_url_ = scheme + "://" + c->host_;
  if (const auto t = url->QueryValue("timeout")) {
    // A signed decimal 64-bit integer; anything else keeps 10 seconds.
    std::string_view digits = *t;
    // std::from_chars does not accept a leading plus, so it is removed by hand. "+-5" would then
    // read as -5, which the condition below refuses.
    const bool plus = digits.starts_with('+');
    if (plus) digits.remove_prefix(1);
    std::int64_t seconds = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
    // "1.5" stops at the dot, so `end` falls short; a number too large for 64 bits sets `ec`. The
    // test for empty comes first because front() needs a character.
    if (!digits.empty() && !(plus && digits.front() == '-') && ec == std::errc() &&
        end == digits.data() + digits.size()) {
      // Nanoseconds fill 64 bits after 9223372036 whole seconds. Larger counts are clamped instead
      // of overflowing in the conversion to Duration.
      constexpr std::int64_t kMax = INT64_MAX / 1'000'000'000;
      c->timeout_ = seconds > kMax    ? utils::Duration::max()
                    : seconds < -kMax ? utils::Duration::min()
                                      : std::chrono::seconds(seconds);
    }
  }
  // The proxy comes first because SetProxyHeader ignores the name while no proxy is set.
  if (!c->SetProxy(url->QueryValue("proxy").value_or("")).ok()) return invalid();
  if (const auto header = url->QueryValue("proxy-header"); header && !header->empty()) {
    if (!c->SetProxyHeader(*header).ok()) return invalid();
  }
  if (url->has_user) {
    c->user_ = url->user;
    if (url->has_password) c->password_ = url->password;
  }
  return c;
}

bool RestClient::HasRootCA() const { return transport_->roots != nullptr; }

Status RestClient::SetProxy(std::string proxy) {
  // The header name goes together with the proxy, so a proxy set later does not inherit it.
  if (proxy.empty()) {
    proxy_.clear();
    proxy_header_.clear();
    transport_->connect_to.clear();
    base_url_ = scheme_ + "://" + host_;
    return Ok();
  }
  // The leading "//" makes the parser read an authority; "p:3128" alone would be taken for the
  // scheme "p". The checks come before the members are touched, so a failed call keeps the
  // previous proxy.
  auto url = utils::ParseUrl("//" + proxy);
  if (!url.ok() || url->has_user || !url->path.empty() || url->hostname.empty()) {
    return Error(fmt::format("invalid proxy address '{}'", proxy));
  }
  // For the host "h:1" and the proxy "p.example" under https this gives "h:1:p.example:443":
  // connections meant for the first pair go to the second. It has to be built before `proxy` is
  // moved from.
  transport_->connect_to = HostAndPort(host_, scheme_) + ":" + HostAndPort(proxy, scheme_);
  proxy_ = std::move(proxy);
  base_url_ = scheme_ + "://" + proxy_;
  return Ok();
}

Status RestClient::SetProxyHeader(std::string name) {
  // Without a proxy the name is neither stored nor checked, so even an invalid one returns Ok.
  if (proxy_.empty()) return Ok();
  if (!IsToken(name)) return Error(fmt::format("invalid proxy header name '{}'", name));
  proxy_header_ = std::move(name);
  return Ok();
}

Status RestClient::SetSigningKey(const std::string& path) {
  auto key = utils::ReadFile(path);
  if (!key.ok()) return Error(fmt::format("Cannot read the signing key file {}", path));
  // The bytes stay unchanged, so a newline at the end of the file is part of the key.
  signing_key_ = std::move(*key);
  needs_timestamp_ = true;
  return Ok();
}

Status RestClient::SetRootCA(const std::string& path) {
  auto pem = utils::ReadFile(path);
  if (!pem.ok()) return Error("Could not load root certificates!");
  // A second call replaces the earlier store instead of adding to it. Nothing locks this pointer,
  // so it must be set before requests start.
  transport_->roots = RootStoreFromPem(*pem);
  return Ok();
}

Result<Request> RestClient::NewRequest(std::string_view method, std::string_view path,
                                       const Json& data) const {
  Request r;
  try {
    // Compact output with the members in insertion order. The replace handler turns bytes that are
    // not UTF-8 into U+FFFD, where the default handler would throw.
    r.body_ = data.dump(-1, ' ', false, Json::error_handler_t::replace);
  } catch (const nlohmann::json::exception& e) {
    return Error(fmt::format("Cannot marshal request to JSON: {}", JsonErrorText(e)));
  }
  // libcurl writes the method into the request line as given, so a space or line break in it would
  // change that line.
  if (!IsToken(method))
    return Error(fmt::format("Cannot create request: invalid method '{}'", method));
  r.method_ = std::string(method);
  r.url_ = base_url_ + std::string(path);
  r.target_ = scheme_ + "://" + host_ + std::string(path);
  auto target = utils::ParseUrl(r.target_);
  if (!target.ok() || !utils::ParseUrl(r.url_).ok()) {
    return Error(fmt::format("Cannot create request: invalid URL '{}'", r.url_));
  }
  r.path_ = target->path;
  if (!user_.empty()) {
    if (!IsHeaderValue(user_)) return Error("Cannot create request: invalid user name");
    r.SetUser(user_);
  }
  // A proxy with a header name gets its own address in Host and the server's in the named header.
  // A proxy without one sees the server's address in Host, as if the client had connected
  // directly.
  if (!proxy_header_.empty()) {
    r.SetHeader("Host", proxy_);
    r.SetHeader(proxy_header_, host_);
  } else {
    r.SetHeader("Host", host_);
  }
  return r;
}

Status RestClient::Exec(Request& request, const ResultsDecoder& decode) const {
  // The order matters: the signature covers the time stamp, and both calls append headers that
  // must be there before the lines below are built.
  if (needs_timestamp_) request.SetTimestamp(clock_.Now().Local().RFC3339());
  if (!signing_key_.empty()) request.Sign(password_, signing_key_);

  // Without the last three libcurl would add a form content type, "Expect:
  // 100-continue" on large bodies and "Accept: */*".
  std::vector<std::string> lines;
  for (const auto& [name, value] : request.headers()) lines.push_back(name + ": " + value);
  lines.insert(lines.end(), {"Content-Type:", "Expect:", "Accept:"});
  std::unique_ptr<curl_slist, SlistFree> headers;
  for (const auto& line : lines) {
    // For a non-empty list the append returns the same head pointer. The old owner therefore lets
    // go before the reset, which would otherwise free the list it is about to hold. On failure
    // `headers` still owns the old list and frees it.
    curl_slist* list = curl_slist_append(headers.get(), line.c_str());
    if (!list) return Error("An error occured while executing the request: out of memory");
    (void)headers.release();
    headers.reset(list);
  }

  // Taken after the header lines are ready, so the early return above has no handle to give back.
  // Once a handle is held, no path returns before Release.
  CURL* h = transport_->Acquire();
  if (!h) return Error("An error occured while executing the request: cannot create a handle");
  Exchange ex;
  char errbuf[CURL_ERROR_SIZE] = {0};
  long timeout_ms = 0;
  // To libcurl 0 means no limit, which is what zero and negative time-outs ask for. Half a
  // millisecond would also round down to 0, so it is raised to 1; values beyond the range of long
  // are capped.
  if (timeout_.count() > 0) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(timeout_).count();
    timeout_ms = ms >= LONG_MAX ? LONG_MAX : ms < 1 ? 1 : static_cast<long>(ms);
  }
  curl_easy_setopt(h, CURLOPT_URL, request.target_.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_PROXY, "");  // never the environment's proxies
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  // Replaces only the method word. The body options below still attach the JSON, so a GET carries
  // a body as well.
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method_.c_str());
  // The explicit size makes libcurl send the body by length instead of stopping at a NUL. The body
  // is not copied, so the request must stay unchanged until the transfer ends.
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body_.size()));
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body_.data());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // This is the lowest version accepted; newer ones may still be negotiated.
  curl_easy_setopt(h, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
  // Clearing the default CA file and directory leaves the installed store as the only source of
  // trust.
  if (transport_->roots) {
    curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, InstallRoots);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, transport_->roots.get());
  }
  // Declared outside the block because libcurl keeps only the pointer, and the list must outlive
  // curl_easy_perform.
  std::unique_ptr<curl_slist, SlistFree> connect_to;
  if (!transport_->connect_to.empty()) {
    // Connect to the proxy, but keep the server's name in the URL so that
    // the certificate is still checked against it.
    connect_to.reset(curl_slist_append(nullptr, transport_->connect_to.c_str()));
    curl_easy_setopt(h, CURLOPT_CONNECT_TO, connect_to.get());
  }

  const CURLcode rc = curl_easy_perform(h);
  long status = 0;
  long os_errno = 0;
  long local_port = 0;
  // The results are read before Release, after which another thread may already be using the
  // handle.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &os_errno);
  // The local end of a TCP connection that was made, even when its TLS
  // handshake then never completed (curl counts the handshake as part of
  // connecting, and records no connect time then).
  curl_easy_getinfo(h, CURLINFO_LOCAL_PORT, &local_port);
  transport_->Release(h);

  if (rc != CURLE_OK) {
    // libcurl does not fill the buffer for every error, so the general text of the code stands in.
    // An aborted oversized answer would read as a plain write error, so its text is replaced.
    std::string text = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    if (ex.too_large) text = fmt::format("the answer is larger than {} bytes", kMaxAnswerBytes);
    if (rc == CURLE_PEER_FAILED_VERIFICATION) {
      return Error(fmt::format("Certificate validation error: {}", text));
    }
    // The time-out struck once the connection was up (a TLS handshake that
    // never completes included), before any response header: the server is
    // silent.
    if (rc == CURLE_OPERATION_TIMEDOUT && local_port > 0 && !ex.got_header) {
      return Error("A connection has been made, but the server did not respond");
    }
    // Only a refused connection gets this text; other failures to connect fall through to the
    // general one.
    if (rc == CURLE_COULDNT_CONNECT && os_errno == ECONNREFUSED) {
      return Error(fmt::format("Cannot open a connection to the server ({})", text));
    }
    return Error(fmt::format("An error occured while executing the request: {}", text));
  }
  if (status != 200) return Error(StatusError(status, request));
  // Errors of the envelope and errors returned by `decode` get the same prefix.
  if (Status s = DecodeAnswer(ex.body, decode); !s.ok()) {
    return Error(fmt::format("Cannot unmarshall response: {}", s.error().message()));
  }
  return Ok();
}

}  // namespace pm::q37::rest
