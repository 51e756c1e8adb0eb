// The transfer operations of one managed server: listing its transfers
// (one page, or every page of a time window), and restarting, stopping or
// cancelling one of them. They keep no state and use their client read-only,
// so any number of threads may call them at once.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "logging/logging.h"
#include "q37/vocabulary.h"
#include "utils/result.h"
#include "utils/time.h"

namespace pm::q37::rest {

class RestClient;

// The filter of a listing, sent as the JSON body of GET "/transfers".
struct ListTransferRequest {
  std::int64_t Limit = 0;
  bool AllStatus = false;
  bool InError = false;
  bool InTransfer = false;
  bool Done = false;
  bool Pending = false;
  std::optional<utils::Time> StartAfter{};
  std::optional<utils::Time> StartBefore{};
  bool OrderById = false;
  std::int64_t StartId = 0;
  std::int64_t StopId = 0;
  std::string Rule{};
  std::string Partner{};
  std::string Owner{};
};

// The control packet of PUT "/control". The caller fills Requester,
// Requested and TransferId; the operation fills Class and
// RequestUserPacket.
struct TransferControlRequest {
  std::string Class{};
  std::int64_t RequestUserPacket = 0;
  std::string Requester{};
  std::string Requested{};
  std::int64_t TransferId = 0;
  std::int64_t RestartTime = 0;
};

// One transfer as a server reports it (members matched without regard to
// case; an absent member keeps its zero value).
struct TransferInfo {
  std::string Model{};  // "@model"
  Step GlobalStep = Step::kNoTask;
  Step GlobalLastStep = Step::kNoTask;
  std::int64_t StepNumber = 0;  // "Step"
  std::int64_t Rank = 0;
  ErrorCode StepStatus{};
  bool RetrieveMode = false;
  std::string Filename{};
  bool IsMoved = false;
  std::string IdRule{};
  std::int64_t BlockSize = 0;  // "BLOCKSZ"
  std::string OriginalName{};
  std::string FileInfo{};
  std::string TransferInfo{};
  RuleMode ModeTrans = RuleMode::kUnknown;
  std::int64_t StartTrans = 0;  // milliseconds since 1970-01-01 UTC
  std::int64_t StopTrans = 0;
  ErrorCode InfoStatus{};
  std::string OwnerReq{};
  std::string Requester{};
  std::string Requested{};
  std::int64_t SpecialId = 0;
  std::int64_t OriginalSize = 0;  // -1 when the server does not know it
  TransferStatus UpdatedInfo = TransferStatus::kUnknown;
};

// A transfer as the console keeps it.
struct Transfer {
  std::int64_t Id = 0;
  std::string IdStr{};  // "<id>|<requester>|<requested>"
  std::string Filename{};
  std::map<std::string, std::string> FileInfo{};
  std::int64_t Size = 0;
  std::string Rule{};
  RuleMode TransferMode = RuleMode::kUnknown;
  utils::Time StartTime{};  // local time
  utils::Time EndTime{};
  utils::Duration Duration{0};
  double Speed = 0;  // bytes per second; 0 when the transfer took no time
  std::string Origin{};
  std::string Destination{};
  TransferStatus Status = TransferStatus::kUnknown;
  std::string StatusInfo{};
};

Transfer ToTransfer(const TransferInfo& info);

// The JSON bodies, members in their fixed order.
nlohmann::ordered_json ToJson(const ListTransferRequest& filter);
nlohmann::ordered_json ToJson(const TransferControlRequest& packet);
// The answer's results as transfers; null gives none.
utils::Result<std::vector<TransferInfo>> DecodeTransferInfos(const nlohmann::ordered_json& results);

inline constexpr std::int64_t kListAllPageSize = 50;
inline constexpr int kListAllMaxPages = 100'000;

class TransferServices {
 public:
  explicit TransferServices(const RestClient& client) : client_(client) {}

  // One GET "/transfers": the transfers of that answer, in its order.
  utils::Result<std::vector<Transfer>> List(const ListTransferRequest& filter) const;
  // Every transfer that started within the window, from the later of the
  // filter's StartAfter and 360 days ago up to now, through a TransferPager
  // with pages of 50 (each transfer once, in the order received). A failing
  // page fails the whole listing; so does a window that has not run dry
  // after `max_pages` requests (a server ignoring the window). Repeated
  // pages are logged at WARNING on `log`.
  utils::Result<std::vector<Transfer>> ListAll(const ListTransferRequest& filter,
                                               int max_pages = kListAllMaxPages,
                                               logging::Logger& log = logging::GetLogger("")) const;
  // PUT "/control" with request code 4, 9 and 10; the answer is dropped.
  utils::Status Restart(TransferControlRequest packet) const;
  utils::Status Stop(TransferControlRequest packet) const;
  utils::Status Cancel(TransferControlRequest packet) const;

 private:
  utils::Status Control(TransferControlRequest packet, std::string_view packet_class,
                        std::int64_t code) const;

  const RestClient& client_;
};

// Pages through the transfers of a time window, newest first, for every
// listing that walks a window (the live list, the history import).
//
// Each request is the filter with its Limit, its StartAfter and the current
// upper bound as StartBefore (the filter's own at first). After a page the
// bound moves once, to the earliest start of that page, that millisecond
// included: transfers sharing it come again instead of being skipped, and
// Next gives each transfer (by IdStr) only once. A full page that brings
// nothing new is asked again at once with twice the limit (WARNING on
// `log`), until it is not full or brings new ones; the limit returns to the
// filter's once the bound moves.
//
// The listing is over after a page that is not full, or once the bound has
// fallen below StartAfter (a server answering outside the window).
class TransferPager {
 public:
  using Lister = std::function<utils::Result<std::vector<Transfer>>(const ListTransferRequest&)>;

  TransferPager(const TransferServices& services, ListTransferRequest filter, logging::Logger& log,
                int max_requests = kListAllMaxPages);
  // Over `list` rather than a server's List (the unit tests).
  TransferPager(Lister list, ListTransferRequest filter, logging::Logger& log,
                int max_requests = kListAllMaxPages);

  bool done() const { return done_; }
  // The new transfers of the next page, in the order received; empty only
  // when the listing is over. A failed request is returned as it comes and
  // ends the listing; so does passing `max_requests` requests, with "The
  // listing of transfers did not end after %d pages; the server seems to
  // ignore the time window".
  utils::Result<std::vector<Transfer>> Next();
  // The request the next call of Next sends first.
  const ListTransferRequest& request() const { return request_; }
  int requests() const { return requests_; }

 private:
  Lister list_;
  ListTransferRequest request_;
  std::int64_t base_limit_;
  logging::Logger& log_;
  int max_requests_;
  int requests_ = 0;
  bool done_ = false;
  std::set<std::string> given_;
};

}  // namespace pm::q37::rest
