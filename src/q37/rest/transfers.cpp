/*
 * Turns listing filters and control packets into JSON requests, and the answers into transfers for
 * the console. A listing goes through List, which decodes the whole answer into TransferInfo
 * records before ToTransfer derives names, times, sizes and statuses. ListAll fixes a time window
 * and drains a TransferPager, which calls List repeatedly while lowering the upper time bound and
 * dropping transfers it has already given. Restart, Stop and Cancel share Control and differ in
 * packet class and code. The pager carries its bound, limit and given ids from one call of Next to
 * the following one.
 */
#include "q37/rest/transfers.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "q37/rest/client.h"
#include "q37/rest/json_decode.h"

namespace pm::q37::rest {
namespace {

using json::Json;
using utils::Error;
using utils::Ok;
using utils::Result;
using utils::Status;

constexpr std::string_view kRestartClass =
    "org.plovo.strovix.protocol.localhandler.packet.json.RestartTransferJsonPacket";
constexpr std::string_view kStopOrCancelClass =
    "org.plovo.strovix.protocol.localhandler.packet.json.StopOrCancelJsonPacket";
constexpr auto kListAllWindow = std::chrono::seconds(31'104'000);  // 360 days

utils::Time FromUnixMilli(std::int64_t ms) {
  // Division truncates toward zero, so a time before 1970 leaves a negative remainder. The
  // correction keeps the nanoseconds within 0 to 999,000,000: -1 ms becomes second -1 plus 999 ms.
  std::int64_t sec = ms / 1000, rem = ms % 1000;
  if (rem < 0) {
    rem += 1000;
    sec -= 1;
  }
  return utils::Time::Unix(sec, rem * 1'000'000);
}

template <class T, class Read>
void ReadVocabulary(const Json& object, std::string_view name, T& out, Read read) {
  // Null is handed to `read`, unlike in the plain readers; only an absent member keeps the
  // default. No error can come back from here, so the reader has to map every value to something.
  if (const Json* v = json::Present(object, name)) out = read(*v);
}

Result<TransferInfo> DecodeTransferInfo(const Json& v) {
  TransferInfo t;
  // A null record becomes a transfer with default values rather than being dropped, so it still
  // counts towards the size of a page.
  if (v.is_null()) return t;
  if (!v.is_object()) return json::KindError("Results[]", "an object", v);
  PM_TRY(json::ReadText(v, "@model", t.Model));
  ReadVocabulary(v, "GlobalStep", t.GlobalStep, StepFromJson<Json>);
  ReadVocabulary(v, "GlobalLastStep", t.GlobalLastStep, StepFromJson<Json>);
  PM_TRY(json::ReadInt(v, "Step", t.StepNumber));
  PM_TRY(json::ReadInt(v, "Rank", t.Rank));
  ReadVocabulary(v, "StepStatus", t.StepStatus, ErrorCodeFromJson<Json>);
  PM_TRY(json::ReadBool(v, "RetrieveMode", t.RetrieveMode));
  PM_TRY(json::ReadText(v, "Filename", t.Filename));
  PM_TRY(json::ReadBool(v, "IsMoved", t.IsMoved));
  PM_TRY(json::ReadText(v, "IDRULE", t.IdRule));
  PM_TRY(json::ReadInt(v, "BLOCKSZ", t.BlockSize));
  PM_TRY(json::ReadText(v, "OriginalName", t.OriginalName));
  PM_TRY(json::ReadText(v, "FileInfo", t.FileInfo));
  PM_TRY(json::ReadText(v, "TransferInfo", t.TransferInfo));
  ReadVocabulary(v, "ModeTrans", t.ModeTrans, RuleModeFromJson<Json>);
  PM_TRY(json::ReadInt(v, "StartTrans", t.StartTrans));
  PM_TRY(json::ReadInt(v, "StopTrans", t.StopTrans));
  ReadVocabulary(v, "InfoStatus", t.InfoStatus, ErrorCodeFromJson<Json>);
  PM_TRY(json::ReadText(v, "OwnerReq", t.OwnerReq));
  PM_TRY(json::ReadText(v, "Requester", t.Requester));
  PM_TRY(json::ReadText(v, "Requested", t.Requested));
  PM_TRY(json::ReadInt(v, "SPECIALID", t.SpecialId));
  PM_TRY(json::ReadInt(v, "OriginalSize", t.OriginalSize));
  ReadVocabulary(v, "UPDATEDINFO", t.UpdatedInfo, TransferStatusFromJson<Json>);
  return t;
}

// The control answer's records are read for their shape only.
Status CheckControlResponses(const Json& results) {
  if (results.is_null()) return Ok();
  if (!results.is_array()) return json::KindError("Results", "an array", results);
  for (const Json& v : results) {
    if (v.is_null()) continue;
    if (!v.is_object()) return json::KindError("Results[]", "an object", v);
    // Scratch targets: the values are overwritten and dropped, and only a wrong kind matters.
    std::string text;
    std::int64_t number = 0;
    PM_TRY(json::ReadText(v, "@class", text));
    PM_TRY(json::ReadInt(v, "requestUserPacket", number));
    PM_TRY(json::ReadText(v, "requester", text));
    PM_TRY(json::ReadText(v, "requested", text));
    PM_TRY(json::ReadInt(v, "specialid", number));
    PM_TRY(json::ReadInt(v, "restarttime", number));
  }
  return Ok();
}

std::string LastPathElement(const std::string& name) {
  // Any slash makes '/' the separator, and backslashes are then ordinary characters: "in/a\b"
  // gives "a\b", while "C:\in\a" gives "a". A name ending in its separator gives an empty text.
  const char sep = name.find('/') != std::string::npos ? '/' : '\\';
  const auto pos = name.rfind(sep);
  return pos == std::string::npos ? name : name.substr(pos + 1);
}

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Collects the key=value words and skips the others: "a=1 note b=x=y" gives a → "1" and b → "x=y".
// A repeated key keeps its last value.
std::map<std::string, std::string> ParseFileInfo(std::string_view text) {
  std::map<std::string, std::string> info;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !IsBlank(text[i])) ++i;
    // After trailing blanks this word is empty; it has no '=', so it is skipped and the loop ends.
    const std::string_view word = text.substr(start, i - start);
    const auto eq = word.find('=');
    if (eq == std::string_view::npos) continue;
    info[std::string(word.substr(0, eq))] = std::string(word.substr(eq + 1));
  }
  return info;
}

}  // namespace

Json ToJson(const ListTransferRequest& f) {
  Json j;
  // LIMIT is sent even when zero. The other members are sent only when set, and the order of these
  // assignments is the order in the body.
  j["LIMIT"] = f.Limit;
  if (f.AllStatus) j["ALLSTATUS"] = true;
  if (f.InError) j["INERROR"] = true;
  if (f.InTransfer) j["INTRANSFER"] = true;
  if (f.Done) j["DONE"] = true;
  if (f.Pending) j["PENDING"] = true;
  if (f.StartAfter) j["STARTTRANS"] = f.StartAfter->RFC3339Nano();
  if (f.StartBefore) j["STOPTRANS"] = f.StartBefore->RFC3339Nano();
  if (f.OrderById) j["ORDERBYID"] = true;
  if (f.StartId != 0) j["STARTID"] = f.StartId;
  if (f.StopId != 0) j["STOPID"] = f.StopId;
  if (!f.Rule.empty()) j["IDRULE"] = f.Rule;
  if (!f.Partner.empty()) j["PARTNER"] = f.Partner;
  if (!f.Owner.empty()) j["OWNERREQ"] = f.Owner;
  return j;
}

Json ToJson(const TransferControlRequest& p) {
  Json j;
  j["@class"] = p.Class;
  j["requestUserPacket"] = p.RequestUserPacket;
  j["requester"] = p.Requester;
  j["requested"] = p.Requested;
  j["specialid"] = p.TransferId;
  // Zero stands for no restart time and leaves the member out.
  if (p.RestartTime != 0) j["restarttime"] = p.RestartTime;
  return j;
}

Result<std::vector<TransferInfo>> DecodeTransferInfos(const Json& results) {
  std::vector<TransferInfo> infos;
  if (results.is_null()) return infos;
  if (!results.is_array()) return json::KindError("Results", "an array", results);
  infos.reserve(results.size());
  for (const Json& v : results) {
    // One bad record fails the whole list; the records decoded before it are not returned.
    PM_TRY_ASSIGN(TransferInfo info, DecodeTransferInfo(v));
    infos.push_back(std::move(info));
  }
  return infos;
}

Transfer ToTransfer(const TransferInfo& info) {
  Transfer t;
  t.Id = info.SpecialId;
  t.IdStr = fmt::format("{}|{}|{}", info.SpecialId, info.Requester, info.Requested);
  t.Filename = LastPathElement(info.OriginalName);
  t.StartTime = FromUnixMilli(info.StartTrans);
  t.EndTime = FromUnixMilli(info.StopTrans);
  t.Duration = t.EndTime.Sub(t.StartTime);
  t.Size = info.OriginalSize;
  // Example: -1 with a block size of 65536 and rank 10 gives 655360. Any other reported size is
  // taken as it is.
  if (info.OriginalSize == -1) {
    // Blocks times their size, from the server's words: a product beyond
    // 64 bits stays the unknown size.
    std::int64_t blocks = 0;
    t.Size = __builtin_mul_overflow(info.BlockSize, info.Rank, &blocks) ? -1 : blocks;
  }
  // A transfer that took no time has no meaningful speed.
  t.Speed = t.Duration.count() == 0
                ? 0
                : static_cast<double>(t.Size) / std::chrono::duration<double>(t.Duration).count();
  t.TransferMode = info.ModeTrans;
  t.Rule = info.IdRule;
  t.Status = info.UpdatedInfo;
  t.FileInfo = ParseFileInfo(info.FileInfo);
  // The requester is the origin when it sends and the destination when it receives. For a mode
  // that is neither, both ends stay empty.
  if (IsSend(info.ModeTrans)) {
    t.Origin = info.Requester;
    t.Destination = info.Requested;
  } else if (IsRecv(info.ModeTrans)) {
    t.Origin = info.Requested;
    t.Destination = info.Requester;
  }
  // The error status also covers stopped and cancelled transfers, which InfoStatus tells apart.
  // Only the remaining errors get a StatusInfo text.
  if (t.Status == TransferStatus::kError) {
    if (info.InfoStatus.code() == kCodeStoppedTransfer) {
      t.Status = TransferStatus::kStopped;
    } else if (info.InfoStatus.code() == kCodeCanceledTransfer) {
      t.Status = TransferStatus::kCanceled;
    } else {
      t.StatusInfo = fmt::format("L'erreur suivante s'est produite durant l'étape {}: {}",
                                 String(info.GlobalLastStep), info.InfoStatus.FullString());
    }
  }
  return t;
}

Result<std::vector<Transfer>> TransferServices::List(const ListTransferRequest& filter) const {
  auto request = client_.NewRequest("GET", "/transfers", ToJson(filter));
  if (!request.ok()) {
    return Error(
        fmt::format("An error occured while preparing the request: {}", request.error().message()));
  }
  std::vector<TransferInfo> infos;
  // The handler fills `infos` through the captured reference; conversion waits until Exec has
  // succeeded.
  PM_TRY(client_.Exec(*request, [&](const Json& results) -> Status {
    PM_TRY_ASSIGN(infos, DecodeTransferInfos(results));
    return Ok();
  }));
  std::vector<Transfer> transfers;
  transfers.reserve(infos.size());
  for (const auto& info : infos) transfers.push_back(ToTransfer(info));
  return transfers;
}

Result<std::vector<Transfer>> TransferServices::ListAll(const ListTransferRequest& filter,
                                                        int max_pages, logging::Logger& log) const {
  const utils::Time now = client_.clock().Now();
  ListTransferRequest window = filter;
  // The caller's Limit and StartBefore are overridden; the other filter fields are kept.
  window.Limit = kListAllPageSize;
  window.StartAfter = now.Add(-kListAllWindow);
  // The later start wins: a filter from 10 days ago is kept, one from 400 days ago is narrowed to
  // 360 days.
  if (filter.StartAfter && filter.StartAfter->After(*window.StartAfter))
    window.StartAfter = filter.StartAfter;
  window.StartBefore = now;

  TransferPager pager(*this, std::move(window), log, max_pages);
  std::vector<Transfer> all;
  // A page may be empty without being an error, so the loop relies on done() and not on the page's
  // size.
  while (!pager.done()) {
    PM_TRY_ASSIGN(std::vector<Transfer> page, pager.Next());
    all.insert(all.end(), std::make_move_iterator(page.begin()),
               std::make_move_iterator(page.end()));
  }
  return all;
}

// The lambda holds `services` by reference, so the services object must outlive the pager.
TransferPager::TransferPager(const TransferServices& services, ListTransferRequest filter,
                             logging::Logger& log, int max_requests)
    : TransferPager([&services](const ListTransferRequest& r) { return services.List(r); },
                    std::move(filter), log, max_requests) {}

// `base_limit_` is read from `request_`, not from the moved-from filter; this depends on
// `request_` being declared before it in the class. The logger is held by reference and must
// outlive the pager.
TransferPager::TransferPager(Lister list, ListTransferRequest filter, logging::Logger& log,
                             int max_requests)
    : list_(std::move(list)),
      request_(std::move(filter)),
      base_limit_(request_.Limit),
      log_(log),
      max_requests_(max_requests) {}

// Loops only while full pages bring nothing new, so `fresh` is empty at the start of each round
// and an error loses no transfers of this call. Once the listing is over, further calls send
// nothing and return an empty list.
Result<std::vector<Transfer>> TransferPager::Next() {
  std::vector<Transfer> fresh;
  while (!done_) {
    // The count spans all calls of Next and includes the repeats with a larger limit. With a
    // maximum of 2, two requests are sent and the third attempt fails.
    if (requests_ >= max_requests_) {
      done_ = true;
      return Error(fmt::format(
          "The listing of transfers did not end after {} pages; the server seems to ignore the "
          "time window",
          requests_));
    }
    ++requests_;
    auto page = list_(request_);
    if (!page.ok()) {
      done_ = true;
      return std::move(page).error();
    }
    // A limit of zero or less never makes a page full, so such a listing ends after one request.
    const bool full =
        request_.Limit > 0 && static_cast<std::int64_t>(page->size()) >= request_.Limit;
    std::optional<utils::Time> earliest;
    for (auto& t : *page) {
      // Must run before the move below, and for repeated transfers too, since the bound follows
      // the whole page and not just its new part.
      if (!earliest || t.StartTime.Before(*earliest)) earliest = t.StartTime;
      if (given_.insert(t.IdStr).second) fresh.push_back(std::move(t));
    }
    // A short page means the window holds nothing older; its new transfers are still returned.
    if (!full) {
      done_ = true;
      break;
    }
    if (fresh.empty()) {
      // Every transfer of the page shares the bound's millisecond (or came
      // before): only a larger page gets past them.
      request_.Limit *= 2;
      log_.Warningf(
          "A full page of {} transfers up to {} brought no new transfer; asking again for {}",
          page->size(), request_.StartBefore ? request_.StartBefore->RFC3339Nano() : "now",
          request_.Limit);
      continue;
    }
    // `earliest` is set here, because a full page holds at least one transfer. Example: bound
    // 12:00 and a full page reaching back to 11:40 move the bound to 11:40. If the bound stays
    // put, so does a raised limit, since falling back to the base would fetch the same transfers
    // again.
    if (!request_.StartBefore || earliest->Before(*request_.StartBefore)) {
      request_.StartBefore = *earliest;
      request_.Limit = base_limit_;
    }
    // A bound equal to StartAfter does not end the listing, as more transfers may share that
    // instant.
    if (request_.StartAfter && request_.StartBefore->Before(*request_.StartAfter)) done_ = true;
    break;
  }
  return fresh;
}

Status TransferServices::Control(TransferControlRequest packet, std::string_view packet_class,
                                 std::int64_t code) const {
  // Whatever the caller put in these two fields is overwritten.
  packet.Class = std::string(packet_class);
  packet.RequestUserPacket = code;
  auto request = client_.NewRequest("PUT", "/control", ToJson(packet));
  if (!request.ok()) {
    return Error(
        fmt::format("An error occured while preparing the request: {}", request.error().message()));
  }
  // An answer of the wrong shape makes the operation fail, although its values are not used.
  return client_.Exec(*request, CheckControlResponses);
}

Status TransferServices::Restart(TransferControlRequest packet) const {
  return Control(std::move(packet), kRestartClass, 4);
}

// Stop and Cancel send the same packet class; the code alone, 9 or 10, tells them apart.
Status TransferServices::Stop(TransferControlRequest packet) const {
  return Control(std::move(packet), kStopOrCancelClass, 9);
}

Status TransferServices::Cancel(TransferControlRequest packet) const {
  return Control(std::move(packet), kStopOrCancelClass, 10);
}

}  // namespace pm::q37::rest
