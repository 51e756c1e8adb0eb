/*
 * Checks the Writer's layout and the escaping of text against exact expected strings. Layout cases
 * carry a function that drives a fresh Writer, whose Finish result is compared in full, so blanks
 * and line feeds count. Escaping is tested once through a Writer and then directly on EscapeText,
 * including malformed UTF-8.
 */
#include "q37/xml/writer.h"

#include <gtest/gtest.h>

#include <functional>

namespace pm::q37::xml {
namespace {

TEST(WriterTest, Layout) {
  struct Case {
    std::string_view what;
    int indent;
    // Makes the calls under test but not Finish, which the loop below calls for every case.
    std::function<void(Writer&)> build;
    std::string_view expected;
  };
  const Case cases[] = {
      {"an empty root", 2, [](Writer& w) { w.Start("authent"); }, "<authent></authent>"},
      {"a root holding text", 2, [](Writer& w) { w.Text("name", "x"); }, "<name>x</name>"},
      {"empty text is an element with nothing inside", 2,
       [](Writer& w) {
         w.Start("a");
         w.Text("b", "");
         w.End();
       },
       "<a>\n  <b></b>\n</a>"},
      {"nested elements, two blanks", 2,
       [](Writer& w) {
         w.Start("a");
         w.Start("b");
         // Being the first child of "b", this is what moves the end tag of "b" to a line of its
         // own; the empty "e" further down closes on its own line.
         w.Int("c", -1);
         w.Bool("d", true);
         w.End();
         w.Start("e");
         w.End();
         w.Bool("f", false);
         w.End();
       },
       "<a>\n  <b>\n    <c>-1</c>\n    <d>true</d>\n  </b>\n  <e></e>\n  <f>false</f>\n</a>"},
      {"nested elements, four blanks", 4,
       [](Writer& w) {
         w.Start("spooleddaemon");
         w.Text("stopfile", "data/s/log/filewatcher.stop");
         w.Start("spooled");
         w.Text("info", "");
         w.Int("elapse", 1000);
         w.End();
         w.End();
       },
       "<spooleddaemon>\n    <stopfile>data/s/log/filewatcher.stop</stopfile>\n    <spooled>\n"
       "        <info></info>\n        <elapse>1000</elapse>\n    </spooled>\n</spooleddaemon>"},
      {"open elements are closed by Finish", 2,
       [](Writer& w) {
         w.Start("a");
         w.Start("b");
         // The largest 64-bit signed value, written while "a" and "b" are still open.
         w.Int("c", 9223372036854775807);
       },
       "<a>\n  <b>\n    <c>9223372036854775807</c>\n  </b>\n</a>"},
  };
  for (const auto& c : cases) {
    // A new Writer for each case, since Finish moves the text out and the indent differs.
    Writer w(c.indent);
    c.build(w);
    EXPECT_EQ(w.Finish(), c.expected) << c.what;
  }
}

TEST(WriterTest, TextIsEscaped) {
  Writer w;
  // The line feed becomes a reference, so the element stays on one line.
  w.Text("comment", "a<b>&\"c'\n");
  EXPECT_EQ(w.Finish(), "<comment>a&lt;b&gt;&amp;&#34;c&#39;&#xA;</comment>");
}

TEST(EscapeTextTest, Cases) {
  struct Case {
    std::string_view what, text, expected;
  };
  // The NUL case gives its length because a view made from the plain literal would stop at the
  // NUL. Its expected text is split in two literals because "b" is a hex digit and would be read
  // as part of the \xbd escape. For malformed input, count one replacement of three bytes per bad
  // byte: the five bytes of the overlong forms give five.
  const Case cases[] = {
      {"plain", "abc XYZ 0-9 /.:;=?", "abc XYZ 0-9 /.:;=?"},
      {"markup", "<a href=\"x\">Tom & 'Jerry'</a>",
       "&lt;a href=&#34;x&#34;&gt;Tom &amp; &#39;Jerry&#39;&lt;/a&gt;"},
      {"tab, line feed, carriage return", "a\tb\nc\rd", "a&#x9;b&#xA;c&#xD;d"},
      {"an entity is escaped again", "&amp;", "&amp;amp;"},
      {"accents and other scripts", "été → 東京 😀", "été → 東京 😀"},
      {"DEL and C1 controls are characters", "\x7f\xc2\x85", "\x7f\xc2\x85"},
      {"the replacement character stays", "\xef\xbf\xbd", "\xef\xbf\xbd"},
      {"NUL", std::string_view("a\0b", 3),
       "a\xef\xbf\xbd"
       "b"},
      {"other control characters", "\x01\x08\x0b\x0c\x1f",
       "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"U+FFFE and U+FFFF", "\xef\xbf\xbe\xef\xbf\xbf", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"a stray continuation byte", "a\x80z", "a\xef\xbf\xbdz"},
      {"a lone lead byte", "\xc3", "\xef\xbf\xbd"},
      {"a cut sequence: one per byte", "\xe2\x82z", "\xef\xbf\xbd\xef\xbf\xbdz"},
      {"overlong forms", "\xc0\xaf\xe0\x80\xaf",
       "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"a surrogate", "\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"the largest character", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
      {"bytes that start nothing", "\xf5\xff", "\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeText(c.text), c.expected) << c.what;
}

}  // namespace
}  // namespace pm::q37::xml
