/*
 * Turns configuration records into XML by replaying their fields on a Writer, in the order the
 * elements must appear. Each ToXml opens the root, passes every list item to the matching Write
 * overload and leaves closing the root to Finish. A Write overload closes whatever it opens, so
 * the calls nest, from a rule through WriteTasks to its tasks. A field is omitted or kept
 * depending on whether it goes through an Optional helper or straight to the Writer.
 */
#include "q37/xml/documents.h"

namespace pm::q37::xml {
namespace {

void OptionalText(Writer& w, std::string_view name, const std::string& text) {
  if (!text.empty()) w.Text(name, text);
}
// Only 0 is left out; a negative value such as -1 is written.
void OptionalInt(Writer& w, std::string_view name, std::int64_t value) {
  if (value != 0) w.Int(name, value);
}
void OptionalBool(Writer& w, std::string_view name, bool value) {
  if (value) w.Bool(name, value);
}

// An empty list still yields both levels: the named element with `<tasks></tasks>` inside.
void WriteTasks(Writer& w, std::string_view name, const std::vector<Task>& tasks) {
  w.Start(name);
  w.Start("tasks");
  for (const auto& task : tasks) Write(w, task);
  w.End();
  w.End();
}

}  // namespace

void Write(Writer& w, const Instance& entry) {
  w.Start("entry");
  w.Text("hostid", entry.HostId);
  w.Text("address", entry.Address);
  w.Int("port", entry.Port);
  w.Bool("isssl", entry.IsSsl);
  OptionalBool(w, "admin", entry.Admin);
  OptionalBool(w, "isclient", entry.IsClient);
  OptionalText(w, "keyfile", entry.KeyFile);
  OptionalText(w, "key", entry.Key);
  w.End();
}

void Write(Writer& w, const FtpAccess& account) {
  w.Start("entry");
  w.Text("user", account.User);
  OptionalText(w, "passwdfile", account.PasswordFile);
  OptionalText(w, "passwd", account.Password);
  // The names become sibling elements without a wrapper, so an empty list leaves no trace.
  for (const auto& name : account.Accounts) w.Text("account", name);
  // Written even when false, unlike the admin flag of an Instance.
  w.Bool("admin", account.Admin);
  OptionalText(w, "retrievecmd", account.RetrieveCmd);
  OptionalInt(w, "retrievedelay", account.RetrieveDelay);
  OptionalText(w, "storecmd", account.StoreCmd);
  OptionalInt(w, "storedelay", account.StoreDelay);
  w.End();
}

void Write(Writer& w, const Task& task) {
  w.Start("task");
  w.Text("type", task.Type);
  w.Text("path", task.Path);
  w.Int("delay", task.Delay);
  w.End();
}

void Write(Writer& w, const Rule& rule) {
  w.Start("rule");
  w.Text("idrule", rule.Id);
  OptionalText(w, "comment", rule.Comment);
  // Without this check an empty list would produce `<hostids></hostids>`.
  if (!rule.HostIds.empty()) {
    w.Start("hostids");
    for (const auto& id : rule.HostIds) w.Text("hostid", id);
    w.End();
  }
  w.Int("mode", rule.Mode);
  OptionalText(w, "recvpath", rule.RecvPath);
  OptionalText(w, "sendpath", rule.SendPath);
  OptionalText(w, "archivepath", rule.ArchivePath);
  OptionalText(w, "workpath", rule.WorkPath);
  WriteTasks(w, "rpretasks", rule.RPreTasks);
  WriteTasks(w, "rposttasks", rule.RPostTasks);
  WriteTasks(w, "rerrortasks", rule.RErrorTasks);
  WriteTasks(w, "spretasks", rule.SPreTasks);
  WriteTasks(w, "sposttasks", rule.SPostTasks);
  WriteTasks(w, "serrortasks", rule.SErrorTasks);
  w.End();
}

std::string ToXml(const Authent& doc, int indent) {
  Writer w(indent);
  w.Start("authent");
  OptionalText(w, "comment", doc.Comment);
  for (const auto& entry : doc.Instances) Write(w, entry);
  // The root is still open here; Finish closes it.
  return w.Finish();
}

std::string ToXml(const FtpAuthent& doc, int indent) {
  Writer w(indent);
  w.Start("authent");
  OptionalText(w, "comment", doc.Comment);
  for (const auto& account : doc.FtpAccess) Write(w, account);
  return w.Finish();
}

std::string ToXml(const Rules& doc, int indent) {
  Writer w(indent);
  w.Start("rules");
  for (const auto& rule : doc.Rules) Write(w, rule);
  return w.Finish();
}

}  // namespace pm::q37::xml
