/*
 * Answers requests for the embedded web files and for the icon on disk. ServeStatic opens the path
 * in the embedded table and sends a directory to ServeListing and a file to ServeContent;
 * ServeFavicon reads its file from disk and uses ServeContent too. ServeContent chooses between
 * 304 and the full answer, and takes the type from ContentTypeOf. Both entry points have a single
 * exit, so a 404 is timed and logged like a success.
 */
#include "handlers/static_files.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <optional>

#include "handlers/embedded_fs.h"
#include "handlers/road.h"
#include "handlers/router.h"
#include "logging/logging.h"
#include "utils/file.h"

namespace pm::handlers {
std::string ContentTypeOf(std::string_view name, std::string_view content) {
  struct Type {
    std::string_view ext, type;
  };
  // Extensions are written in lower case with their dot, because the lookup compares them with a
  // lowercased suffix that starts at the dot. An entry such as "CSS" would never match.
  static constexpr Type kTypes[] = {
      {".css", "text/css; charset=utf-8"},
      {".eot", "application/vnd.ms-fontobject"},
      {".gif", "image/gif"},
      {".htm", "text/html; charset=utf-8"},
      {".html", "text/html; charset=utf-8"},
      {".ico", "image/vnd.microsoft.icon"},
      {".jpeg", "image/jpeg"},
      {".jpg", "image/jpeg"},
      // Module scripts are refused unless served with a JavaScript type.
      {".js", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
      {".wasm", "application/wasm"},
      {".webp", "image/webp"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".xml", "text/xml; charset=utf-8"},
  };
  const size_t dot = name.rfind('.');
  // A dot with a slash after it belongs to a directory: "v1.2/readme" has no extension and is
  // sniffed, while "js/app.min.js" gives ".js".
  if (dot != std::string_view::npos && name.find('/', dot) == std::string_view::npos) {
    std::string ext(name.substr(dot));
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char can hold for bytes above 127.
    for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (const Type& t : kTypes) {
      if (t.ext == ext) return std::string(t.type);
    }
  }
  return DetectContentType(content);
}

// Works in one pass over the input, so the ampersand of a reference just added is not escaped
// again. Both kinds of quote are replaced, which lets ServeListing put the result inside a quoted
// attribute.
std::string HtmlEscape(std::string_view text) {
  std::string out;
  for (char ch : text) {
    switch (ch) {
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
      default:
        out += ch;
    }
  }
  return out;
}

namespace {

// Answers a file's bytes, or 304 when the request's If-Modified-Since is
// not older than the file (at second precision).
Response ServeContent(const Request& request, std::string_view name, std::string_view content,
                      const utils::Time& mod_time) {
  Response r;
  // HTTP dates carry whole seconds. Without the truncation a file changed at 10:00:00.7 would look
  // newer than the 10:00:00 the client sends back, and would never answer 304.
  const utils::Time modified = mod_time.Truncate(std::chrono::seconds(1));
  // A time at or before the epoch counts as unknown: no Last-Modified is sent and no 304 is
  // possible.
  const bool known = modified.Unix() > 0;
  if (known) {
    // If-None-Match takes precedence over the date in HTTP, so its presence skips the date test
    // and the full answer follows.
    if (auto ims = request.Header("If-Modified-Since");
        ims && !request.Header("If-None-Match") &&
        (request.method == "GET" || request.method == "HEAD")) {
      // An unreadable date is ignored. An equal date counts as unchanged.
      if (auto since = utils::Time::ParseHttpDate(*ims); since && !modified.After(*since)) {
        r.status = 304;
        r.headers.emplace_back("Last-Modified", modified.HttpDate());
        return r;
      }
    }
    r.headers.emplace_back("Last-Modified", modified.HttpDate());
  }
  r.headers.emplace_back("Content-Type", ContentTypeOf(name, content));
  // The length is that of the content even for HEAD, whose headers match GET while the body stays
  // empty.
  r.headers.emplace_back("Content-Length", std::to_string(content.size()));
  if (request.method != "HEAD") r.body = std::string(content);
  return r;
}

Response ServeListing(const Request& request, EmbeddedFile& dir) {
  Response r;
  auto list = dir.ReadDir(0);
  if (!list.ok()) {
    r.status = 500;
    r.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    r.body = "Error reading directory\n";
    return r;
  }
  std::string body = "<pre>\n";
  for (const FileInfo& e : *list) {
    // The trailing slash marks a directory and makes relative links inside its own listing resolve
    // below it.
    std::string name = e.name + (e.is_dir ? "/" : "");
    // The link target is escaped twice, first as a URL path and then as HTML; the visible text
    // needs the HTML step only.
    body += fmt::format("<a href=\"{}\">{}</a>\n", HtmlEscape(EscapePath(name)), HtmlEscape(name));
  }
  body += "</pre>\n";
  r.headers.emplace_back("Last-Modified", dir.Stat().mod_time.HttpDate());
  r.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
  if (request.method != "HEAD") r.body = std::move(body);
  return r;
}

double Seconds(utils::Duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

Response ServeStatic(const Request& request, std::string_view path) {
  const auto start = std::chrono::steady_clock::now();
  Response r;
  auto file = ClientFs().Open(path);
  if (!file.ok()) {
    r = NotFound();
  } else if (file->Stat().is_dir) {
    r = ServeListing(request, *file);
  } else {
    r = ServeContent(request, file->Stat().name, file->Content(), file->Stat().mod_time);
  }
  const auto took = std::chrono::steady_clock::now() - start;
  logging::GetLogger("http").Infof("'GET {}' served in {:.6f}s", request.target, Seconds(took));
  return r;
}

Response ServeFavicon(const Request& request) {
  static constexpr const char* kPath = "./frontend/dist/img/favicon.ico";
  const auto start = std::chrono::steady_clock::now();
  Response r;
  struct stat st {};
  auto bytes = utils::ReadFile(kPath);
  // The path is examined only once the read has worked. Anything but a regular file is a 404, as
  // is a failed read.
  if (!bytes.ok() || ::stat(kPath, &st) != 0 || !S_ISREG(st.st_mode)) {
    r = NotFound();
  } else {
    r = ServeContent(request, kPath, *bytes,
                     utils::Time::UnixUTC(st.st_mtim.tv_sec, st.st_mtim.tv_nsec));
  }
  const auto took = std::chrono::steady_clock::now() - start;
  logging::GetLogger("server").Infof("'{}' served in {:.6f}s", request.target, Seconds(took));
  return r;
}

}  // namespace pm::handlers
