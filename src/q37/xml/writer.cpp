/*
 * Builds the document in one string, with a stack of open elements that gives the depth and
 * decides how each one closes. Start pushes and End pops; Text combines them around escaped
 * content, and Int and Bool go through Text. Finish comes last, because it gives the string away.
 */
#include "q37/xml/writer.h"

#include "utils/utf8.h"

namespace pm::q37::xml {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

void EscapeText(std::string_view text, std::string& out) {
  // A lower bound: no input byte shrinks, but escapes take more room.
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
        } else if (const utils::DecodedRune r = utils::DecodeUtf8(text); !r.valid) {
          // len stays 1, so decoding resumes at the very next byte: E2 82 followed by "z" gives
          // two replacements and then "z".
          out += kReplacement;
        } else {
          len = r.size;
          if (r.code == 0xFFFE || r.code == 0xFFFF) {
            out += kReplacement;  // no XML characters
          } else {
            out += text.substr(0, len);
          }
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

// Start calls this before its push and End after its pop, so both tags of an element get the same
// indentation.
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
  // A surplus End is ignored.
  if (open_.empty()) return;
  const Open closed = std::move(open_.back());
  open_.pop_back();
  if (closed.holds_elements) NewLine();
  out_ += "</";
  out_ += closed.name;
  out_ += '>';
}

// The new element never gets holds_elements set, so its end tag stays on the same line.
void Writer::Text(std::string_view name, std::string_view text) {
  Start(name);
  EscapeText(text, out_);
  End();
}

void Writer::Int(std::string_view name, std::int64_t value) { Text(name, std::to_string(value)); }

void Writer::Bool(std::string_view name, bool value) { Text(name, value ? "true" : "false"); }

std::string Writer::Finish() {
  while (!open_.empty()) End();
  // The move is explicit because a member is not moved implicitly on return. Use a Writer for one
  // document.
  return std::move(out_);
}

}  // namespace pm::q37::xml
