// The client pool shared by many threads that send real requests through
// its clients while others drop them; meant to run under ThreadSanitizer too.
#include "q37/rest/pool.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <set>
#include <thread>

#include "tests/fake_q37/fake_q37.h"
#include "tests/support/assert_ok.h"

namespace pm::q37::rest {
namespace {

using testing::FakeQ37;
using testing::Tls;

class PoolTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    PM_ASSERT_OK(GlobalInit());
    fake_ = &FakeQ37::Shared();
  }
  static FakeQ37* fake_;
};

FakeQ37* PoolTest::fake_ = nullptr;

TEST_F(PoolTest, ThreadsGettingOneServerAtOnceShareOneClient) {
  const int port = fake_->AddServer("first-use");
  Pool pool;
  pool.SetDefaultConfig({.User = "", .Password = "", .Timeout = {}, .RootCA = fake_->CaFile()});
  constexpr int kThreads = 8;
  std::barrier start(kThreads);
  std::vector<const RestClient*> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      auto client = pool.Get(fmt::format("https://127.0.0.1:{}?timeout={}", port, t));
      seen[t] = client.ok() ? client->get() : nullptr;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_NE(seen[0], nullptr);
  EXPECT_EQ(std::set<const RestClient*>(seen.begin(), seen.end()).size(), 1u);
  EXPECT_EQ(pool.Size(), 1u);
}

TEST_F(PoolTest, ConcurrentRequestsGetsDeletionsAndClears) {
  const std::vector<std::string> servers = {
      fmt::format("https://127.0.0.1:{}", fake_->AddServer("p1")),
      fmt::format("https://localhost:{}", fake_->AddServer("p2")),
      fmt::format("http://127.0.0.1:{}", fake_->AddServer("p3", Tls::kPlain)),
      fmt::format("http://localhost:{}", fake_->AddServer("p4", Tls::kPlain)),
  };
  const std::string key = fake_->WriteFile("pool.key", "pool key");
  fake_->SetAuth(key, {{"console", "pw"}});
  Pool pool;
  const DefaultConfig defaults{.User = "console",
                               .Password = "pw",
                               .Timeout = std::chrono::seconds(20),
                               .SigningKey = key,
                               .RootCA = fake_->CaFile()};
  pool.SetDefaultConfig(defaults);

  constexpr int kThreads = 8;
  constexpr int kRounds = 30;
  std::atomic<int> requests{0};
  std::atomic<int> failures{0};
  std::string first_failure;
  std::mutex failure_mu;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        const std::string& cs = servers[(t + i) % servers.size()];
        if (t == 0 && i % 10 == 9) {
          pool.Clear();
          continue;
        }
        if (t == 1 && i % 5 == 4) {
          pool.Del(cs);
          continue;
        }
        if (t == 2 && i % 10 == 5) pool.SetDefaultConfig(defaults);
        auto client = pool.Get(cs);
        auto listed = client.ok() ? (*client)->Transfers().List({.Limit = 1})
                                  : utils::Result<std::vector<Transfer>>(client.error());
        ++requests;
        if (!listed.ok()) {
          ++failures;
          std::lock_guard lock(failure_mu);
          if (first_failure.empty()) first_failure = listed.error().message();
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0) << first_failure;
  EXPECT_GT(requests.load(), kThreads * kRounds / 2);
  EXPECT_LE(pool.Size(), servers.size());
  pool.Clear();
  EXPECT_EQ(pool.Size(), 0u);
}

TEST_F(PoolTest, ProcessPoolIsOneAndClears) {
  const int port = fake_->AddServer("process-pool", Tls::kPlain);
  fake_->SetAuth("", nlohmann::json::object());
  const std::string cs = fmt::format("http://127.0.0.1:{}", port);
  auto a = ClientPool().Get(cs);
  auto b = ClientPool().Get(cs + "?timeout=3");
  PM_ASSERT_OK(a);
  PM_ASSERT_OK(b);
  EXPECT_EQ(a->get(), b->get());
  const auto listed = (*a)->Transfers().List({});
  PM_EXPECT_OK(listed);
  ClientPool().Clear();
  EXPECT_EQ(ClientPool().Size(), 0u);
}

}  // namespace
}  // namespace pm::q37::rest
