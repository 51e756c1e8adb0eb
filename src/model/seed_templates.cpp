/*
 * Holds the seeded templates, rules and tasks as constant tables and joins them by id into nested
 * records. A task row points to its rule through rule_id and a rule row to its template through
 * tpl_id; SeedTemplates follows these links, and ListOf picks the list a task goes into. The span
 * functions hand out the same tables unjoined, so an edited row changes both forms. Text in #...#
 * and {{...}} is copied as it stands; nothing is filled in here.
 */
#include "model/seed_templates.h"

#include <array>
#include <string>

namespace pm::model {
namespace {

// The same path is written out again in kForward, both SFTP command lines, the FTP arguments of
// task 16 and the rm of task 22. Change them together: those tasks name the file that a COPYRENAME
// to this path puts there.
constexpr std::string_view kOutbox = "#OUTPATH#/{{next.destination.HostId}}/#ORIGINALFILENAME#";
constexpr std::string_view kInbox = "#INPATH#/#ORIGINALFILENAME#";
// Adjacent literals join into one string, so the space that ends a piece is what separates two
// arguments. In each rule using this text, a COPYRENAME to kOutbox has a lower task order, because
// -file names that copy.
constexpr std::string_view kForward =
    "-file #OUTPATH#/{{next.destination.HostId}}/#ORIGINALFILENAME# -to "
    "{{next.destination.HostIdSsl}} "
    "-rule {{next.name}} -copyinfo";
constexpr std::string_view kNextNotFtp =
    "next.destination.Type != types.FTP and next.destination.Type != types.SFTP";
constexpr std::string_view kNextIsServer =
    "next.destination.Type == types.Q37 and next.destination.IsServer or next.destination.Type == "
    "types.GWFTP "
    "or next.destination.Type == types.GWSFTP";
// Tests the destination itself, where kNextIsServer tests next.destination. The tasks with this
// condition are the ones that write to kInbox.
constexpr std::string_view kFinalQ37 =
    "destination.Type == types.Q37 and destination_id in final_destinations";
constexpr std::string_view kSftpUpload =
    "./bin/sftpc.sh #HOSTID# --put --host {{next.destination.Ip}} --port "
    "{{next.destination.SftpServerPort}} "
    "--username {{next.destination.SftpUsername}} --password {{next.destination.SftpPassword}} "
    "#OUTPATH#/{{next.destination.HostId}}/#ORIGINALFILENAME#";
// Differs from kSftpUpload only in leaving out --password. Task 18 uses it for SftpAuthent 2,
// while tasks 17 and 19 pass the password for 1 and 3.
constexpr std::string_view kSftpUploadByKey =
    "./bin/sftpc.sh #HOSTID# --put --host {{next.destination.Ip}} --port "
    "{{next.destination.SftpServerPort}} "
    "--username {{next.destination.SftpUsername}} "
    "#OUTPATH#/{{next.destination.HostId}}/#ORIGINALFILENAME#";
// Paired with kUpdateConfSftp: tasks 37 and 41 take this one when the destination type is not
// GWSFTP, tasks 38 and 42 the other when it is. The conditions of a pair never hold together, so
// both tasks can share one task order.
constexpr std::string_view kUpdateConf = "org.plovo.manager.tasks.UpdateConfExtended #HOSTID#";
constexpr std::string_view kUpdateConfSftp =
    "org.plovo.manager.tasks.UpdateConfExtendedSFTP #HOSTID#";
// Splits rule 9 in two: tasks 34 to 36 pass the file on while the route has steps left, and tasks
// 37 to 39 test for route_index == last_index instead.
constexpr std::string_view kNotLast = "route_index != last_index";

constexpr std::array<SeedTemplateRow, 2> kTemplates{{
    {1, "default"},
    {2, "déploiement_config"},
}};

// rule_order starts again at 0 in each template: ids 1 to 8 carry 0 to 7, ids 9 to 11 carry 0 to
// 2. Keep the array size equal to the number of rows; a larger size still compiles and adds zeroed
// rows with id 0 to the table.
constexpr std::array<SeedRuleRow, 11> kRules{{
    {1, 1, 0, "auto", "{{flow_name}}",
     "route_index == 1 and origin.Type == types.FTP and not origin.Type == types.SFTP and "
     "origin.IsClient and "
     "not origin.IsServer"},
    {2, 1, 1, "auto", "{{flow_name}}", "route_index == 1"},
    {3, 1, 2, "auto", "{{flow_name}}_2",
     "origin.Type == types.GWFTP or origin.Type == types.GWSFTP and route_index == 2"},
    {4, 1, 3, "auto", "{{flow_name}}_{{flow_index}}", "route_index == last_index - 1"},
    {5, 1, 4, "auto", "{{flow_name}}_FINAL",
     "route_index == last_index and destination.Type != types.FTP and destination.Type != "
     "types.SFTP and not "
     "destination.IsServer"},
    {6, 1, 5, "auto", "{{flow_name}}_FINAL",
     "route_index == last_index and destination.Type != types.FTP and destination.Type != "
     "types.SFTP and "
     "destination.IsServer"},
    {7, 1, 6, "auto", "{{flow_name}}",
     "destination.Type == types.FTP or destination.Type == types.SFTP and route_index == "
     "last_index and "
     "destination.IsClient and not destination.IsServer"},
    {8, 1, 7, "auto", "{{flow_name}}_{{flow_index}}", "default"},
    {9, 2, 0, "auto", "{{flow_name}}", "route_index == 1"},
    {10, 2, 1, "auto", "{{flow_name}}_{{flow_index}}", "route_index == last_index"},
    {11, 2, 2, "auto", "{{flow_name}}_{{flow_index}}", "default"},
}};

// Short names that keep each task on few lines. They are the same constants ListOf compares with,
// so a row cannot drift from the spelling it expects.
constexpr std::string_view S = kSender;
constexpr std::string_view R = kReceiver;
constexpr std::string_view P = kPost;
// Gives a NULL column, which is distinct from an empty text.
constexpr std::nullopt_t None = std::nullopt;

// This condition and the next two differ only in the SftpAuthent value, so at most one of them
// holds for a given destination.
constexpr std::string_view kSftpServer1 =
    "next.destination.Type == types.SFTP and next.destination.IsServer and "
    "next.destination.SftpAuthent == 1";
constexpr std::string_view kSftpServer2 =
    "next.destination.Type == types.SFTP and next.destination.IsServer and "
    "next.destination.SftpAuthent == 2";
constexpr std::string_view kSftpServer3 =
    "next.destination.Type == types.SFTP and next.destination.IsServer and "
    "next.destination.SftpAuthent == 3";

// Orders count from 0 separately for the sender and the receiver of a rule. Rows sharing an order
// in one list are alternatives: tasks 16 to 19 all have order 3, but 16 needs an FTP server and 17
// to 19 an SFTP server with SftpAuthent 1, 2 or 3. Task 22 removes the outbox copy, so its order 6
// must stay after those uploads. Every row is a P row, so no seeded task reaches a Pre or Error
// list.
const std::array<SeedTaskRow, 47> kTasks{{
    {1, 1, R, P, 0, "FTPCOMMAND", 30000,
     "Q37PREPARETRANSFER -to {{next.destination.HostIdSsl}} -file #BASEPATH##FILE# -rule "
     "#ACCOUNT#_2",
     None},
    {2, 2, S, P, 0, "DELETE", 0, None, None},
    {3, 2, R, P, 0, "COPYRENAME", 0, kOutbox, kNextNotFtp},
    {4, 2, R, P, 1, "TRANSFER", 0, kForward, kNextIsServer},
    {5, 2, R, P, 2, "COPYRENAME", 0, kInbox, kFinalQ37},
    {6, 2, R, P, 3, "DELETE", 0, None, None},
    {7, 3, S, P, 0, "DELETE", 0, None, None},
    {8, 3, R, P, 0, "COPYRENAME", 0, kOutbox,
     "next.destination.Type != types.FTP or next.destination.Type != types.SFTP"},
    {9, 3, R, P, 1, "TRANSFER", 0, kForward, kNextIsServer},
    {10, 3, R, P, 2, "COPYRENAME", 0, kInbox, kFinalQ37},
    {11, 3, R, P, 3, "DELETE", 0, None, None},
    {12, 4, S, P, 0, "DELETE", 0, None, None},
    {13, 4, R, P, 0, "COPYRENAME", 0, kOutbox,
     "next.destination.Type != types.FTP and next.destination.Type != types.SFTP or "
     "next.destination.IsServer"},
    {14, 4, R, P, 1, "COPYRENAME", 0,
     "#HOMEPATH#/ftp/{{next.destination.FtpClientUsername}}/{{flow_name}}/#ORIGINALFILENAME#",
     "next.destination.Type == types.FTP or next.destination.Type == types.SFTP and "
     "next.destination.IsClient and "
     "not next.destination.IsServer"},
    {15, 4, R, P, 2, "TRANSFER", 0, kForward, kNextIsServer},
    {16, 4, R, P, 3, "FTP", 30000,
     "-to {{next.destination.Ip}} -port {{next.destination.FtpServerPort}} -user "
     "{{next.destination.FtpServerUsername}} -pwd {{next.destination.FtpServerPassword}} -ssl "
     "{{next.destination.FtpServerSecure}} -file "
     "#OUTPATH#/{{next.destination.HostId}}/#ORIGINALFILENAME# -cwd "
     "{{next.destination.FtpServerDirectory}} -command put",
     "next.destination.Type == types.FTP and next.destination.IsServer"},
    {17, 4, R, P, 3, "EXEC", 600000, kSftpUpload, kSftpServer1},
    {18, 4, R, P, 3, "EXEC", 600000, kSftpUploadByKey, kSftpServer2},
    {19, 4, R, P, 3, "EXEC", 600000, kSftpUpload, kSftpServer3},
    {20, 4, R, P, 4, "COPYRENAME", 0, kInbox, kFinalQ37},
    {21, 4, R, P, 5, "DELETE", 0, None, None},
    {22, 4, R, P, 6, "EXECOUTPUT", 30000,
     "rm #OUTPATH#/{{next.destination.HostId}}/#ORIGINALFILENAME#",
     "next.destination.Type == types.FTP or next.destination.Type == types.SFTP and "
     "next.destination.IsServer"},
    {23, 5, S, P, 0, "DELETE", 0, None, None},
    {24, 5, R, P, 0, "MOVERENAME", 0, kInbox, kFinalQ37},
    {25, 6, S, P, 0, "DELETE", 0, None, None},
    {26, 6, R, P, 0, "MOVERENAME", 0, kInbox, kFinalQ37},
    {27, 7, S, P, 0, "FTPCOMMAND", 0, "NONE", None},
    {28, 8, S, P, 0, "DELETE", 0, None, None},
    {29, 8, R, P, 0, "COPYRENAME", 0, kOutbox, kNextNotFtp},
    {30, 8, R, P, 1, "TRANSFER", 0, kForward, kNextIsServer},
    {31, 8, R, P, 2, "COPYRENAME", 0, kInbox, kFinalQ37},
    {32, 8, R, P, 3, "DELETE", 0, None, None},
    {33, 9, S, P, 0, "DELETE", 0, None, None},
    {34, 9, R, P, 0, "COPYRENAME", 0, kOutbox, kNotLast},
    {35, 9, R, P, 1, "DELETE", 0, None, kNotLast},
    {36, 9, R, P, 2, "TRANSFER", 0, kForward, kNotLast},
    {37, 9, R, P, 3, "EXECJAVA", 1, kUpdateConf,
     "route_index == last_index and destination.Type != types.GWSFTP"},
    {38, 9, R, P, 3, "EXECJAVA", 1, kUpdateConfSftp,
     "route_index == last_index and destination.Type == types.GWSFTP"},
    {39, 9, R, P, 4, "DELETE", 0, None, "route_index == last_index"},
    {40, 10, S, P, 0, "DELETE", 0, None, None},
    {41, 10, R, P, 0, "EXECJAVA", 1, kUpdateConf, "destination.Type != types.GWSFTP"},
    {42, 10, R, P, 0, "EXECJAVA", 1, kUpdateConfSftp, "destination.Type == types.GWSFTP"},
    {43, 10, R, P, 1, "DELETE", 0, None, None},
    {44, 11, S, P, 0, "DELETE", 0, None, None},
    {45, 11, R, P, 0, "COPYRENAME", 0, kOutbox, None},
    {46, 11, R, P, 1, "DELETE", 0, None, None},
    {47, 11, R, P, 2, "TRANSFER", 0, kForward, None},
}};

// Keeps nullopt apart from an empty text: the first becomes NULL, the second a present, empty
// string. A rule's rule_when is a plain string_view, so it converts to a filled optional and never
// gives NULL.
db::NullString Optional(std::optional<std::string_view> text) {
  return text ? db::NullString(std::string(*text)) : db::NullString::Null();
}

// Returns a reference into `rule`, so use it before the rule is moved or destroyed. Task 2, with S
// and P, lands in Tasks.Sender.Post.
std::vector<TemplateTask>& ListOf(TemplateRule& rule, std::string_view where,
                                  std::string_view when) {
  // Neither choice reports an unknown value: anything but kSender counts as the receiver, and
  // below, anything but kPre or kPost goes to the error list.
  TemplateSideTasks& side = where == kSender ? rule.Tasks.Sender : rule.Tasks.Receiver;
  if (when == kPre) return side.Pre;
  if (when == kPost) return side.Post;
  return side.Error;
}

}  // namespace

// The spans point at tables with static storage, so they and the texts in them stay valid for the
// whole run and need no copy.
std::span<const SeedTemplateRow> SeedTemplateRows() { return kTemplates; }
std::span<const SeedRuleRow> SeedRuleRows() { return kRules; }
std::span<const SeedTaskRow> SeedTaskRows() { return kTasks; }

// Scans the whole rule table for each template and the whole task table for each matching rule,
// which is cheap at this size. Template 1 collects rules 1 to 8 and template 2 rules 9 to 11.
// Strings are copied out of the tables, so callers own and may change the result.
std::vector<Template> SeedTemplates() {
  std::vector<Template> out;
  for (const auto& t : kTemplates) {
    Template tpl;
    tpl.Id = t.id;
    tpl.Name = std::string(t.name);
    // The rows are in rule order, and the tasks of each list in task order.
    for (const auto& r : kRules) {
      // A rule whose tpl_id matches no template would be dropped here without an error, as would a
      // task with an unknown rule_id below.
      if (r.tpl_id != t.id) continue;
      TemplateRule rule;
      rule.Id = r.id;
      rule.Tpl_id = r.tpl_id;
      rule.RuleOrder = r.rule_order;
      rule.RuleMode = std::string(r.rule_mode);
      rule.Name = std::string(r.name);
      rule.RuleWhen = Optional(r.rule_when);
      for (const auto& k : kTasks) {
        if (k.rule_id != r.id) continue;
        TemplateTask task;
        task.Id = k.id;
        task.RuleId = k.rule_id;
        task.TaskWhere = std::string(k.task_where);
        task.TaskWhen = std::string(k.task_when);
        task.TaskOrder = k.task_order;
        task.Type = std::string(k.type);
        task.TaskDelay = k.task_delay;
        task.TaskPath = Optional(k.task_path);
        task.TaskCondition = Optional(k.task_condition);
        // Nothing sorts the lists: push_back keeps the table's order, so a row placed out of task
        // order would stay out of order. The list is chosen from `k`, not from the task being
        // moved.
        ListOf(rule, k.task_where, k.task_when).push_back(std::move(task));
      }
      // The rule is moved only once its task loop is done, since ListOf hands out references into
      // it.
      tpl.Rules.push_back(std::move(rule));
    }
    out.push_back(std::move(tpl));
  }
  return out;
}

}  // namespace pm::model
