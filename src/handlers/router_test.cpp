/*
 * Pins down the pure helpers around the router by calling them directly and comparing exact text:
 * path cleaning and escaping, number and query parsing, cookie and form lookup, body rendering,
 * content sniffing and the building of the route table. No socket or database is opened. The
 * rendering tests go through one lambda that starts from a response with a cookie already set, so
 * they also show which headers survive a failure. Stream bodies come from a small in-memory stream
 * that can break after its first read and reports whether it was closed.
 */
#include "handlers/router.h"

#include <gtest/gtest.h>

#include "handlers/checks.h"
#include "handlers/road.h"

namespace pm::handlers {
namespace {

TEST(CleanPath, FormsAsTheRouterRedirectsThem) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"", "/"},
      {"/", "/"},
      {"api/sites", "/api/sites"},
      {"/api//sites", "/api/sites"},
      {"/api/./sites", "/api/sites"},
      {"/api/x/../sites", "/api/sites"},
      {"/../api", "/api"},
      {"/api/sites/", "/api/sites/"},
      {"/api//sites//", "/api/sites/"},
      {"/./", "/"},
      {"/..", "/"},
      {"/./\\x.example", "/\\x.example"},
  };
  // The input is printed on a mismatch, since the cases share one line.
  for (const auto& c : cases) EXPECT_EQ(CleanPath(c.in), c.out) << c.in;
}

// Bytes are encoded one at a time: the backslash is byte 5C, and "é" is the two UTF-8 bytes C3 A9,
// hence "%C3%A9". A "%" in the decoded path becomes "%25", so decoding the result gives the same
// path back.
TEST(EscapePath, EncodesWhatAPathCannotHold) {
  EXPECT_EQ(EscapePath("/\\x.example"), "/%5Cx.example");
  EXPECT_EQ(EscapePath("/a b/%/é"), "/a%20b/%25/%C3%A9");
  EXPECT_EQ(EscapePath("/api/sites-1_2.~!$&'()*+,;=:@"), "/api/sites-1_2.~!$&'()*+,;=:@");
  EXPECT_EQ(EscapePath("/a?b#c"), "/a%3Fb%23c");
}

TEST(ParseInt, TextsOfTheNumberParser) {
  EXPECT_EQ(*ParseInt("42"), 42);
  EXPECT_EQ(*ParseInt("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(*ParseInt("+7"), 7);
  EXPECT_EQ(ParseInt("abc").error().message(), "strconv.ParseInt: parsing \"abc\": invalid syntax");
  EXPECT_EQ(ParseInt("").error().message(), "strconv.ParseInt: parsing \"\": invalid syntax");
  // 9223372036854775808 is 2^63, one more than INT64_MAX, while the negative bound of the same
  // size still fits.
  EXPECT_EQ(ParseInt("9223372036854775808").error().message(),
            "strconv.ParseInt: parsing \"9223372036854775808\": value out of range");
  // The third argument is the width in bits: 8 bits hold -128 to 127, so "128" is out of range and
  // "-128" below is not.
  EXPECT_EQ(ParseInt("128", 10, 8).error().message(),
            "strconv.ParseInt: parsing \"128\": value out of range");
  EXPECT_EQ(*ParseInt("-128", 10, 8), -128);
  EXPECT_EQ(*ParseInt("ff", 16), 255);
}

TEST(QueryString, FirstValuesInOrder) {
  // The pair with the broken escape "%zz" must not spoil the ones after it: "d" is still read. "b"
  // has no "=", so it is present with an empty value, which is no integer.
  QueryString qs("a=1&a=2&b&c=x+y%21&%zz=bad&d=[1,2]");
  EXPECT_EQ(qs.Get("a"), "1");
  EXPECT_EQ(qs.All("a"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(qs.Get("b"), "");
  EXPECT_TRUE(qs.Has("b"));
  EXPECT_EQ(qs.Get("c"), "x y!");
  EXPECT_EQ(qs.Get("d"), "[1,2]");
  EXPECT_EQ(qs.Get("missing"), "");
  EXPECT_EQ(*qs.GetInt("a"), 1);
  EXPECT_FALSE(qs.GetInt("b").ok());
  // The offset's plus sign is sent as "%2B" because a bare "+" decodes to a space, as "x+y" shows
  // above.
  QueryString dates("t=2018-01-01T00:00:00Z&u=2018-01-01T01:02:03.5%2B02:00");
  EXPECT_EQ(dates.GetRfcDate("t")->RFC3339(), "2018-01-01T00:00:00Z");
  EXPECT_EQ(dates.GetRfcDate("u")->RFC3339Nano(), "2018-01-01T01:02:03.5+02:00");
  EXPECT_FALSE(dates.GetRfcDate("x").ok());
}

TEST(Request, CookiesAndForms) {
  Request r;
  r.method = "POST";
  // The lower-case "cookie" shows that header names are matched without regard to case. "pmid"
  // appears twice and the first value wins.
  r.headers = {{"cookie", "a=1; pmid=abc; pmid=def"},
               {"Content-Type", "application/x-www-form-urlencoded"}};
  r.body = "login=x%20y&password=p";
  r.raw_query = "login=q&other=o";
  EXPECT_EQ(*r.Cookie("pmid"), "abc");
  EXPECT_FALSE(r.Cookie("none").has_value());
  // "login" is in both the body and the query, and the body wins; "other" is only in the query,
  // which serves as the fallback.
  EXPECT_EQ(r.FormValue("login"), "x y");
  EXPECT_EQ(r.FormValue("other"), "o");
}

// Hands out `text` piece by piece; once everything is read, `n` is 0, which marks the end.
// `closed` has no default and must point to a live flag before Close is called.
struct TextStream : Stream {
  std::string text;
  std::size_t at = 0;
  bool fail = false;
  bool* closed;
  utils::Result<std::size_t> Read(std::span<char> buffer) override {
    // The first read still succeeds because `at` is 0 then, so the error reaches a reader that
    // already holds part of the body.
    if (fail && at > 0) return utils::Error("read broke");
    std::size_t n = std::min(buffer.size(), text.size() - at);
    std::copy_n(text.data() + at, n, buffer.data());
    at += n;
    return n;
  }
  void Close() override { *closed = true; }
};

TEST(Render, BodiesByKind) {
  auto render = [](Result r) {
    Response out;
    out.headers.emplace_back("Set-Cookie", "pmid=x");
    Render(r, out);
    return out;
  };
  // A status of 0 stands for "not set" and is answered as 200.
  Response text = render(Text("hello", 0));
  EXPECT_EQ(text.status, 200);
  EXPECT_EQ(text.body, "hello");
  EXPECT_EQ(text.headers,
            (HeaderList{{"Set-Cookie", "pmid=x"}, {"Content-Type", "text/plain; charset=utf-8"}}));

  // Top-level members come out sorted by key (a, b, c), while the nested object keeps its
  // insertion order (z, y). The invalid byte FF turns into U+FFFD, the bytes EF BF BD.
  Json j{{"b", 1}, {"a", db::JsonValue::object({{"z", 1}, {"y", "\xff"}})}, {"c", nullptr}};
  Response json = render(JsonResult(j, 201));
  EXPECT_EQ(json.status, 201);
  EXPECT_EQ(json.body, "{\"a\":{\"z\":1,\"y\":\"\xef\xbf\xbd\"},\"b\":1,\"c\":null}");
  EXPECT_EQ(*FindHeader(json.headers, "Content-Type"), "application/json");
  // The members are written one by one: keys escaped like values, commas
  // only between members.
  const std::pair<Json, std::string> bodies[] = {
      {Json{}, "{}"},
      {Json{{"k\"\n\xff", "v"}}, "{\"k\\\"\\n\xef\xbf\xbd\":\"v\"}"},
      {Json{{"x", db::JsonValue::array({1, "<&>"})}, {"y", db::JsonValue::object()}},
       "{\"x\":[1,\"<&>\"],\"y\":{}}"},
  };
  for (const auto& [members, body] : bodies) EXPECT_EQ(render(JsonResult(members, 200)).body, body);

  // NaN has no JSON form, so the whole result becomes a 500: its own headers are dropped, and the
  // cookie set before rendering stays.
  Result nan = JsonResult(Json{{"x", db::JsonValue::array({1.0, std::nan("")})}}, 200);
  nan.Headers["Content-Disposition"] = "attachment";
  Response bad = render(nan);
  EXPECT_EQ(bad.status, 500);
  EXPECT_EQ(bad.body, "json: unsupported value: NaN");
  EXPECT_FALSE(FindHeader(bad.headers, "Content-Disposition"));
  EXPECT_EQ(*FindHeader(bad.headers, "Set-Cookie"), "pmid=x");

  Response bytes = render(Result{Bytes{'<', 'p', '>', 'x'}, 0, {}});
  EXPECT_EQ(bytes.body, "<p>x");
  EXPECT_EQ(*FindHeader(bytes.headers, "Content-Type"), "text/html; charset=utf-8");

  Response empty = render(Result{std::monostate{}, 204, {}});
  EXPECT_EQ(empty.status, 204);
  EXPECT_EQ(empty.body, "");
  EXPECT_FALSE(FindHeader(empty.headers, "Content-Type"));

  bool closed = false;
  auto stream = std::make_shared<TextStream>();
  stream->text = std::string(100000, 'x');
  stream->closed = &closed;
  Response streamed = render(Result{stream, 0, {}});
  EXPECT_EQ(streamed.body.size(), 100000u);
  EXPECT_TRUE(closed);

  // A stream that breaks midway must leave neither its partial text nor its headers in the answer,
  // and must be closed all the same.
  closed = false;
  auto broken = std::make_shared<TextStream>();
  broken->text = std::string(100000, 'x');
  broken->fail = true;
  broken->closed = &closed;
  Response failed = render(Result{broken, 0, {{"X-A", "1"}}});
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.body, "read broke");
  EXPECT_FALSE(FindHeader(failed.headers, "X-A"));
  EXPECT_TRUE(closed);
}

TEST(DetectContentType, AsTheServerSniffs) {
  EXPECT_EQ(DetectContentType(""), "");
  EXPECT_EQ(DetectContentType("  <!doctype html><html>"), "text/html; charset=utf-8");
  EXPECT_EQ(DetectContentType("<HTML>"), "text/html; charset=utf-8");
  // A tag counts only when its name ends there, so "<htmlx" stays plain text.
  EXPECT_EQ(DetectContentType("<htmlx"), "text/plain; charset=utf-8");
  EXPECT_EQ(DetectContentType("{\"a\":1}"), "text/plain; charset=utf-8");
  // The length is given explicitly, as the literal would otherwise end at its NUL byte; that byte
  // is what makes the text binary.
  EXPECT_EQ(DetectContentType(std::string("a\0b", 3)), "application/octet-stream");
  EXPECT_EQ(DetectContentType("%PDF-1.4"), "application/pdf");
}

// Rights are listed as target and action in turn, so a list of odd length has a target without an
// action.
TEST(Checks, AnOddPairListStopsRouteBuilding) {
  try {
    (void)HasRight({"site"});
    FAIL() << "no error";
  } catch (const RouteBuildError& e) {
    EXPECT_STREQ(e.what(), "Params unconsistant");
  }
  EXPECT_THROW((void)HasAnyRight({"a", "b", "c"}), RouteBuildError);
}

TEST(RouteTable, SixtySevenRoutesUnderApiAndAjax) {
  auto table = RouteTable();
  // Adding or removing a route means changing this number too.
  EXPECT_EQ(table.size(), 67u);
  for (const Route& r : table) {
    EXPECT_TRUE(r.path.starts_with("/api/") || r.path.starts_with("/ajax/")) << r.path;
    EXPECT_TRUE(r.endpoint) << r.path;
  }
}

}  // namespace
}  // namespace pm::handlers
