/*
 * Checks the rendering of the start page without a server or a database: first each helper on
 * small templates, then the whole chain on the embedded page. Expected texts are written out in
 * full where the exact bytes matter, and hostile values are parsed back to show that escaping
 * loses nothing.
 */
#include "handlers/start_page.h"

#include <gtest/gtest.h>

#include <string>

#include "handlers/embedded_fs.h"
#include "tests/support/assert_ok.h"

namespace pm::handlers {
namespace {

// Moves on by one character after each match, so overlapping matches count too.
size_t Count(std::string_view text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Takes commit, date and number, while the braces below fill the struct as number, date, commit.
// All three are strings, so mixing them up would still compile.
conf::GlobalConfig Config(std::string commit, std::string date, std::string num) {
  conf::GlobalConfig config;
  config.LocaleConf.Language = "en-us";
  config.Versions = {std::move(num), std::move(date), std::move(commit)};
  return config;
}

// Comparing the whole text also pins the member order, the lack of spaces and that "ç" stays as it
// is.
TEST(StartPageTest, BootObjectOfAnAnonymousRequest) {
  const auto config =
      Config("f5c62a11aa00bb22cc33dd44ee55ff6677889900", "2018-07-06T07:49:57+00:00", "0.12.1");
  EXPECT_EQ(
      ScriptJson(BootObject(config, 0)),
      "{\"currentUser\":0,\"defaultLocale\":\"en-us\",\"locales\":[{\"id\":\"en-us\",\"name\":"
      "\"American English\"},{\"id\":\"fr-fr\",\"name\":\"français\"}],\"versions\":{\"commit\":"
      "\"f5c62a11aa00bb22cc33dd44ee55ff6677889900\",\"date\":\"2018-07-06T07:49:57+00:00\","
      "\"num\":\"0.12.1\"}}");
  EXPECT_EQ(AppVersion(config.Versions), "0.12.1+f5c62a11");
  EXPECT_EQ(BootObject(config, 42)["currentUser"], 42);
}

// The commit tries to close the script and open another, the date carries both line separators,
// and the number holds "&" and a comment mark.
TEST(StartPageTest, HostileTextsLeaveOneScriptAndParseBackEqual) {
  const auto config =
      Config("</script><script>alert(1)</script>", "a\u2028b\u2029c", "1 & 2 <!-- >");
  const auto data = BootObject(config, 7);
  auto page = RenderStartPage("<body><script>PMData = {{.Data}};</script></body>", data, "x");
  PM_ASSERT_OK(page);
  EXPECT_EQ(Count(*page, "<script"), 1u);
  EXPECT_EQ(Count(*page, "</script>"), 1u);
  EXPECT_EQ(page->find("\u2028"), std::string::npos);
  EXPECT_EQ(page->find("\u2029"), std::string::npos);
  EXPECT_EQ(page->find('&'), std::string::npos);
  EXPECT_NE(page->find("\\u2028"), std::string::npos);

  const std::string prefix = "<body><script>PMData = ";
  // Cuts the fixed text off both ends, leaving just the JSON; parsing must turn the escapes back
  // into the original characters.
  const std::string json = page->substr(
      prefix.size(), page->size() - prefix.size() - std::string(";</script></body>").size());
  EXPECT_EQ(nlohmann::json::parse(json), data);
}

// "+" and "." stay as they are, while in the second template the quotes, the space and "=" are
// encoded, so the value cannot end the attribute it stands in.
TEST(StartPageTest, VersionGoesIntoTheEnvironmentPercentEncoded) {
  auto page = RenderStartPage("<meta content=\"%22version%22%3A%22{{.AppVersion}}%22\">", {},
                              "0.12.1+f5c62a11");
  PM_ASSERT_OK(page);
  EXPECT_EQ(*page, "<meta content=\"%22version%22%3A%220.12.1+f5c62a11%22\">");
  page = RenderStartPage("{{.AppVersion}}", {}, "1\" onload=\"x");
  PM_ASSERT_OK(page);
  EXPECT_EQ(*page, "1%22%20onload%3D%22x");
}

// The second template has no "}}" after its "{{", so the scan fails before it looks at the
// action's name.
TEST(StartPageTest, RefusesUnknownAndOpenActions) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"<p>{{.Nope}}</p>", "template: index: unknown action \"{{.Nope}}\""},
      {"<p>{{.Data</p>", "template: index: unclosed action"},
  };
  for (const auto& [page, error] : cases) {
    auto r = RenderStartPage(page, {}, "");
    ASSERT_FALSE(r.ok()) << page;
    EXPECT_EQ(r.error().message(), error);
  }
  EXPECT_EQ(*RenderStartPage("no action", {}, ""), "no action");
}

// Ties the code to the real template: both actions must stand where the client expects them, and
// no "{{" may be left. The commit of 40 letters must appear cut to 8.
TEST(StartPageTest, TheEmbeddedPageRenders) {
  auto file = ClientFs().Open("/index.html");
  PM_ASSERT_OK(file);
  const auto config = Config(std::string(40, 'a'), "2026-01-01T00:00:00Z", "0.12.1");
  auto page = RenderStartPage(file->Content(), BootObject(config, 0), AppVersion(config.Versions));
  PM_ASSERT_OK(page);
  EXPECT_NE(page->find("PMData = {\"currentUser\":0,"), std::string::npos);
  EXPECT_NE(page->find("%22version%22%3A%220.12.1+aaaaaaaa%22"), std::string::npos);
  EXPECT_EQ(page->find("{{"), std::string::npos);
}

}  // namespace
}  // namespace pm::handlers
