// The fake managed server (fake_q37.py) seen from a C++ test: it makes the
// test certificates, starts the fake once per test process, and drives it
// through its admin port. Failures to talk to the fake throw
// std::runtime_error, which GoogleTest reports as a failed test.
#pragma once

#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace pm::testing {

// The certificate a listener presents (see make_certs.sh), or plain HTTP.
enum class Tls { kGood, kWrongName, kLocalhostOnly, kStranger, kPlain };

class FakeQ37 {
 public:
  // The fake of this process, started on first use (call it before
  // starting threads of your own).
  static FakeQ37& Shared();
  ~FakeQ37();

  // Paths of the trusted test CA and of the CA the console does not trust.
  std::string CaFile() const { return dir_ + "/ca.pem"; }
  std::string OtherCaFile() const { return dir_ + "/otherca.pem"; }
  // A folder for the test's own files, removed with the fake.
  const std::string& dir() const { return dir_; }

  // A new listening port serving host `hostid`; returns the port.
  int AddServer(std::string_view hostid, Tls tls = Tls::kGood, std::string_view bind = "127.0.0.1");
  // A reverse proxy routing by the header `header` (by Host when empty).
  int AddProxy(Tls tls, std::string_view header);
  // Closes the port and the connections open on it.
  void Close(int port);

  void SetTransfers(std::string_view hostid, const nlohmann::json& transfers);
  nlohmann::json Transfers(std::string_view hostid);
  // Keys: status, body, after, delay, stall, ignore_window (fake_q37.py).
  void SetFault(std::string_view hostid, const nlohmann::json& fault);
  void ClearFault(std::string_view hostid);
  // Requests must be signed with the key file's bytes and these users'
  // passwords; an empty path turns the check off.
  void SetAuth(std::string_view key_file, const nlohmann::json& users);

  // Every request received since the last ClearJournal, oldest first.
  nlohmann::json Journal();
  void ClearJournal();

  // Writes `content` to a file of dir() and returns its path.
  std::string WriteFile(std::string_view name, std::string_view content) const;

 private:
  FakeQ37() = default;
  void Start();
  nlohmann::json Admin(std::string_view method, std::string_view path,
                       const nlohmann::json& body = nullptr);

  std::string dir_;
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int admin_port_ = 0;
};

// The header `name` of a journal entry, matched without regard to case;
// empty when absent.
std::string JournalHeader(const nlohmann::json& entry, std::string_view name);

}  // namespace pm::testing
