#include "utils/url.h"

#include <gtest/gtest.h>

#include "tests/support/assert_ok.h"

namespace pm::utils {
namespace {

TEST(ParseUrl, SplitsTheComponents) {
  const struct {
    const char* text;
    const char* scheme;
    const char* host_port;
    const char* hostname;
    const char* port;
    const char* path;
    const char* query;
  } cases[] = {
      {"https://q37.example:8443", "https", "q37.example:8443", "q37.example", "8443", "", ""},
      {"HTTPS://10.0.0.1:8088/transfers?a=1", "HTTPS", "10.0.0.1:8088", "10.0.0.1", "8088",
       "/transfers", "a=1"},
      {"https://[::1]:443/x", "https", "[::1]:443", "::1", "443", "/x", ""},
      {"https://[fe80::1]", "https", "[fe80::1]", "fe80::1", "", "", ""},
      {"http://host:/", "http", "host:", "host", "", "/", ""},
      {"http://my_host.local", "http", "my_host.local", "my_host.local", "", "", ""},
      {"file:///etc/x", "file", "", "", "", "/etc/x", ""},
      {"/relative/path?q", "", "", "", "", "/relative/path", "q"},
      {"https://h:1?proxy=p:3128&proxy-header=X-Target", "https", "h:1", "h", "1", "",
       "proxy=p:3128&proxy-header=X-Target"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto url = ParseUrl(c.text);
    PM_ASSERT_OK(url);
    EXPECT_EQ(url->scheme, c.scheme);
    EXPECT_EQ(url->host_port, c.host_port);
    EXPECT_EQ(url->hostname, c.hostname);
    EXPECT_EQ(url->port, c.port);
    EXPECT_EQ(url->path, c.path);
    EXPECT_EQ(url->raw_query, c.query);
  }
}

TEST(ParseUrl, DecodesUserInformation) {
  auto url = ParseUrl("https://adm%40in:p%3Ass:w@h:1");
  PM_ASSERT_OK(url);
  EXPECT_TRUE(url->has_user);
  EXPECT_EQ(url->user, "adm@in");
  EXPECT_TRUE(url->has_password);
  EXPECT_EQ(url->password, "p:ss:w");
  EXPECT_EQ(url->host_port, "h:1");

  auto no_password = ParseUrl("https://bob@h");
  PM_ASSERT_OK(no_password);
  EXPECT_EQ(no_password->user, "bob");
  EXPECT_FALSE(no_password->has_password);

  auto none = ParseUrl("https://h");
  PM_ASSERT_OK(none);
  EXPECT_FALSE(none->has_user);
}

TEST(ParseUrl, DecodesQueryValuesInOrder) {
  auto url = ParseUrl("https://h?timeout=30&proxy=p%3A1&timeout=5&flag&x=a+b%20c&&=v");
  PM_ASSERT_OK(url);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"timeout", "30"}, {"proxy", "p:1"}, {"timeout", "5"},
      {"flag", ""},      {"x", "a b c"},   {"", "v"}};
  EXPECT_EQ(url->Query(), expected);
  EXPECT_EQ(url->QueryValue("timeout"), "30");
  EXPECT_EQ(url->QueryValue("flag"), "");
  EXPECT_EQ(url->QueryValue("missing"), std::nullopt);
}

TEST(ParseUrl, RejectsWhatTheGrammarDoesNotAllow) {
  const char* bad[] = {
      "https://h:1/a b",         // blank in the path
      "https://h\r\nX-Evil: 1",  // line break in the host
      "https://h:1?x=\n",        // control character in the query
      "https://h:8a",            // port with a letter
      "https://h:65536",         // port out of range
      "https://h:123456",        // port too long
      "https://[::1",            // unclosed IP literal
      "https://[::g]:1",         // not an IPv6 address
      "https://[::1]x",          // text after the literal
      "https://h%4",             // truncated escape
      "https://h/%zz",           // bad escape in the path
      "https://a@b@c",           // second at sign
      "https://us er@h",         // blank in the user information
      "127.0.0.1:8080",          // colon in the first segment, no scheme
      "1http://h",               // scheme not starting with a letter
      "ht_tp://h",               // bad scheme character
      "https://h#frag#more",     // hash in the fragment
      "https://h?x=%",           // bad escape in the query
  };
  for (const char* text : bad) {
    EXPECT_FALSE(ParseUrl(text).ok()) << text;
  }
  // A NUL inside the literal must not hide the rest of it.
  using namespace std::string_literals;
  EXPECT_FALSE(ParseUrl("https://[::13\0\0\0]:443"s).ok());
}

TEST(PercentDecode, DecodesEscapesAndOptionallyPlus) {
  EXPECT_EQ(*PercentDecode("a%2Fb%2fc+d"), "a/b/c+d");
  EXPECT_EQ(*PercentDecode("a+b", true), "a b");
  EXPECT_EQ(*PercentDecode("%00"), std::string(1, '\0'));
  EXPECT_FALSE(PercentDecode("%4").ok());
  EXPECT_FALSE(PercentDecode("%g0").ok());
}

TEST(PercentEncode, KeepsLettersDigitsAndTheGivenSet) {
  EXPECT_EQ(PercentEncode("a b/%\\\xc3\xa9", "/"), "a%20b/%25%5C%C3%A9");
  EXPECT_EQ(PercentEncode("/\\x.example?q#f", kPathChars), "/%5Cx.example%3Fq%23f");
  EXPECT_EQ(PercentEncode("-._~!$&'()*+,;=:@/", kPathChars), "-._~!$&'()*+,;=:@/");
  EXPECT_EQ(*PercentDecode(PercentEncode(std::string("\0\x7f\xff", 3), "")),
            std::string("\0\x7f\xff", 3));
}

}  // namespace
}  // namespace pm::utils
