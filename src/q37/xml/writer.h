// A small XML writer with the layout of the managed servers' configuration
// files:
//   - no XML declaration; the root starts the first line;
//   - each element on a line of its own, indented by `indent` blanks per
//     level below the root (2 unless asked otherwise);
//   - an element holding text or nothing ends on its own line: `<x>t</x>`,
//     `<x></x>` (never `<x/>`);
//   - an element holding elements ends on a line of its own at its own
//     indentation;
//   - lines separated by one line feed, none after the root's end tag;
//   - integers in decimal, booleans as "true" or "false", text escaped as
//     XML character data (see EscapeText).
// Element names are the caller's constants and are written as they are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pm::q37::xml {

class Writer {
 public:
  explicit Writer(int indent = 2) : indent_(indent) {}

  // Opens an element that will hold elements.
  void Start(std::string_view name);
  // Closes the innermost open element.
  void End();
  // Whole elements holding one value.
  void Text(std::string_view name, std::string_view text);
  void Int(std::string_view name, std::int64_t value);
  void Bool(std::string_view name, bool value);

  // The document; elements still open are closed first.
  std::string Finish();

 private:
  void NewLine();

  struct Open {
    std::string name;
    bool holds_elements = false;
  };
  int indent_;
  std::string out_;
  std::vector<Open> open_;
};

// Appends `text` as XML character data: & < > " ' as &amp; &lt; &gt; &#34;
// &#39;, tab, line feed and carriage return as &#x9; &#xA; &#xD;. Characters
// that XML 1.0 forbids (other control characters, U+FFFE, U+FFFF) and every
// byte that does not start a valid UTF-8 sequence become U+FFFD, so the
// result is always valid UTF-8 and well-formed character data.
void EscapeText(std::string_view text, std::string& out);
std::string EscapeText(std::string_view text);

}  // namespace pm::q37::xml
