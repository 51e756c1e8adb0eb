// `plovo-manager backup export` and `backup import` run as a program
// against fresh databases made with `plovo-manager db dump` and psql.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "db/pq.h"
#include "db/table_map.h"
#include "model/flow.h"
#include "model/tables.h"
#include "model/template.h"
#include "tests/support/assert_ok.h"
#include "tests/support/network.h"
#include "tests/support/partners.h"
#include "tests/support/pg.h"
#include "tests/support/sql.h"

// Runs the manager program as a child process and checks its exit status, its output, the files it
// leaves and the rows in the database. Each test gets a scratch directory and a database of its
// own: SetUp has the program dump the schema, loads it with psql and opens map_ on the result.
// Import and Export go through Backup to Run, which keeps the child's output in the scratch
// directory and hands it back as an Outcome. The database helpers seed rows through map_ or turn
// the stored state into short strings, so that a test can compare it before and after a command.
extern char** environ;

namespace pm::backuptest {
namespace {

namespace fs = std::filesystem;

// A status of -1 means the program did not start or was ended by a signal. No exit code is
// negative, so a check for 0 or 100 fails in both cases.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// A file that cannot be opened reads as the empty string, just like an empty one. Comparing two
// files therefore proves something only beside a check that the commands writing them succeeded.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream is a temporary: it is flushed and closed at the end of the statement, so a program
// started next sees the whole text. An existing file is cut to the new text and keeps its mode.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type. A
// missing file gives -1, which equals no mode.
int ModeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// A template as one mapping: one rule named `rule_name`, one receiver post
// task.
std::string OneTemplate(const std::string& rule_name, const std::string& task_type = "COPY",
                        const std::string& name = "not-this-one") {
  // Doubled braces come out as single ones. The arguments are not scanned for braces, so
  // "{{flow_name}}_A" passes through unchanged, and the quotes around it keep YAML from reading it
  // as a mapping. They also let an empty rule name reach the validation as an empty string.
  return fmt::format(
      "name: {}\n"
      "rules:\n"
      "  - mode: auto\n"
      "    name: \"{}\"\n"
      "    when: null\n"
      "    tasks:\n"
      "      sender: {{pre: [], post: [], error: []}}\n"
      "      receiver:\n"
      "        pre: []\n"
      "        post:\n"
      "          - {{type: {}, delay: 10, path: null, when: null}}\n"
      "        error: []\n",
      name, rule_name, task_type);
}

// `mapping` as an item of a YAML list.
std::string AsListItem(const std::string& mapping) {
  // Each line after the first is indented by two spaces, to line up with the text behind the dash:
  // "a: 1\nb: 2\n" becomes "- a: 1\n  b: 2\n".
  std::string out = "- ";
  for (char c : mapping) {
    out += c;
    if (c == '\n') out += "  ";
  }
  // Cuts the indent added after the last newline, so items can be joined directly. `mapping` must
  // end in a newline, or two characters of its own text are lost.
  return out.substr(0, out.size() - 2);
}

class BackupTest : public ::testing::Test {
 protected:
  // Child processes inherit the mask. Fixing it makes the mode of a newly created export, 0755 in
  // the first test, independent of the shell that starts the tests.
  static void SetUpTestSuite() { ::umask(022); }

  void SetUp() override {
    const char* tmp = std::getenv("PM_TEST_TMPDIR");
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Process id and test name keep runs at the same time apart. What an earlier run under the
    // same id left behind is removed before the directory is made.
    dir_ = fmt::format("{}/backup-{}-{}", tmp ? tmp : "/tmp", ::getpid(), test);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The name asked for has at most 33 characters, well within PostgreSQL's limit of 63 bytes.
    // Two tests whose names agree in their first 30 characters would ask for the same database.
    auto params = testing::FreshDatabase("bu_" + test.substr(0, 30));
    PM_ASSERT_OK(params);
    // Has to be set before Param is used for the psql call below; until then each parameter would
    // be the empty string.
    params_ = *params;
    const Outcome dump = Run(PM_PROGRAM, {"db", "dump", "--initial-password", "secret"});
    ASSERT_EQ(dump.status, 0) << dump.err;
    WriteFile(dir_ + "/schema.sql", dump.out);
    // With ON_ERROR_STOP psql ends with a nonzero status at the first failing statement; without
    // it, it would go on and report success over half a schema. -X keeps a personal psqlrc out of
    // the run.
    const Outcome psql =
        Run("psql", {"-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", Param("host"), "-p", Param("port"),
                     "-U", Param("user"), "-d", Param("dbname"), "-f", dir_ + "/schema.sql"});
    ASSERT_EQ(psql.status, 0) << psql.err;
    // The map owns the pool, so the reset in TearDown gives up both. The tests look at the
    // database through this pool while the programs open connections of their own.
    map_ = std::make_unique<db::TableMap>(std::make_unique<db::Pool>(params_), false);
    model::RegisterTables(*map_);
  }

  void TearDown() override {
    map_.reset();
    fs::remove_all(dir_);
  }

  // An unknown name gives the empty string and no failure of its own.
  std::string Param(const std::string& name) const {
    for (const auto& [k, v] : params_) {
      if (k == name) return v;
    }
    return "";
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // Runs `program` with `args`, its output captured; a program without a
  // slash is looked up on the search path.
  Outcome Run(const std::string& program, const std::vector<std::string>& args) {
    // Both files are truncated by every call, which is why the Outcome carries copies of their
    // text. They stay in the directory and count when a test lists it.
    const std::string out = Path(".out"), err = Path(".err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A program that asks for input, such as a password, meets the end of the file at once instead
    // of hanging the test.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The pointers lead into `program` and `args`, which outlive the spawn. The cast only
    // satisfies the signature, as the strings are not modified.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The child inherits the file size limit; a write past it fails with
    // EFBIG (SIGXFSZ ignored) instead of ending the process.
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    if (file_size_limit_ != 0) {
      // An ignored signal stays ignored across exec, so the setting reaches the child. It also
      // stays in force in the test process.
      std::signal(SIGXFSZ, SIG_IGN);
      // Only the soft limit is lowered. An unprivileged process could not raise a lowered hard
      // limit again, and the restore after the spawn would fail.
      const rlimit small{file_size_limit_, saved.rlim_max};
      ::setrlimit(RLIMIT_FSIZE, &small);
    }
    // The child has its copy of the limit once this returns, so the parent's can be put back right
    // away, before it writes files itself. The result is an error number, not -1 with errno.
    const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    posix_spawn_file_actions_destroy(&actions);
    Outcome o;
    // No child exists here, so there is nothing to wait for.
    if (rc != 0) {
      o.err = "cannot start " + program;
      return o;
    }
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    // WEXITSTATUS has a meaning only after a normal exit; a child ended by a signal is reported as
    // -1.
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    o.out = ReadFile(out);
    o.err = ReadFile(err);
    return o;
  }

  // plovo-manager backup <command> on the test database.
  Outcome Backup(const std::string& command, std::vector<std::string> args) {
    // The connection options come before `args`, so a test can override one by passing it again:
    // the refusal tests add --db-name or --db-port and count on the later value.
    std::vector<std::string> all = {"backup",    command,        "--db-host", Param("host"),
                                    "--db-port", Param("port"),  "--db-user", Param("user"),
                                    "--db-name", Param("dbname")};
    all.insert(all.end(), args.begin(), args.end());
    return Run(PM_PROGRAM, all);
  }

  Outcome Import(const std::string& file, std::vector<std::string> args = {}) {
    // `args` is a copy, so the caller's list stays as it was. A test that needs a missing or empty
    // -i calls Backup directly.
    args.insert(args.begin(), {"-i", file});
    return Backup("import", args);
  }

  Outcome Export(const std::string& file, std::vector<std::string> args = {}) {
    args.insert(args.begin(), {"-o", file});
    return Backup("export", args);
  }

  void Exec(const std::string& sql) { testing::MustExec(*map_, sql); }
  std::vector<std::string> Texts(const std::string& sql) { return testing::Texts(*map_, sql); }

  // "id name: rule names (task types)" per template, in id order.
  std::vector<std::string> Templates() {
    // Gives lines such as "3 daily: r (COPY)". The left join and coalesce keep templates without
    // rules, shown as "3 daily:", and a rule without tasks ends in "()".
    return Texts(
        "SELECT t.id || ' ' || t.name || ':' || coalesce(string_agg(' ' || r.name || ' (' || "
        "(SELECT coalesce(string_agg(k.type, ' ' ORDER BY k.task_where, k.task_when, "
        "k.task_order), '') FROM "
        "template_tasks k WHERE k.rule_id = r.id) || ')', '' ORDER BY r.rule_order), '') FROM "
        "templates t "
        "LEFT JOIN template_rules r ON r.tpl_id = t.id GROUP BY t.id ORDER BY t.id");
  }

  // Children go before parents, so no delete leaves a rule or task pointing at a missing row.
  void EmptyTemplates() {
    for (const char* table : {"template_tasks", "template_rules", "templates"})
      Exec(fmt::format("DELETE FROM {}", table));
  }

  // The insert writes the template with its rule and task and fills in t.Id, which the callers
  // need for AddFlow and for the lines they expect from Templates.
  std::int64_t AddTemplate(const std::string& name, const std::string& rule_name) {
    model::Template t;
    t.Name = name;
    auto& r = t.Rules.emplace_back();
    r.RuleMode = "auto";
    r.Name = rule_name;
    r.Tasks.Receiver.Post.emplace_back().Type = "COPY";
    auto s = map_->Insert(t);
    // Fatal googletest assertions work only in functions returning void, hence the check that lets
    // the function go on.
    PM_EXPECT_OK(s);
    return t.Id;
  }

  // Two servers of one site, reaching each other directly: ids 1 and 2.
  void AddNetwork() {
    testing::AddSite(*map_, {.id = 1});
    for (std::int64_t id : {1, 2}) {
      model::Partner p = testing::ValidPartner(id, 1, testing::PartnerKind::kServer);
      auto s = map_->Insert(p);
      PM_ASSERT_OK(s);
    }
  }

  // Needs the partners 1 and 2 of AddNetwork. Inserting the flow also builds its rules from the
  // template: flow "f" on a rule named "{{flow_name}}_A" gives "f: f_A, COPY" in GeneratedRules.
  void AddFlow(const std::string& name, std::int64_t template_id) {
    model::Flow f;
    f.Name = name;
    f.Active = true;
    f.OriginId = 1;
    f.Destinations = {2};
    f.Template = template_id;
    auto s = map_->Insert(f);
    PM_ASSERT_OK(s);
  }

  // "flow: rule name, task types", in rule id order.
  std::vector<std::string> GeneratedRules() {
    // Ordering by rule id shows rebuilding too: a flow whose rules are replaced gets higher ids
    // and moves behind the flows left alone.
    return Texts(
        "SELECT f.name || ': ' || r.name || ',' || coalesce((SELECT string_agg(' ' || t.type, '' "
        "ORDER BY t.id) "
        "FROM tasks t WHERE t.rule_id = r.id), '') FROM rules r JOIN flows f ON f.id = r.flow_id "
        "ORDER BY r.id");
  }

  // Saving a flow again replaces its rules: their ids tell whether it ran.
  std::vector<std::string> RuleIds() { return Texts("SELECT id::text FROM rules ORDER BY id"); }

  std::string dir_;
  testing::PgParams params_;
  std::unique_ptr<db::TableMap> map_;
  rlim_t file_size_limit_ = 0;  // of the programs run; 0: none
};

TEST_F(BackupTest, ExportImportExportGivesTheSameFile) {
  const std::string first = Path("first.yml"), again = Path("again.yml"),
                    second = Path("second.yml");
  EXPECT_EQ(Export(first).status, 0);
  EXPECT_EQ(ModeOf(first), 0755);
  const std::string text = ReadFile(first);
  EXPECT_TRUE(text.starts_with(
      "- name: default\n  rules:\n    - mode: auto\n      name: \"{{flow_name}}\"\n"))
      << text;
  // The accented name has to appear as plain UTF-8, neither quoted nor escaped.
  EXPECT_NE(text.find("\n- name: déploiement_config\n"), std::string::npos);
  EXPECT_EQ(Export(again).status, 0);
  // A second export of unchanged rows must match byte for byte, so the order of templates, rules
  // and tasks has to be fixed.
  EXPECT_EQ(ReadFile(again), text);

  // A task without a path must come back as NULL and not as an empty string, a difference the
  // counts of rules and tasks would not show.
  const std::string nulls = "SELECT count(*)::text FROM template_tasks WHERE task_path IS NULL";
  const auto seeded_nulls = Texts(nulls);
  EmptyTemplates();
  const Outcome imported = Import(first);
  EXPECT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(imported.err, "");
  EXPECT_EQ(
      Texts(
          "SELECT name || ' ' || (SELECT count(*) FROM template_rules WHERE tpl_id = t.id) || ' ' "
          "|| "
          "(SELECT count(*) FROM template_tasks k JOIN template_rules r ON r.id = k.rule_id WHERE "
          "r.tpl_id = t.id) FROM templates t ORDER BY id"),
      (std::vector<std::string>{"default 8 32", "déploiement_config 3 15"}));
  EXPECT_EQ(Texts(nulls), seeded_nulls);
  // Pins the number as well, since the comparison above would also hold for two zeros. Selecting a
  // constant puts the expected value in the form Texts returns.
  EXPECT_EQ(Texts(nulls), Texts("SELECT '17'"));
  EXPECT_EQ(Export(second).status, 0);
  EXPECT_EQ(ReadFile(second), text);
}

TEST_F(BackupTest, ExportWritesAnEmptyListAndEmptiesAnExistingFile) {
  EmptyTemplates();
  const std::string file = Path("old.yml");
  // The old content is far longer than the three bytes of the empty list, so any part of it left
  // over would show. The existing mode 0600 must survive as well.
  WriteFile(file, std::string(10000, 'x'));
  ::chmod(file.c_str(), 0600);
  const Outcome o = Export(file);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(ReadFile(file), "[]\n");
  EXPECT_EQ(ModeOf(file), 0600);
}

// Each refusal has to come before the output file is created, hence the checks that `file` does
// not exist. The format name is case-sensitive: "YAML" is turned down like "json".
TEST_F(BackupTest, ExportRefusals) {
  const std::string file = Path("never.yml");
  Outcome o = Export(file, {"-f", "json"});
  EXPECT_EQ(o.status, 100);
  EXPECT_EQ(o.err, "Not supported format: json\n");
  o = Export(file, {"-f", "YAML"});
  EXPECT_EQ(o.err, "Not supported format: YAML\n");
  o = Export(file, {"--db-name", "no_such_database_here"});
  EXPECT_EQ(o.status, 100);
  EXPECT_TRUE(o.err.starts_with("Cannot initialize transaction: ")) << o.err;
  EXPECT_FALSE(fs::exists(file));
  o = Export(Path("missing/dir.yml"));
  EXPECT_EQ(o.status, 100);
  EXPECT_EQ(o.err, "open " + Path("missing/dir.yml") + ": No such file or directory\n");
  o = Export(file, {"--log-to", Path("missing/log")});
  EXPECT_EQ(o.status, 100);
  EXPECT_TRUE(o.err.starts_with("Cannot initialize the logger: ")) << o.err;
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(BackupTest, AFailedExportLeavesTheOldFileWhole) {
  const std::string file = Path("old.yml");
  WriteFile(file, "[]\n");
  ::chmod(file.c_str(), 0640);
  // The limit holds for every program started until it is set back to 0, and for its captured
  // output too, which stays small here.
  file_size_limit_ = 2048;  // the seed templates take more
  Outcome o = Export(file);
  file_size_limit_ = 0;
  EXPECT_EQ(o.status, 100);
  // "File too large" is the system's text for EFBIG. It arrives as an ordinary write error because
  // Run has SIGXFSZ ignored.
  EXPECT_TRUE(o.err.starts_with("write ") && o.err.ends_with(": File too large\n")) << o.err;
  EXPECT_EQ(ReadFile(file), "[]\n");
  // The fourth entry is old.yml itself. A fifth would be a partly written file left behind by the
  // failed export.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()),
            4);  // schema, .out, .err

  // Without the limit the same command replaces the content and still keeps the mode 0640 of the
  // old file.
  o = Export(file);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(ReadFile(file).find("- name: default\n"), std::string::npos);
  EXPECT_EQ(ModeOf(file), 0640);
}

TEST_F(BackupTest, ExportToStandardOutputThroughAPipe) {
  // Without pipefail the status would be that of cat, and a failed export would pass unnoticed.
  const std::string cmd = fmt::format(
      "set -o pipefail; '{}' backup export --db-host '{}' --db-port '{}' --db-user '{}' --db-name "
      "'{}' "
      "-o /dev/stdout | cat > '{}'",
      PM_PROGRAM, Param("host"), Param("port"), Param("user"), Param("dbname"), Path("piped.yml"));
  const Outcome piped = Run("bash", {"-c", cmd});
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.err, "");
  ASSERT_EQ(Export(Path("file.yml")).status, 0);
  EXPECT_EQ(ReadFile(Path("piped.yml")), ReadFile(Path("file.yml")));

  // Standard output appended to a file: what the file held stays.
  WriteFile(Path("log"), "before\n");
  // Opening /dev/stdout on Linux opens the redirected file anew, so an export that truncates its
  // target would wipe out "before". The shell's >> alone does not protect the text.
  const Outcome appended =
      Run("bash", {"-c", fmt::format("'{}' backup export --db-host '{}' --db-port '{}' "
                                     "--db-user '{}' --db-name '{}' -o /dev/stdout >> '{}'",
                                     PM_PROGRAM, Param("host"), Param("port"), Param("user"),
                                     Param("dbname"), Path("log"))});
  EXPECT_EQ(appended.status, 0) << appended.err;
  EXPECT_EQ(ReadFile(Path("log")), "before\n" + ReadFile(Path("file.yml")));
}

TEST_F(BackupTest, ImportFilesPastTheLimitAreRefusedWithTheirSize) {
  const std::string big = Path("big.yml");
  WriteFile(big, "");
  // 64 << 20 is 67108864, so the file is one byte over the limit. Growing it by resize avoids
  // writing 64 MiB.
  fs::resize_file(big, (64u << 20) + 1);
  // /dev/zero has no size to check beforehand and never ends, so the limit must hold during the
  // read too; its message can give no exact count.
  const std::pair<std::string, std::string> cases[] = {
      {big, "read " + big + ": the file holds 67108865 bytes, over the limit of 64 MiB\n"},
      {"/dev/zero", "read /dev/zero: the file holds more than the limit of 64 MiB\n"},
  };
  const auto stored = Templates();
  for (const auto& [file, err] : cases) {
    const Outcome o = Import(file);
    EXPECT_EQ(o.status, 100) << file;
    EXPECT_EQ(o.err, err);
  }
  EXPECT_EQ(Templates(), stored);
}

TEST_F(BackupTest, EveryErrorOfAListNamesItsTemplate) {
  EmptyTemplates();
  // "a" is valid and comes first, yet nothing may be stored: one faulty template refuses the whole
  // list.
  WriteFile(Path("list.yml"),
            AsListItem(OneTemplate("r", "COPY", "a")) + AsListItem(OneTemplate("", "COPY", "b")));
  Outcome o = Import(Path("list.yml"));
  EXPECT_EQ(o.status, 100);
  EXPECT_TRUE(o.err.starts_with("template \"b\": ")) << o.err;
  EXPECT_NE(o.err.find("Le nom de la règle ne doit pas être vide"), std::string::npos) << o.err;
  EXPECT_EQ(Templates(), std::vector<std::string>{});

  WriteFile(Path("list.yml"),
            AsListItem(OneTemplate("r", "COPY", "a")) + "- name: c\n  rules: {}\n");
  o = Import(Path("list.yml"));
  EXPECT_EQ(o.status, 100);
  EXPECT_EQ(o.err,
            "template \"c\" (line 13, column 3): yaml: cannot unmarshal into []TemplateRule\n");
}

TEST_F(BackupTest, ImportNamesOneTemplateAfterItsFile) {
  EmptyTemplates();
  // "daily" and "my" end in letters that also occur in ".yml": stripping single characters instead
  // of the suffix would leave "dai" and nothing. The name inside the file, "not-this-one", must
  // not be used.
  for (const char* name : {"daily.yml", "layout.yml", "my.yml", "weekly.yaml", "plain"}) {
    WriteFile(Path(name), OneTemplate("r"));
    const Outcome o = Import(Path(name));
    EXPECT_EQ(o.status, 0) << name << ": " << o.err;
  }
  EXPECT_EQ(Texts("SELECT name FROM templates ORDER BY id"),
            (std::vector<std::string>{"daily", "layout", "my", "weekly", "plain"}));
  // Without its suffix this file name is empty, so validation refuses the template and the count
  // stays at five.
  WriteFile(Path(".yml"), OneTemplate("r"));
  const Outcome o = Import(Path(".yml"));
  EXPECT_EQ(o.status, 100);
  EXPECT_EQ(o.err, "Validation errors: map[nom:[Le nom ne peut pas être vide]]\n");
  EXPECT_EQ(Texts("SELECT count(*)::text FROM templates"), Texts("SELECT '5'"));
}

TEST_F(BackupTest, ImportRefusalsComeInTheirOrder) {
  const std::string missing = Path("missing.yml");
  // `err` is the expected message without its final newline. An empty one stands for a failed
  // connection, where only the start of the message is fixed.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  WriteFile(Path("good.yml"), OneTemplate("r"));
  WriteFile(Path("bad.yml"), "rules: {\n");
  WriteFile(Path("empty.yml"), "");
  WriteFile(Path("invalid.yml"), OneTemplate(""));
  fs::create_directories(Path("folder.yml"));
  // Several cases carry two faults, and the message shows which is found first: a missing file
  // together with the format json is reported as missing. Leaving out -i acts like an empty path.
  const std::vector<Case> cases = {
      {{"-i", missing, "-f", "json"}, "stat " + missing + ": No such file or directory"},
      {{"-i", "", "-f", "json"}, "stat : No such file or directory"},
      {{"-f", "json"}, "stat : No such file or directory"},
      {{"-i", Path("good.yml"), "-f", "json"}, "Not supported format: json"},
      {{"-i", Path("folder.yml")}, "read " + Path("folder.yml") + ": Is a directory"},
      {{"-i", Path("empty.yml")}, "yaml: the file holds no template, nor a list of templates"},
      {{"-i", Path("invalid.yml")},
       "Validation errors: map[Name:[Le nom de la règle ne doit pas être vide]]"},
      {{"-i", Path("good.yml"), "--db-port", "1"}, ""},
  };
  for (const auto& c : cases) {
    const Outcome o = Backup("import", c.args);
    EXPECT_EQ(o.status, 100) << c.err;
    if (c.err.empty()) {
      EXPECT_TRUE(o.err.starts_with("Cannot initialize transaction: ")) << o.err;
    } else {
      EXPECT_EQ(o.err, c.err + "\n");
    }
  }
  // Checked apart from the table, because only the "yaml: " prefix of a syntax error is pinned.
  const Outcome o = Import(Path("bad.yml"));
  EXPECT_EQ(o.status, 100);
  EXPECT_TRUE(o.err.starts_with("yaml: ")) << o.err;
  EXPECT_EQ(Texts("SELECT name FROM templates ORDER BY id"),
            (std::vector<std::string>{"default", "déploiement_config"}));
}

TEST_F(BackupTest, ConflictsOnOneStoredTemplate) {
  AddNetwork();
  EmptyTemplates();
  const std::int64_t id = AddTemplate("daily", "{{flow_name}}_A");
  AddFlow("f", id);
  ASSERT_EQ(GeneratedRules(), (std::vector<std::string>{"f: f_A, COPY"}));
  WriteFile(Path("daily.yml"), OneTemplate("{{flow_name}}_B", "MOVE"));
  // Four braces in the format string give two in the result: with id 3 the line is "3 daily:
  // {{flow_name}}_A (COPY)".
  const std::string before = fmt::format("{} daily: {{{{flow_name}}}}_A (COPY)", id);

  // `replaced` tells whether the stored template changes, `regenerated` whether the flow's rules
  // are built again; a template can be replaced without the second.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
    bool replaced;
    bool regenerated;
  };
  // --updateRules alone does not settle a conflict, and it has no effect when the conflict is
  // ignored. Rules are rebuilt only together with overwrite.
  const std::vector<Case> cases = {
      {{}, 100, "Conflict error: The template already exists\n", false, false},
      {{"--updateRules"}, 100, "Conflict error: The template already exists\n", false, false},
      {{"--conflict", "error"}, 100, "Conflict error: The template already exists\n", false, false},
      {{"--conflict", "ignore"}, 0, "", false, false},
      {{"--conflict", "ignore", "--updateRules"}, 0, "", false, false},
      {{"--conflict", "overwrite"}, 0, "", true, false},
      {{"--conflict", "overwrite", "--updateRules"}, 0, "", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(c.args, " ")));
    // Back to the template and rules the flow was built with.
    fs::create_directories(Path("reset"));
    // A folder of its own lets the file be called daily.yml, and so hit the same template, without
    // overwriting the changed one beside it.
    WriteFile(Path("reset/daily.yml"), OneTemplate("{{flow_name}}_A", "COPY"));
    ASSERT_EQ(Import(Path("reset/daily.yml"), {"--conflict", "overwrite", "--updateRules"}).status,
              0);

    // Taken after the reset, which rebuilds the rules itself and so gives them new ids.
    const auto ids = RuleIds();
    const Outcome o = Import(Path("daily.yml"), c.args);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(RuleIds() != ids, c.regenerated);
    EXPECT_EQ(o.err, c.err);
    // The id is the same in both outcomes: overwriting keeps the template's row, so the flow still
    // refers to it.
    EXPECT_EQ(Templates(),
              (std::vector<std::string>{
                  c.replaced ? fmt::format("{} daily: {{{{flow_name}}}}_B (MOVE)", id) : before}));
    EXPECT_EQ(GeneratedRules(),
              (std::vector<std::string>{c.regenerated ? "f: f_B, MOVE" : "f: f_A, COPY"}));
  }
}

TEST_F(BackupTest, AnExportedListImportsEachTemplateUnderItsOwnName) {
  AddNetwork();
  EmptyTemplates();
  const std::int64_t kept = AddTemplate("kept", "{{flow_name}}_K");
  const std::int64_t daily = AddTemplate("daily", "{{flow_name}}_A");
  AddFlow("f", daily);
  AddFlow("g", kept);
  // The file: "daily" changed, and "weekly", not stored yet.
  WriteFile(Path("list.yml"), AsListItem(OneTemplate("{{flow_name}}_B", "MOVE", "daily")) +
                                  "- name: weekly\n"
                                  "  rules: [{mode: recv, name: w, when: null, tasks: {sender: "
                                  "{pre: [], post: [], error: []}, receiver: "
                                  "{pre: [], post: [], error: []}}}]\n");
  // In id order: "kept" is 0, "daily" is 1, and "weekly" will become 2 once it is imported. The
  // checks below rely on these positions.
  const std::vector<std::string> stored = Templates();

  // The conflict on "daily" refuses the whole file, so "weekly" is not stored either, although
  // nothing stands in its way.
  Outcome o = Import(Path("list.yml"), {"--updateRules"});
  EXPECT_EQ(o.status, 100);
  EXPECT_EQ(o.err, "Conflict error: The template already exists: daily\n");
  EXPECT_EQ(Templates(), stored);

  const auto ids = RuleIds();
  // Ignoring skips only the template that exists: "weekly" is added, while "daily" and the rules
  // of both flows stay, down to their ids.
  o = Import(Path("list.yml"), {"--conflict", "ignore", "--updateRules"});
  EXPECT_EQ(o.status, 0) << o.err;
  auto now = Templates();
  ASSERT_EQ(now.size(), 3u);
  EXPECT_EQ(now[1], stored[1]);
  EXPECT_TRUE(now[2].ends_with(" weekly: w ()")) << now[2];
  EXPECT_EQ(GeneratedRules(), (std::vector<std::string>{"f: f_A, COPY", "g: g_K, COPY"}));
  EXPECT_EQ(RuleIds(), ids);

  o = Import(Path("list.yml"), {"--conflict", "overwrite", "--updateRules"});
  EXPECT_EQ(o.status, 0) << o.err;
  now = Templates();
  EXPECT_EQ(now[0], stored[0]);
  EXPECT_EQ(now[1], fmt::format("{} daily: {{{{flow_name}}}}_B (MOVE)", daily));
  // Flow f is built again on its changed template; g is left alone.
  const auto rules = GeneratedRules();
  // The flows have changed places: f's new rules have higher ids than those of g, which were not
  // touched.
  EXPECT_EQ(rules, (std::vector<std::string>{"g: g_K, COPY", "f: f_B, MOVE"}));

  // An empty list is valid and removes nothing; templates absent from a file are kept.
  WriteFile(Path("none.yml"), "[]\n");
  o = Import(Path("none.yml"), {"--updateRules"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(Templates().size(), 3u);

  // Neither entry is stored yet, so this clash lies within the file and is reported without any
  // --conflict choice.
  WriteFile(Path("twice.yml"), "- name: a\n- name: a\n");
  o = Import(Path("twice.yml"));
  EXPECT_EQ(o.status, 100);
  EXPECT_EQ(o.err, "The file holds the template \"a\" more than once\n");
}

}  // namespace
}  // namespace pm::backuptest
