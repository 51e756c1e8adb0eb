#!/usr/bin/env python3
"""`plovo-manager server` black-box over a database loaded with `db dump`:
server_test.py PROGRAM SOURCE_DIR."""
import os
import re
import signal
import socket
import ssl
import subprocess
import sys
import threading
import time
import unittest
import warnings

PROGRAM = None
SOURCE_DIR = None
pmserver = None

NOT_FOUND = b"404 page not found\n"
PASS = object()
REFUSALS = ("Authentification requise", "Autorisation refusée", "Vous êtes déja connecté")


def curl(*args):
    p = subprocess.run(["curl", "-s", "-g", "--path-as-is", "-o", "/dev/null", "-D", "-", *args],
                       capture_output=True, timeout=30)
    return p.stdout.decode()


class Routing(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.db = pmserver.Database("routing", PROGRAM)
        cls.srv = pmserver.Server(PROGRAM, cls.db)
        cls.srv.start()
        cls.url = "http://127.0.0.1:%d" % cls.srv.port

    @classmethod
    def tearDownClass(cls):
        cls.srv.close()
        cls.db.drop()

    def test_unclean_paths_are_redirected_with_their_query(self):
        cases = [
            ("/api//sites", "/api/sites"),
            ("/api/./sites/?limit=1&a=[x]", "/api/sites/?limit=1&a=[x]"),
            ("/api/x/../links", "/api/links"),
            ("/./%5Cx.example", "/%5Cx.example"),
            ("//x.example/", "/x.example/"),
            ("/static/../api//users?q", "/api/users?q"),
        ]
        for target, location in cases:
            head = curl(self.url + target)
            self.assertTrue(head.startswith("HTTP/1.1 301 "), (target, head))
            self.assertIn("\r\nLocation: %s\r\n" % location, head, target)
            self.assertIn("\r\nContent-Length: 0\r\n", head, target)
            self.assertNotIn("Set-Cookie", head, target)

    def test_router_404s_skip_the_road(self):
        targets = [("HEAD", "/api/sites"), ("POST", "/api/sites/7"), ("GET", "/api/sites/"),
                               ("GET", "/api/sites/abc"), ("PUT", "/api/ldaps/-1"),
                               ("GET", "/api/unknown"), ("OPTIONS", "/ajax/unknown"),
                               ("GET", "/ajax/partners/apps/"), ("GET", "/static/app.js"),
                               ("GET", "/assets/x.css"), ("GET", "/favicon.ico")]
        for method, target in targets:
            status, headers, body = self.srv.request(method, target)
            self.assertEqual(status, 404, (method, target))
            if method != "HEAD":
                self.assertEqual(body, NOT_FOUND, (method, target))
            self.assertEqual(headers["content-type"], "text/plain; charset=utf-8")
            self.assertNotIn("set-cookie", headers, (method, target))
        self.srv.request("GET", "/api/sites")  # its line comes after theirs would
        time.sleep(0.2)
        log = self.srv.log()
        for method, target in targets:
            self.assertNotIn("'%s %s' ->" % (method, target), log)

    def test_the_start_page_takes_every_other_path_through_the_road(self):
        start, _, page = self.srv.request("GET", "/")
        self.assertNotEqual(start, 404)
        for method, target in [("GET", "/"), ("GET", "/api"), ("GET", "/apix"), ("DELETE", "/ajaxy/z"),
                               ("POST", "/anything?x=1"), ("HEAD", "/")]:
            status, headers, body = self.srv.request(method, target)
            self.assertEqual(status, start, (method, target))
            self.assertRegex(headers["set-cookie"], r"^pmid=[0-9a-f]+; Path=/; HttpOnly; SameSite=Lax$")
            if method != "HEAD":
                self.assertEqual(body, page)
        # The line follows the answer; a Result without status logs 0.
        time.sleep(0.2)
        self.assertRegex(self.srv.log(), r"'POST /anything\?x=1' -> (0|%d) served in \d+\.\d{6}s" % start)

    def test_every_check_answers_with_its_text(self):
        db = self.db
        db.sql("INSERT INTO users (id, login, password, firstname, lastname, language) VALUES "
               "(50, 'viewer', '', 'v', 'v', 'en-us'), (51, 'gone', '', 'g', 'g', 'en-us')")
        db.sql("INSERT INTO owner_rights (owner_type, owner_id, right_id) "
               "SELECT 'user', 50, id FROM rights WHERE target = 'site' AND action = 'view'")
        admin, viewer, gone = self.srv.login(1), self.srv.login(50), self.srv.login(51)
        db.sql("DELETE FROM users WHERE id = 51")
        # PASS: the checks let the request through to the endpoint.
        cases = [
            ("GET", "/api/sites", None, 401, "Authentification requise"),
            ("GET", "/api/sites", gone, 401, "Authentification requise"),
            ("GET", "/api/sites", viewer, PASS, None),
            ("PUT", "/api/sites/1", viewer, 403, "Autorisation refusée"),
            ("GET", "/api/partners", viewer, PASS, None),
            ("GET", "/api/partners", None, 401, "Authentification requise"),
            ("POST", "/ajax/authenticate", viewer, 400, "Vous êtes déja connecté"),
            ("GET", "/api/flow_params", viewer, 403, "Autorisation refusée"),
            ("GET", "/api/flow_params", admin, PASS, None),
            ("GET", "/api/users/50", viewer, PASS, None),
            ("GET", "/api/users/1", viewer, 403, "Autorisation refusée"),
            ("GET", "/api/users/1", None, 401, "Authentification requise"),
            ("GET", "/api/users/1", admin, PASS, None),
            ("GET", "/api/users/99999999999999999999", None, 500,
             'strconv.ParseInt: parsing "99999999999999999999": value out of range'),
            ("GET", "/ajax/templates/tasks-list", None, PASS, None),
        ]
        for method, target, cookie, status, text in cases:
            got, headers, body = self.srv.request(method, target, cookie=cookie,
                                                  body="" if method in ("PUT", "POST") else None)
            self.assertIn("set-cookie", headers)
            if status is PASS:
                self.assertNotIn(got, (400, 401, 403, 404), (method, target, body))
                self.assertNotIn(body.decode(), REFUSALS, (method, target))
                continue
            self.assertEqual((got, body.decode()), (status, text), (method, target))
            self.assertEqual(headers["content-type"], "text/plain; charset=utf-8", target)
        # The cookie of the deleted user's session is not resumed as that user.
        got, headers, _ = self.srv.request("GET", "/api/partners", cookie=gone)
        self.assertEqual(got, 401)
        self.assertIn("Error: strconv.ParseInt: parsing", self.srv.log())

    def test_a_body_beyond_10_mib_is_refused(self):
        limit = 10 * 1024 * 1024
        for size, status in [(limit + 1, "413 "), (limit, "401 ")]:
            with socket.create_connection(("127.0.0.1", self.srv.port), timeout=10) as s:
                s.sendall(b"POST /api/sites HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
                          b"Content-Length: %d\r\n\r\n" % size)
                first = s.recv(65536).decode()
                if first.startswith("HTTP/1.1 100 Continue"):
                    s.sendall(b"x" * size)
                    first = first.split("\r\n\r\n", 1)[1] or s.recv(65536).decode()
                self.assertTrue(first.startswith("HTTP/1.1 " + status), (size, first))

    def test_keep_alive_serves_several_requests_on_one_connection(self):
        conn = self.srv.connection()
        for _ in range(3):
            conn.request("GET", "/api/sites")
            r = conn.getresponse()
            self.assertEqual((r.status, r.read()), (401, "Authentification requise".encode()))
        conn.close()


class Tls(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.db = pmserver.Database("tls", PROGRAM)
        cls.certs = pmserver.scratch("pm-web-certs-")
        subprocess.run(["sh", os.path.join(SOURCE_DIR, "tests/fake_q37/make_certs.sh"), cls.certs],
                       check=True, timeout=60)

    @classmethod
    def tearDownClass(cls):
        cls.db.drop()

    def server(self, key, cert):
        srv = pmserver.Server(PROGRAM, self.db,
                              options=["--ssl-key", key, "--ssl-cert", cert] if key or cert else [])
        self.addCleanup(srv.close)
        return srv

    def test_https_with_both_files(self):
        srv = self.server(os.path.join(self.certs, "good.key"), os.path.join(self.certs, "good.pem"))
        srv.https, srv.ca = True, os.path.join(self.certs, "ca.pem")
        srv.start()
        self.assertIn("Starting web server on https://127.0.0.1:%d/ ." % srv.port, srv.log())
        status, headers, _ = srv.request("GET", "/api/sites")
        self.assertEqual(status, 401)
        self.assertTrue(headers["set-cookie"].endswith("; HttpOnly; Secure; SameSite=Lax"), headers)
        # TLS 1.1 is refused.
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        ctx.load_verify_locations(srv.ca)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)
            ctx.minimum_version = ssl.TLSVersion.TLSv1
            ctx.maximum_version = ssl.TLSVersion.TLSv1_1
        with socket.create_connection(("127.0.0.1", srv.port), timeout=5) as raw:
            with self.assertRaises(ssl.SSLError):
                ctx.wrap_socket(raw, server_hostname="127.0.0.1")

    def test_one_file_alone_serves_plain_http(self):
        for key, cert in [(os.path.join(self.certs, "good.key"), ""), ("", os.path.join(self.certs, "good.pem"))]:
            srv = self.server(key, cert)
            srv.start()
            self.assertIn("Starting web server on http://127.0.0.1:%d/ ." % srv.port, srv.log())
            self.assertEqual(srv.request("GET", "/api/sites")[0], 401)
            srv.close()

    def test_a_missing_key_file_is_logged_and_the_process_lives(self):
        srv = self.server(os.path.join(self.certs, "missing.key"), os.path.join(self.certs, "good.pem"))
        srv.start(wait_listening=False)
        # The jobs may log their own errors first: wait for the server's.
        deadline = time.time() + 10
        while "Cannot load the TLS key" not in srv.log() and time.time() < deadline:
            time.sleep(0.05)
        self.assertRegex(srv.log(), r"\[ERROR +\] server: Cannot load the TLS key .*missing\.key")
        time.sleep(0.3)
        self.assertIsNone(srv.proc.poll())
        with self.assertRaises(OSError):
            socket.create_connection(("127.0.0.1", srv.port), timeout=1).close()
        self.assertEqual(srv.stop(), 0)
        self.assertIn("Closing web server", srv.log())


class Stop(unittest.TestCase):
    def test_sigterm_cuts_every_connection_and_stops_in_order(self):
        db = pmserver.Database("stop", PROGRAM)
        self.addCleanup(db.drop)
        srv = pmserver.Server(PROGRAM, db, options=["--log-sql-statements"])
        self.addCleanup(srv.close)
        srv.start()
        cookie = srv.login(1)
        idle = []
        for _ in range(40):
            s = socket.create_connection(("127.0.0.1", srv.port), timeout=5)
            s.sendall(b"GET /api/sites HTTP/1.1\r\nHost: x\r\n\r\n")
            s.recv(65536)
            idle.append(s)
        half = socket.create_connection(("127.0.0.1", srv.port), timeout=5)
        half.sendall(b"GET /api/sites HTTP/1.1\r\nHost: x\r\n")
        # A request blocked in the database: its session row is locked.
        lock = db.hold("LOCK TABLE sessions IN ACCESS EXCLUSIVE MODE")
        blocked = socket.create_connection(("127.0.0.1", srv.port), timeout=5)
        blocked.sendall(("GET /api/sites HTTP/1.1\r\nHost: x\r\nCookie: pmid=%s\r\n\r\n" % cookie).encode())
        deadline = time.time() + 10
        while "sessions" not in db.sql("SELECT query FROM pg_stat_activity WHERE wait_event_type = 'Lock'"):
            self.assertLess(time.time(), deadline, "the request does not wait for the lock")
            time.sleep(0.05)

        ends = {}

        def wait_eof(name, s):
            s.settimeout(5)
            try:
                while s.recv(65536):
                    pass
            except OSError:
                pass
            ends[name] = time.time()

        threads = [threading.Thread(target=wait_eof, args=(i, s)) for i, s in enumerate(idle)]
        threads += [threading.Thread(target=wait_eof, args=("half", half)),
                    threading.Thread(target=wait_eof, args=("blocked", blocked))]
        for t in threads:
            t.start()
        sent = time.time()
        srv.proc.send_signal(signal.SIGTERM)
        srv.proc.send_signal(signal.SIGINT)  # a later signal changes nothing
        for t in threads:
            t.join()
        status = srv.stop()
        pmserver.Database.release(lock)
        for s in idle + [half, blocked]:
            s.close()
        self.assertEqual(status, 0, srv.log())
        self.assertEqual(len(ends), 42)
        self.assertLess(max(ends.values()) - sent, 1.0, ends)
        log = srv.log()
        lines = [l for l in log.splitlines() if re.search(r"Closing|Server closed", l)]
        self.assertEqual(len(lines), 3, log)
        self.assertRegex(lines[0], r"\[INFO +\] server: Closing web server$")
        self.assertRegex(lines[1], r"\[ERROR +\] server: http: Server closed$")
        self.assertRegex(lines[2], r"\[INFO +\] database: Closing database connection$")
        deadline = time.time() + 10
        while db.sql("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                      "AND pid <> pg_backend_pid()") != "0":
            self.assertLess(time.time(), deadline, "sessions of the stopped server remain")
            time.sleep(0.05)


def main():
    global PROGRAM, SOURCE_DIR, pmserver
    PROGRAM, SOURCE_DIR = sys.argv[1], sys.argv[2]
    sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "support"))
    import pmserver as module
    pmserver = module
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)


if __name__ == "__main__":
    main()
