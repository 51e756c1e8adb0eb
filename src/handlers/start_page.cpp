/*
 * Renders the start page and answers two suggestion lists drawn from the partners' additional
 * data. For the page, index reads the embedded template, BootObject and AppVersion gather the
 * values, and RenderStartPage puts them in place. Each value is escaped for the spot where it
 * stands: ScriptJson inside a script, MetaEncode inside an attribute. The two list handlers share
 * nothing with the rendering and query the database directly.
 */
#include "handlers/start_page.h"

#include <fmt/format.h>

#include <vector>

#include "handlers/embedded_fs.h"
#include "handlers/index.h"
#include "model/user.h"
#include "utils/url.h"

namespace pm::handlers {

using utils::Error;

nlohmann::json BootObject(const conf::GlobalConfig& config, std::int64_t user_id) {
  nlohmann::json locales = nlohmann::json::array();
  for (const auto& language : model::InterfaceLanguages()) {
    // A braced list of pairs that each begin with a string becomes a JSON object, so this appends
    // one object per language and not nested arrays.
    locales.push_back({{"id", language.at("id")}, {"name", language.at("name")}});
  }
  return {
      {"currentUser", user_id},
      {"defaultLocale", config.LocaleConf.Language},
      {"locales", std::move(locales)},
      {"versions",
       {{"commit", config.Versions.Commit},
        {"date", config.Versions.Date},
        {"num", config.Versions.Num}}},
  };
}

// substr stops at the end of the text, so a commit shorter than 8 characters is used whole and an
// empty one leaves just the number and "+".
std::string AppVersion(const conf::Versions& versions) {
  return versions.Num + "+" + versions.Commit.substr(0, 8);
}

std::string ScriptJson(const nlohmann::json& value) {
  // Invalid UTF-8 in a text becomes U+FFFD rather than failing the page.
  const std::string json = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out;
  out.reserve(json.size() + 16);
  for (size_t i = 0; i < json.size(); ++i) {
    const char ch = json[i];
    if (ch == '<') {
      out += "\\u003c";
    } else if (ch == '>') {
      out += "\\u003e";
    } else if (ch == '&') {
      out += "\\u0026";
    } else if (ch == '\xe2' && i + 2 < json.size() && json[i + 1] == '\x80' &&
               (json[i + 2] == '\xa8' || json[i + 2] == '\xa9')) {
      // Both separators are three bytes in UTF-8, E2 80 A8 and E2 80 A9. Skipping two here and one
      // in the loop header passes the whole character.
      out += json[i + 2] == '\xa8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += ch;
    }
  }
  return out;
}

namespace {

// Letters, digits and @*_+-./ stay; every other byte is %XX.
std::string MetaEncode(std::string_view text) { return utils::PercentEncode(text, "@*_+-./"); }

}  // namespace

utils::Result<std::string> RenderStartPage(std::string_view page, const nlohmann::json& data,
                                           std::string_view app_version) {
  std::string out;
  out.reserve(page.size() + 512);
  size_t at = 0;
  // One pass from left to right: inserted text goes straight to the output and is not scanned
  // again, so braces inside a value cannot act as a template action.
  while (at < page.size()) {
    const size_t open = page.find("{{", at);
    if (open == std::string_view::npos) {
      out.append(page.substr(at));
      break;
    }
    out.append(page.substr(at, open - at));
    const size_t close = page.find("}}", open + 2);
    if (close == std::string_view::npos) return Error("template: index: unclosed action");
    // For "{{ .Data }}" open is 0 and close is 9, so 7 characters from position 2 are taken and
    // trimmed to ".Data".
    std::string_view action = page.substr(open + 2, close - open - 2);
    while (!action.empty() && action.front() == ' ') action.remove_prefix(1);
    while (!action.empty() && action.back() == ' ') action.remove_suffix(1);
    if (action == ".Data") {
      out += ScriptJson(data);
    } else if (action == ".AppVersion") {
      out += MetaEncode(app_version);
    } else {
      return Error(fmt::format("template: index: unknown action \"{{{{{}}}}}\"", action));
    }
    at = close + 2;
  }
  return out;
}

Result index(Context& c) {
  auto file = ClientFs().Open("/index.html");
  if (!file.ok()) return Text("La resource demandée n'a pas été trouvée", 404);
  std::string page;
  std::vector<char> buffer(4096);
  for (;;) {
    auto n = file->Read(buffer);
    if (!n.ok()) {
      // The end of the file is reported as an error of its own type and ends the loop normally;
      // any other error gives up on the page.
      if (n.error().Is<EndOfFile>()) break;
      return InternalError("Cannot get index content");
    }
    page.append(buffer.data(), *n);
  }
  auto rendered =
      RenderStartPage(page, BootObject(c.config, c.Session.UserId), AppVersion(c.config.Versions));
  if (!rendered.ok()) return InternalError(rendered.error());
  return Result{std::move(*rendered), 0, {}};
}

Result AcApp(Context& c) {
  const std::string q = c.Qs.Get("q");
  // An empty search would match every name, so it is answered with an empty list and no query.
  if (q.empty()) return JsonResult(Json{{"suggestions", db::JsonValue::array()}}, 200);
  std::vector<std::string> names;
  // The search text is bound as a parameter with "%" on both sides, so it matches anywhere in the
  // name; like is case-sensitive.
  auto status =
      c.Db.Select(names,
                  "SELECT DISTINCT additional_data->>'appName' FROM partners WHERE "
                  "additional_data->>'appName' like $1 ORDER BY additional_data->>'appName'",
                  "%" + q + "%");
  if (!status.ok()) return InternalError(status.error());
  return JsonResult(Json{{"suggestions", names}}, 200);
}

Result AcEnvs(Context& c) {
  // Partners without an "env" member give NULL: they are skipped (the form
  // drops empty entries anyway, and one NULL must not fail the whole list).
  auto rows = c.Db.Run("SELECT DISTINCT additional_data->>'env' FROM partners ", {});
  if (!rows.ok()) return InternalError(rows.error());
  // Made an array from the start, so that a result without usable rows is sent as [].
  db::JsonValue envs = db::JsonValue::array();
  for (int r = 0; r < rows->rows(); ++r) {
    const db::Cell cell = rows->cell(r, 0);
    if (!cell.null) envs.push_back(std::string(cell.text));
  }
  return JsonResult(Json{{"environments", std::move(envs)}}, 200);
}

}  // namespace pm::handlers
