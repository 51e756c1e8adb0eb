// Login latency, and what a crowd of logins does to other requests: the
// road and the endpoints served in-process (no transport), beside the raw
// floor of a bare bcrypt check, and beside 64 bare bcrypt checks run at
// once without the bound on concurrent hashes.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "db/database.h"
#include "handlers/router.h"
#include "logging/logging.h"
#include "model/session.h"
#include "model/tables.h"
#include "model/user.h"
#include "tests/support/pg.h"

namespace {

using namespace pm;
using Clock = std::chrono::steady_clock;

// Thread i logs in as user u<i>, so Setup must create at least this many users. The 64 in the
// printed labels and the user range in Setup's SQL are written out and must follow a change here.
constexpr int kCrowd = 64;

// Being noreturn, it lets Take use the value right after its check.
[[noreturn]] void Fail(const std::string& what) {
  std::cerr << what << "\n";
  std::exit(1);
}
template <class T>
T Take(utils::Result<T> r, const std::string& what) {
  if (!r.ok()) Fail(what + ": " + r.error().message());
  return std::move(*r);
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Works on a copy, so the caller's samples keep their order. With 40 samples 0.5 picks index 20
// and 0.99 picks 39, the largest; with 300, 0.99 picks 297. The samples must not be empty, or
// size() - 1 wraps around.
double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// After Setup, env points at this object's own config, so a Bench must stay where it is while the
// router is in use.
struct Bench {
  db::TableMap* map = nullptr;
  conf::GlobalConfig config;
  handlers::Env env;
  std::unique_ptr<handlers::Router> router;
  std::string hash;
  std::string viewer_cookie;

  // Hands a request straight to the router and returns the status alone. The target is also used
  // as the path, so it must carry no query string. Finish() is part of the time callers measure.
  int Serve(const std::string& method, const std::string& target, const std::string& cookie = "",
            const std::string& body = "") {
    handlers::Request r;
    r.method = method;
    r.target = target;
    r.path = target;
    if (!cookie.empty()) r.headers.emplace_back("Cookie", cookie);
    if (!body.empty()) r.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    r.body = body;
    handlers::Response out = router->Serve(r);
    out.Finish();
    return out.status;
  }
  // The password must be the one Setup hashes. No cookie is sent, so each call is a login from
  // scratch.
  int Login(int user) {
    return Serve("POST", "/ajax/authenticate", "",
                 "login=u" + std::to_string(user) + "&password=bench-pass");
  }
  double TimedGet() {
    const auto t0 = Clock::now();
    const int status = Serve("GET", "/api/ldaps/0", viewer_cookie);
    const double ms = Ms(Clock::now() - t0);
    // Checked once the clock has stopped; an error answer ends the run, so it can't pass for a
    // fast GET.
    if (status != 200) Fail("GET /api/ldaps/0 answered " + std::to_string(status));
    return ms;
  }
  // The GET's latencies, one every 5 ms.
  std::vector<double> Gets(int n) {
    std::vector<double> v;
    for (int i = 0; i < n; ++i) {
      v.push_back(TimedGet());
      // The pause begins when a GET has ended, so slow GETs stretch the interval and 300 of them
      // take at least 1.5 s.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return v;
  }
};

void Setup(Bench& b) {
  b.map =
      Take(db::InitDb({"postgres", Take(testing::FreshDatabase("login_bench"), "database"), false},
                      model::RegisterTables),
           "table map");
  for (const auto& [name, sql] : b.map->CreateStatements()) Take(b.map->Exec(sql), name);
  // All 65 users share this one hash, which spares Setup a slow bcrypt run for each.
  b.hash = Take(model::HashPassword("bench-pass"), "hash");
  // Users u0..u63 log in; u64 (id 65) reads.
  Take(b.map->Exec("INSERT INTO users (id, login, source, password, firstname, lastname, language) "
                   "SELECT i + 1, 'u' || i, 0, $1, 'F', 'L', 'en-us' FROM generate_series(0, 64) i",
                   b.hash),
       "users");
  // Only u0, id 1, joins the group that holds the right; the reading user gets none.
  for (const char* sql :
       {"INSERT INTO rights (id, target, action, category, fine_param, show_order) VALUES "
        "(1, 'administration', 'access', 'administration', false, 1)",
        "INSERT INTO groups (id, name) VALUES (1, 'admins')",
        "INSERT INTO user_groups (user_id, group_id) VALUES (1, 1)",
        "INSERT INTO owner_rights (owner_type, owner_id, right_id) VALUES ('group', 1, 1)"}) {
    Take(b.map->Exec(sql), sql);
  }
  // The session is stored directly, without a login. The id 65 here and in the INSERT must agree,
  // and the cookie carries the same session id as the row.
  model::Session s;
  s.SessionId = model::Session::MakeSid();
  s.UserId = 65;
  Take(b.map->Exec("INSERT INTO sessions (session_id, expiration_date, user_id) "
                   "VALUES ($1, now() + interval '1 hour', 65)",
                   s.SessionId),
       "session");
  b.viewer_cookie = "pmid=" + model::MarshalCookie(s);
  b.env.db = b.map;
  b.env.config = &b.config;
  b.router = Take(handlers::Router::Build(b.env), "router");
}

// Runs `work` on kCrowd threads until the GETs are measured.
std::vector<double> UnderCrowd(Bench& b, const std::function<void(int)>& work, int& done) {
  std::atomic<bool> stop{false};
  std::atomic<int> count{0};
  std::vector<std::thread> crowd;
  for (int i = 0; i < kCrowd; ++i) {
    // The index is captured by value because the loop changes it. The rest is captured by
    // reference, which holds because the threads are joined before this function returns.
    crowd.emplace_back([&, i] {
      while (!stop.load()) {
        work(i);
        // Counts every finished call, including those made during the warm-up and the one under
        // way when stop is set.
        ++count;
      }
    });
  }
  // Gives the threads time to start and load the machine before the first GET is timed.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto v = b.Gets(300);
  stop = true;
  for (auto& t : crowd) t.join();
  // Read after the joins, so no thread can still add to it.
  done = count.load();
  return v;
}

}  // namespace

int main() {
  // Done before Setup, so these loggers' lines neither cost time nor mix with the printed table.
  for (const char* name : {"server", "http", "database", "ldap"}) {
    logging::GetLogger(name).SetBackend({std::make_shared<logging::NoopBackend>()});
  }
  Bench b;
  Setup(b);
  for (int i = 0; i < 3; ++i) b.Login(0);  // warm the pool

  // Alternate the two sides of each pair so neither always runs first.
  std::vector<double> login, raw;
  // Even rounds time the login first, odd rounds the bare check, giving 40 samples of each. A
  // login that isn't answered with 200 ends the program with exit code 1.
  for (int i = 0; i < 40; ++i) {
    auto t0 = Clock::now();
    if (i % 2 == 0) {
      if (b.Login(i % kCrowd) != 200) return 1;
      login.push_back(Ms(Clock::now() - t0));
      t0 = Clock::now();
      (void)model::VerifyPassword(b.hash, "bench-pass");
      raw.push_back(Ms(Clock::now() - t0));
    } else {
      (void)model::VerifyPassword(b.hash, "bench-pass");
      raw.push_back(Ms(Clock::now() - t0));
      t0 = Clock::now();
      if (b.Login(i % kCrowd) != 200) return 1;
      login.push_back(Ms(Clock::now() - t0));
    }
  }
  std::printf("%-58s %8s %8s\n", "", "p50 ms", "p99 ms");
  std::printf("%-58s %8.1f %8.1f\n", "POST /ajax/authenticate, one at a time",
              Percentile(login, 0.5), Percentile(login, 0.99));
  std::printf("%-58s %8.1f %8.1f\n", "  floor: one bare bcrypt check (cost 10)",
              Percentile(raw, 0.5), Percentile(raw, 0.99));

  // The same 300 GETs as in the crowd runs, taken first as their baseline.
  auto idle = b.Gets(300);
  std::printf("%-58s %8.1f %8.1f\n", "GET /api/ldaps/0, nothing else running",
              Percentile(idle, 0.5), Percentile(idle, 0.99));
  int logins = 0;
  // Each thread logs in as its own user, so the 64 logins are for 64 different accounts.
  auto crowd = UnderCrowd(
      b, [&](int i) { (void)b.Login(i); }, logins);
  std::printf("%-58s %8.1f %8.1f\n", "GET /api/ldaps/0 beside 64 concurrent logins",
              Percentile(crowd, 0.5), Percentile(crowd, 0.99));
  int checks = 0;
  // Calls the check directly, without the router, so nothing in this program limits how many run
  // at once. The thread index is unused because all users share one hash.
  auto unbounded = UnderCrowd(
      b, [&](int) { (void)model::VerifyPassword(b.hash, "bench-pass"); }, checks);
  std::printf("%-58s %8.1f %8.1f\n", "  unbounded: GET beside 64 bare bcrypt checks at once",
              Percentile(unbounded, 0.5), Percentile(unbounded, 0.99));
  // The core count helps to read the figures; the standard library may report 0 when it can't
  // tell.
  std::printf("(%d logins and %d bare checks done meanwhile, %u cores)\n", logins, checks,
              std::thread::hardware_concurrency());
  return 0;
}
