// What a client sends before any endpoint runs: the "Cookie" header read for
// "pmid" and decoded, the query string, and the path cleaned for the 301 and
// its "Location". Each must hold its invariants for any input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "handlers/context.h"
#include "handlers/router.h"
#include "model/session.h"
#include "utils/url.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void Cookie(std::string_view header) {
  pm::handlers::Request r;
  r.headers.emplace_back("Cookie", std::string(header));
  const auto value = r.Cookie(pm::model::kSessionCookieName);
  if (!value) return;
  const pm::model::CookieIds ids = pm::model::UnmarshalCookie(*value);
  if (ids.session_id.empty()) return;
  // A cookie the server would write for these ids reads back as them.
  pm::model::Session s;
  s.SessionId = ids.session_id;
  s.UserId = ids.user_id;
  const pm::model::CookieIds again = pm::model::UnmarshalCookie(pm::model::MarshalCookie(s));
  Check(again.session_id == ids.session_id && again.user_id == ids.user_id);
}

void Query(std::string_view raw) {
  const pm::handlers::QueryString qs(raw);
  for (const auto& [name, values] : qs.values()) {
    Check(!values.empty());
    Check(qs.Get(name) == values.front());
    auto n = qs.GetInt(name);
    Check(n.ok() || n.error().message().starts_with("strconv.ParseInt: parsing \""));
    (void)qs.GetRfcDate(name);
  }
}

void Path(std::string_view path) {
  const std::string clean = pm::handlers::CleanPath(path);
  Check(clean.starts_with("/"));
  Check(clean.find("//") == std::string::npos);
  Check(clean.find("/./") == std::string::npos && clean.find("/../") == std::string::npos);
  Check(pm::handlers::CleanPath(clean) == clean);
  const std::string location = pm::handlers::EscapePath(clean);
  // Nothing a browser could read as another host or a second part.
  Check(!location.starts_with("//"));
  Check(location.find_first_of("\\?# \t\r\n") == std::string::npos);
  for (unsigned char ch : location) Check(ch > 0x20 && ch < 0x7f);
  auto back = pm::utils::PercentDecode(location);
  Check(back.ok() && *back == clean);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      Cookie(input);
      break;
    case 1:
      Query(input);
      break;
    default:
      Path(input);
  }
  return 0;
}
