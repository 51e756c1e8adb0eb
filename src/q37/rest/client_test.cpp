/*
 * Checks how connection strings become clients, what their requests contain before sending, and
 * how the pool shares clients. Tables of strings go through RestClient::New and the getters are
 * compared; the header and body tests go one step further, to NewRequest. The pool tests add
 * default settings and read key and root files that TempFile writes to disk. Exec is not called,
 * so no test needs a server.
 */
#include "q37/rest/client.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>

#include "q37/rest/pool.h"
#include "tests/support/assert_ok.h"

namespace pm::q37::rest {
namespace {

using std::chrono::seconds;

// The time-out rows pin the parsing rules. "%2B7" is a plus sign and gives 7, and the first of two
// values wins; a bare "+7" falls back to 10 seconds, as do a fraction, an empty value and a number
// beyond 64 bits. A proxy-header without a proxy is dropped.
TEST(RestClient, ReadsTheConnectionString) {
  const struct {
    const char* cs;
    const char* base_url;
    const char* host;
    const char* tls_name;
    const char* proxy;
    const char* proxy_header;
    const char* user;
    const char* password;
    utils::Duration timeout;
  } cases[] = {
      {"https://q37.example:8443", "https://q37.example:8443", "q37.example:8443", "q37.example",
       "", "", "", "", seconds(10)},
      {"HTTPS://10.1.2.3:8088/ignored/path", "https://10.1.2.3:8088", "10.1.2.3:8088", "10.1.2.3",
       "", "", "", "", seconds(10)},
      {"https://[fe80::1]:8443", "https://[fe80::1]:8443", "[fe80::1]:8443", "fe80::1", "", "", "",
       "", seconds(10)},
      {"http://h:1?timeout=30", "http://h:1", "h:1", "h", "", "", "", "", seconds(30)},
      {"http://h:1?timeout=-5", "http://h:1", "h:1", "h", "", "", "", "", seconds(-5)},
      {"http://h:1?timeout=%2B7&timeout=9", "http://h:1", "h:1", "h", "", "", "", "", seconds(7)},
      {"http://h:1?timeout=+7", "http://h:1", "h:1", "h", "", "", "", "", seconds(10)},
      {"http://h:1?timeout=abc", "http://h:1", "h:1", "h", "", "", "", "", seconds(10)},
      {"http://h:1?timeout=1.5", "http://h:1", "h:1", "h", "", "", "", "", seconds(10)},
      {"http://h:1?timeout=", "http://h:1", "h:1", "h", "", "", "", "", seconds(10)},
      {"http://h:1?timeout=99999999999999999999", "http://h:1", "h:1", "h", "", "", "", "",
       seconds(10)},
      {"https://h:1?proxy=p.example:3128&proxy-header=X-Target", "https://p.example:3128", "h:1",
       "h", "p.example:3128", "X-Target", "", "", seconds(10)},
      {"https://h:1?proxy-header=X-Target", "https://h:1", "h:1", "h", "", "", "", "", seconds(10)},
      {"https://h:1?proxy=p:1", "https://p:1", "h:1", "h", "p:1", "", "", "", seconds(10)},
      {"https://bob:s%40cret@h:1", "https://h:1", "h:1", "h", "", "", "bob", "s@cret", seconds(10)},
      {"https://bob@h:1", "https://h:1", "h:1", "h", "", "", "bob", "", seconds(10)},
  };
  for (const auto& c : cases) {
    // Names the row in each failure message, since all rows share the same checks.
    SCOPED_TRACE(c.cs);
    auto client = RestClient::New(c.cs);
    PM_ASSERT_OK(client);
    const RestClient& r = **client;
    EXPECT_EQ(r.BaseUrl(), c.base_url);
    EXPECT_EQ(r.Host(), c.host);
    EXPECT_EQ(r.TlsServerName(), c.tls_name);
    EXPECT_EQ(r.Proxy(), c.proxy);
    EXPECT_EQ(r.ProxyHeader(), c.proxy_header);
    EXPECT_EQ(r.User(), c.user);
    EXPECT_EQ(r.Password(), c.password);
    EXPECT_EQ(r.Timeout(), c.timeout);
    // Only SetSigningKey and SetRootCA turn these on, so a parsed string leaves both off.
    EXPECT_FALSE(r.NeedsTimestamp());
    EXPECT_FALSE(r.HasRootCA());
  }
}

// The scheme is judged before the host, so "h:8443" fails as the unknown scheme "h". The %0D%0A
// rows show that values are decoded before they are checked, while the message repeats the string
// as it was written.
TEST(RestClient, RefusesBadConnectionStrings) {
  const struct {
    const char* cs;
    const char* message;
  } cases[] = {
      {"ftp://h:21", "'ftp' is not a supported scheme"},
      {"FTP://h:21", "'ftp' is not a supported scheme"},
      {"h:8443", "'h' is not a supported scheme"},
      {"https://h:1/a b", "invalid connection string 'https://h:1/a b'"},
      {"https://h:99999", "invalid connection string 'https://h:99999'"},
      {"https://:1", "invalid connection string 'https://:1'"},
      {"https:h", "invalid connection string 'https:h'"},
      // What the proxy values would put into headers must be headers.
      {"https://h:1?proxy=p:1&proxy-header=X%0D%0AEvil:%201",
       "invalid connection string 'https://h:1?proxy=p:1&proxy-header=X%0D%0AEvil:%201'"},
      {"https://h:1?proxy=p%0D%0A:1", "invalid connection string 'https://h:1?proxy=p%0D%0A:1'"},
      {"https://h:1?proxy=u@p:1", "invalid connection string 'https://h:1?proxy=u@p:1'"},
  };
  for (const auto& c : cases) {
    auto client = RestClient::New(c.cs);
    ASSERT_FALSE(client.ok()) << c.cs;
    EXPECT_EQ(client.error().message(), c.message);
  }
}

TEST(Signature, SignsPathTimestampUserAndPassword) {
  EXPECT_EQ(SignedText("/transfers", "2024-05-06T07:08:09Z", "console", "pw"),
            "/transfers?x-auth-timestamp=2024-05-06T07:08:09Z&x-auth-user=console"
            "&X-Auth-InternalKey=pw");
  // The newline is part of the key, just as SetSigningKey would keep it from a file. The fixed
  // digest catches a change in the order or spelling of the signed text.
  EXPECT_EQ(Signature(SignedText("/transfers", "2024-05-06T07:08:09Z", "console", "pw"), "key\n"),
            "b42ee43098c53a74a1b7afe26ffa086c7d5489480f6a8e175239b7eb5f3a4ae8");
  // An empty key takes the branch in Signature that substitutes a valid pointer, and must still
  // give the HMAC of a zero-length key.
  EXPECT_EQ(Signature(SignedText("/transfers", "", "", ""), ""),
            "9007eec4f183aa5256b9cea4ffa735b7cfa4b85aabf0d26b8425fc75e4cd7c8a");
}

// Returns the headers as NewRequest leaves them. The time stamp and signature are absent because
// Exec adds those.
std::vector<std::pair<std::string, std::string>> HeadersOf(const std::string& cs,
                                                           const std::string& user = "") {
  auto client = RestClient::New(cs);
  PM_EXPECT_OK(client);
  if (!user.empty()) (*client)->SetUser(user);
  auto request = (*client)->NewRequest("GET", "/transfers", nlohmann::ordered_json{{"LIMIT", 1}});
  PM_EXPECT_OK(request);
  return request->headers();
}

// Vectors are compared, so the order counts as well as the content.
TEST(RestClient, RequestHeadersFollowTheProxy) {
  using H = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(HeadersOf("https://h:8443"), (H{{"Host", "h:8443"}}));
  // The port stays in Host even where it is the scheme's default.
  EXPECT_EQ(HeadersOf("https://h:443", "console"),
            (H{{"X-Auth-User", "console"}, {"Host", "h:443"}}));
  // Without a header name the proxy does not show up in the headers at all.
  EXPECT_EQ(HeadersOf("https://h:8443?proxy=p:3128"), (H{{"Host", "h:8443"}}));
  EXPECT_EQ(HeadersOf("https://h:8443?proxy=p:3128&proxy-header=X-Target"),
            (H{{"Host", "p:3128"}, {"X-Target", "h:8443"}}));
}

TEST(RestClient, RequestCarriesTheJsonBodyAndTheBaseAddress) {
  auto client = RestClient::New("https://h:8443?proxy=p:3128");
  PM_ASSERT_OK(client);
  auto request =
      (*client)->NewRequest("PUT", "/control", nlohmann::ordered_json{{"b", 1}, {"a", "\xFF"}});
  PM_ASSERT_OK(request);
  EXPECT_EQ(request->url(), "https://p:3128/control");
  EXPECT_EQ(request->path(), "/control");
  // "b" stays before "a" because the JSON type keeps insertion order, and the lone byte FF comes
  // out as EF BF BD, the UTF-8 form of U+FFFD.
  EXPECT_EQ(request->body(), "{\"b\":1,\"a\":\"\xEF\xBF\xBD\"}");

  // The first call fails on the space in the URL, the second on the space in the method, and the
  // third, below, on the line break in the user name.
  EXPECT_FALSE((*client)->NewRequest("GET", "/a b", nullptr).ok());
  EXPECT_FALSE((*client)->NewRequest("GE T", "/x", nullptr).ok());
  (*client)->SetUser("bad\r\nuser");
  auto bad_user = (*client)->NewRequest("GET", "/x", nullptr);
  ASSERT_FALSE(bad_user.ok());
  EXPECT_TRUE(bad_user.error().message().starts_with("Cannot create request: "));
}

// A file with the given bytes that exists as long as the object does, so it must outlive the call
// that reads its path.
class TempFile {
 public:
  explicit TempFile(std::string_view content) {
    // mkstemp overwrites the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/pm-rest-test.XXXXXX";
    const int fd = ::mkstemp(name);
    ::close(fd);
    path_ = name;
    // The temporary stream is flushed and closed at the end of this statement, so the content can
    // be read once the constructor returns. Binary mode keeps the bytes unchanged.
    std::ofstream(path_, std::ios::binary) << content;
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The scheme is folded to lower case but the host keeps its capitals, so "H.example" and
// "h.example" are different keys. User information, path and query do not count.
TEST(Pool, KeyIsSchemeAndHost) {
  EXPECT_EQ(*PoolKey("HTTPS://u:p@H.example:8443/x?proxy=p:1&timeout=3"), "https://H.example:8443");
  EXPECT_EQ(PoolKey("https://h:1/a b").error().message(),
            "Invalid connection string 'https://h:1/a b'");
}

TEST(Pool, DefaultsFillWhatTheConnectionStringLeaves) {
  TempFile key("k");
  const DefaultConfig defaults{.User = "console",
                               .Password = "pw",
                               .Timeout = seconds(45),
                               .SigningKey = key.path(),
                               .RootCA = ""};
  // An explicit timeout=10 equals the built-in default and is replaced by 45 like a missing one,
  // and so is the unreadable "x". 30 and 0 are kept. A user without a password keeps its name and
  // takes the default password.
  const struct {
    const char* cs;
    const char* user;
    const char* password;
    utils::Duration timeout;
  } cases[] = {
      {"https://h:1", "console", "pw", seconds(45)},
      {"https://h:1?timeout=10", "console", "pw", seconds(45)},
      {"https://h:1?timeout=x", "console", "pw", seconds(45)},
      {"https://h:1?timeout=30", "console", "pw", seconds(30)},
      {"https://h:1?timeout=0", "console", "pw", seconds(0)},
      {"https://me:secret@h:1", "me", "secret", seconds(45)},
      {"https://me@h:1", "me", "pw", seconds(45)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cs);
    auto client = RestClient::New(c.cs);
    PM_ASSERT_OK(client);
    PM_ASSERT_OK(ApplyDefaults(**client, defaults));
    EXPECT_EQ((*client)->User(), c.user);
    EXPECT_EQ((*client)->Password(), c.password);
    EXPECT_EQ((*client)->Timeout(), c.timeout);
    EXPECT_TRUE((*client)->NeedsTimestamp());
  }
  auto no_timeout = RestClient::New("https://h:1");
  // A zero default leaves the built-in 10 seconds alone, and without a signing key no time stamp
  // is asked for.
  PM_ASSERT_OK(ApplyDefaults(**no_timeout, {.User = "", .Password = "", .Timeout = {}}));
  EXPECT_EQ((*no_timeout)->Timeout(), seconds(10));
  EXPECT_FALSE((*no_timeout)->NeedsTimestamp());
}

TEST(Pool, FailedCreationIsNotStored) {
  Pool pool;
  const std::string missing = "/nonexistent/pm-signing.key";
  pool.SetDefaultConfig({.User = "", .Password = "", .Timeout = {}, .SigningKey = missing});
  auto failed = pool.Get("https://h:1");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "Cannot read the signing key file " + missing);
  EXPECT_EQ(pool.Size(), 0u);

  pool.SetDefaultConfig({.User = "", .Password = "", .Timeout = {}, .RootCA = missing});
  EXPECT_EQ(pool.Get("https://h:1").error().message(), "Could not load root certificates!");
  EXPECT_EQ(pool.Size(), 0u);

  // A readable file without any certificate is no error: blocks that do not parse are skipped and
  // an empty store is installed. The same address failed twice above, so this also shows that
  // failures are not remembered.
  TempFile roots("not a certificate");
  pool.SetDefaultConfig({.User = "", .Password = "", .Timeout = {}, .RootCA = roots.path()});
  auto made = pool.Get("https://h:1");
  PM_ASSERT_OK(made);
  EXPECT_TRUE((*made)->HasRootCA());
  EXPECT_EQ(pool.Size(), 1u);

  // These failures must leave the client stored above in place.
  EXPECT_EQ(pool.Get("ftp://h:1").error().message(), "'ftp' is not a supported scheme");
  EXPECT_EQ(pool.Get("https://h:1/a b").error().message(),
            "Invalid connection string 'https://h:1/a b'");
  EXPECT_EQ(pool.Size(), 1u);
}

TEST(Pool, OneClientPerSchemeAndHost) {
  Pool pool;
  auto a = pool.Get("https://h:1");
  // Scheme and host match the first call after folding, so the existing client is returned and the
  // proxy and time-out given here have no effect.
  auto same = pool.Get("HTTPS://h:1?proxy=p:2&proxy-header=X&timeout=5");
  auto other_port = pool.Get("https://h:2");
  auto other_scheme = pool.Get("http://h:1");
  PM_ASSERT_OK(a);
  PM_ASSERT_OK(same);
  PM_ASSERT_OK(other_port);
  PM_ASSERT_OK(other_scheme);
  EXPECT_EQ(a->get(), same->get());
  EXPECT_EQ((*same)->Proxy(), "");  // the first connection string made it
  EXPECT_NE(a->get(), other_port->get());
  EXPECT_NE(a->get(), other_scheme->get());
  // Four calls made three clients, since the second shared the first one's.
  EXPECT_EQ(pool.Size(), 3u);

  // Del looks only at the key as well, so the different query still removes this client; a string
  // that gives no key removes nothing.
  pool.Del("https://h:1?proxy=elsewhere:1");
  EXPECT_EQ(pool.Size(), 2u);
  pool.Del("not a url at all");
  EXPECT_EQ(pool.Size(), 2u);
  // `a` still holds the removed client, so its address cannot be reused and the comparison below
  // is reliable.
  auto again = pool.Get("https://h:1");
  EXPECT_NE(again->get(), a->get());  // a fresh client; the old one lives on for its holders
  EXPECT_EQ((*a)->Host(), "h:1");

  pool.Clear();
  EXPECT_EQ(pool.Size(), 0u);
}

}  // namespace
}  // namespace pm::q37::rest
