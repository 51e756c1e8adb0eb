#!/usr/bin/env python3
"""The transfer-history import of the running `plovo-manager server` against
the fake managed server (tests/fake_q37/fake_q37.py), with a history period
of 3 seconds: history_test.py PROGRAM SOURCE_DIR."""
import calendar
import http.client
import json
import os
import shutil
import signal
import subprocess
import sys
import time
import unittest

PROGRAM = None
SOURCE_DIR = None
pmserver = None

PERIOD = 3  # seconds, --q37-history-refresh
# "s3cret" under the DES key "8bytekey".
CLIENT_PASSWORD = "5b3d53d1d39889ba"
ZERO_TIME = "0001-01-01T00:00:00Z"


class Fake:
    """The fake managed server, driven through its admin port."""

    def __init__(self):
        self.dir = pmserver.scratch("pm-history-fake-")
        subprocess.run(["sh", os.path.join(SOURCE_DIR, "tests", "fake_q37", "make_certs.sh"), self.dir],
                       check=True, timeout=60)
        self.proc = subprocess.Popen([sys.executable, os.path.join(SOURCE_DIR, "tests", "fake_q37", "fake_q37.py"),
                                      "--certs", self.dir], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True)
        self.admin_port = json.loads(self.proc.stdout.readline())["admin_port"]
        self.signing_key = os.path.join(self.dir, "signing.key")
        with open(self.signing_key, "wb") as f:
            f.write(b"history-signing-key")
        os.chmod(self.signing_key, 0o644)
        self.admin("PUT", "/auth", {"key_file": self.signing_key, "users": {"console": "s3cret"}})

    def admin(self, method, path, body=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.admin_port, timeout=30)
        try:
            data = json.dumps(body).encode() if body is not None else None
            conn.request(method, path, body=data, headers={"Content-Type": "application/json"})
            r = conn.getresponse()
            payload = r.read()
            if r.status != 200:
                raise AssertionError("fake %s %s: %d %s" % (method, path, r.status, payload))
            return json.loads(payload or b"null")
        finally:
            conn.close()

    def add_server(self, hostid):
        return self.admin("POST", "/servers", {"hostid": hostid, "tls": "good"})["port"]

    def transfers(self, hostid, transfers):
        self.admin("PUT", "/hosts/%s/transfers" % hostid, transfers)

    def fault(self, hostid, fault):
        self.admin("PUT", "/hosts/%s/fault" % hostid, fault)

    def journal(self, hostid=None):
        return [e for e in self.admin("GET", "/journal") if hostid is None or e.get("hostid") == hostid]

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=10)
        self.proc.stdout.close()
        shutil.rmtree(self.dir, ignore_errors=True)


def ms(year, month, day, hour, minute=0, second=0, milli=0):
    return calendar.timegm((year, month, day, hour, minute, second, 0, 0, 0)) * 1000 + milli


def transfer(sid, start, status, stop=None, name=None, rule="rAB"):
    return {"SPECIALID": sid, "Requester": "A", "Requested": "B", "IDRULE": rule,
            "OriginalName": "/out/" + (name or "file%d.dat" % sid), "OriginalSize": 1000, "ModeTrans": 1,
            "StartTrans": start, "StopTrans": start + 2000 if stop is None else stop, "UPDATEDINFO": status}


class History(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fake = Fake()

    @classmethod
    def tearDownClass(cls):
        cls.fake.close()

    def setUp(self):
        self.db = pmserver.Database("history", PROGRAM)
        self.key = os.path.join(pmserver.scratch("pm-history-key-"), "des.key")
        with open(self.key, "wb") as f:
            f.write(b"8bytekey")
        os.chmod(self.key, 0o644)
        self.db.sql("INSERT INTO sites (id, name) VALUES (1, 'site1')")
        self.srv = None
        self.fake.admin("DELETE", "/journal")

    def tearDown(self):
        if self.srv:
            self.srv.close()
        self.db.drop()
        shutil.rmtree(os.path.dirname(self.key), ignore_errors=True)

    def add_client(self):
        self.db.sql("INSERT INTO partners (hostid, hostidssl, type, is_client, is_server, description, ip, "
                    "password, site_id) VALUES ('console', 'console-ssl', 'q37', true, false, '', '127.0.0.1', "
                    "'%s', 1)" % CLIENT_PASSWORD)

    def add_server(self, hostid, port, transfers=(), kind="q37", last_log_sync=None):
        self.db.sql("INSERT INTO partners (hostid, type, is_client, is_server, description, ip, password, "
                    "port_q37_rest, site_id, last_log_sync) VALUES ('%s', '%s', true, true, '', '127.0.0.1', '', "
                    "%d, 1, %s)"
                    % (hostid, kind, port, last_log_sync or "NULL"))
        self.fake.transfers(hostid, list(transfers))

    def start(self):
        self.srv = pmserver.Server(
            PROGRAM, self.db,
            extra_ini="[q37]\nClientName = console\nDesKey = %s\nRestSigningKey = %s\nRootCA = %s\n"
                      % (self.key, self.fake.signing_key, os.path.join(self.fake.dir, "ca.pem")),
            options=["--q37-history-refresh", "%ds" % PERIOD])
        self.srv.start()
        return self.srv

    def wait_for(self, text, count=1, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.srv.log().count(text) >= count:
                return time.time()
            time.sleep(0.02)
        self.fail("%r not logged %d times: %s" % (text, count, self.srv.log()))

    def assert_stopped(self):
        self.assertEqual(self.srv.stop(), 0, self.srv.log())
        self.assertNotIn("A job exited with error", self.srv.log())

    def sync_ms(self, hostid):
        return self.db.sql("SELECT (extract(epoch FROM last_log_sync) * 1000)::bigint FROM partners "
                           "WHERE hostid = '%s'" % hostid)

    def test_first_run_one_period_after_start_and_the_whole_history_when_never_synchronised(self):
        self.add_client()
        day = (2026, 3, 2)
        port = self.fake.add_server("A")
        self.add_server("A", port, [transfer(1, ms(*day, 10), 6), transfer(2, ms(*day, 9, 30), 5),
                                    transfer(3, ms(*day, 9), 4)])
        self.start()
        launched = self.wait_for("jobs: launching background jobs")
        first = self.wait_for("History for server A updated")
        requests = self.fake.journal("A")
        self.assertGreaterEqual(first - launched, PERIOD - 0.5, self.srv.log())
        self.assertEqual(len(requests), 1, requests)  # a page of 3 ends the paging
        body = json.loads(requests[0]["body"])
        self.assertEqual(body["LIMIT"], 10)
        self.assertIs(body["ALLSTATUS"], True)
        self.assertEqual(body["STARTTRANS"], ZERO_TIME)
        self.assertIn("STOPTRANS", body)
        self.assertEqual(requests[0]["signature"], "valid")
        self.assertEqual(self.db.sql("SELECT string_agg(filename || ':' || status, ',' ORDER BY filename) "
                                     "FROM transfer_log"), "file1.dat:6,file3.dat:4")
        self.assertEqual(self.sync_ms("A"), str(ms(*day, 9, 30)))
        self.assert_stopped()

    def test_a_page_of_nine_ends_the_paging_and_ten_ask_one_more(self):
        self.add_client()
        start = int(time.time() * 1000) - 3_600_000
        for hostid, n in (("N9", 9), ("N10", 10)):
            port = self.fake.add_server(hostid)
            self.add_server(hostid, port, [transfer(i, start + i * 1000, 6, name="%s-%d" % (hostid, i))
                                           for i in range(1, n + 1)])
        self.start()
        self.wait_for("History for server N9 updated")
        self.wait_for("History for server N10 updated")
        self.assertEqual(len(self.fake.journal("N9")), 1)
        self.assertEqual(len(self.fake.journal("N10")), 2)
        self.assertEqual(self.db.sql("SELECT count(*) FROM transfer_log"), "19")
        self.assert_stopped()

    def test_a_missing_client_partner_schedules_nothing_and_sends_nothing(self):
        port = self.fake.add_server("A")
        self.add_server("A", port, [transfer(1, ms(2026, 3, 2, 10), 6)])
        self.start()
        self.wait_for("Client 'console' cannot be found in database. No job will be started")
        time.sleep(PERIOD + 1.5)
        log = self.srv.log()
        self.assertEqual(log.count("cannot be found in database"), 1, log)
        self.assertNotIn("Updating server", log)
        self.assertNotIn("Updating flow log", log)
        self.assertEqual(self.fake.journal("A"), [])
        self.assert_stopped()

    def test_transfers_sharing_one_start_millisecond_are_all_imported(self):
        self.add_client()
        start = int(time.time() * 1000) - 3_600_000
        port = self.fake.add_server("S")
        self.add_server("S", port, [transfer(i, start, 6) for i in range(1, 26)] +
                        [transfer(100 + i, start - 5 + i, 6) for i in range(5)])
        self.start()
        self.wait_for("History for server S updated")
        self.assertEqual(self.db.sql("SELECT count(*) FROM transfer_log"), "30")
        self.assert_stopped()

    def test_an_unreachable_server_does_not_stop_the_others(self):
        self.add_client()
        start = int(time.time() * 1000) - 3_600_000
        closed = self.fake.add_server("U")
        self.fake.admin("POST", "/listeners/%d/close" % closed)
        self.add_server("U", closed)
        port = self.fake.add_server("B")
        self.add_server("B", port, [transfer(1, start, 6)], kind="gwftp")
        # Never asked: not a server, external, or of a kind without REST.
        self.db.sql("INSERT INTO partners (hostid, type, is_client, is_server, is_external, description, ip, "
                    "password, port_q37_rest, site_id) VALUES "
                    "('C1', 'q37', true, false, false, '', '127.0.0.1', '', %d, 1), "
                    "('E1', 'q37', true, true, true, '', '127.0.0.1', '', %d, 1), "
                    "('F1', 'ftp', true, true, false, '', '127.0.0.1', '', %d, 1)" % (port, port, port))
        self.start()
        self.wait_for("History for server B updated")
        self.wait_for("An error occured executing a REST request to server U history: ")
        log = self.srv.log()
        for other in ("C1", "E1", "F1"):
            self.assertNotIn("Updating server %s history" % other, log)
        self.assertEqual(self.db.sql("SELECT count(*) FROM transfer_log"), "1")
        self.assertEqual(self.db.sql("SELECT last_log_sync IS NULL FROM partners WHERE hostid = 'U'"), "t")
        self.assertEqual(self.db.sql("SELECT last_log_sync IS NULL FROM partners WHERE hostid = 'B'"), "f")
        self.assert_stopped()

    def test_a_refused_record_does_not_stop_its_server(self):
        self.add_client()
        start = int(time.time() * 1000) - 3_600_000
        port = self.fake.add_server("R")
        # Its end lies before its start: the transfer log refuses it.
        self.add_server("R", port, [transfer(1, start, 6), transfer(2, start + 1000, 6, stop=start),
                                    transfer(3, start + 2000, 4)])
        self.start()
        self.wait_for("History for server R updated")
        log = self.srv.log()
        self.assertIn("Transfer 2 reported by R refused and skipped: ", log)
        self.assertRegex(log, r"\[ERROR +\] jobs: .*Transfer 2 reported by R refused and skipped: .*EndTime")
        self.assertEqual(self.db.sql("SELECT string_agg(filename, ',' ORDER BY filename) FROM transfer_log"),
                         "file1.dat,file3.dat")
        self.assert_stopped()

    def test_stop_during_an_import_waits_for_it(self):
        self.add_client()
        port = self.fake.add_server("SLOW")
        self.add_server("SLOW", port, [transfer(1, int(time.time() * 1000) - 60_000, 6)])
        self.fake.fault("SLOW", {"delay": 2})
        self.start()
        self.wait_for("Updating server SLOW history")
        stopped = time.time()
        self.assertEqual(self.srv.stop(), 0, self.srv.log())
        self.assertGreaterEqual(time.time() - stopped, 1.5)
        log = self.srv.log()
        ended = log.find("An error occured executing a REST request to server SLOW history")
        self.assertGreaterEqual(ended, 0, log)
        self.assertLess(log.find("Job controller asked to exit"), ended, log)
        self.assertLess(ended, log.find("Job controller exited"), log)


def main():
    global PROGRAM, SOURCE_DIR, pmserver
    PROGRAM, SOURCE_DIR = sys.argv[1], sys.argv[2]
    sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "support"))
    import pmserver as module
    pmserver = module
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)


if __name__ == "__main__":
    main()
