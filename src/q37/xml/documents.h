// The records of the managed servers' XML configuration files:
// "authent.xml" (Authent), "<host id>.rules.xml" (Rules) and
// "gwftp_authent.xml" (FtpAuthent). Fields are written as child elements in
// declaration order; those marked "omitted" are left out when empty, 0 or
// false, every other one is always written (an empty text as `<x></x>`).
// Passwords ("key", "passwd") are already in the password cipher's text.
//
// The Add operations append at the end of a list and do nothing else: whoever
// fills a document decides what to keep when two items name the same thing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "q37/xml/writer.h"

namespace pm::q37::xml {

// One partner known to a server: element "entry".
struct Instance {
  std::string HostId{};   // "hostid"
  std::string Address{};  // "address"
  std::int64_t Port = 0;  // "port"
  bool IsSsl = false;     // "isssl"
  bool Admin = false;     // "admin", omitted
  bool IsClient = false;  // "isclient", omitted
  std::string KeyFile{};  // "keyfile", omitted
  std::string Key{};      // "key", omitted
};

// "authent.xml": element "authent".
struct Authent {
  std::string Comment{};              // "comment", omitted
  std::vector<Instance> Instances{};  // one "entry" each

  void AddInstance(Instance entry) { Instances.push_back(std::move(entry)); }
};

// One FTP account of a gateway: element "entry".
struct FtpAccess {
  std::string User{};                   // "user"
  std::string PasswordFile{};           // "passwdfile", omitted
  std::string Password{};               // "passwd", omitted
  std::vector<std::string> Accounts{};  // one "account" each: the rules the account uses
  bool Admin = false;                   // "admin", always written
  std::string RetrieveCmd{};            // "retrievecmd", omitted
  std::int64_t RetrieveDelay = 0;       // "retrievedelay", omitted
  std::string StoreCmd{};               // "storecmd", omitted
  std::int64_t StoreDelay = 0;          // "storedelay", omitted

  void AddAccount(std::string rule_name) { Accounts.push_back(std::move(rule_name)); }
};

// "gwftp_authent.xml": element "authent".
struct FtpAuthent {
  std::string Comment{};                    // "comment", omitted
  std::vector<xml::FtpAccess> FtpAccess{};  // one "entry" each

  void AddAccess(xml::FtpAccess account) { FtpAccess.push_back(std::move(account)); }
};

// One task of a rule: element "task".
struct Task {
  std::string Type{};      // "type"
  std::string Path{};      // "path"
  std::int64_t Delay = 0;  // "delay"
};

// One transfer rule: element "rule". Each task list is written as its
// element holding one "tasks" element, also when the list is empty.
struct Rule {
  std::string Id{};                    // "idrule"
  std::string Comment{};               // "comment", omitted
  std::vector<std::string> HostIds{};  // "hostids" holding one "hostid" each; omitted
  std::int64_t Mode = 0;               // "mode": the RuleMode's number
  std::string RecvPath{};              // "recvpath", omitted
  std::string SendPath{};              // "sendpath", omitted
  std::string ArchivePath{};           // "archivepath", omitted
  std::string WorkPath{};              // "workpath", omitted
  std::vector<Task> RPreTasks{};       // "rpretasks"
  std::vector<Task> RPostTasks{};      // "rposttasks"
  std::vector<Task> RErrorTasks{};     // "rerrortasks"
  std::vector<Task> SPreTasks{};       // "spretasks"
  std::vector<Task> SPostTasks{};      // "sposttasks"
  std::vector<Task> SErrorTasks{};     // "serrortasks"
};

// A server's rules file: element "rules".
struct Rules {
  std::vector<Rule> Rules{};  // one "rule" each

  void AddRule(Rule rule) { this->Rules.push_back(std::move(rule)); }
};

// Each record as one element, for documents that hold them.
void Write(Writer& w, const Instance& entry);
void Write(Writer& w, const FtpAccess& account);
void Write(Writer& w, const Task& task);
void Write(Writer& w, const Rule& rule);

// The whole documents, in the writer's layout.
std::string ToXml(const Authent& doc, int indent = 2);
std::string ToXml(const FtpAuthent& doc, int indent = 2);
std::string ToXml(const Rules& doc, int indent = 2);

}  // namespace pm::q37::xml
