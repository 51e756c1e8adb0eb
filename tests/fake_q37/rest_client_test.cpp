// The REST client against the fake managed server: signature, request
// shape, statuses, answers, transport failures, time-outs, reverse proxy.
#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>
#include <vector>

#include "q37/rest/client.h"
#include "q37/rest/pool.h"
#include "tests/fake_q37/fake_q37.h"
#include "tests/support/assert_ok.h"

namespace pm::q37::rest {
namespace {

using nlohmann::json;
using testing::FakeQ37;
using testing::JournalHeader;
using testing::Tls;

class RestClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    PM_ASSERT_OK(GlobalInit());
    fake_ = &FakeQ37::Shared();
  }

  void SetUp() override {
    fake_->SetAuth("", json::object());
    fake_->ClearJournal();
  }

  // A client of `cs` with `defaults`, trusting the test CA unless told.
  std::unique_ptr<RestClient> Client(const std::string& cs, DefaultConfig defaults = {}) {
    if (defaults.RootCA.empty()) defaults.RootCA = fake_->CaFile();
    auto client = RestClient::New(cs, clock_);
    PM_EXPECT_OK(client);
    if (!client.ok()) return nullptr;
    const auto applied = ApplyDefaults(**client, defaults);
    PM_EXPECT_OK(applied);
    return std::move(*client);
  }

  // One GET "/transfers"; the answer's results go to `results`.
  static utils::Status List(const RestClient& client, nlohmann::ordered_json* results = nullptr) {
    auto request = client.NewRequest("GET", "/transfers", nlohmann::ordered_json{{"LIMIT", 50}});
    if (!request.ok()) return request.error();
    return client.Exec(*request, [&](const nlohmann::ordered_json& r) {
      if (results) *results = r;
      return utils::Ok();
    });
  }

  static std::string Url(int port) { return fmt::format("https://127.0.0.1:{}", port); }

  static FakeQ37* fake_;
  utils::ManualClock clock_{utils::Time::FromCivil({2024, 5, 6, 7, 8, 9}, utils::Zone::kLocal)};
};

FakeQ37* RestClientTest::fake_ = nullptr;

TEST_F(RestClientTest, SignedRequestIsAcceptedAndExactlyAsSpecified) {
  const int port = fake_->AddServer("signed");
  const std::string key = fake_->WriteFile("signing.key", "s3cret key\n");
  fake_->SetAuth(key, {{"console", "pw"}});
  auto client = Client(Url(port), {.User = "console", .Password = "pw", .SigningKey = key});
  ASSERT_TRUE(client);

  const auto status = List(*client);
  PM_ASSERT_OK(status);

  const json journal = fake_->Journal();
  ASSERT_EQ(journal.size(), 1u);
  const json& entry = journal[0];
  EXPECT_EQ(entry["signature"], "valid");
  EXPECT_EQ(entry["method"], "GET");
  EXPECT_EQ(entry["path"], "/transfers");
  EXPECT_EQ(entry["body"], R"({"LIMIT":50})");
  std::vector<std::string> names;
  for (const auto& h : entry["headers"]) names.push_back(h[0]);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Content-Length", "Host", "X-Auth-Key",
                                             "X-Auth-Timestamp", "X-Auth-User"}));
  EXPECT_EQ(JournalHeader(entry, "Host"), fmt::format("127.0.0.1:{}", port));
  EXPECT_EQ(JournalHeader(entry, "X-Auth-User"), "console");
  EXPECT_EQ(JournalHeader(entry, "X-Auth-Timestamp"), clock_.Now().RFC3339());
  EXPECT_TRUE(std::regex_match(JournalHeader(entry, "X-Auth-Timestamp"),
                               std::regex(R"(2024-05-06T07:08:09(Z|[+-]\d\d:\d\d))")));
  EXPECT_EQ(JournalHeader(entry, "Content-Length"), "12");
}

TEST_F(RestClientTest, SignatureFollowsKeyUserAndPassword) {
  const int port = fake_->AddServer("auth");
  const std::string key = fake_->WriteFile("auth.key", "k");
  const std::string empty_key = fake_->WriteFile("empty.key", "");
  fake_->SetAuth(key, {{"console", "pw"}});

  auto wrong_password =
      Client(Url(port), {.User = "console", .Password = "other", .SigningKey = key});
  EXPECT_EQ(List(*wrong_password).error().message(),
            "Bad authentication (username, timestamp, signature)");
  // User information in the connection string wins over the defaults.
  auto from_url = Client(fmt::format("https://console:pw@127.0.0.1:{}", port),
                         {.User = "nobody", .Password = "bad", .SigningKey = key});
  PM_EXPECT_OK(List(*from_url));

  fake_->SetAuth(empty_key, json::object());
  fake_->ClearJournal();
  auto empty = Client(Url(port), {.User = "console", .SigningKey = empty_key});
  PM_ASSERT_OK(List(*empty));
  auto unsigned_client = Client(Url(port));
  PM_ASSERT_OK(List(*unsigned_client));
  const json journal = fake_->Journal();
  ASSERT_EQ(journal.size(), 2u);
  // An empty key file still asks for a time stamp, but signs nothing.
  EXPECT_NE(JournalHeader(journal[0], "X-Auth-Timestamp"), "");
  EXPECT_EQ(JournalHeader(journal[0], "X-Auth-Key"), "");
  EXPECT_EQ(JournalHeader(journal[0], "X-Auth-User"), "console");
  EXPECT_EQ(JournalHeader(journal[1], "X-Auth-Timestamp"), "");
  EXPECT_EQ(JournalHeader(journal[1], "X-Auth-Key"), "");
  EXPECT_EQ(JournalHeader(journal[1], "X-Auth-User"), "");
}

TEST_F(RestClientTest, OnlyStatus200Succeeds) {
  const int port = fake_->AddServer("statuses");
  const std::string url = Url(port) + "/transfers";
  const struct {
    int status;
    std::string message;
  } cases[] = {
      {400, "Server returned 'Bad Request'"},
      {401, "Bad authentication (username, timestamp, signature)"},
      {403, "Request 'GET " + url + "' forbidden"},
      {404, "url " + url + " not found"},
      {500, "Internal server error"},
      {501, "url " + url + " not found or method GET invalid for this url"},
      {502, "The proxy could not connect to the partner"},
      {202, "Unhandled status code : 202\n"},
      {201, "Unhandled status code : 201\n"},
      {204, "Unhandled status code : 204\n"},
      {302, "Unhandled status code : 302\n"},
  };
  auto client = Client(Url(port));
  for (const auto& c : cases) {
    fake_->SetFault("statuses", {{"status", c.status}, {"body", R"({"Answer":{}})"}});
    const auto status = List(*client);
    ASSERT_FALSE(status.ok()) << c.status;
    EXPECT_EQ(status.error().message(), c.message);
  }
  fake_->ClearFault("statuses");
  PM_EXPECT_OK(List(*client));
}

TEST_F(RestClientTest, ReadsTheFirstJsonValueOfTheAnswer) {
  const int port = fake_->AddServer("answers");
  auto client = Client(Url(port));
  const struct {
    const char* body;
    const char* results;  // nullptr: the answer must fail
  } cases[] = {
      {R"({"Answer":{"Results":[{"a":1}],"Count":1}})", R"([{"a":1}])"},
      {R"({"answer":{"results":[2],"count":1}})", "[2]"},
      {R"({"ANSWER":{"RESULTS":[]}} trailing text)", "[]"},
      {R"({"Answer":{"Results":[1]}}{"Answer":{"Results":[2]}})", "[1]"},
      {R"({"answer":{"Results":[1]},"Answer":{"Results":[2]}})", "[2]"},
      {"null", "null"},
      {"{}", "null"},
      {R"({"Answer":null,"Message":null})", "null"},
      {R"({"Unknown":[1,2],"Answer":{"Results":null}})", "null"},
      {"", nullptr},
      {"not json", nullptr},
      {"[1]", nullptr},
      {"42", nullptr},
      {R"({"Answer":{"Count":"3"}})", nullptr},
      {R"({"Answer":{"Limit":1.5}})", nullptr},
      {R"({"Answer":[]})", nullptr},
      {R"({"code":"200"})", nullptr},
      {R"({"Message":7})", nullptr},
      {R"({"uri":{"a":1}})", nullptr},
      {R"({"Answer":{"filter":"x"}})", nullptr},
      {R"({"Answer":{"Results":[1])", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    fake_->SetFault("answers", {{"body", c.body}});
    nlohmann::ordered_json results = "untouched";
    const auto status = List(*client, &results);
    if (c.results) {
      PM_ASSERT_OK(status);
      EXPECT_EQ(results.dump(), c.results);
    } else {
      ASSERT_FALSE(status.ok());
      EXPECT_TRUE(status.error().message().starts_with("Cannot unmarshall response: "))
          << status.error().message();
    }
  }
}

TEST_F(RestClientTest, LatinOneBytesInAnswersDoNotFailTheAnswer) {
  const int port = fake_->AddServer("latin1");
  auto client = Client(Url(port));
  fake_->SetFault("latin1", {{"body_latin1", "{\"Answer\":{\"Results\":[\"caf\u00e9\"]}}"}});
  nlohmann::ordered_json results;
  const auto status = List(*client, &results);
  PM_ASSERT_OK(status);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].get<std::string>(), "caf\uFFFD");
}

TEST_F(RestClientTest, TransportFailuresHaveTheirOwnTexts) {
  const int closed = fake_->AddServer("closed");
  fake_->Close(closed);
  auto refused = List(*Client(Url(closed)));
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(std::regex_match(refused.error().message(),
                               std::regex(R"(Cannot open a connection to the server \(.+\))")))
      << refused.error().message();

  const struct {
    Tls tls;
    std::string url_host;
    std::string root_ca;  // empty: the test CA
  } bad_certificates[] = {
      {Tls::kWrongName, "127.0.0.1", ""},
      {Tls::kWrongName, "localhost", ""},
      {Tls::kStranger, "localhost", ""},
      {Tls::kGood, "localhost", fake_->OtherCaFile()},
      {Tls::kGood, "localhost", fake_->WriteFile("garbage.pem", "no certificate here")},
  };
  for (const auto& c : bad_certificates) {
    const int port = fake_->AddServer("certs", c.tls);
    auto client = Client(fmt::format("https://{}:{}", c.url_host, port), {.RootCA = c.root_ca});
    const auto status = List(*client);
    ASSERT_FALSE(status.ok());
    EXPECT_TRUE(status.error().message().starts_with("Certificate validation error: "))
        << status.error().message();
  }

  // Without a root file the system's roots apply, which do not hold the
  // test CA.
  const int good = fake_->AddServer("system-roots");
  auto system_roots = RestClient::New(Url(good));
  PM_ASSERT_OK(system_roots);
  const auto status = List(**system_roots);
  ASSERT_FALSE(status.ok());
  EXPECT_TRUE(status.error().message().starts_with("Certificate validation error: "));
}

TEST_F(RestClientTest, RootFileKeepsTheCertificatesThatParse) {
  const int port = fake_->AddServer("roots");
  std::ifstream in(fake_->CaFile());
  const std::string ca((std::istreambuf_iterator<char>(in)), {});
  const std::string mixed =
      "-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydA==\n-----END CERTIFICATE-----\n"
      "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n" +
      ca + "trailing words\n";
  auto client = Client(Url(port), {.RootCA = fake_->WriteFile("mixed.pem", mixed)});
  const auto status = List(*client);
  PM_EXPECT_OK(status);
}

TEST_F(RestClientTest, IPv6AddressIsCheckedWithoutBrackets) {
  const int port = fake_->AddServer("ipv6", Tls::kGood, "::1");
  auto client = Client(fmt::format("https://[::1]:{}", port));
  const auto status = List(*client);
  PM_EXPECT_OK(status);
  EXPECT_EQ(client->TlsServerName(), "::1");
  const json journal = fake_->Journal();
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(JournalHeader(journal[0], "Host"), fmt::format("[::1]:{}", port));

  // Behind a proxy too, the certificate is checked against the address.
  const int proxy = fake_->AddProxy(Tls::kGood, "X-Q37-Target");
  auto proxied = Client(
      fmt::format("https://[::1]:{}?proxy=127.0.0.1:{}&proxy-header=X-Q37-Target", port, proxy));
  const auto through = List(*proxied);
  PM_EXPECT_OK(through);
}

TEST_F(RestClientTest, TimeOutBeforeAndAfterTheResponseHeaders) {
  const int port = fake_->AddServer("slow");
  auto client = Client(Url(port) + "?timeout=1");
  ASSERT_EQ(client->Timeout(), std::chrono::seconds(1));

  fake_->SetFault("slow", {{"delay", 8}});
  const auto start = std::chrono::steady_clock::now();
  const auto silent = List(*client);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(silent.ok());
  EXPECT_EQ(silent.error().message(), "A connection has been made, but the server did not respond");
  EXPECT_GE(elapsed, std::chrono::milliseconds(900));
  EXPECT_LT(elapsed, std::chrono::seconds(5));

  fake_->SetFault("slow", {{"stall", 8}});
  const auto stalled = List(*client);
  ASSERT_FALSE(stalled.ok());
  EXPECT_TRUE(
      stalled.error().message().starts_with("An error occured while executing the request: "))
      << stalled.error().message();

  // A peer that takes the connection but never completes the TLS handshake:
  // the connection was made, and the server is silent.
  fake_->SetFault("slow", {{"handshake", 8}});
  const auto before = std::chrono::steady_clock::now();
  const auto no_handshake = List(*client);
  ASSERT_FALSE(no_handshake.ok());
  EXPECT_EQ(no_handshake.error().message(),
            "A connection has been made, but the server did not respond");
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));

  // A peer whose TCP connection is never made (its queue is full, so the
  // SYN goes unanswered) is no connection made.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  std::vector<int> queued;
  for (int i = 0; i < 3; ++i) {
    queued.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    (void)::connect(queued.back(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto unreached = Client(Url(ntohs(addr.sin_port)) + "?timeout=1");
  const auto never = List(*unreached);
  for (int fd : queued) ::close(fd);
  ::close(listener);
  ASSERT_FALSE(never.ok());
  EXPECT_TRUE(never.error().message().starts_with("An error occured while executing the request: "))
      << never.error().message();
}

TEST_F(RestClientTest, ReverseProxyGetsTheServerInItsHeaderAndTheNameIsStillChecked) {
  const int server = fake_->AddServer("behind");
  // The proxy holds a certificate for the server's name only, not its own.
  const int proxy = fake_->AddProxy(Tls::kLocalhostOnly, "X-Q37-Target");
  const std::string cs = fmt::format(
      "https://localhost:{}?proxy=127.0.0.1:{}&proxy-header=X-Q37-Target", server, proxy);
  const std::string key = fake_->WriteFile("proxy.key", "pk");
  fake_->SetAuth(key, {{"console", "pw"}});
  auto client = Client(cs, {.User = "console", .Password = "pw", .SigningKey = key});
  EXPECT_EQ(client->BaseUrl(), fmt::format("https://127.0.0.1:{}", proxy));
  const auto status = List(*client);
  PM_ASSERT_OK(status);

  json journal = fake_->Journal();
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[0]["listener"], "proxy");
  EXPECT_EQ(JournalHeader(journal[0], "Host"), fmt::format("127.0.0.1:{}", proxy));
  EXPECT_EQ(JournalHeader(journal[0], "X-Q37-Target"), fmt::format("localhost:{}", server));
  EXPECT_EQ(journal[1]["hostid"], "behind");
  EXPECT_EQ(journal[1]["signature"], "valid");

  // Error texts name the proxy's address.
  fake_->SetFault("behind", {{"status", 404}});
  EXPECT_EQ(List(*client).error().message(),
            fmt::format("url https://127.0.0.1:{}/transfers not found", proxy));
  fake_->ClearFault("behind");

  // Without a header, the proxy sees the server in Host.
  const int by_host = fake_->AddProxy(Tls::kLocalhostOnly, "");
  fake_->ClearJournal();
  auto plain = Client(fmt::format("https://localhost:{}?proxy=127.0.0.1:{}", server, by_host),
                      {.User = "console", .Password = "pw", .SigningKey = key});
  PM_ASSERT_OK(List(*plain));
  journal = fake_->Journal();
  ASSERT_FALSE(journal.empty());
  EXPECT_EQ(JournalHeader(journal[0], "Host"), fmt::format("localhost:{}", server));

  // A proxy whose certificate is not valid for the server's name fails.
  const int wrong = fake_->AddProxy(Tls::kWrongName, "X-Q37-Target");
  auto refused = Client(fmt::format(
      "https://localhost:{}?proxy=127.0.0.1:{}&proxy-header=X-Q37-Target", server, wrong));
  const auto bad = List(*refused);
  ASSERT_FALSE(bad.ok());
  EXPECT_TRUE(bad.error().message().starts_with("Certificate validation error: "))
      << bad.error().message();
}

TEST_F(RestClientTest, PlainHttpAndNoRedirects) {
  const int port = fake_->AddServer("plain", Tls::kPlain);
  auto client = Client(fmt::format("HTTP://127.0.0.1:{}", port));
  PM_EXPECT_OK(List(*client));
  // A redirect is an answer like any other, never followed.
  fake_->SetFault(
      "plain", {{"status", 301},
                {"headers", {{"Location", fmt::format("http://127.0.0.1:{}/transfers", port)}}}});
  fake_->ClearJournal();
  EXPECT_EQ(List(*client).error().message(), "Unhandled status code : 301\n");
  EXPECT_EQ(fake_->Journal().size(), 1u);
}

}  // namespace
}  // namespace pm::q37::rest
