/*
 * Builds the SQL text that fills a new database: rights and the first administrator, indexes,
 * reporting views and seed templates. Nothing is executed here; SetupDb hashes the password and
 * lets each Append function add its statements to one string. The tables must already exist when
 * the text is run, as it creates only indexes and views. Rows are inserted with fixed ids, so the
 * id sequences are restarted past them afterwards. The text holds no BEGIN or COMMIT, which leaves
 * the transaction to whoever runs it.
 */
#include "model/setup_db.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "model/seed_templates.h"
#include "model/user.h"

namespace pm::model {
namespace {

// show_order is independent of the id: the monitoring rights sorted by it are 15, 14, 19, 13, 20.
struct RightRow {
  std::int64_t id;
  std::string_view target;
  std::string_view action;
  std::string_view category;
  std::int32_t show_order;
};

// The pairs the rights checks of the console name.
constexpr std::array<RightRow, 21> kRights{{
    {1, "site", "view", "infrastructure", 10000},
    {2, "site", "edit", "infrastructure", 10001},
    {3, "site", "delete", "infrastructure", 10002},
    {4, "route", "view", "infrastructure", 10100},
    {5, "route", "edit", "infrastructure", 10101},
    {6, "route", "delete", "infrastructure", 10102},
    {7, "partner", "view", "infrastructure", 10200},
    {8, "partner", "edit", "infrastructure", 10201},
    {9, "partner", "delete", "infrastructure", 10202},
    {10, "flow", "view", "infrastructure", 10300},
    {11, "flow", "edit", "infrastructure", 10301},
    {12, "flow", "delete", "infrastructure", 10302},
    {13, "monitoring", "restart", "monitoring", 20003},
    {14, "monitoring", "stop", "monitoring", 20001},
    {15, "monitoring", "access", "monitoring", 20000},
    {16, "administration", "access", "administration", 40000},
    {17, "installer", "install", "installation", 50000},
    {18, "reporting", "access", "reporting", 30000},
    {19, "monitoring", "cancel", "monitoring", 20002},
    {20, "monitoring", "hide", "monitoring", 20004},
    {21, "administration", "audit", "administration", 40001},
}};

// Used for the inserted rows, the membership, the granted rights and the sequence restarts, so
// these stay consistent.
constexpr std::int64_t kAdminGroupId = 1;
constexpr std::int64_t kAdminUserId = 1;

// The order matters: AppendViews builds each view after the first from the one before it, and
// kPeriods is matched by position.
constexpr std::array<std::string_view, 4> kViews{
    "transfer_hour_report_data",
    "transfer_day_report_data",
    "transfer_month_report_data",
    "transfer_year_report_data",
};
// The period each view truncates its date to.
constexpr std::array<std::string_view, 4> kPeriods{"hour", "day", "month", "year"};

// `columns` goes into the statement unchanged, so it must be valid SQL with its own quotes and any
// DESC.
struct IndexDef {
  std::string_view name;
  std::string_view table;
  std::string_view columns;
};

// The size must match the number of rows; a surplus row would have empty names and produce invalid
// statements.
constexpr std::array<IndexDef, 11> kIndexes{{
    {"transfer_log_updated_idx", "transfer_log", R"("updated")"},
    {"transfer_log_starttime_idx", "transfer_log", R"("starttime" DESC)"},
    {"transfer_log_endtime_idx", "transfer_log", R"("endtime" DESC)"},
    {"transfer_log_flow_log_id_idx", "transfer_log", R"("flow_log_id")"},
    {"transfer_log_find_existing", "transfer_log",
     R"("filename", "origin_hostid", "destination_hostid", "rulename", "origin_transfer_id", "destination_transfer_id")"},
    {"flow_log_find_existing", "flow_log", R"("flowname", "filename")"},
    // A template's rules and a rule's tasks are read and deleted by their
    // owner; the merge finds flows by rule name and FTP legs by flow and
    // origin; a flow's save deletes its rules' tasks.
    {"template_rules_tpl_id_idx", "template_rules", R"("tpl_id")"},
    {"template_tasks_rule_id_idx", "template_tasks", R"("rule_id")"},
    {"rules_name_idx", "rules", R"("name")"},
    {"rules_flow_id_origin_id_idx", "rules", R"("flow_id", "origin_id")"},
    {"tasks_rule_id_idx", "tasks", R"("rule_id")"},
}};

// NULL is written without quotes; an empty text still becomes '' through SqlLiteral.
std::string Literal(std::optional<std::string_view> text) {
  return text ? SqlLiteral(*text) : std::string("NULL");
}

// One INSERT of several rows: `rows` are the parenthesised value lists.
void AppendInsert(std::string& out, std::string_view table, std::string_view columns,
                  const std::vector<std::string>& rows) {
  // `rows` must not be empty, since VALUES with nothing after it is not valid SQL. Table and
  // column names are not escaped, so pass only fixed ones.
  out += fmt::format("INSERT INTO \"{}\" ({}) VALUES\n", table, columns);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The last row ends the statement with a semicolon, the others continue it with a comma.
    out += "    " + rows[i] + (i + 1 < rows.size() ? ",\n" : ";\n");
  }
}

// Inserting explicit ids does not advance a PostgreSQL sequence. Without the restart, later
// inserts would draw ids already taken.
void AppendRestart(std::string& out, std::string_view table, std::int64_t next) {
  out += fmt::format("ALTER SEQUENCE \"{}_id_seq\" RESTART WITH {};\n", table, next);
}

// Takes the highest id and not the last row's, so the order of rows does not matter. The rights
// end at 21 and give 22; an empty span gives 1.
template <class Row>
std::int64_t NextId(std::span<const Row> rows) {
  std::int64_t highest = 0;
  for (const auto& r : rows) highest = std::max(highest, r.id);
  return highest + 1;
}

void AppendUsers(std::string& out, const std::string& hash) {
  std::vector<std::string> rows;
  for (const auto& r : kRights) {
    // The constant false fills fine_param, which has no field in RightRow.
    rows.push_back(fmt::format("({}, {}, {}, {}, false, {})", r.id, SqlLiteral(r.target),
                               SqlLiteral(r.action), SqlLiteral(r.category), r.show_order));
  }
  AppendInsert(out, "rights", R"("id", "target", "action", "category", "fine_param", "show_order")",
               rows);
  AppendInsert(out, "groups", R"("id", "name")",
               {fmt::format("({}, {})", kAdminGroupId, SqlLiteral("administrateurs"))});
  // The hash goes through SqlLiteral like any other text, and the password itself never enters the
  // script.
  AppendInsert(out, "users", R"("id", "login", "password", "firstname", "lastname", "language")",
               {fmt::format("({}, 'admin', {}, 'admin', 'admin', 'en-us')", kAdminUserId,
                            SqlLiteral(hash))});
  AppendInsert(out, "user_groups", R"("user_id", "group_id")",
               {fmt::format("({}, {})", kAdminUserId, kAdminGroupId)});
  // The vector is reused, so the rights' rows must be cleared before the grants are collected.
  rows.clear();
  // The administrators' group gets each right in the table, so a right added to kRights is granted
  // to it without further change.
  for (const auto& r : kRights)
    rows.push_back(fmt::format("('group', {}, {})", kAdminGroupId, r.id));
  AppendInsert(out, "owner_rights", R"("owner_type", "owner_id", "right_id")", rows);
  AppendRestart(out, "groups", kAdminGroupId + 1);
  AppendRestart(out, "users", kAdminUserId + 1);
  AppendRestart(out, "rights", NextId(std::span<const RightRow>(kRights)));
}

void AppendIndexes(std::string& out) {
  for (const auto& i : kIndexes) {
    // Dropping first lets the index part run again on a database that already has these indexes,
    // and replaces an index whose definition has changed.
    out += fmt::format("DROP INDEX IF EXISTS \"{}\";\n", i.name);
    out += fmt::format("CREATE INDEX \"{}\" ON \"{}\" ({});\n", i.name, i.table, i.columns);
  }
}

// The views sum the hour view's counts up to coarser periods. Every
// truncation is made on the wall clock of `zone`, so that the days, months
// and years are those of the zone the script was made for, whatever zone
// the session refreshing the views runs in.
void AppendViews(std::string& out, std::string_view time_zone) {
  // Quoted once here and then inserted as a finished SQL literal, so the formats below must not
  // add quotes around it.
  const std::string zone = SqlLiteral(time_zone);
  out += "-- Création des vues pour le reporting\n";
  constexpr std::string_view kGroups =
      R"("origin_hostid", "destination_hostid", "origin_app", "destination_app")";
  // Runs from hour to year because a view can be created only after the one it reads from.
  for (std::size_t i = 0; i < kViews.size(); ++i) {
    const std::string_view view = kViews[i];
    // The suffix is _hour_idx for each of the views, so the day view's index is
    // transfer_day_report_data_hour_idx. The name must match the CREATE INDEX at the end of the
    // loop.
    out += fmt::format("DROP INDEX IF EXISTS \"{}_hour_idx\";\n", view);
    out += fmt::format("DROP MATERIALIZED VIEW IF EXISTS \"{}\";\n", view);
    out += fmt::format("CREATE MATERIALIZED VIEW \"{}\" AS\n", view);
    if (i == 0) {
      // The first AT TIME ZONE gives the zone's wall clock, the truncation works on that, and the
      // second turns the result back into an instant. For a zone one hour ahead, 23:30 UTC is cut
      // to 00:00 local time, which is 23:00 UTC. Transfers with a status other than '6' or '4'
      // count only in totalcount, so okcount and kocount need not add up to it.
      out += fmt::format(
          "SELECT date_trunc('hour', \"starttime\" AT TIME ZONE {0}) AT TIME ZONE {0} AS "
          "\"date\",\n"
          "       count(*) AS \"totalcount\",\n"
          "       sum(CASE WHEN \"status\"::text = '6' THEN 1 ELSE 0 END) AS \"okcount\",\n"
          "       sum(CASE WHEN \"status\"::text = '4' THEN 1 ELSE 0 END) AS \"kocount\",\n"
          "       sum(\"size\") AS \"size\",\n"
          "       sum(\"duration\") AS \"duration\",\n"
          "       sum(\"speed\") AS \"speedsum\",\n"
          "       {1}\n"
          "FROM \"transfer_log\"\n"
          "GROUP BY 1, {1}\n",
          zone, kGroups);
    } else {
      // Grouped on the source's own date: one row per row of the finer
      // view's combinations, dated at the start of the coarser period.
      const std::string_view source = kViews[i - 1];
      // Rows of 09:00 and 10:00 on one day stay two rows here, both dated at the start of that
      // day, so a reader must still sum rows of equal date. Using kGroups in both SELECT and GROUP
      // BY keeps the two lists identical.
      out += fmt::format(
          "SELECT date_trunc('{0}', \"{1}\".\"date\" AT TIME ZONE {2}) AT TIME ZONE {2} AS "
          "\"date\",\n"
          "       sum(\"totalcount\") AS \"totalcount\",\n"
          "       sum(\"okcount\") AS \"okcount\",\n"
          "       sum(\"kocount\") AS \"kocount\",\n"
          "       sum(\"size\") AS \"size\",\n"
          "       sum(\"duration\") AS \"duration\",\n"
          "       sum(\"speedsum\") AS \"speedsum\",\n"
          "       {3}\n"
          "FROM \"{1}\"\n"
          "GROUP BY \"{1}\".\"date\", {3}\n",
          kPeriods[i], source, zone, kGroups);
    }
    // ORDER BY refers to the output column, that is the truncated date. WITH DATA fills the view
    // at creation, so the next view has rows to read.
    out += "ORDER BY \"date\" DESC\nWITH DATA;\n";
    out += fmt::format("CREATE INDEX \"{0}_hour_idx\" ON \"{0}\" USING btree (\"date\" DESC);\n",
                       view);
  }
}

// Writes the same rows that SeedTemplates turns into records, in the order templates, rules,
// tasks, so a row follows the one its id refers to.
void AppendTemplates(std::string& out) {
  std::vector<std::string> rows;
  for (const auto& t : SeedTemplateRows())
    rows.push_back(fmt::format("({}, {})", t.id, SqlLiteral(t.name)));
  AppendInsert(out, "templates", R"("id", "name")", rows);
  rows.clear();
  for (const auto& r : SeedRuleRows()) {
    rows.push_back(fmt::format("({}, {}, {}, {}, {}, {})", r.id, r.tpl_id, r.rule_order,
                               SqlLiteral(r.rule_mode), SqlLiteral(r.name),
                               SqlLiteral(r.rule_when)));
  }
  AppendInsert(out, "template_rules",
               R"("id", "tpl_id", "rule_order", "rule_mode", "name", "rule_when")", rows);
  rows.clear();
  for (const auto& k : SeedTaskRows()) {
    // Only task_path and task_condition may be NULL and go through Literal; the other texts are
    // required.
    rows.push_back(fmt::format("({}, {}, {}, {}, {}, {}, {}, {}, {})", k.id, k.rule_id,
                               SqlLiteral(k.task_where), SqlLiteral(k.task_when), k.task_order,
                               SqlLiteral(k.type), k.task_delay, Literal(k.task_path),
                               Literal(k.task_condition)));
  }
  AppendInsert(
      out, "template_tasks",
      R"("id", "rule_id", "task_where", "task_when", "task_order", "type", "task_delay", "task_path", )"
      R"("task_condition")",
      rows);
  // With the present rows the sequences restart at 3, 12 and 48.
  AppendRestart(out, "templates", NextId(SeedTemplateRows()));
  AppendRestart(out, "template_rules", NextId(SeedRuleRows()));
  AppendRestart(out, "template_tasks", NextId(SeedTaskRows()));
}

}  // namespace

std::span<const std::string_view> ReportViews() { return kViews; }

// Doubles quotes, so it's becomes 'it''s'. A text with a backslash takes the E'' form with
// backslashes doubled too, so a\b becomes E'a\\b' and reads the same whatever the server's
// standard_conforming_strings setting.
std::string SqlLiteral(std::string_view text) {
  const bool escaped = text.find('\\') != std::string_view::npos;
  std::string out = escaped ? "E'" : "'";
  for (char c : text) {
    // Adds the extra copy of the character; the next line adds the character itself. In the plain
    // form there is no backslash to double.
    if (c == '\'' || (escaped && c == '\\')) out += c;
    out += c;
  }
  return out + "'";
}

// Returns either the whole script or an error, never part of a script, because both failures are
// handled before any text is built. The time zone is not checked here; an unknown name shows up
// only when the views are created.
utils::Result<std::string> SetupDb(std::string_view time_zone, std::string_view initial_password) {
  if (initial_password.empty()) return utils::Error("the initial password cannot be empty");
  auto hash = HashPassword(initial_password);
  if (!hash.ok())
    return utils::Error("Cannot hash the initial password: " + hash.error().message());
  std::string out = "\n-- Rights, the administrators' group and its first user\n";
  AppendUsers(out, *hash);
  out += "\n-- Indexes\n";
  AppendIndexes(out);
  out += "\n";
  AppendViews(out, time_zone);
  out += "\n-- Seed templates\n";
  AppendTemplates(out);
  return out;
}

}  // namespace pm::model
