#include "q37/xml/writer.h"

namespace pm::q37::xml {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence that starts `s`, or 0 when `s`
// does not start with one (overlong forms, surrogates and values above
// U+10FFFF are invalid).
std::size_t SequenceLength(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  if (c < 0xC2) return 0;
  if (c < 0xE0) return s.size() >= 2 && Continuation(b(1)) ? 2 : 0;
  if (c < 0xF0) {
    if (s.size() < 3 || !Continuation(b(1)) || !Continuation(b(2))) return 0;
    if (c == 0xE0 && b(1) < 0xA0) return 0;   // overlong
    if (c == 0xED && b(1) >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (c < 0xF5) {
    if (s.size() < 4 || !Continuation(b(1)) || !Continuation(b(2)) || !Continuation(b(3))) return 0;
    if (c == 0xF0 && b(1) < 0x90) return 0;   // overlong
    if (c == 0xF4 && b(1) >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

}  // namespace

void EscapeText(std::string_view text, std::string& out) {
  out.reserve(out.size() + text.size());
  while (!text.empty()) {
    const unsigned char c = static_cast<unsigned char>(text[0]);
    std::size_t len = 1;
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '\t':
        out += "&#x9;";
        break;
      case '\n':
        out += "&#xA;";
        break;
      case '\r':
        out += "&#xD;";
        break;
      default:
        if (c < 0x20) {
          out += kReplacement;
        } else if (c < 0x80) {
          out += static_cast<char>(c);
        } else if ((len = SequenceLength(text)) == 0) {
          out += kReplacement;
          len = 1;
        } else if (text.substr(0, len) == "\xEF\xBF\xBE" || text.substr(0, len) == "\xEF\xBF\xBF") {
          out += kReplacement;  // U+FFFE and U+FFFF are no XML characters
        } else {
          out += text.substr(0, len);
        }
    }
    text.remove_prefix(len);
  }
}

std::string EscapeText(std::string_view text) {
  std::string out;
  EscapeText(text, out);
  return out;
}

void Writer::NewLine() {
  if (!out_.empty()) out_ += '\n';
  out_.append(open_.size() * static_cast<std::size_t>(indent_), ' ');
}

void Writer::Start(std::string_view name) {
  if (!open_.empty()) open_.back().holds_elements = true;
  NewLine();
  out_ += '<';
  out_ += name;
  out_ += '>';
  open_.push_back({std::string(name)});
}

void Writer::End() {
  if (open_.empty()) return;
  const Open closed = std::move(open_.back());
  open_.pop_back();
  if (closed.holds_elements) NewLine();
  out_ += "</";
  out_ += closed.name;
  out_ += '>';
}

void Writer::Text(std::string_view name, std::string_view text) {
  Start(name);
  EscapeText(text, out_);
  End();
}

void Writer::Int(std::string_view name, std::int64_t value) { Text(name, std::to_string(value)); }

void Writer::Bool(std::string_view name, bool value) { Text(name, value ? "true" : "false"); }

std::string Writer::Finish() {
  while (!open_.empty()) End();
  return std::move(out_);
}

}  // namespace pm::q37::xml
