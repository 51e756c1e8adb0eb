#!/usr/bin/env python3
"""The user, group and audit endpoints of the running `plovo-manager server`
over a database loaded with `db dump`, with PostgreSQL's statement log on:
blackbox_test.py PROGRAM SOURCE_DIR."""
import json
import os
import re
import secrets
import sys
import threading
import unittest
import urllib.parse

PROGRAM = None
pmserver = None

NOT_FOUND = "La resource demandée n'a pas été trouvée"
FORBIDDEN = "Autorisation refusée"


def pg_log_path():
    """The log of the scripts/test cluster."""
    return os.path.join(os.environ.get("PM_TEST_TMPDIR", ""), "pg.log")


class Admin(unittest.TestCase):
    """One database and one server for the class; the data of each test is
    set by SQL."""

    @classmethod
    def setUpClass(cls):
        cls.db = pmserver.Database("admin", PROGRAM)
        # Every statement of the server's connections reaches the cluster's log.
        cls.db.admin("ALTER DATABASE %s SET log_statement = 'all'" % cls.db.name)
        cls.srv = pmserver.Server(PROGRAM, cls.db)
        cls.srv.start()

    @classmethod
    def tearDownClass(cls):
        cls.srv.close()
        cls.db.drop()

    def setUp(self):
        sql = self.db.sql
        sql("DELETE FROM trace_entry")
        sql("DELETE FROM sessions")
        sql("DELETE FROM owner_rights WHERE NOT (owner_type = 'group' AND owner_id = 1)")
        sql("DELETE FROM user_groups")
        sql("DELETE FROM groups WHERE id <> 1")
        sql("DELETE FROM users")
        # admin as the dump made him (member of "administrateurs"); bob: no
        # administration right; root2: (administration, access) and
        # (administration, audit) as own rights, so no guard counts him; eve:
        # a second administrator through the group.
        sql("INSERT INTO users (id, login, source, password, firstname, lastname, language) VALUES "
            "(1, 'admin', 0, '', 'admin', 'admin', 'en-us'), (2, 'bob', 0, '', 'Bob', 'B', 'en-us'), "
            "(3, 'root2', 0, '', 'Root', 'Two', 'en-us'), (4, 'eve', 0, '', 'Eve', 'E', 'en-us')")
        sql("INSERT INTO owner_rights (owner_type, owner_id, right_id) VALUES "
            "('user', 3, 16), ('user', 3, 21)")
        sql("INSERT INTO user_groups (user_id, group_id) VALUES (1, 1), (4, 1)")
        sql("SELECT setval('users_id_seq', 10), setval('groups_id_seq', 10)")
        self.cookies = {name: self.srv.login(uid)
                        for name, uid in (("admin", 1), ("bob", 2), ("root2", 3), ("eve", 4))}

    def ask(self, who, method, target, body=None):
        headers = {"Content-Type": "application/json"} if body is not None else None
        status, headers, data = self.srv.request(method, target, body=body, headers=headers,
                                                 cookie=self.cookies.get(who))
        return status, headers, data.decode()

    def check(self, asks):
        """Each (who, method, target, body, status, answer): a JSON answer is
        compared as JSON, any other as the exact text."""
        for who, method, target, body, status, answer in asks:
            with self.subTest(who=who, method=method, target=target, body=body):
                got_status, headers, text = self.ask(who, method, target, body)
                self.assertEqual(got_status, status, text)
                if isinstance(answer, (dict, list)):
                    self.assertEqual(headers.get("content-type"), "application/json")
                    self.assertEqual(json.loads(text), answer)
                else:
                    self.assertEqual(text, answer)

    def statements(self, since):
        """The statements the cluster logged after byte `since` of its log,
        each with the parameters line that follows it ("" when none)."""
        with open(pg_log_path(), encoding="utf-8", errors="replace") as f:
            f.seek(since)
            lines = f.read().splitlines()
        # Sessions write side by side: a statement's parameters are the next
        # line of the same backend (the default prefix holds its pid).
        out = []
        for i, line in enumerate(lines):
            m = re.search(r"\[(\d+)\] LOG:  (?:statement|execute [^:]*): (.*)$", line)
            if m:
                params = ""
                for nxt in lines[i + 1:]:
                    if "[%s] " % m.group(1) in nxt:
                        params = nxt if "DETAIL:  parameters:" in nxt else ""
                        break
                out.append((m.group(2), params))
        return out

    @staticmethod
    def log_size():
        return os.path.getsize(pg_log_path())

    def test_statuses_and_texts(self):
        last_admin_group = "Impossible de supprimer le dernier groupe d'administrateurs"
        self.check([
            ("bob", "GET", "/api/users", None, 403, FORBIDDEN),
            ("", "GET", "/api/users", None, 401, "Authentification requise"),
            ("admin", "GET", "/api/users?order=asc", None, 500, "Missing parameter sort_by "),
            ("admin", "GET", "/api/users?sort_by=password&order=asc", None, 500, "Unknown column password"),
            ("admin", "GET", "/api/users/99", None, 404, NOT_FOUND),
            ("admin", "GET", "/api/users/2", None, 200,
             {"rights": [], "user": {"id": 2, "login": "bob", "source": 0, "passwordGen": "", "firstname": "Bob",
                                     "lastname": "B", "groups": [], "rights": [], "language": "en-us"}}),
            ("bob", "GET", "/api/users/1", None, 403, FORBIDDEN),
            ("admin", "POST", "/api/users",
             json.dumps({"user": {"login": "dan", "firstname": "D", "lastname": "N", "passwordGen": "pw 1"}}),
             201, {"user": {"id": 11, "login": "dan", "source": 0, "passwordGen": "", "firstname": "D",
                            "lastname": "N", "groups": [], "rights": [], "language": ""}}),
            ("admin", "POST", "/api/users", json.dumps({"user": {"login": "dan", "firstname": "D", "lastname": "N"}}),
             400, {"errors": [{"detail": "Ce nom d'utilisateur est déjà utilisé",
                               "source": {"pointer": "data/attributes/login"}}]}),
            ("bob", "PUT", "/api/users/2", json.dumps({"user": {"firstname": "B2", "lastname": "L2", "language": "fr-fr"}}),
             204, ""),
            ("admin", "PUT", "/api/users/99", json.dumps({"user": {}}), 404, NOT_FOUND),
            ("root2", "DELETE", "/api/users/3", None, 500, "Can't delete your own account"),
            ("admin", "DELETE", "/api/users/99", None, 404, NOT_FOUND),
            ("admin", "GET", "/api/groups/99", None, 404, NOT_FOUND),
            ("admin", "GET", "/api/rights/abc", None, 500, 'strconv.ParseInt: parsing "abc": invalid syntax'),
            ("admin", "GET", "/api/rights?action=view&target=site", None, 200,
             {"rights": [{"id": 1, "target": "site", "action": "view", "category": "infrastructure",
                          "showOrder": 10000}]}),
            ("admin", "POST", "/api/groups", json.dumps({"group": {"name": "administrateurs"}}), 400,
             {"errors": [{"detail": "Ce nom est déjà utilisé", "source": {"pointer": "data/attributes/name"}}]}),
            ("admin", "POST", "/api/groups", json.dumps({"group": {"name": "ops", "users": [2], "rights": [1]}}),
             201, {"group": {"id": 11, "name": "ops", "users": [2], "rights": [1]}}),
            ("admin", "PUT", "/api/groups/11", json.dumps({"group": {"name": "ops2"}}), 204, ""),
            ("admin", "DELETE", "/api/groups/1", None, 400,
             {"errors": [{"detail": last_admin_group, "source": {"pointer": "data/attributes/last_admin"}}]}),
            ("admin", "DELETE", "/api/groups/11", None, 204, ""),
            ("admin", "DELETE", "/api/groups/11", None, 404, NOT_FOUND),
        ])
        self.assertEqual(self.db.sql("SELECT firstname || ' ' || language FROM users WHERE id = 2"), "B2 fr-fr")
        self.assertEqual(self.db.sql("SELECT string_agg(action || ' ' || target || ' ' || object_name, ',' "
                                     "ORDER BY id) FROM trace_entry"),
                         "create user dan,update user bob,create group ops,update group ops2,"
                         "delete group ops2")
        self.assertNotIn("pw 1", self.srv.log())

    def test_names_carrying_sql_never_reach_postgresql(self):
        probe = secrets.token_hex(4)
        since = self.log_size()
        names = ["id;DROP TABLE users_%s" % probe, "user_login='1' OR 1=1 --%s" % probe,
                 "id) OR (1=1 AND '%s'='1'" % probe, "password->>'%s'" % probe]
        for name in names:
            for query in (urllib.parse.quote(name) + "=1", "order=asc&sort_by=" + urllib.parse.quote(name)):
                for path in ("/api/traces", "/api/users", "/api/groups"):
                    with self.subTest(path=path, query=query):
                        status, _, text = self.ask("admin", "GET", path + "?" + query)
                        self.assertEqual(status, 500)
                        self.assertTrue(text.startswith("Unknown column "), text)
        # A value carrying SQL is a bound value: the statement holds only a
        # placeholder, the value comes in the parameters.
        value = "' OR 1=1 --" + probe
        status, _, text = self.ask("admin", "GET", "/api/traces?limit=15&object_name=" + urllib.parse.quote(value))
        self.assertEqual((status, json.loads(text)), (200, {"meta": {"total": 0}, "traces": []}))
        logged = self.statements(since)
        self.assertTrue(logged, "no statement logged: is log_statement on?")
        for statement, _ in logged:
            self.assertNotIn(probe, statement)
        pages = [p for s, p in logged if s == "SELECT * FROM trace_entry WHERE object_name ILIKE $1 LIMIT $2"]
        self.assertEqual(len(pages), 1, logged)
        self.assertIn(probe, pages[0])

    def test_audit_list_total_and_export_equal_sql(self):
        self.db.sql("INSERT INTO trace_entry (action, target, object_id, user_id, user_login, date, object_name, "
                    "details) SELECT CASE WHEN i % 4 = 0 THEN 'login' ELSE 'update' END, "
                    "CASE WHEN i % 2 = 0 THEN 'user' ELSE 'site' END, i, 1, "
                    "CASE WHEN i = 30 THEN 'a,\"b' ELSE 'admin' END, "
                    "timestamptz '2024-03-01 12:00:00.25+01' + i * interval '1 minute', 'object ' || i, 'd' "
                    "FROM generate_series(1, 30) i")
        for query, where in (("", "true"), ("action=[login,logout]", "action IN ('login','logout')"),
                             ("target=user&object_name=object%201", "target = 'user' AND object_name ILIKE '%object 1%'"),
                             ("user_login=a,%22b&strict_mode=true", "user_login = 'a,\"b'")):
            with self.subTest(query=query):
                total = int(self.db.sql("SELECT count(*) FROM trace_entry WHERE " + where))
                ids = self.db.sql("SELECT string_agg(id::text, ',' ORDER BY date DESC) FROM "
                                  "(SELECT * FROM trace_entry WHERE %s ORDER BY date DESC LIMIT 4) s" % where)
                status, _, text = self.ask("root2", "GET", "/api/traces?limit=4&sort_by=date&order=desc&" + query)
                self.assertEqual(status, 200)
                body = json.loads(text)
                self.assertEqual(body["meta"]["total"], total)
                self.assertEqual(",".join(str(t["id"]) for t in body["traces"]), ids)
        status, headers, text = self.ask("root2", "GET", "/api/traces?format=csv&sort_by=id&order=desc&"
                                                         "object_id=[30,29]")
        self.assertEqual(status, 200)
        self.assertEqual(headers["content-type"], "text/csv")
        self.assertRegex(headers["content-disposition"], r'^attachment; filename="\d{14}_audit\.csv"$')
        first = self.db.sql("SELECT id FROM trace_entry WHERE object_id = 30")
        self.assertEqual(text,
                         "Id,Action,Target,ObjectId,UserId,UserLogin,Date,ObjectName,Details\n"
                         "%d,update,user,30,1,\"a,\"\"b\",2024-03-01T11:30:00.25Z,object 30,d\n"
                         "%d,update,site,29,1,admin,2024-03-01T11:29:00.25Z,object 29,d\n"
                         % (int(first), int(first) - 1))
        status, headers, text = self.ask("root2", "GET", "/api/traces?format=csv&object_id=99")
        self.assertEqual((status, headers["content-type"], text), (200, "text/csv", ""))
        self.check([("root2", "GET", "/api/traces/count?format=csv", None, 200, {"nb_entries": 30}),
                    ("bob", "GET", "/api/traces/count", None, 403, FORBIDDEN)])

    def test_a_short_last_page_runs_no_count(self):
        self.db.sql("INSERT INTO trace_entry (action, target, object_id, user_id, user_login, date, object_name, "
                    "details) SELECT 'update', 'site', i, 1, 'admin', now(), 'x', '' FROM generate_series(1, 45) i")
        for query, counted in (("limit=20&offset=40", False), ("limit=20&offset=20", True),
                               ("limit=50", False), ("limit=20&offset=60", True)):
            with self.subTest(query=query):
                # Never a number: "21859e27" is one, matched with "=" and
                # sent as 2.1859e+31, so the probe would not be found.
                probe = "p" + secrets.token_hex(4)
                since = self.log_size()
                # A filter that always holds, marked with the probe.
                status, _, text = self.ask("root2", "GET", "/api/traces?sort_by=id&order=asc&clause=or&"
                                                           "object_name=x&details=%s&%s" % (probe, query))
                self.assertEqual(status, 200)
                self.assertEqual(json.loads(text)["meta"]["total"], 45)
                counts = [s for s, p in self.statements(since) if s.startswith("SELECT COUNT(1)") and probe in p]
                self.assertEqual(len(counts), 1 if counted else 0)

    def test_a_deleted_users_cookie_gets_401_at_once(self):
        self.check([("bob", "GET", "/api/users/2", None, 200, {"rights": [], "user": {
                        "id": 2, "login": "bob", "source": 0, "passwordGen": "", "firstname": "Bob",
                        "lastname": "B", "groups": [], "rights": [], "language": "en-us"}}),
                    ("admin", "DELETE", "/api/users/2", None, 204, ""),
                    ("bob", "GET", "/api/users/2", None, 401, "Authentification requise")])

    def test_two_concurrent_deletions_of_the_last_two_administrators(self):
        for _ in range(3):
            self.setUp()
            answers = {}

            def delete(uid):
                answers[uid] = self.ask("root2", "DELETE", "/api/users/%d" % uid)

            threads = [threading.Thread(target=delete, args=(uid,)) for uid in (1, 4)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            self.assertEqual(sorted(a[0] for a in answers.values()), [204, 500])
            self.assertEqual([a[2] for a in answers.values() if a[0] == 500], ["Can't delete last admin"])
            self.assertEqual(self.db.sql("SELECT count(*) FROM user_groups WHERE group_id = 1"), "1")


def main():
    global PROGRAM, pmserver
    PROGRAM, source_dir = sys.argv[1], sys.argv[2]
    sys.path.insert(0, os.path.join(source_dir, "tests", "support"))
    import pmserver as module
    pmserver = module
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)


if __name__ == "__main__":
    main()
