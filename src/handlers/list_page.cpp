#include "handlers/list_page.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

namespace pm::handlers {
namespace {

// A paging value as the database reads it, when it is a plain integer.
std::optional<std::int64_t> IntOf(const NormalizedParams& segmentation, const char* name,
                                  std::int64_t absent) {
  auto it = segmentation.find(name);
  if (it == segmentation.end()) return absent;
  if (const auto* i = std::get_if<std::int64_t>(&it->second.value)) return *i;
  return std::nullopt;
}

utils::Result<std::int64_t> RunCount(db::TableMap& map, const ListStatement& count) {
  try {
    std::int64_t n = 0;
    PM_TRY(map.SelectOneArgs(n, count.sql, count.args));
    return n;
  } catch (const std::exception& e) {
    return utils::Error(e.what());
  }
}

// The count started beside the page once the delay has run out, unless the
// page answered first.
class DelayedCount {
 public:
  DelayedCount(db::TableMap& map, const ListStatement& count, std::chrono::milliseconds delay)
      : thread_([this, &map, &count, delay] {
          {
            std::unique_lock lock(mu_);
            if (cv_.wait_for(lock, delay, [this] { return page_done_; })) return;
          }
          result_ = RunCount(map, count);
        }) {}
  DelayedCount(const DelayedCount&) = delete;
  DelayedCount& operator=(const DelayedCount&) = delete;
  ~DelayedCount() { Finish(); }

  // Tells the page has answered and waits for a count in progress; returns
  // its result when it ran.
  std::optional<utils::Result<std::int64_t>> Finish() {
    if (thread_.joinable()) {
      {
        std::lock_guard lock(mu_);
        page_done_ = true;
      }
      cv_.notify_one();
      thread_.join();
    }
    return std::move(result_);
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool page_done_ = false;
  std::optional<utils::Result<std::int64_t>> result_;
  std::thread thread_;  // last: it starts once the members above exist
};

}  // namespace

utils::Result<std::int64_t> PageTotal(db::TableMap& map, const NormalizedParams& segmentation,
                                      const ListStatement& count,
                                      const std::function<utils::Result<std::size_t>()>& run_page,
                                      std::chrono::milliseconds count_delay) {
  const std::optional<std::int64_t> limit = IntOf(segmentation, "limit", -1);  // -1: none
  const std::optional<std::int64_t> offset = IntOf(segmentation, "offset", 0);
  auto shown = [&](std::size_t rows) -> std::optional<std::int64_t> {
    if (!limit || !offset) return std::nullopt;
    const auto n = static_cast<std::int64_t>(rows);
    if (*limit >= 0 && n >= *limit) return std::nullopt;
    if (*offset != 0 && n == 0) return std::nullopt;
    return *offset + n;
  };

  if (limit && *limit < 0 && offset && *offset == 0) {
    PM_TRY_ASSIGN(std::size_t rows, run_page());
    return static_cast<std::int64_t>(rows);
  }
  DelayedCount beside(map, count, count_delay);
  auto rows = run_page();
  auto early = beside.Finish();
  if (!rows.ok()) return std::move(rows).error();
  if (auto total = shown(*rows)) return *total;
  if (early) return std::move(*early);
  return RunCount(map, count);
}

}  // namespace pm::handlers
