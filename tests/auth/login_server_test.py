#!/usr/bin/env python3
"""Logins against the running program, a database loaded with `db dump` and
the throwaway slapd: login_server_test.py PROGRAM SOURCE_DIR [unittest options]."""
import binascii
import json
import os
import statistics
import sys
import threading
import time
import unittest
import urllib.parse

PROGRAM = None
FORM = {"Content-Type": "application/x-www-form-urlencoded"}
JSON = {"Content-Type": "application/json"}
READER_DN = "cn=reader,ou=system,dc=plovo,dc=test"
READER_PASSWORD = "reader-secret"
REQUIRED = b"Authentification requise"


def directory():
    host, port = os.environ.get("PM_TEST_LDAPHOST"), os.environ.get("PM_TEST_LDAPPORT")
    if not host or not port:
        raise AssertionError("PM_TEST_LDAPHOST and PM_TEST_LDAPPORT are not set: run the tests "
                             "through scripts/test, which starts slapd")
    return host, int(port)


def cookie_of(headers):
    """The value of the "pmid" cookie set, and the user id it names."""
    value = headers.get("set-cookie", "").split(";")[0]
    assert value.startswith("pmid="), headers
    value = value[len("pmid="):]
    fields = urllib.parse.parse_qs(binascii.unhexlify(value).decode())
    return value, int(fields["user_id"][0])


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def wait_for(text, reader, what):
    """The text `reader()` returns once it holds `text` (log lines are written after the answer)."""
    deadline = time.time() + 5
    while True:
        content = reader()
        if text in content:
            return content
        if time.time() > deadline:
            raise AssertionError("%s never showed %r" % (what, text))
        time.sleep(0.05)


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(p * len(values)))]


class LoginServer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.db = pmserver.Database("login", PROGRAM, initial_password="initial-pw")
        cls.key = os.path.join(pmserver.scratch("pm-login-key-"), "des.key")
        with open(cls.key, "wb") as f:
            f.write(b"k3y-8byt")
        os.chmod(cls.key, 0o644)
        cls.srv = pmserver.Server(PROGRAM, cls.db, extra_ini="[q37]\nDesKey = %s\n" % cls.key,
                                  options=["--log-sql-statements"])
        cls.srv.start()
        cls.admin = cls.srv.login(1)

    @classmethod
    def tearDownClass(cls):
        cls.srv.close()
        cls.db.drop()

    def setUp(self):
        self.db.sql("DELETE FROM trace_entry")

    def login(self, login, password, cookie=None):
        body = urllib.parse.urlencode({"login": login, "password": password})
        return self.srv.request("POST", "/ajax/authenticate", body=body, headers=FORM, cookie=cookie)

    def add_source(self, name, base, reader_password=READER_PASSWORD, port=None):
        host, ldap_port = directory()
        body = {"ldap": {"name": name, "address": host, "port": port or ldap_port,
                         "readUsername": READER_DN, "readPassword": reader_password, "dn": base,
                         "attributeLogin": "uid", "attributeFirstName": "givenName",
                         "attributeLastName": "sn"}}
        status, _, data = self.srv.request("POST", "/api/ldaps", body=json.dumps(body), headers=JSON,
                                           cookie=self.admin)
        self.assertEqual(status, 200, data)
        return json.loads(data)["ldap"]["id"]

    def trail(self):
        return self.db.sql("SELECT action || ' ' || user_id || ' ' || object_id || ' ' || user_login || "
                           "' [' || details || ']' FROM trace_entry ORDER BY id").splitlines()

    def test_local_logins(self):
        status, headers, body = self.login("admin", "initial-pw")
        self.assertEqual((status, body), (200, b'{"uid":1}'))
        self.assertEqual(headers["content-type"], "application/json")
        cookie, user = cookie_of(headers)
        self.assertEqual(user, 1)
        self.assertEqual(self.trail(), ["login 1 1 admin []"])

        status, _, body = self.login("admin", "initial-pw", cookie=cookie)
        self.assertEqual((status, body.decode()), (400, "Vous êtes déja connecté"))

        self.db.sql("DELETE FROM trace_entry")
        for login, password, trail in [
                ("admin", "wrong", ["login 1 1 admin [Échec de Connection]"]),
                ("nobody", "wrong", ["login 0 0 nobody [Échec de Connection]"]),
                ("admin", "", [])]:
            status, headers, body = self.login(login, password)
            self.assertEqual((status, body), (401, REQUIRED), login)
            self.assertEqual(cookie_of(headers)[1], 0)
            self.assertEqual(self.trail(), trail, login)
            self.db.sql("DELETE FROM trace_entry")

        status, headers, body = self.srv.request("POST", "/ajax/logout", cookie=cookie)
        self.assertEqual((status, body), (204, b""))
        self.assertEqual(cookie_of(headers)[1], 0)
        self.assertEqual(self.trail(), ["logout 1 1 admin []"])
        status, _, _ = self.srv.request("GET", "/api/ldaps/0", cookie=cookie)
        self.assertEqual(status, 401)

    def test_directory_logins_and_sources(self):
        people = self.add_source("people", "ou=people,dc=plovo,dc=test")
        status, headers, body = self.login("jdoe", "jdoe-pass")
        self.assertEqual(status, 200, body)
        uid = json.loads(body)["uid"]
        self.assertEqual(cookie_of(headers)[1], uid)
        self.assertEqual(self.db.sql("SELECT firstname || ' ' || lastname || ' ' || source FROM users "
                                     "WHERE id=%d" % uid), "John Doe %d" % people)
        self.assertEqual(self.trail(), ["create 1 %d admin []" % people, "login 0 0 jdoe []"])

        # An edit that sends the reader password back as the answers show it keeps it.
        status, _, data = self.srv.request("GET", "/api/ldaps/%d" % people, cookie=self.admin)
        record = json.loads(data)["ldap"]
        self.assertEqual(record["readPassword"], "")
        record["name"] = "people (edited)"
        status, _, data = self.srv.request("PUT", "/api/ldaps/%d" % people,
                                           body=json.dumps({"ldap": record}), headers=JSON,
                                           cookie=self.admin)
        self.assertEqual(status, 200, data)
        status, _, body = self.login("jdoe", "jdoe-pass")
        self.assertEqual((status, json.loads(body)["uid"]), (200, uid))

        # "*" reaches the directory escaped.
        status, _, body = self.login("jd*", "jdoe-pass")
        self.assertEqual((status, body), (401, REQUIRED))
        wait_for('filter="(uid=jd\\2A)"', lambda: read(os.environ["PM_TEST_LDAPLOG"]), "slapd's log")

        # Answers and log lines (SQL and HTTP included) never carry a password.
        answers = b""
        for target in ("/api/ldaps", "/api/ldaps/%d" % people):
            answers += self.srv.request("GET", target, cookie=self.admin)[2]
        self.srv.request("POST", "/ajax/authenticate?login=jdoe&password=jdoe-pass")
        log = wait_for("'POST /ajax/authenticate?login=jdoe&password=***' -> 200", self.srv.log,
                       "the server's log")
        self.assertIn('insert into "ldaps"', log)
        for secret in (READER_PASSWORD, "jdoe-pass"):
            self.assertNotIn(secret, log)
            self.assertNotIn(secret.encode(), answers)
        status, _, _ = self.srv.request("DELETE", "/api/ldaps/%d" % people, cookie=self.admin)
        self.assertEqual(status, 204)

    def test_latency(self):
        """Login p50 under 100 ms; GET /api/ldaps/0 under 50 ms at p99 beside 64 logins at once."""
        self.db.sql("INSERT INTO users (id, login, source, password, firstname, lastname, language) "
                    "SELECT 1000 + i, 'crowd' || i, 0, password, 'C', 'R', 'en-us' "
                    "FROM users, generate_series(0, 63) i WHERE id = 1")
        viewer = self.srv.login(1)
        for attempt in range(2):
            logins = []
            for _ in range(20):
                t0 = time.perf_counter()
                status, _, _ = self.login("admin", "initial-pw")
                logins.append(time.perf_counter() - t0)
                self.assertEqual(status, 200)
            stop = threading.Event()

            def crowd(i):
                while not stop.is_set():
                    self.login("crowd%d" % i, "initial-pw")

            threads = [threading.Thread(target=crowd, args=(i,)) for i in range(64)]
            for t in threads:
                t.start()
            time.sleep(0.5)
            gets = []
            for _ in range(200):
                t0 = time.perf_counter()
                status, _, _ = self.srv.request("GET", "/api/ldaps/0", cookie=viewer)
                gets.append(time.perf_counter() - t0)
                self.assertEqual(status, 200)
                time.sleep(0.005)
            stop.set()
            for t in threads:
                t.join()
            p50, p99 = statistics.median(logins), percentile(gets, 0.99)
            print("login p50 %.1f ms; GET /api/ldaps/0 beside 64 logins p50 %.1f ms p99 %.1f ms"
                  % (p50 * 1000, statistics.median(gets) * 1000, p99 * 1000), file=sys.stderr)
            # One more measure when the machine was busy with something else.
            if (p50 <= 0.100 and p99 < 0.050) or attempt == 1:
                break
        self.assertLessEqual(p50, 0.100)
        self.assertLess(p99, 0.050)


if __name__ == "__main__":
    PROGRAM = sys.argv[1]
    sys.path.insert(0, os.path.join(sys.argv[2], "tests", "support"))
    import pmserver  # noqa: E402
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
