#!/usr/bin/env python3
"""`plovo-manager db dump` loaded with psql into fresh databases of the test
cluster: dump_test.py PROGRAM."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import warnings

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import crypt

PROGRAM = None
PSQL = shutil.which("psql") or "/usr/bin/psql"

TABLES = sorted([
    "sites", "partners", "routes", "flows", "steps", "rules", "tasks", "flow_dest", "sessions",
    "users", "trace_entry", "flow_log", "flow_log_dest", "groups", "owner_rights", "rights",
    "user_groups", "transfer_log", "templates", "template_rules", "template_tasks", "flow_params",
    "ldaps", "ref_instances"])
VIEWS = ["transfer_hour_report_data", "transfer_day_report_data", "transfer_month_report_data",
         "transfer_year_report_data"]


def cluster():
    env = {k: os.environ.get("PM_TEST_PG" + k) for k in ("HOST", "PORT", "USER")}
    if None in env.values():
        raise AssertionError("PM_TEST_PGHOST, PM_TEST_PGPORT and PM_TEST_PGUSER are not set: run "
                             "the tests through scripts/test, which starts the PostgreSQL cluster")
    return env


def dump(*args, env=None):
    p = subprocess.run([PROGRAM, "db", "dump", *args], capture_output=True, text=True, timeout=60,
                       env=env)
    return p.returncode, p.stdout, p.stderr


def hour_view_statement(script):
    m = re.search(r'CREATE MATERIALIZED VIEW "transfer_hour_report_data" AS\n(.*?);\n', script, re.S)
    return m.group(1)


class Database(unittest.TestCase):
    """One fresh database per test, with psql on it."""

    def setUp(self):
        c = cluster()
        self.conn = ["-h", c["HOST"], "-p", c["PORT"], "-U", c["USER"]]
        self.name = "t_dump_%s_%d" % (self._testMethodName[5:40], os.getpid())
        self.admin("DROP DATABASE IF EXISTS %s WITH (FORCE)" % self.name)
        self.admin("CREATE DATABASE %s" % self.name)

    def tearDown(self):
        self.admin("DROP DATABASE IF EXISTS %s WITH (FORCE)" % self.name)

    def admin(self, sql):
        subprocess.run([PSQL, "-X", "-q", *self.conn, "-d", "postgres", "-c", sql], check=True,
                       capture_output=True)

    def psql(self, script, *options):
        return subprocess.run([PSQL, "-X", "-q", "-v", "ON_ERROR_STOP=1", *options, *self.conn,
                               "-d", self.name], input=script, capture_output=True, text=True,
                              timeout=60)

    def load(self, *dump_args):
        status, out, err = dump("--initial-password", "first secret", *dump_args)
        self.assertEqual((status, err), (0, ""))
        p = self.psql(out)
        self.assertEqual(p.returncode, 0, p.stderr)
        return out

    def rows(self, sql):
        """Rows of a query as lists of texts, in the UTC session zone."""
        p = self.psql("", "-tA", "-F", "|", "-c", "SET TimeZone = 'UTC'", "-c", sql)
        self.assertEqual(p.returncode, 0, p.stderr)
        return [line.split("|") for line in p.stdout.splitlines()]

    def value(self, sql):
        return self.rows(sql)[0][0]


class Script(unittest.TestCase):
    def test_an_engine_without_driver_prints_nothing(self):
        for engine in ("sqlite3", "mysql", ""):
            self.assertEqual(dump("-e", engine, "--initial-password", "x"),
                             (100, "", 'sql: unknown driver "%s" (forgotten import?)\n' % engine))

    def test_an_empty_initial_password_is_refused_as_a_command_line_error(self):
        for args in (["--initial-password", ""], ["--initial-password="], ["--initial-password", '""']):
            status, out, err = dump(*args)
            self.assertEqual(status, 1, args)
            self.assertEqual(err, "the flag `--initial-password' cannot be empty: the administrator "
                                  "would have no password\n", args)
            self.assertTrue(out.startswith("Usage:\n  plovo-manager db dump [OPTIONS]\n"), out)
            self.assertNotIn("create table", out)

    def test_needs_no_database_server(self):
        env = {k: v for k, v in os.environ.items() if not k.startswith("PG")}
        status, out, err = dump("--initial-password", "x", "--db-host", "127.0.0.1",
                                "--db-port", "1", env=env)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(len(re.findall(r"^create table ", out, re.M)), len(TABLES))

    def test_two_dumps_differ_only_in_the_generation_line_and_the_hash(self):
        def normalised(script):
            self.assertRegex(script, r"^-- Generated: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6} "
                                     r"[+-]\d{4} \S+\n\n")
            hashes = re.findall(r"'(\$2b\$10\$[./A-Za-z0-9]{53})'", script)
            self.assertEqual(len(hashes), 1)
            return script.split("\n", 1)[1].replace(hashes[0], "HASH"), hashes[0]

        first, hash1 = normalised(dump("--initial-password", "x")[1])
        second, hash2 = normalised(dump("--initial-password", "x")[1])
        self.assertEqual(first, second)
        self.assertNotEqual(hash1, hash2)
        self.assertEqual(crypt.crypt("x", hash1), hash1)

    def test_the_time_zone_comes_from_the_dump_line_only(self):
        with tempfile.TemporaryDirectory() as d:
            ini = os.path.join(d, "pm.ini")
            with open(ini, "w") as f:
                f.write("[locale]\nTimezone = Asia/Tokyo\n")
            cases = [
                ([], "'UTC'"),
                (["-c", ini], "'UTC'"),
                (["--locale-timezone", "Europe/Paris"], "'Europe/Paris'"),
                (["--locale-timezone", "Europe/Paris", "-c", ini], "'Europe/Paris'"),
                (["-c", ini, "--locale-timezone", "America/New_York"], "'America/New_York'"),
                (["--locale-timezone", "Etc/GMT+3"], "'Etc/GMT+3'"),
            ]
            for args, literal in cases:
                status, out, err = dump("--initial-password", "x", *args)
                self.assertEqual((status, err), (0, ""), args)
                statement = hour_view_statement(out)
                self.assertEqual(statement.count(literal), 2, (args, statement))
                self.assertNotIn("Asia/Tokyo", out, args)


    def test_a_time_zone_the_system_does_not_know_is_refused(self):
        for zone in ("Mars/Olympus", "O'Brien", "back\\slash", "UTC'; DROP TABLE users; --",
                     "../../../etc/passwd", "/etc/localtime", "Europe", " UTC"):
            status, out, err = dump("--initial-password", "x", "--locale-timezone", zone)
            self.assertEqual(status, 1, zone)
            self.assertEqual(err, "the flag `--locale-timezone' names no time zone the system knows: "
                             + zone + "\n")
            self.assertTrue(out.startswith("Usage:\n  plovo-manager db dump [OPTIONS]\n"), out)
            self.assertNotIn("CREATE TABLE", out.upper())

    def test_the_script_is_one_transaction(self):
        status, out, err = dump("--initial-password", "x")
        self.assertEqual((status, err), (0, ""))
        statements = [line for line in out.splitlines() if line and not line.startswith("--")]
        self.assertEqual(statements[:2], ["SET client_encoding = 'UTF8';", "BEGIN;"])
        self.assertEqual(statements[-1], "COMMIT;")


class Loaded(Database):
    def test_a_failed_load_leaves_the_database_empty(self):
        status, out, err = dump("--initial-password", "x")
        self.assertEqual((status, err), (0, ""))
        # A statement near the end fails: nothing before it stays.
        p = self.psql(out.replace("CREATE MATERIALIZED VIEW", "CREATE MATERIALIZED VIEW no_such_schema.v AS "
                                  "SELECT 1; CREATE MATERIALIZED VIEW", 1))
        self.assertNotEqual(p.returncode, 0)
        self.assertIn('schema "no_such_schema" does not exist', p.stderr)
        self.assertEqual(self.rows("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"), [["0"]])

    def test_creates_the_tables_and_the_seed_rows(self):
        self.load()
        self.assertEqual(self.rows("SELECT tablename FROM pg_tables WHERE schemaname = 'public' "
                                   "ORDER BY tablename"), [[t] for t in TABLES])
        counts = {"rights": 21, "groups": 1, "users": 1, "user_groups": 1, "owner_rights": 21,
                  "templates": 2, "template_rules": 11, "template_tasks": 47}
        for table, n in counts.items():
            self.assertEqual(self.value('SELECT count(*) FROM "%s"' % table), str(n), table)
        for table in set(TABLES) - set(counts):
            self.assertEqual(self.value('SELECT count(*) FROM "%s"' % table), "0", table)
        self.assertEqual(self.rows("SELECT id, target, action, category, fine_param, show_order "
                                   "FROM rights WHERE id IN (1, 13, 17, 21) ORDER BY id"),
                         [["1", "site", "view", "infrastructure", "f", "10000"],
                          ["13", "monitoring", "restart", "monitoring", "f", "20003"],
                          ["17", "installer", "install", "installation", "f", "50000"],
                          ["21", "administration", "audit", "administration", "f", "40001"]])
        self.assertEqual(self.rows("SELECT owner_type, owner_id, count(*), min(right_id), "
                                   "max(right_id) FROM owner_rights GROUP BY 1, 2"),
                         [["group", "1", "21", "1", "21"]])
        self.assertEqual(self.rows("SELECT u.id, login, source, firstname, lastname, language, "
                                   "g.id, g.name FROM users u JOIN user_groups ug ON ug.user_id = "
                                   "u.id JOIN groups g ON g.id = ug.group_id"),
                         [["1", "admin", "0", "admin", "admin", "en-us", "1", "administrateurs"]])
        stored = self.value("SELECT password FROM users")
        self.assertEqual(crypt.crypt("first secret", stored), stored)
        self.assertNotEqual(crypt.crypt("first secreT", stored), stored)
        self.assertEqual(self.rows("SELECT id, name FROM templates ORDER BY id"),
                         [["1", "default"], ["2", "déploiement_config"]])
        self.assertEqual(self.rows("SELECT tpl_id, count(*), min(rule_order), max(rule_order), "
                                   "bool_and(rule_mode = 'auto') FROM template_rules GROUP BY 1 "
                                   "ORDER BY 1"),
                         [["1", "8", "0", "7", "t"], ["2", "3", "0", "2", "t"]])
        self.assertEqual(self.rows("SELECT r.tpl_id, count(*), bool_and(task_when = 'post') FROM "
                                   "template_tasks t JOIN template_rules r ON r.id = t.rule_id "
                                   "GROUP BY 1 ORDER BY 1"),
                         [["1", "32", "t"], ["2", "15", "t"]])
        self.assertEqual(self.rows("SELECT id, rule_id, task_where, task_order, type, task_delay, "
                                   "coalesce(task_path, 'NULL'), coalesce(task_condition, 'NULL') "
                                   "FROM template_tasks WHERE id IN (2, 27, 37) ORDER BY id"),
                         [["2", "2", "sender", "0", "DELETE", "0", "NULL", "NULL"],
                          ["27", "7", "sender", "0", "FTPCOMMAND", "0", "NONE", "NULL"],
                          ["37", "9", "receiver", "3", "EXECJAVA", "1",
                           "org.plovo.manager.tasks.UpdateConfExtended #HOSTID#",
                           "route_index == last_index and destination.Type != types.GWSFTP"]])

    def test_sequences_restart_after_the_seed_rows(self):
        self.load()
        self.assertEqual(self.value("INSERT INTO rights (target, action, category, fine_param, "
                                    "show_order) VALUES ('x', 'y', 'z', false, 1) RETURNING id"),
                         "22")
        for table, next_id in (("groups", 2), ("users", 2), ("templates", 3),
                               ("template_rules", 12), ("template_tasks", 48)):
            self.assertEqual(self.value("SELECT nextval('%s_id_seq')" % table), str(next_id), table)

    def test_indexes_and_views(self):
        self.load()
        self.assertEqual(self.rows("SELECT indexname, indexdef FROM pg_indexes WHERE schemaname = "
                                   "'public' AND indexname NOT LIKE '%_pkey' AND indexname NOT "
                                   "LIKE '%_key' ORDER BY indexname"), [
            ["flow_log_find_existing",
             "CREATE INDEX flow_log_find_existing ON public.flow_log USING btree (flowname, filename)"],
            ["rules_flow_id_origin_id_idx",
             "CREATE INDEX rules_flow_id_origin_id_idx ON public.rules USING btree (flow_id, origin_id)"],
            ["rules_name_idx", "CREATE INDEX rules_name_idx ON public.rules USING btree (name)"],
            ["tasks_rule_id_idx", "CREATE INDEX tasks_rule_id_idx ON public.tasks USING btree (rule_id)"],
            ["template_rules_tpl_id_idx",
             "CREATE INDEX template_rules_tpl_id_idx ON public.template_rules USING btree (tpl_id)"],
            ["template_tasks_rule_id_idx",
             "CREATE INDEX template_tasks_rule_id_idx ON public.template_tasks USING btree (rule_id)"],
            ["transfer_day_report_data_hour_idx", "CREATE INDEX transfer_day_report_data_hour_idx "
             "ON public.transfer_day_report_data USING btree (date DESC)"],
            ["transfer_hour_report_data_hour_idx", "CREATE INDEX transfer_hour_report_data_hour_idx "
             "ON public.transfer_hour_report_data USING btree (date DESC)"],
            ["transfer_log_endtime_idx",
             "CREATE INDEX transfer_log_endtime_idx ON public.transfer_log USING btree (endtime DESC)"],
            ["transfer_log_find_existing",
             "CREATE INDEX transfer_log_find_existing ON public.transfer_log USING btree (filename, "
             "origin_hostid, destination_hostid, rulename, origin_transfer_id, "
             "destination_transfer_id)"],
            ["transfer_log_flow_log_id_idx",
             "CREATE INDEX transfer_log_flow_log_id_idx ON public.transfer_log USING btree (flow_log_id)"],
            ["transfer_log_starttime_idx", "CREATE INDEX transfer_log_starttime_idx ON "
             "public.transfer_log USING btree (starttime DESC)"],
            ["transfer_log_updated_idx",
             "CREATE INDEX transfer_log_updated_idx ON public.transfer_log USING btree (updated)"],
            ["transfer_month_report_data_hour_idx", "CREATE INDEX transfer_month_report_data_hour_idx "
             "ON public.transfer_month_report_data USING btree (date DESC)"],
            ["transfer_year_report_data_hour_idx", "CREATE INDEX transfer_year_report_data_hour_idx "
             "ON public.transfer_year_report_data USING btree (date DESC)"],
        ])
        columns = [["date", "timestamp with time zone"], ["totalcount", None], ["okcount", None],
                   ["kocount", None], ["size", "numeric"], ["duration", "numeric"],
                   ["speedsum", "real"], ["origin_hostid", "character varying(255)"],
                   ["destination_hostid", "character varying(255)"],
                   ["origin_app", "character varying(255)"],
                   ["destination_app", "character varying(255)"]]
        for view in VIEWS:
            got = self.rows("SELECT attname, format_type(atttypid, atttypmod) FROM pg_attribute "
                            "WHERE attrelid = '%s'::regclass AND attnum > 0 ORDER BY attnum" % view)
            self.assertEqual([c[0] for c in got], [c[0] for c in columns], view)
            for (name, want), (_, have) in zip(columns, got):
                if want is not None:
                    self.assertEqual(have, want, (view, name))
            self.assertEqual(self.value("SELECT ispopulated FROM pg_matviews WHERE matviewname = "
                                        "'%s'" % view), "t")

    def test_column_types_and_unique_columns(self):
        self.load()
        # (table, column, type, not null) as the records declare them; the
        # secrets stored sealed are text, to hold their cipher text.
        cases = [
            ("transfer_log", "id", "bigint", True),
            ("transfer_log", "status", "character varying(255)", False),
            ("transfer_log", "speed", "real", False),
            ("transfer_log", "starttime", "timestamp with time zone", False),
            ("transfer_log", "fileinfo", "json", True),
            ("transfer_log", "updated", "boolean", False),
            ("users", "password", "character(60)", False),
            ("users", "source", "bigint", True),
            ("users", "firstname", "character varying(100)", False),
            ("rights", "show_order", "integer", False),
            ("owner_rights", "owner_type", "character varying(255)", True),
            ("templates", "name", "character varying(255)", True),
            ("template_rules", "rule_order", "integer", False),
            ("template_rules", "rule_when", "text", False),
            ("template_tasks", "task_delay", "bigint", False),
            ("template_tasks", "task_where", "character varying(255)", True),
            ("rules", "mode", "character varying(30)", False),
            ("rules", "order", "integer", False),
            ("tasks", "path", "character varying(500)", False),
            ("tasks", "type", "character varying(30)", False),
            ("steps", "description", "text", False),
            ("sites", "int_ptp", "boolean", False),
            ("sites", "http_proxy", "character varying(255)", True),
            ("routes", "connection", "integer", True),
            ("partners", "type", "character varying(30)", False),
            ("partners", "additional_data", "json", True),
            ("partners", "last_log_sync", "timestamp with time zone", False),
            ("partners", "port_q37_rest", "integer", False),
            ("partners", "ftp_client_password", "text", False),
            ("partners", "ftp_server_password", "text", False),
            ("partners", "sftp_password", "text", False),
            ("partners", "gwsftp_private_key", "text", False),
            ("flows", "active", "boolean", True),
            ("flows", "template", "bigint", True),
            ("flows", "params", "json", True),
            ("flows", "filewatcher_params", "json", True),
            ("flow_params", "name", "character varying(100)", True),
            ("flow_params", "values", "json", True),
            ("flow_params", "order", "integer", True),
            ("ldaps", "read_password", "text", True),
            ("sessions", "session_id", "character varying(255)", True),
            ("flow_log", "flow_id", "bigint", False),
        ]
        got = {(t, c): (ty, nn == "t") for t, c, ty, nn in self.rows(
            "SELECT c.relname, a.attname, format_type(a.atttypid, a.atttypmod), a.attnotnull "
            "FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid JOIN pg_namespace n ON "
            "n.oid = c.relnamespace WHERE n.nspname = 'public' AND c.relkind = 'r' AND a.attnum > 0")}
        for table, column, sql_type, not_null in cases:
            self.assertEqual(got.get((table, column)), (sql_type, not_null), (table, column))
        self.assertEqual(self.rows(
            "SELECT conrelid::regclass::text, string_agg(a.attname, ',' ORDER BY a.attnum) FROM "
            "pg_constraint k JOIN pg_attribute a ON a.attrelid = k.conrelid AND a.attnum = ANY "
            "(k.conkey) WHERE k.connamespace = 'public'::regnamespace AND k.contype = 'u' GROUP BY k.oid, 1 ORDER BY 1, 2"),
            [["flows", "name"], ["groups", "name"], ["partners", "hostid"],
             ["partners", "hostidssl"], ["rights", "show_order"], ["steps", "name"],
             ["templates", "name"], ["users", "login"]])
        self.assertEqual(self.rows(
            "SELECT conrelid::regclass::text, string_agg(a.attname, ',' ORDER BY a.attnum) FROM "
            "pg_constraint k JOIN pg_attribute a ON a.attrelid = k.conrelid AND a.attnum = ANY "
            "(k.conkey) WHERE k.connamespace = 'public'::regnamespace AND k.contype = 'p' AND array_length(k.conkey, 1) > 1 GROUP BY k.oid, 1 "
            "ORDER BY 1"),
            [["flow_dest", "flow_id,partner_id"], ["flow_log_dest", "flow_id,partner_id"],
             ["owner_rights", "owner_type,owner_id,right_id"],
             ["user_groups", "user_id,group_id"]])

    def test_views_count_transfers_by_the_dump_zone(self):
        self.load("--locale-timezone", "Europe/Paris")
        # Paris is UTC+1 in winter: 23:10Z on 31 January is 00:10 on 1 February.
        rows = [
            ("2024-01-31 23:10:00+00", 6, 100, 10, 1.5, "A", "B", "x", "y"),
            ("2024-01-31 23:50:00+00", 4, 201, 20, 2.5, "A", "B", "x", "y"),
            ("2024-02-01 10:20:00+00", 6, 50, 5, 1.0, "A", "B", "x", "y"),
            ("2024-02-01 10:40:00+00", 2, 7, 1, 1.0, "A", "B", "x", "y"),
            ("2023-12-31 22:30:00+00", 6, 1, 1, 0.5, "A", "B", "x", "y"),
            ("2024-02-01 10:30:00+00", 4, 9, 9, 9.0, "C", "D", "x", "y"),
        ]
        values = ", ".join("('f', '%s', %d, %d, %d, %s, '%s', '%s', '%s', '%s')" % r for r in rows)
        refresh = ("".join("REFRESH MATERIALIZED VIEW %s;" % v for v in VIEWS))
        # The session refreshing the views runs in another zone than the dump's.
        p = self.psql("SET TimeZone = 'America/New_York';"
                      "INSERT INTO transfer_log (filename, starttime, status, size, duration, speed, "
                      "origin_hostid, destination_hostid, origin_app, destination_app) VALUES "
                      + values + ";" + refresh)
        self.assertEqual(p.returncode, 0, p.stderr)

        def view(name):
            return self.rows("SELECT date, totalcount, okcount, kocount, size, duration, speedsum, "
                             "origin_hostid, destination_hostid, origin_app, destination_app, "
                             "(size / totalcount)::real FROM %s ORDER BY date DESC, origin_hostid, "
                             "size DESC" % name)

        ab, cd = ["A", "B", "x", "y"], ["C", "D", "x", "y"]
        self.assertEqual(view("transfer_hour_report_data"), [
            ["2024-02-01 10:00:00+00", "2", "1", "0", "57", "6", "2"] + ab + ["28.5"],
            ["2024-02-01 10:00:00+00", "1", "0", "1", "9", "9", "9"] + cd + ["9"],
            ["2024-01-31 23:00:00+00", "2", "1", "1", "301", "30", "4"] + ab + ["150.5"],
            ["2023-12-31 22:00:00+00", "1", "1", "0", "1", "1", "0.5"] + ab + ["1"],
        ])
        # One row per row of the finer view, dated at the start of its period.
        self.assertEqual(view("transfer_day_report_data"), [
            ["2024-01-31 23:00:00+00", "2", "1", "1", "301", "30", "4"] + ab + ["150.5"],
            ["2024-01-31 23:00:00+00", "2", "1", "0", "57", "6", "2"] + ab + ["28.5"],
            ["2024-01-31 23:00:00+00", "1", "0", "1", "9", "9", "9"] + cd + ["9"],
            ["2023-12-30 23:00:00+00", "1", "1", "0", "1", "1", "0.5"] + ab + ["1"],
        ])
        self.assertEqual(view("transfer_month_report_data"), [
            ["2024-01-31 23:00:00+00", "4", "2", "1", "358", "36", "6"] + ab + ["89.5"],
            ["2024-01-31 23:00:00+00", "1", "0", "1", "9", "9", "9"] + cd + ["9"],
            ["2023-11-30 23:00:00+00", "1", "1", "0", "1", "1", "0.5"] + ab + ["1"],
        ])
        self.assertEqual(view("transfer_year_report_data"), [
            ["2023-12-31 23:00:00+00", "4", "2", "1", "358", "36", "6"] + ab + ["89.5"],
            ["2023-12-31 23:00:00+00", "1", "0", "1", "9", "9", "9"] + cd + ["9"],
            ["2022-12-31 23:00:00+00", "1", "1", "0", "1", "1", "0.5"] + ab + ["1"],
        ])

if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0], "-v"])
