/*
 * Checks a login against an LDAP directory through libldap. GetUserFromLdap opens a connection,
 * binds as the reader if the source has one, searches for the login, then binds as the entry
 * found, which is the actual password check. Each step needs the one before it, and the first
 * failure ends the login with an error. The connection object owns the library handle, and results
 * are copied into plain strings so that nothing returned points into library memory.
 */
#include "handlers/directory.h"

#include <fmt/format.h>
#include <ldap.h>

#include <mutex>

#include "logging/logging.h"
#include "utils/strings.h"

namespace pm::handlers {
namespace {

using utils::Error;
using utils::Result;
using utils::Status;

struct MessageFree {
  void operator()(LDAPMessage* m) const { ldap_msgfree(m); }
};
using Message = std::unique_ptr<LDAPMessage, MessageFree>;

// libldap reads its defaults (ldap.conf) once per process; doing it before
// threads race for it keeps that first read single.
void InitLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    int version = 0;
    // The version read is not used; the call is made for its side effect of initializing the
    // library's global options.
    ldap_get_option(nullptr, LDAP_OPT_PROTOCOL_VERSION, &version);
  });
}

bool PlainHost(std::string_view host) {
  if (host.empty()) return false;
  for (char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == '_' || c == ':';
    if (!ok) return false;
  }
  return true;
}

timeval AsTimeval(std::chrono::seconds s) { return timeval{static_cast<time_t>(s.count()), 0}; }

}  // namespace

std::string EscapeFilterValue(std::string_view value) {
  berval in{value.size(), const_cast<char*>(value.data())};
  berval out{0, nullptr};
  if (ldap_bv2escaped_filter_value(&in, &out) != 0 || out.bv_val == nullptr) {
    // Only an allocation failure gets here; write the escapes ourselves.
    std::string text;
    for (char c : value) {
      const auto byte = static_cast<unsigned char>(c);
      if (c == '*' || c == '(' || c == ')' || c == '\\' || c == '\0' || byte >= 0x80) {
        // For example "a*b" becomes "a\2Ab", which matches a literal star instead of any text.
        text += fmt::format("\\{:02X}", byte);
      } else {
        text += c;
      }
    }
    return text;
  }
  // The library allocated the escaped text, so it is copied by length and given back with the
  // library's own free function.
  std::string text(out.bv_val, out.bv_len);
  ber_memfree(out.bv_val);
  return text;
}

std::string DirectoryEntry::FirstValue(std::string_view name) const {
  for (const auto& [attribute, values] : attributes) {
    // An attribute present without values is passed over, so front() is never called on an empty
    // list.
    if (utils::EqualFold(attribute, name) && !values.empty()) return values.front();
  }
  return {};
}

Result<std::unique_ptr<DirectoryConnection>> DirectoryConnection::Open(
    std::string_view host, std::int32_t port, std::chrono::seconds timeout) {
  const std::string address = fmt::format("{}:{}", host, port);
  // The URL form would read blanks, commas and slashes as more servers or
  // parts of a URL: only plain names and addresses go into it.
  if (!PlainHost(host) || port < 1 || port > 65535) {
    return Error(fmt::format(
        "Cannot connect to the directory {}: not a host name or IP address and port", address));
  }
  InitLibrary();
  const bool ipv6 = host.find(':') != std::string_view::npos;
  const std::string url =
      ipv6 ? fmt::format("ldap://[{}]:{}", host, port) : fmt::format("ldap://{}:{}", host, port);
  LDAP* ld = nullptr;
  int rc = ldap_initialize(&ld, url.c_str());
  if (rc != LDAP_SUCCESS || ld == nullptr) {
    return Error(
        fmt::format("Cannot connect to the directory {}: {}", address, ldap_err2string(rc)));
  }
  // From here the object owns the handle, so each early return below also releases it.
  std::unique_ptr<DirectoryConnection> conn(new DirectoryConnection(ld));
  const int version = LDAP_VERSION3;
  const int deref = LDAP_DEREF_NEVER;
  const timeval network_timeout = AsTimeval(timeout);
  // ldap_initialize has not contacted the server yet. The options go in before ldap_connect so
  // that the network timeout already governs the connection attempt.
  if (ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version) != LDAP_OPT_SUCCESS ||
      ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF) != LDAP_OPT_SUCCESS ||
      ldap_set_option(ld, LDAP_OPT_DEREF, &deref) != LDAP_OPT_SUCCESS ||
      ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &network_timeout) != LDAP_OPT_SUCCESS) {
    return Error(
        fmt::format("Cannot connect to the directory {}: the client refuses its options", address));
  }
  rc = ldap_connect(ld);
  if (rc != LDAP_SUCCESS) {
    return Error(
        fmt::format("Cannot connect to the directory {}: {}", address, ldap_err2string(rc)));
  }
  return conn;
}

DirectoryConnection::~DirectoryConnection() { ldap_unbind_ext_s(ld_, nullptr, nullptr); }

// The diagnostic text belongs to the last operation on the handle, so call this right after the
// failure, before any other request.
Error DirectoryConnection::LdapError(std::string_view what, int code) const {
  std::string text = fmt::format("{}: {} ({})", what, ldap_err2string(code), code);
  char* diagnostic = nullptr;
  if (ldap_get_option(ld_, LDAP_OPT_DIAGNOSTIC_MESSAGE, &diagnostic) == LDAP_OPT_SUCCESS &&
      diagnostic) {
    if (*diagnostic != '\0') text += fmt::format(": {}", diagnostic);
    ldap_memfree(diagnostic);
  }
  return Error(std::move(text));
}

Status DirectoryConnection::Bind(std::string_view dn, std::string_view password) {
  const std::string what = fmt::format("LDAP bind as {}", dn);
  if (password.empty()) return Error(what + ": empty password not allowed by the client");
  // The library wants a NUL-terminated name, which a string_view does not promise. The password
  // needs no such copy, as it is passed with its length.
  const std::string name(dn);
  berval cred{password.size(), const_cast<char*>(password.data())};
  const int rc =
      ldap_sasl_bind_s(ld_, name.c_str(), LDAP_SASL_SIMPLE, &cred, nullptr, nullptr, nullptr);
  if (rc != LDAP_SUCCESS) return LdapError(what, rc);
  return {};
}

Result<std::vector<DirectoryEntry>> DirectoryConnection::Search(const DirectorySearch& search) {
  std::vector<char*> attrs;
  for (const std::string& a : search.attributes) attrs.push_back(const_cast<char*>(a.c_str()));
  // The library finds the end of the attribute list by this null pointer. The other pointers
  // borrow from `search`, which outlives the call.
  attrs.push_back(nullptr);
  timeval limit = AsTimeval(search.time_limit);
  LDAPMessage* raw = nullptr;
  const int rc =
      ldap_search_ext_s(ld_, search.base.c_str(), LDAP_SCOPE_SUBTREE, search.filter.c_str(),
                        attrs.data(), 0, nullptr, nullptr, &limit, search.size_limit, &raw);
  // Takes ownership before the code is checked, because a failed search can still hand back a
  // message that must be freed.
  Message result(raw);
  if (rc != LDAP_SUCCESS) return LdapError(fmt::format("LDAP search under {}", search.base), rc);

  std::vector<DirectoryEntry> entries;
  for (LDAPMessage* e = ldap_first_entry(ld_, result.get()); e != nullptr;
       e = ldap_next_entry(ld_, e)) {
    DirectoryEntry entry;
    if (char* dn = ldap_get_dn(ld_, e)) {
      entry.dn = dn;
      ldap_memfree(dn);
    }
    for (const std::string& a : search.attributes) {
      berval** values = ldap_get_values_len(ld_, e, a.c_str());
      // An attribute the entry lacks is left out, and FirstValue later answers "" for it.
      if (values == nullptr) continue;
      std::vector<std::string> texts;
      // The array ends with a null pointer. Values are copied by length, so bytes after an
      // embedded NUL are kept.
      for (berval** v = values; *v != nullptr; ++v) texts.emplace_back((*v)->bv_val, (*v)->bv_len);
      ldap_value_free_len(values);
      entry.attributes.emplace_back(a, std::move(texts));
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

Result<std::optional<model::User>> GetUserFromLdap(const model::Ldap& source,
                                                   std::string_view login,
                                                   std::string_view password,
                                                   std::chrono::seconds connect_timeout) {
  DirectorySearch search;
  search.base = source.Dn;
  // Escaping keeps the login a plain value: with the attribute "uid", the login "a*" searches for
  // "(uid=a\2A)" and not for every login starting with a.
  search.filter = fmt::format("({}={})", source.AttributeLogin, EscapeFilterValue(login));
  search.attributes = {source.AttributeFirstName, source.AttributeLastName};

  logging::GetLogger("ldap").Debugf("Connect to {}:{} ...", source.Address, source.Port);
  PM_TRY_ASSIGN(auto conn, DirectoryConnection::Open(source.Address, source.Port, connect_timeout));

  std::string reader_password;
  const bool reader = !source.ReadUsername.empty();
  if (reader) {
    auto clear = source.ReaderPassword();
    if (!clear.ok())
      return clear.error().Wrap(fmt::format("Cannot read the reader password of {}", source.Name));
    // Kept beyond the first bind because the reader binds again after the user's password check.
    reader_password = std::move(*clear);
    PM_TRY(conn->Bind(source.ReadUsername, reader_password));
  }
  // Without a reader no bind has taken place, so the search runs anonymously.
  PM_TRY_ASSIGN(auto entries, conn->Search(search));
  // With several matches it would be unclear whose password to check, so the login stops before
  // any bind as a user.
  if (entries.size() > 1) return Error(fmt::format("More than one results found for {}", login));
  // An unknown login is an empty result, not an error, and the password is not looked at.
  if (entries.empty()) return std::optional<model::User>();

  // A wrong password fails this bind and returns its error; an empty one is already refused by
  // Bind.
  PM_TRY(conn->Bind(entries.front().dn, password));
  // The bind above turned the connection's identity into the user's, and this one restores the
  // reader's. If it fails, the login fails too, although the password was right.
  if (reader) PM_TRY(conn->Bind(source.ReadUsername, reader_password));

  model::User user;
  user.Login = std::string(login);
  user.Firstname = entries.front().FirstValue(source.AttributeFirstName);
  user.Lastname = entries.front().FirstValue(source.AttributeLastName);
  user.Source = source.ID;
  return std::optional<model::User>(std::move(user));
}

}  // namespace pm::handlers
