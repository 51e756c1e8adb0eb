/*
 * Serves partners as JSON: lists them with their sites, shows one, creates and updates them and
 * regenerates their passwords. Plain reads go to c.Db, while writes run in an OwnTransaction that
 * the handler ends itself, either through Finish with an audit action or through a bare Commit. A
 * password given at creation is encrypted before the insert. An update first loads the stored
 * partner, which decides what the client may change and supplies the secrets the client left
 * empty.
 */
#include "handlers/partners.h"

#include <fmt/format.h>

#include "db/pq.h"
#include "db/record_format.h"
#include "handlers/answers.h"
#include "handlers/list_query.h"
#include "model/enums.h"
#include "model/partner.h"
#include "model/site.h"
#include "q37/cipher.h"
#include "q37/rest/pool.h"
#include "utils/utf8.h"

namespace pm::handlers {
namespace {

using model::Partner;
using model::PartnerType;

constexpr std::string_view kNoSite = "Aucun site";

void Trim(std::string& s) { s = std::string(utils::TrimSpace(s)); }
// Only the text: a null field stays null.
void Trim(db::NullString& s) { Trim(s.String); }

// Null and a valid empty string both count as not given, which is how an update knows to keep the
// stored value.
bool Empty(const db::NullString& s) { return !s.Valid || s.String.empty(); }

// The list parameters of a log line, "map[name:value ...]".
std::string FormatParams(const NormalizedParams& params) {
  std::string out = "map[";
  bool first = true;
  for (const auto& [name, value] : params) {
    if (!first) out += ' ';
    first = false;
    out += name + ":" + value.raw;
  }
  return out + "]";
}

// The partner as a log line may show it: its secrets blanked.
Partner Blanked(Partner p) {
  // p is a copy, so blanking it leaves the caller's partner with the secrets it still has to
  // store.
  p.Password.clear();
  for (db::NullString* s :
       {&p.FtpClientPassword, &p.FtpServerPassword, &p.SftpPassword, &p.GwsftpPrivateKey}) {
    *s = db::NullString::Null();
  }
  return p;
}

// Status 0 leaves the choice to Render, which sends 200; newPartner passes 201.
Result PartnerAnswer(const Partner& p, int status = 0) {
  return JsonResult({{"partner", db::ToJson(p)}}, status);
}

// Forgets the client the pool keeps for the partner's REST interface. The
// pool knows a server by scheme and host only, so the connection string
// needs neither the site nor its proxy (a partner without a site has a
// pooled client too); an IPv6 address takes its brackets, as RestURL
// writes it.
void DropPooledClient(const Partner& p) {
  // A colon marks the address as IPv6. Without brackets its colons would run into the one before
  // the port.
  const bool ipv6 = p.Ip.find(':') != std::string::npos;
  q37::rest::ClientPool().Del(
      fmt::format("https://{}{}{}:{}", ipv6 ? "[" : "", p.Ip, ipv6 ? "]" : "", p.PortQ37Rest));
}

}  // namespace

Result partnerList(Context& c) {
  auto params = PrepareParams(c.Qs.values());
  if (!params.ok()) return InternalError(params.error());
  c.log.Debugf("segmentation: {}, filters: {}, sort: {}", FormatParams(params->segmentation),
               FormatParams(params->filters), FormatParams(params->sorting));
  // Clients filter on "site" while the query needs "site_id". The value is moved under the new key
  // before the old one is erased, and it replaces a "site_id" filter sent along with it.
  if (auto site = params->filters.find("site"); site != params->filters.end()) {
    params->filters["site_id"] = std::move(site->second);
    params->filters.erase("site");
  }
  auto st = PrepareRequest(c.Db, "partners", QueryMode::kAll, params->segmentation, params->filters,
                           params->sorting);
  if (!st.ok()) return InternalError(st.error());
  std::vector<Partner> partners;
  if (auto s = c.Db.SelectArgs(partners, st->sql, st->args); !s.ok())
    return InternalError(s.error());
  Json answer{{"partners", ToJsonList(partners)}};
  // Without partners there are no site ids, and the query below would end in "IN ()", which is not
  // valid SQL. The answer then has no "site" member.
  if (partners.empty()) return JsonResult(std::move(answer));

  // Each site is asked for once, however many partners share it: partners with site ids 4, 4 and 7
  // give "IN ($1, $2)" with the arguments 4 and 7.
  std::vector<db::NullInt64> site_ids;
  for (const auto& p : partners) {
    if (std::find(site_ids.begin(), site_ids.end(), p.SiteId) == site_ids.end())
      site_ids.push_back(p.SiteId);
  }
  std::string placeholders;
  db::Args args;
  for (std::size_t i = 0; i < site_ids.size(); ++i) {
    if (i > 0) placeholders += ", ";
    placeholders += fmt::format("${}", i + 1);
    args.push_back(db::Arg(site_ids[i]));
  }
  std::vector<model::Site> sites;
  if (auto s = c.Db.SelectArgs(
          sites, fmt::format("SELECT * FROM sites WHERE id IN ({})", placeholders), args);
      !s.ok()) {
    return InternalError(s.error());
  }
  answer["site"] = ToJsonList(sites);
  return JsonResult(std::move(answer));
}

Result partnerInfo(Context& c) {
  auto id = ParseInt(c.Var("id"));
  if (!id.ok()) return InternalError(id.error());
  Partner p;
  if (auto s = c.Db.Get(p, *id); !s.ok()) {
    return db::IsNoRow(s.error()) ? ResourceNotFound() : InternalError(s.error());
  }
  return PartnerAnswer(p);
}

Result newPartner(Context& c) {
  Partner p;
  if (auto s = DecodeMember(c, "partner", p); !s.ok()) return InternalError(s.error());
  // Logged before the password is encrypted, so it is still plain text here and must pass through
  // Blanked.
  c.log.Debugf("new partner: {}", db::FormatRecord(Blanked(p)));
  Trim(p.HostId);
  // For these types the SSL host id is derived and the one the client sent is dropped: "gw1" gives
  // "gw1-ssl". HostId has to be trimmed first, or a trailing blank would end up in the middle of
  // the derived id.
  if (p.Type == PartnerType::kFtp || p.Type == PartnerType::kSftp) {
    p.HostIdSsl = p.HostId + "-ssl";
  } else {
    Trim(p.HostIdSsl);
  }
  Trim(p.Ip);
  Trim(p.Password);
  Trim(p.FtpClientUsername);
  Trim(p.FtpClientPassword);
  Trim(p.FtpServerUsername);
  Trim(p.FtpServerPassword);
  // An empty password is stored empty rather than encrypted. A failure answers 400 before a
  // transaction is opened, so there is nothing to undo.
  if (!p.Password.empty()) {
    auto sealed = q37::EncryptPassword(c.config.Q37Conf.DesKey, p.Password);
    if (!sealed.ok()) return Text(sealed.error().message(), 400);
    p.Password = std::move(*sealed);
  }
  OwnTransaction tx(c);
  if (!tx.ok()) return InternalError(tx.error());
  if (auto s = tx->Insert(p); !s.ok()) return tx.Refuse(s.error());
  return tx.Finish(c, model::AuditAction::kCreate, model::AuditTarget::kPartner, p.Id, p.HostId,
                   PartnerAnswer(p, 201));
}

Result updatePartner(Context& c) {
  auto id = ParseInt(c.Var("id"));
  if (!id.ok()) return Text("Identifier must be an integer", 400);
  Partner stored;
  if (auto s = c.Db.Get(stored, *id); !s.ok()) {
    return db::IsNoRow(s.error()) ? ResourceNotFound() : InternalError(s.error());
  }
  Partner p;
  if (auto s = DecodeMember(c, "partner", p); !s.ok()) return InternalError(s.error());
  // The id comes from the path and Autosync from the stored row, whatever the body says.
  p.Id = *id;
  p.Autosync = stored.Autosync;
  if (stored.Autosync) {
    // Kept in step with the reference inventory: only the description is
    // the operator's.
    std::string description = std::move(p.Description);
    // Everything but the description is overwritten, so the other values in the body have no
    // effect and no trimming is needed.
    p = stored;
    p.Description = std::move(description);
  } else {
    Trim(p.HostId);
    if (p.Type == PartnerType::kFtp) {
      p.HostIdSsl = p.HostId + "-ssl";
    } else {
      Trim(p.HostIdSsl);
    }
    Trim(p.Ip);
    // The Q37 password changes only through a regeneration.
    p.Password = std::string(utils::TrimSpace(stored.Password));
    Trim(p.FtpClientUsername);
    Trim(p.FtpClientPassword);
    Trim(p.FtpServerUsername);
    Trim(p.FtpServerPassword);
    // Forgotten whatever becomes of the write: the address may change.
    DropPooledClient(stored);
    // An empty secret means unchanged, so a client can send a partner back without knowing its
    // passwords. The two FTP passwords were trimmed above, so one made of blanks also keeps the
    // stored value.
    if (Empty(p.FtpClientPassword)) p.FtpClientPassword = stored.FtpClientPassword;
    if (Empty(p.FtpServerPassword)) p.FtpServerPassword = stored.FtpServerPassword;
    if (Empty(p.SftpPassword)) p.SftpPassword = stored.SftpPassword;
    if (p.Type == PartnerType::kSftp && Empty(p.SftpPublicKey))
      p.SftpPublicKey = stored.SftpPublicKey;
    // The stored keys fill the gaps only for a partner that has this type after the update.
    if (p.Type == PartnerType::kGwsftp) {
      if (Empty(p.GwsftpPublicKey)) p.GwsftpPublicKey = stored.GwsftpPublicKey;
      if (Empty(p.GwsftpPrivateKey)) p.GwsftpPrivateKey = stored.GwsftpPrivateKey;
    }
  }
  OwnTransaction tx(c);
  if (!tx.ok()) return InternalError(tx.error());
  auto n = tx->Update(p);
  if (!n.ok()) return tx.Refuse(n.error());
  // The partner was there when it was read above, so no updated row means it went away in between.
  if (*n == 0) return tx.NotFound();
  // The name is needed only for the audit text, which reads "host id, site name (address)". A site
  // that cannot be read makes the whole update fail.
  std::string site_name(kNoSite);
  if (p.SiteId.Valid) {
    model::Site site;
    if (auto s = tx->Get(site, p.SiteId.Int64); !s.ok()) return tx.Fail(s.error());
    site_name = site.Name;
  }
  return tx.Finish(c, model::AuditAction::kUpdate, model::AuditTarget::kPartner, p.Id,
                   fmt::format("{}, {} ({})", p.HostId, site_name, p.Ip), NoContent());
}

Result regenPassword(Context& c) {
  auto id = ParseInt(c.Var("id"));
  if (!id.ok()) return InternalError(id.error());
  // Two values are called id: the path variable is the partner's number, the form value names the
  // password field to regenerate.
  const std::string field = c.request.FormValue("id");
  if (field.empty()) return Text("No password asked", 400);
  OwnTransaction tx(c);
  if (!tx.ok()) return InternalError(tx.error());
  Partner p;
  if (auto s = tx->Get(p, *id); !s.ok())
    return db::IsNoRow(s.error()) ? tx.NotFound() : tx.Fail(s.error());
  if (auto s = p.ResetPassword(c.config.Q37Conf.DesKey, field); !s.ok()) return tx.Fail(s.error());
  if (auto n = tx->Update(p); !n.ok()) return tx.Fail(n.error());
  if (auto s = tx.Commit(); !s.ok()) return tx.Fail(s.error());
  return NoContent();
}

Result regenAllPasswords(Context& c) {
  OwnTransaction tx(c);
  if (!tx.ok()) return InternalError(tx.error());
  std::vector<Partner> partners;
  if (auto s = tx->Select(partners, "SELECT * FROM partners"); !s.ok()) return tx.Fail(s.error());
  // All partners share one transaction and a single commit after the loop. The first failure
  // returns before that commit, so new passwords are not committed for only some of the partners.
  for (auto& p : partners) {
    if (auto s = p.ResetPassword(c.config.Q37Conf.DesKey, "password"); !s.ok())
      return tx.Fail(s.error());
    if (auto n = tx->Update(p); !n.ok()) return tx.Fail(n.error());
  }
  if (auto s = tx.Commit(); !s.ok()) return tx.Fail(s.error());
  return NoContent();
}

}  // namespace pm::handlers
