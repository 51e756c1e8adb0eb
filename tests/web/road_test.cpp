// The request road and the router, served in-process (no transport) over
// the process-wide table map of a fresh database.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

#include "csv/writer.h"
#include "db/database.h"
#include "handlers/checks.h"
#include "handlers/router.h"
#include "handlers/server.h"
#include "model/session.h"
#include "model/tables.h"
#include "model/trace.h"
#include "model/transfer_log.h"
#include "model/user.h"
#include "q37/rest/client.h"
#include "tests/support/assert_ok.h"
#include "tests/support/buffer_sink.h"
#include "tests/support/pg_suite.h"
#include "tests/support/requests.h"

namespace pm::handlers {
namespace {

class RoadTest : public testing::PgSuiteTest {
 protected:
  static void SetUpTestSuite() {
    // The database belongs to the whole suite, so a second run of this set-up must not open
    // another one.
    if (map_ != nullptr) return;
    OpenSuite({.name = "web_road",
               .register_tables = model::RegisterTables,
               .script = "CREATE TABLE marks (name text)"});
    http_ = testing::CaptureLogger("http");
    server_ = testing::CaptureLogger("server");
  }

  void SetUp() override {
    // The database is shared by the tests, so the tables are emptied before each of them. Clearing
    // the sessions also lets SessionOf use its default id again.
    for (const char* t :
         {"rights", "users", "groups", "user_groups", "owner_rights", "sessions", "marks"}) {
      testing::MustExec(*map_, std::string("DELETE FROM ") + t);
    }
    testing::MustExec(
        *map_,
        "INSERT INTO rights (id, target, action, category, fine_param, show_order) VALUES "
        "(1, 'site', 'view', 'infrastructure', false, 1), "
        "(16, 'administration', 'access', 'administration', false, 2), "
        "(21, 'administration', 'audit', 'administration', false, 3)");
    testing::MustExec(
        *map_,
        "INSERT INTO users (id, login, password, firstname, lastname, language) VALUES "
        "(1, 'admin', '', 'a', 'a', 'en-us'), (2, 'viewer', '', 'v', 'v', 'en-us'), "
        "(3, 'auditor', '', 'u', 'u', 'en-us')");
    testing::MustExec(*map_, "INSERT INTO groups (id, name) VALUES (1, 'admins')");
    testing::MustExec(*map_, "INSERT INTO user_groups (user_id, group_id) VALUES (1, 1)");
    // The admin holds rights 1 and 16 through the group, the viewer holds right 1 and the auditor
    // right 21 directly, so the checks meet both ways of holding a right.
    testing::MustExec(*map_,
                      "INSERT INTO owner_rights (owner_type, owner_id, right_id) VALUES "
                      "('group', 1, 1), ('group', 1, 16), ('user', 2, 1), ('user', 3, 21)");
    env_.db = map_;
    env_.config = &config_;
    // The set-up may have logged lines of its own; taking them now leaves the sinks empty for the
    // test.
    http_->Take();
    server_->Take();
  }

  // The cookie of a stored session of `user_id` (made by SQL).
  std::string SessionOf(std::int64_t user_id, const std::string& sid = "0123456789abcdef0123") {
    // The row expires ten minutes after the database's present time, long enough to be live
    // throughout the test.
    testing::MustExec(
        *map_, "INSERT INTO sessions (session_id, expiration_date, user_id) VALUES ('" + sid +
                   "', now() + interval '10 minutes', " + std::to_string(user_id) + ")");
    // The cookie is made from the id and the user alone, and both must match the row for the
    // session to be resumed.
    model::Session s;
    s.SessionId = sid;
    s.UserId = user_id;
    return "pmid=" + model::MarshalCookie(s);
  }

  Response Serve(const Router& router, std::string method, std::string target,
                 std::string cookie = "") {
    HeaderList headers;
    // An empty argument sends no Cookie header at all, which is not the same request as one with
    // an empty cookie.
    if (!cookie.empty()) headers.emplace_back("Cookie", cookie);
    return testing::ServeFinished(router, testing::NewRequest(std::move(method), target, headers));
  }
  Response Serve(std::string method, std::string target, std::string cookie = "") {
    // The router is built again for each call, so a change to env_, such as another table map,
    // counts from the next request on.
    auto router = Router::Build(env_);
    PM_EXPECT_OK(router);
    return Serve(**router, std::move(method), std::move(target), std::move(cookie));
  }

  // Empties the exported tables and lets the admins' group see them.
  void ClearExportedTables() {
    for (const char* t : {"transfer_log", "flow_log_dest", "flow_log", "trace_entry"})
      testing::MustExec(*map_, std::string("DELETE FROM ") + t);
    // The exports of transfers and flows need right 30 and that of traces right 21. The ids are
    // fixed, so this can run once per test; the next set-up clears them again.
    testing::MustExec(
        *map_,
        "INSERT INTO rights (id, target, action, category, fine_param, show_order) VALUES "
        "(30, 'monitoring', 'access', 'monitoring', false, 4)");
    testing::MustExec(
        *map_,
        "INSERT INTO owner_rights (owner_type, owner_id, right_id) VALUES ('group', 1, 30), "
        "('group', 1, 21)");
  }

  static std::shared_ptr<testing::BufferSink> http_, server_;
  conf::GlobalConfig config_;
  Env env_;
};

// Static because the suite's set-up fills them once, before any fixture object exists.
std::shared_ptr<testing::BufferSink> RoadTest::http_;
std::shared_ptr<testing::BufferSink> RoadTest::server_;

TEST_F(RoadTest, RouterAnswersThatSkipTheRoad) {
  // A path that needs cleaning is redirected and keeps its final slash and its query. The
  // backslash is sent as %5C, since browsers read a raw one as a slash and would take
  // "/\x.example" for another host. A clean path with a surplus final slash is not redirected but
  // gets 404, and HEAD does not fall back to the GET route.
  struct Case {
    std::string method, target;
    int status;
    std::string location;
  } cases[] = {
      {"GET", "/api//sites", 301, "/api/sites"},
      {"GET", "/api/./sites/?a=[1]", 301, "/api/sites/?a=[1]"},
      {"GET", "/./\\x.example", 301, "/%5Cx.example"},
      {"HEAD", "/api/sites", 404, ""},
      {"POST", "/api/sites/7", 404, ""},
      {"GET", "/api/sites/", 404, ""},
      {"GET", "/api/sites/abc", 404, ""},
      {"PUT", "/api/ldaps/-1", 404, ""},
      {"GET", "/api/nothing", 404, ""},
      {"DELETE", "/ajax/nothing", 404, ""},
      {"GET", "/static/app.js", 404, ""},
      {"GET", "/favicon.ico", 404, ""},
  };
  for (const auto& c : cases) {
    Response r = Serve(c.method, c.target);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.target;
    // The session is loaded on the road, so an answer given before it carries no cookie.
    EXPECT_FALSE(FindHeader(r.headers, "Set-Cookie")) << c.target;
    if (c.status == 301) {
      EXPECT_EQ(*FindHeader(r.headers, "Location"), c.location) << c.target;
      EXPECT_EQ(r.body, "");
    } else {
      EXPECT_EQ(r.body, "404 page not found\n") << c.target;
      EXPECT_EQ(*FindHeader(r.headers, "Content-Type"), "text/plain; charset=utf-8");
    }
  }
  // Files log a line of their own; none of these went through the road.
  EXPECT_EQ(http_->Take().find(" -> "), std::string::npos);
}

TEST_F(RoadTest, ChecksAndTheirTexts) {
  // Four sessions live side by side in this test, so each gets an id of its own in place of the
  // default.
  const std::string admin = SessionOf(1, "00000000000000000001");
  const std::string viewer = SessionOf(2, "00000000000000000002");
  const std::string auditor = SessionOf(3, "00000000000000000003");
  // No user has the id 99: the session row exists, but its user does not.
  const std::string ghost = SessionOf(99, "00000000000000000099");
  struct Case {
    std::string method, target, cookie;
    // Status 0 is a marker, not an answer: such a target must give the same page as "/", whatever
    // that page's status is here.
    int status;
    std::string body;
  } cases[] = {
      {"GET", "/api/sites", "", 401, "Authentification requise"},
      {"GET", "/api/sites", viewer, 200, "passed"},
      {"GET", "/api/users", viewer, 403, "Autorisation refusée"},
      {"GET", "/api/users", admin, 200, "passed"},
      {"POST", "/ajax/authenticate", admin, 400, "Vous êtes déja connecté"},
      {"POST", "/ajax/authenticate", "", 200, "passed"},
      {"POST", "/ajax/logout", "", 401, "Authentification requise"},
      {"GET", "/api/flow_params", viewer, 403, "Autorisation refusée"},
      {"GET", "/api/flow_params", admin, 200, "passed"},
      {"GET", "/api/users/2", viewer, 200, "passed"},
      {"GET", "/api/users/1", viewer, 403, "Autorisation refusée"},
      {"GET", "/api/users/2", "", 401, "Authentification requise"},
      {"GET", "/api/users/99999999999999999999", admin, 500,
       "strconv.ParseInt: parsing \"99999999999999999999\": value out of range"},
      {"GET", "/api/users/2", admin, 200, "passed"},
      {"GET", "/api/traces", auditor, 200, "passed"},
      {"GET", "/api/traces", viewer, 403, "Autorisation refusée"},
      {"GET", "/api/rights/abc", admin, 200, "passed"},
      {"GET", "/api/ldaps/-1", viewer, 200, "passed"},
      {"GET", "/api", "", 0, ""},
      {"PATCH", "/apix", "", 0, ""},
      {"GET", "/", "", 0, ""},
  };
  // The real table with its checks, each endpoint answering "passed".
  auto table = RouteTable();
  // With the endpoints replaced, any answer other than "passed" comes from the checks. So the 500
  // for the id beyond 64 bits arises in the check that compares ids, while "/api/rights/abc"
  // passes because its checks leave the id alone.
  for (Route& route : table) route.endpoint = [](Context&) { return Text("passed", 200); };
  auto router = Router::Build(env_, table);
  PM_ASSERT_OK(router);
  const Response start = Serve(**router, "GET", "/");
  for (const auto& c : cases) {
    Response r = Serve(**router, c.method, c.target, c.cookie);
    if (c.status == 0) {
      EXPECT_EQ(r.status, start.status) << c.target;
      EXPECT_EQ(r.body, start.body) << c.target;
    } else {
      EXPECT_EQ(r.status, c.status) << c.method << " " << c.target;
    }
    if (c.status != 0) {
      EXPECT_EQ(r.body, c.body) << c.method << " " << c.target;
    }
    // Refused requests and the start page carry the session cookie too, unlike the router's own
    // redirects and 404s.
    auto cookie = FindHeader(r.headers, "Set-Cookie");
    ASSERT_TRUE(cookie) << c.target;
    EXPECT_TRUE(cookie->starts_with("pmid=")) << *cookie;
  }
  // The session of a deleted user no longer authenticates: a fresh
  // anonymous session is stored in its place.
  Response r = Serve(**router, "GET", "/api/sites", ghost);
  EXPECT_EQ(r.status, 401);
}

TEST_F(RoadTest, StatusDecidesCommitAndEveryRequestIsLogged) {
  // Inserts the status as a name in the request's transaction and then answers with that status,
  // so that the table shows afterwards which requests were committed.
  auto mark = [](int status) -> Handler {
    return [status](Context& c) {
      auto n = c.tx->Exec("INSERT INTO marks (name) VALUES ($1)", std::to_string(status));
      if (!n.ok()) return InternalError(n.error());
      return Result{std::string("s"), status, {{"X-Mark", "1"}}};
    };
  };
  std::vector<Route> table = {
      {"GET", "/api/s0", {}, mark(0)},
      {"GET", "/api/s399", {}, mark(399)},
      {"GET", "/api/s400", {}, mark(400)},
      {"GET", "/api/s500", {}, mark(500)},
      {"GET", "/api/sneg", {}, mark(-1)},
      {"GET",
       "/api/self",
       {},
       [](Context& c) {
         (void)c.tx->Exec("INSERT INTO marks (name) VALUES ('self')");
         (void)c.tx.Rollback();
         // The endpoint has ended its transaction itself. That is not an error: the answer stands,
         // and the row it inserted is gone.
         return Result{std::string("done"), 200, {}};
       }},
      {"GET",
       "/api/throw",
       {},
       [](Context& c) -> Result {
         (void)c.tx->Exec("INSERT INTO marks (name) VALUES ('throw')");
         // The exception leaves after the insert, so the row has to be rolled back and the request
         // answered all the same.
         throw std::runtime_error("boom");
       }},
      {"GET",
       "/api/badcommit",
       {},
       [](Context& c) {
         (void)c.tx->Exec("SELECT 1/0");
         // The division by zero has aborted the transaction in PostgreSQL, so the commit fails
         // after the endpoint answered 200. The whole answer is then replaced, headers included.
         return Result{std::string("x"), 200, {{"X-Mark", "1"}}};
       }},
  };
  auto router = Router::Build(env_, table);
  PM_ASSERT_OK(router);
  // A status of 0 means that the endpoint chose none, and it is sent as 200; the log further down
  // still shows the 0.
  EXPECT_EQ(Serve(**router, "GET", "/api/s0").status, 200);
  EXPECT_EQ(Serve(**router, "GET", "/api/s399").status, 399);
  EXPECT_EQ(Serve(**router, "GET", "/api/s400").status, 400);
  EXPECT_EQ(Serve(**router, "GET", "/api/s500").status, 500);
  // -1 cannot be sent as a status, so the client gets 500. The decision to commit uses the
  // endpoint's own number, and -1 is below 400, so the row stays.
  Response negative = Serve(**router, "GET", "/api/sneg");
  EXPECT_EQ(negative.status, 500);
  EXPECT_EQ(negative.body, "invalid HTTP status -1");
  EXPECT_EQ(Serve(**router, "GET", "/api/self").body, "done");
  Response thrown = Serve(**router, "GET", "/api/throw");
  EXPECT_EQ(thrown.status, 500);
  Response bad = Serve(**router, "GET", "/api/badcommit");
  EXPECT_EQ(bad.status, 500);
  EXPECT_FALSE(FindHeader(bad.headers, "X-Mark"));
  EXPECT_EQ(bad.body, "Could not complete operation in a failed transaction");
  // What remains are the statuses below 400. 400 and 500 were rolled back, "self" undid its own
  // row, and "throw" never reached a commit. The order is that of text, not of numbers.
  EXPECT_EQ(testing::Texts(*map_, "SELECT name FROM marks ORDER BY name"),
            (std::vector<std::string>{"-1", "0", "399"}));

  const std::string http = http_->Take();
  // Only the start of the duration can be compared, since the rest varies from run to run.
  EXPECT_NE(http.find("'GET /api/s0' -> 0 served in 0."), std::string::npos) << http;
  EXPECT_NE(http.find("'GET /api/s500' -> 500 served in "), std::string::npos) << http;
  const std::string server = server_->Take();
  // The texts of failed answers go to the server log, where "s" is the body of the 400 and the
  // 500; the 200 that says "done" must not appear there.
  EXPECT_NE(server.find("Error: s\n"), std::string::npos) << server;
  EXPECT_EQ(server.find("Error: done"), std::string::npos) << server;
  EXPECT_NE(server.find("boom"), std::string::npos) << server;
}

struct Mark {
  std::string Name;
  double Weight = 0;
  static const db::RecordDesc& Describe() {
    // The description is built at the first call and shared afterwards. The field names in it
    // become the CSV header, "Name,Weight".
    static const auto desc =
        db::RecordDesc::Of<Mark>("Mark", {PM_FIELD(Mark, Name), PM_FIELD(Mark, Weight)});
    return desc;
  }
};

// A list of numbers has no CSV cell, so this record makes the writer fail on a type, not on the
// shape of the result.
struct Holder {
  std::vector<std::int64_t> Ids;
  static const db::RecordDesc& Describe() {
    static const auto desc = db::RecordDesc::Of<Holder>("Holder", {PM_FIELD(Holder, Ids)});
    return desc;
  }
};

TEST_F(RoadTest, CsvOnlyForExactlyTextCsv) {
  auto marks = [](std::string type) -> Handler {
    return [type](Context&) {
      // The comma in the first name and the leading space in the second both force quotes, and the
      // weights show the six decimals of the writer.
      std::vector<Mark> list = {{"a,b", 0.5}, {" c", 2}};
      return Result{Records::Of(std::move(list)),
                    0,
                    {{"Content-Type", type}, {"Content-Disposition", "attachment"}}};
    };
  };
  std::vector<Route> table = {
      {"GET", "/api/csv", {}, marks("text/csv")},
      {"GET", "/api/csvcharset", {}, marks("text/csv; charset=utf-8")},
      {"GET",
       "/api/empty",
       {},
       [](Context&) {
         // Without a record the answer is an empty body, with no header line either.
         return Result{Records::Of(std::vector<Mark>{}), 0, {{"Content-Type", "text/csv"}}};
       }},
      {"GET",
       "/api/notalist",
       {},
       [](Context&) {
         // A single record instead of a list: the writer refuses it, and the extra header shows
         // what happens to the endpoint's headers on a failure.
         return Result{Records::Of(Mark{}), 0, {{"Content-Type", "text/csv"}, {"X-A", "1"}}};
       }},
      {"GET",
       "/api/unsupported",
       {},
       [](Context&) {
         return Result{
             Records::Of(std::vector<Holder>{{{1, 2}}}), 0, {{"Content-Type", "text/csv"}}};
       }},
  };
  auto router = Router::Build(env_, table);
  PM_ASSERT_OK(router);
  Response csv = Serve(**router, "GET", "/api/csv");
  EXPECT_EQ(csv.status, 200);
  EXPECT_EQ(csv.body, "Name,Weight\n\"a,b\",0.500000\n\" c\",2.000000\n");
  EXPECT_EQ(*FindHeader(csv.headers, "Content-Type"), "text/csv");
  EXPECT_EQ(*FindHeader(csv.headers, "Content-Disposition"), "attachment");
  // The type is compared as a whole: one parameter after "text/csv" is enough for the records not
  // to be written as CSV.
  EXPECT_EQ(Serve(**router, "GET", "/api/csvcharset").body, "");
  Response empty = Serve(**router, "GET", "/api/empty");
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body, "");
  Response bad = Serve(**router, "GET", "/api/notalist");
  EXPECT_EQ(bad.status, 500);
  EXPECT_EQ(bad.body, "WriteAllStruct only accepts slices or arrays of structs");
  // The failed answer is built anew, so the headers meant for the export do not travel with the
  // error.
  EXPECT_FALSE(FindHeader(bad.headers, "X-A"));
  Response unsupported = Serve(**router, "GET", "/api/unsupported");
  EXPECT_EQ(unsupported.status, 500);
  EXPECT_EQ(unsupported.body, "Unsupported type");
}

TEST_F(RoadTest, ASessionThatCannotBeStoredAnswers500WithoutTheEndpoint) {
  bool ran = false;
  std::vector<Route> table = {{"GET", "/api/x", {}, [&ran](Context&) {
                                 ran = true;
                                 return Text("ran", 200);
                               }}};
  auto router = Router::Build(env_, table);
  PM_ASSERT_OK(router);
  testing::MustExec(*map_, "ALTER TABLE sessions RENAME TO sessions_away");
  // The cookie matches no session, so the road has to store a fresh one, and that insert fails
  // while the table is renamed.
  Response r = Serve(**router, "GET", "/api/x", "pmid=00");
  // Renamed back before the checks, because the other tests of the suite use the same database.
  testing::MustExec(*map_, "ALTER TABLE sessions_away RENAME TO sessions");
  EXPECT_FALSE(ran);
  EXPECT_EQ(r.status, 500);
  EXPECT_TRUE(r.body.starts_with("Cannot get session (Error : ")) << r.body;
  // The cookie is set even on this failure.
  EXPECT_TRUE(FindHeader(r.headers, "Set-Cookie"));
  EXPECT_NE(server_->Take().find("Error: Cannot get session ("), std::string::npos);
}

TEST_F(RoadTest, AnOddPairListStopsRouteBuilding) {
  auto router = Router::Build(env_, {});
  // An empty table builds without trouble, so the exception below is due to the list of checks.
  PM_ASSERT_OK(router);
  try {
    (void)Router::Build(env_, {{"GET", "/api/x", {HasRight({"site", "view", "odd"})}, nullptr}});
    // Reached only when nothing was thrown: three strings cannot be split into pairs of target and
    // action, and that must stop the program at its start rather than a request later.
    FAIL();
  } catch (const RouteBuildError& e) {
    EXPECT_STREQ(e.what(), "Params unconsistant");
  }
}

// A body given in pieces of `piece` bytes; the read after `good_reads`
// pieces fails when `good_reads` is set.
struct PiecesStream : Stream {
  std::string text;
  std::size_t piece = 1000;
  std::optional<int> good_reads;
  int reads = 0;
  // Close writes through this pointer, so it must be set before the stream is handed over.
  bool* closed = nullptr;
  utils::Result<std::size_t> Read(std::span<char> buffer) override {
    // The counter moves only when a limit is set. With a limit of 3, reads 0, 1 and 2 give data
    // and the fourth fails; with 0 the first one fails.
    if (good_reads && reads++ == *good_reads) return utils::Error("the disk went away");
    // A read gives at most one piece and never more than the buffer holds. Once the text is used
    // up it returns 0, the end of the stream.
    const std::size_t n = std::min({buffer.size(), piece, text.size()});
    std::copy_n(text.data(), n, buffer.data());
    text.erase(0, n);
    return n;
  }
  void Close() override { *closed = true; }
};

// Sends `request` to the port and reads until the server closes.
std::string Exchange(int port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Ten seconds without data end the receive, so a server that never closes makes the test fail
  // instead of hang.
  const timeval wait{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  std::string out;
  // If the connection or the full send fails, the answer is an empty string, which the callers'
  // comparisons then reject. MSG_NOSIGNAL keeps a closed peer from killing the process with
  // SIGPIPE.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(request.size())) {
    char buf[65536];
    // The loop stops at 0, when the peer has closed, and at a negative result, which covers errors
    // and the timeout; what arrived until then is returned.
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
      out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

// The data of a chunked body and whether its final chunk came.
std::pair<std::string, bool> Unchunk(std::string_view body) {
  std::string data;
  while (true) {
    // For "5\r\nhello\r\n0\r\n\r\n" the first size line ends at 1 and gives 5 bytes, so 1 + 2 + 5
    // + 2 = 10 characters are removed. The "0" that follows ends the body with "hello" and true.
    const auto eol = body.find("\r\n");
    if (eol == std::string_view::npos) return {data, false};
    const std::size_t size = std::stoul(std::string(body.substr(0, eol)), nullptr, 16);
    if (size == 0) return {data, body.substr(eol) == "\r\n\r\n"};
    // The chunk is shorter than its size line promised: the connection was cut within it, so what
    // came is returned as unfinished.
    if (body.size() < eol + 2 + size + 2) return {data + std::string(body.substr(eol + 2)), false};
    data += body.substr(eol + 2, size);
    body.remove_prefix(eol + 2 + size + 2);
  }
}

TEST_F(RoadTest, AStreamIsSentInChunksAndAReadErrorCutsTheConnection) {
  bool closed = false;
  // The three routes share one flag by reference, so the requests have to run one after the other,
  // with the flag reset in between.
  auto stream = [&closed](std::optional<int> good_reads) -> Handler {
    return [&closed, good_reads](Context&) {
      auto s = std::make_shared<PiecesStream>();
      // The running numbers make every part of the body different, so a lost, repeated or swapped
      // piece would show in the comparison.
      for (int i = 0; s->text.size() < 300'000; ++i) s->text += std::to_string(i) + ",";
      s->good_reads = good_reads;
      s->closed = &closed;
      return Result{std::shared_ptr<Stream>(s), 0, {{"Content-Type", "text/csv"}}};
    };
  };
  std::string whole;
  for (int i = 0; whole.size() < 300'000; ++i) whole += std::to_string(i) + ",";
  config_.ServerConf.Address = "127.0.0.1";
  // Port 0 lets the system choose a free one. The number is known once the server listens, hence
  // the wait after the start.
  config_.ServerConf.Port = 0;
  utils::WaitGroup wg;
  wg.Add();
  auto server = AppServer::Start(config_, wg, env_, {},
                                 {{"GET", "/api/whole", {}, stream(std::nullopt)},
                                  {"GET", "/api/cut", {}, stream(3)},
                                  {"GET", "/api/first", {}, stream(0)}});
  PM_ASSERT_OK(server);
  while ((*server)->port() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // "Connection: close" asks the server to close after the answer, which is the end that Exchange
  // waits for.
  auto get = [&](const char* path) {
    return Exchange((*server)->port(), std::string("GET ") + path +
                                           " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  };
  auto body_of = [](const std::string& answer) {
    // The view points into the answer, so the caller must keep that string in a variable of its
    // own for as long as the body is used.
    return std::string_view(answer).substr(answer.find("\r\n\r\n") + 4);
  };

  const std::string full = get("/api/whole");
  EXPECT_TRUE(full.starts_with("HTTP/1.1 200 OK\r\n")) << full.substr(0, 200);
  EXPECT_NE(full.find("Transfer-Encoding: chunked\r\n"), std::string::npos);
  EXPECT_NE(full.find("Content-Type: text/csv\r\n"), std::string::npos);
  // Both the data and the final chunk are compared: equal data without that chunk would still be
  // an unfinished answer.
  EXPECT_EQ(Unchunk(body_of(full)), std::make_pair(whole, true));
  EXPECT_TRUE(closed);

  // The first bytes are sent, then the connection ends without the final chunk.
  closed = false;
  const std::string cut = get("/api/cut");
  // The status line was sent before the read failed and cannot be taken back, so a missing final
  // chunk is the one sign of failure left to the client.
  EXPECT_TRUE(cut.starts_with("HTTP/1.1 200 OK\r\n")) << cut.substr(0, 200);
  const auto [data, ended] = Unchunk(body_of(cut));
  EXPECT_FALSE(ended);
  EXPECT_FALSE(data.empty());
  // What did arrive is an unaltered beginning of the body, without the error text mixed into it.
  EXPECT_TRUE(whole.starts_with(data));
  EXPECT_LT(data.size(), whole.size());
  // The stream is closed after a failed read as well, so its resources do not depend on a good
  // end.
  EXPECT_TRUE(closed);
  EXPECT_NE(server_->Take().find("'/api/cut' cut after the first bytes: the disk went away"),
            std::string::npos);

  // A failure before the first byte is still a whole answer: 500.
  const std::string first = get("/api/first");
  EXPECT_TRUE(first.starts_with("HTTP/1.1 500 Internal Server Error\r\n")) << first.substr(0, 200);
  EXPECT_TRUE(first.ends_with("\r\n\r\nthe disk went away")) << first;
  (*server)->Stop();
}

// A loopback port whose connections are counted and closed at once.
class ClosingListener {
 public:
  ClosingListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port in the address is 0, so bind picks a free one and getsockname reads it back; that
    // call has to come after the bind.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("no loopback listener");
    }
    port_ = ntohs(addr.sin_port);
    // Started last, when the socket is listening and the port is known, since the thread uses the
    // descriptor at once.
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        // The wait is limited to 50 ms so that the loop looks at the stop flag again even when
        // nobody connects.
        if (::poll(&p, 1, 50) <= 0) continue;
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) continue;
        // Counted before the close: a client that has seen its connection end will find it in the
        // count.
        ++accepted_;
        ::close(c);
      }
    });
  }
  ClosingListener(const ClosingListener&) = delete;
  ClosingListener& operator=(const ClosingListener&) = delete;
  ~ClosingListener() {
    // The order matters: the flag ends the loop, the join waits for it, and the descriptor is
    // closed last. Closed earlier, its number could be given to another file while the thread
    // still polls it.
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }
  int accepted() const { return accepted_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  // The flag and the counter are touched by both the test and the thread, so they are atomic. They
  // are declared before the thread and so exist when it starts.
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

// Sets an environment variable (nothing: unsets it) for its lifetime.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // Copied into a string, because the pointer from getenv may no longer hold the old value once
    // the variable is changed.
    if (const char* old = std::getenv(name)) old_ = old;
    Set(value);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() { Set(old_); }

 private:
  void Set(const std::optional<std::string>& value) {
    // No value and an empty value differ: the first removes the variable, the second leaves it set
    // to an empty text.
    if (value) {
      ::setenv(name_, value->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // The pointer is kept, not the text, so the name must outlive the object; a string literal does.
  const char* name_;
  std::optional<std::string> old_;
};

// With STUB_Q37 exactly "true" a live list answers, from the draws it is
// given, 1 to 6 stored transfers of the partner or now and then a bad
// gateway; it reads no partner and asks no server. Any other value asks the
// partner's server (here a port that closes every connection).
TEST_F(RoadTest, StubModeAnswersSampleRowsFromItsDrawsAndAsksNoServer) {
  PM_ASSERT_OK(q37::rest::GlobalInit());
  ClearExportedTables();
  ClosingListener server;
  testing::MustExec(*map_, "DELETE FROM partners");
  testing::MustExec(*map_, "DELETE FROM sites");
  testing::MustExec(*map_, "INSERT INTO sites (id, name) VALUES (1, 'site1')");
  // Partner 5 points to the counting listener, so a request that does go out is seen there and
  // fails quickly.
  testing::MustExec(*map_,
                    "INSERT INTO partners (id, site_id, type, is_client, is_server, hostid, "
                    "hostidssl, ip, port_q37_rest) VALUES (5, 1, 'q37', true, true, 'P5', 'P5s', "
                    "'127.0.0.1', " +
                        std::to_string(server.port()) + ")");
  // Partner 5: 4 transfers sent, 4 received; partner 6 (no partner row): 2;
  // 3 between others.
  testing::MustExec(
      *map_,
      "INSERT INTO transfer_log (id, filename, fileinfo, origin_id, origin_hostid, "
      "destination_id, destination_hostid, status, starttime, endtime, size) "
      "SELECT i, 'f' || i || '.txt', json_build_object('n', i::text), "
      "CASE WHEN i <= 4 THEN 5 WHEN i <= 8 THEN 1 WHEN i <= 10 THEN 6 ELSE 1 END, 'O', "
      "CASE WHEN i BETWEEN 5 AND 8 THEN 5 ELSE 2 END, 'D', CASE WHEN i % 2 = 0 THEN 6 ELSE 4 END, "
      "timestamptz '2026-01-01 10:00:00+00' + i * interval '1 s', "
      "timestamptz '2026-01-01 10:01:00+00' + i * interval '1 s', i * 100 "
      "FROM generate_series(1, 13) i");
  const std::string admin = SessionOf(1);

  std::vector<double> draws;
  std::size_t taken = 0;
  // The router draws from the list of the current case. A draw beyond its end gives 0.5 but is
  // still counted, so the later comparison of the counter with the list catches one draw too many
  // as well as one too few.
  auto router = Router::Build(
      env_, RouteTable([&] { return taken < draws.size() ? draws[taken++] : (++taken, 0.5); }));
  PM_ASSERT_OK(router);
  // The rows answered: each a stored transfer of `partner`, as the list
  // writes it.
  auto check_rows = [&](const db::JsonValue& list, std::int64_t partner) {
    for (const auto& row : list) {
      model::TransferLog stored;
      PM_ASSERT_OK(map_->Get(stored, row.at("id").get<std::int64_t>()));
      // Comparing the whole row shows that the stub answers stored transfers as they are and makes
      // up no fields.
      EXPECT_EQ(row, db::ToJson(stored));
      EXPECT_TRUE(row.at("origin") == partner || row.at("destination") == partner) << row.dump();
    }
  };

  const struct {
    std::optional<std::string> stub;
    std::int64_t partner;
    // The first draw decides on the bad gateway: 0.002 still gives it and 0.0021 no longer does.
    // The second picks the count, in line with 1 + floor(6 x draw): 0.0 gives 1, 0.5 gives 4 and
    // 0.9999 gives 6.
    std::vector<double> draws;
    int status;
    std::size_t rows;  // of a 200
  } cases[] = {
      {"true", 5, {0.5, 0.0}, 200, 1},
      {"true", 5, {0.0021, 0.5}, 200, 4},
      {"true", 5, {0.999, 0.9999}, 200, 6},
      {"true", 6, {0.5, 0.9999}, 200, 2},  // fewer stored than drawn
      {"true", 7, {0.5, 0.9999}, 200, 0},
      {"true", 5, {0.002}, 502, 0},
      {"true", 5, {0.0}, 502, 0},
      // Only the exact text switches the stub on: these ask the server.
      {"TRUE", 5, {}, 502, 0},
      {"1", 5, {}, 502, 0},
      {"true ", 5, {}, 502, 0},
      {"", 5, {}, 502, 0},
      {std::nullopt, 5, {}, 502, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stub.value_or("(unset)") + " partner " + std::to_string(c.partner));
    // Set anew for each case and restored at the end of the pass, while the router stays the same:
    // the variable is looked at per request, not when the routes are built.
    ScopedEnv stub("STUB_Q37", c.stub);
    draws = c.draws;
    taken = 0;
    // The listener counts over the whole test, so a case compares the difference.
    const int connections = server.accepted();
    Response r = Serve(
        **router, "GET",
        "/api/transferlogs?partner=" + std::to_string(c.partner) + "&format=csv&limit=1", admin);
    EXPECT_EQ(r.status, c.status) << r.body;
    // A bad gateway uses up one draw and a list two; a request that goes to the partner's server
    // uses none.
    EXPECT_EQ(taken, c.draws.size());
    const bool stubbed = c.stub == "true";
    EXPECT_EQ(server.accepted() - connections, stubbed ? 0 : 1);
    const auto type = FindHeader(r.headers, "Content-Type");
    ASSERT_TRUE(type);
    if (c.status == 200) {
      // The query asks for CSV and a limit of 1, but the stub answers JSON with as many rows as
      // were drawn.
      EXPECT_EQ(*type, "application/json");
      const auto body = db::JsonValue::parse(r.body);
      ASSERT_EQ(body.size(), 1u) << r.body;  // no "meta"
      EXPECT_EQ(body.at("transferlogs").size(), c.rows) << r.body;
      check_rows(body.at("transferlogs"), c.partner);
    } else {
      // No type of its own: the server names it from the body.
      EXPECT_EQ(*type, "text/plain; charset=utf-8");
      if (stubbed) {
        EXPECT_EQ(r.body, R"({"message":"Stubbing bad gateway"})");
      } else {
        // The listener closed the connection, so the failure of the request is wrapped in a JSON
        // message; only its fixed beginning is compared.
        const auto body = db::JsonValue::parse(r.body);
        EXPECT_TRUE(body.at("message").get<std::string>().starts_with(
            "An error occured while executing the request: "))
            << r.body;
      }
    }
  }

  // The standard source: every answer one of the two, each count of rows
  // seen (a count missing from 120 draws: about 2e-9).
  ScopedEnv stub("STUB_Q37", "true");
  // Built without a source of draws, so the default one is used and the results can be judged only
  // by their range.
  auto standard = Router::Build(env_);
  PM_ASSERT_OK(standard);
  std::set<std::size_t> counts;
  // One given count is missing from 120 draws with a chance of (5/6)^120, about 3e-10, and there
  // are six counts.
  for (int i = 0; i < 120; ++i) {
    Response r = Serve(**standard, "GET", "/api/transferlogs?partner=5", admin);
    // The rare bad gateway is a valid answer here and simply adds no count.
    if (r.status == 502) {
      EXPECT_EQ(r.body, R"({"message":"Stubbing bad gateway"})");
      continue;
    }
    ASSERT_EQ(r.status, 200) << r.body;
    const auto list = db::JsonValue::parse(r.body).at("transferlogs");
    counts.insert(list.size());
    check_rows(list, 5);
  }
  // Partner 5 has 8 stored transfers, so even the largest draw of 6 can be filled and no count is
  // cut short.
  EXPECT_EQ(counts, (std::set<std::size_t>{1, 2, 3, 4, 5, 6}));
  // The five are the cases above without the exact "true"; the 120 stubbed requests have added
  // none.
  EXPECT_EQ(server.accepted(), 5);
}

TEST_F(RoadTest, ExportsGiveTheBytesOfTheWholeListWriter) {
  ClearExportedTables();
  // 2,500 rows (batches of 1,000) whose file information keys vary, a new
  // key arriving in the last batch; texts that need quoting.
  testing::MustExec(
      *map_,
      "INSERT INTO transfer_log (id, flow_log_id, filename, fileinfo, rulename, transfer_mode, "
      "flowname, origin_hostid, destination_hostid, starttime, endtime, duration, size, speed, "
      "status, statusinfo, origin_transfer_id, destination_transfer_id, updated, hidden, "
      "origin_app, destination_app) "
      "SELECT i, CASE WHEN i % 7 = 0 THEN i END, 'f' || i || '.txt', "
      "CASE i % 4 WHEN 0 THEN '{}'::json WHEN 1 THEN json_build_object('b', i::text) "
      "WHEN 2 THEN json_build_object('a', 'x,y', 'c', ' lead') "
      "ELSE json_build_object('c', 'say \"hi\"') END, "
      "'rule', 'send', 'flow', 'A', 'B', timestamptz '2026-01-01 10:00:00+00' + i * interval '1 "
      "s', "
      "timestamptz '2026-01-01 10:00:01.25+00' + i * interval '1 s', 1250000000, i, i / 3.0, "
      "CASE WHEN i % 2 = 0 THEN 6 ELSE 4 END, CASE WHEN i % 5 = 0 THEN 'line' || chr(10) || 'two' "
      "ELSE '' END, i, 0, false, i % 3 = 0, '', '' FROM generate_series(1, 2500) i");
  // Row 2400 had an empty object and lies in the third batch, rows 2001 to 2500. Its key needs a
  // column in the header line, the first thing sent, so the export must know all keys before it
  // writes a row.
  testing::MustExec(*map_,
                    "UPDATE transfer_log SET fileinfo = '{\"late\": \"key\"}' WHERE id = 2400");
  testing::MustExec(
      *map_,
      "INSERT INTO flow_log (id, filename, flowname, origin_hostid, destination_hostid, starttime, "
      "endtime, duration, size, status) SELECT i, 'g' || i, 'flow', 'A', 'B', "
      "'2026-01-01 10:00:00+00', '2026-01-01 10:01:00+00', 60000000000, i, 6 "
      "FROM generate_series(1, 1200) i");
  testing::MustExec(
      *map_,
      "INSERT INTO trace_entry (action, target, object_id, user_id, user_login, date, object_name, "
      "details) SELECT 'update', 'transfer', i, 1, 'admin', "
      "timestamptz '2026-01-01 10:00:00+02' + i * interval '1 ms', 'Transfert ' || i, "
      "'d\u00e9tails, ' || i FROM generate_series(1, 1500) i");
  const std::string admin = SessionOf(1);

  // The expected bytes come from reading the whole table at once and marshalling it, with the same
  // order by id as the requests ask for.
  std::vector<model::TransferLog> transfers;
  PM_ASSERT_OK(map_->Select(transfers, "SELECT * FROM transfer_log ORDER BY id"));
  std::vector<model::FlowLog> flows;
  PM_ASSERT_OK(map_->Select(flows, "SELECT * FROM flow_log ORDER BY id"));
  std::vector<model::TraceEntry> entries;
  PM_ASSERT_OK(map_->Select(entries, "SELECT * FROM trace_entry ORDER BY id"));
  // The export of traces writes its dates in UTC, whereas the records read here carry the zone of
  // the database session.
  for (auto& e : entries) e.Date = e.Date.UTC();
  const struct {
    std::string target;
    utils::Result<std::string> expected;
  } cases[] = {
      {"/api/transferlogs?format=csv&sort_by=id&order=asc", csv::Marshal(transfers)},
      {"/api/flowlogs?format=csv&sort_by=id&order=asc", csv::Marshal(flows)},
      {"/api/traces?format=csv&sort_by=id&order=asc", csv::Marshal(entries)},
      {"/api/transferlogs?format=csv&filename=none", std::string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    PM_ASSERT_OK(c.expected);
    Response r = Serve("GET", c.target, admin);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(*FindHeader(r.headers, "Content-Type"), "text/csv");
    // Compared inside EXPECT_TRUE so that a mismatch prints the two sizes rather than both
    // complete exports.
    EXPECT_TRUE(r.body == *c.expected) << r.body.size() << " bytes for " << c.expected->size();
  }
  // Makes sure that the comparison did cover the late column; without it the expected text would
  // prove nothing about keys of the last batch.
  EXPECT_NE(csv::Marshal(transfers)->find("FileInfo - late"), std::string::npos);

  // A failing read answers 500 with its text, before any byte of the export.
  Response failed = Serve("GET", "/api/transferlogs?format=csv&starttime=notatime", admin);
  EXPECT_EQ(failed.status, 500);
  EXPECT_NE(failed.body.find("notatime"), std::string::npos) << failed.body;
  // The download header belongs to a successful export, so the browser shows the error instead of
  // saving it as a file.
  EXPECT_FALSE(FindHeader(failed.headers, "Content-Disposition"));
}

// The exports make their cells from the results' texts: rows that take
// every other road of that encoding (NULLs, texts to quote, file
// information the fast reader leaves to the JSON parser, keys arriving in
// an order that moves a column behind the fixed ones, times of other
// shapes and zones, extreme numbers) give the bytes of csv::Marshal over
// the records of the same rows, in sessions of several time zones.
TEST_F(RoadTest, ExportsMadeFromTheResultTextsKeepTheWriterBytes) {
  ClearExportedTables();
  // clang-format off
  const char* const rows[] = {
      R"((1, NULL, NULL, NULL, '{}', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL))",
      // Key lists [b], [a], then [a, b, c]: "c" comes after the last fixed column.
      R"((2, 7, 1, 'a,b', '{"b": "1"}', 'send', 'A', 'B', '2026-01-01 10:00:00.123456+00', '2026-06-01 10:00:00.5+00', 5, 6, 'NaN', '0', 'x', 1, 2, '', '', 'r', 'f', false))",
      R"((3, NULL, NULL, 'say "hi"', '{"a": "2"}', 'weird', ' lead', 'é', '0001-01-01 00:00:00+00', '0044-03-15 12:00:00+00 BC', 0, 0, 'Infinity', '99', '\.', 0, 0, 'x,y', '', '', '', true))",
      R"((4, NULL, NULL, ' lead', '{"a": "x", "b": "y", "c": "z"}', 'receive', U&'\3000x', 'B', '1900-01-01 00:00:00+00', '1899-12-31 23:59:59.999999+00', -5, -1, '-Infinity', '4', 'line' || chr(10) || 'two', -1, 0, '', '', '', '', false))",
      R"((5, NULL, NULL, 'line' || chr(13) || 'feed', '{ "q" : "a\"b" , "u":"\u00e9" }', 'send', 'A', 'B', '2026-03-29 01:30:00+00', '2026-10-25 01:30:00+00', 1, 1, '1e-07', '6', '', 0, 0, '', '', '', '', false))",
      R"((6, NULL, NULL, '', '{"d": "1", "d": "2"}', NULL, 'A', 'B', '2026-01-01 00:00:00+00', '2026-01-01 00:00:00+00', 0, 0, '123456.79', '98', '', 0, 0, '', '', '', '', false))",
      R"((7, NULL, NULL, 'nulljson', 'null', 'send', 'A', 'B', '2026-01-01 00:00:00+00', '2026-01-01 00:00:00+00', 0, 0, 0, '5', '', 0, 0, '', '', '', '', false))",
      R"((8, NULL, NULL, 'utf', '{"é": "ü", "tab": "a\tb", "a": ""}', 'send', 'A', 'B', '2026-01-01 00:00:00+00', '2026-01-01 00:00:00+00', 0, 0, 0, '6', '', 0, 0, '', '', '', '', false))",
      R"((10, NULL, NULL, 'escape', '{"u":"\u00e9"}', 'send', 'A', 'B', '2026-01-01 00:00:00+00', '2026-01-01 00:00:00+00', 0, 0, '-0', '6', '', 0, 0, '', '', '', '', false))",
      R"((11, NULL, NULL, 'utf value', '{"k": "é,"}', 'send', 'A', 'B', '2026-01-01 00:00:00+00', '2026-01-01 00:00:00+00', 0, 0, '-2.5', '6', '', 0, 0, '', '', '', '', false))",
      R"((9, 9223372036854775807, -9223372036854775808, 'big', '{}', 'send', 'A', 'B', '2026-01-01 00:00:00+00', '2026-01-01 00:00:00+00', -9223372036854775808, 9223372036854775807, 0, '6', '', 9223372036854775807, -1, '', '', '', '', false))",
  };
  // clang-format on
  std::string insert =
      "INSERT INTO transfer_log (id, flow_log_id, flow_id, filename, fileinfo, transfer_mode, "
      "origin_hostid, destination_hostid, starttime, endtime, duration, size, speed, status, "
      "statusinfo, origin_transfer_id, destination_transfer_id, origin_app, destination_app, "
      "rulename, flowname, hidden) VALUES ";
  for (std::size_t i = 0; i < std::size(rows); ++i)
    insert += (i ? ", " : "") + std::string(rows[i]);
  // All rows go in with one statement, so they are read back by the exports as one set covering
  // the odd cases together.
  testing::MustExec(*map_, insert);
  testing::MustExec(
      *map_,
      "INSERT INTO flow_log (id, filename, flowname, origin_hostid, destination_hostid, starttime, "
      "endtime, duration, size, status) VALUES (1, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
      "NULL), (2, 'a\"b', ' f', 'A', 'B', '2026-01-01 10:00:00.25+00', '2026-07-01 10:00:00+00', "
      "-1, 9223372036854775807, '4')");
  // One session serves all the zones: the maps below connect to the same database and so find the
  // same row.
  const std::string admin = SessionOf(1);

  // The zones bring offsets of half an hour and summer time. Row 5 has times at 01:30 UTC on 29
  // March and 25 October 2026, half an hour after Amsterdam changes its clocks.
  for (const char* zone : {"UTC", "Asia/Kolkata", "America/St_Johns", "Europe/Amsterdam"}) {
    SCOPED_TRACE(zone);
    testing::PgParams params = params_;
    // Passed as a connection option, so that every connection the pool opens runs in this zone,
    // for the expected records and the export alike.
    params.emplace_back("options", std::string("-c TimeZone=") + zone);
    db::TableMap map(std::make_unique<db::Pool>(params), false);
    model::RegisterTables(map);
    std::vector<model::TransferLog> transfers;
    PM_ASSERT_OK(map.Select(transfers, "SELECT * FROM transfer_log ORDER BY id"));
    std::vector<model::FlowLog> flows;
    PM_ASSERT_OK(map.Select(flows, "SELECT * FROM flow_log ORDER BY id"));
    const struct {
      std::string target;
      utils::Result<std::string> expected;
    } cases[] = {
        {"/api/transferlogs?format=csv&sort_by=id&order=asc", csv::Marshal(transfers)},
        {"/api/flowlogs?format=csv&sort_by=id&order=asc", csv::Marshal(flows)},
    };
    // Serve builds its router from env_, so the export runs through this map and its zone.
    env_.db = &map;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.target);
      PM_ASSERT_OK(c.expected);
      Response r = Serve("GET", c.target, admin);
      EXPECT_EQ(r.status, 200) << r.body;
      EXPECT_EQ(r.body, *c.expected);
    }
    // The map ends with this pass of the loop, so env_ must point to the suite's map again before
    // that.
    env_.db = map_;
  }

  // A cell its field cannot read fails the export with the read's own text.
  const char* const bad[] = {
      "UPDATE transfer_log SET status = '300' WHERE id = 2",
      R"(UPDATE transfer_log SET fileinfo = '{"n": 1}' WHERE id = 2)",
      "UPDATE transfer_log SET fileinfo = '[]' WHERE id = 2",
  };
  // Each update spoils one field of row 2. The read of the records fails first and supplies the
  // text that the export has to answer.
  for (const char* update : bad) {
    SCOPED_TRACE(update);
    testing::MustExec(*map_, update);
    std::vector<model::TransferLog> transfers;
    auto read = map_->Select(transfers, "SELECT * FROM transfer_log ORDER BY id");
    ASSERT_FALSE(read.ok());
    Response r = Serve("GET", "/api/transferlogs?format=csv&sort_by=id&order=asc", admin);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, read.error().message());
    // Row 2 gets its former values back, so that the next case fails because of its own change and
    // not this one.
    testing::MustExec(
        *map_, R"(UPDATE transfer_log SET status = '0', fileinfo = '{"b": "1"}' WHERE id = 2)");
  }
}

}  // namespace
}  // namespace pm::handlers
