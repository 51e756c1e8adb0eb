#!/usr/bin/env python3
"""The background jobs of the running `plovo-manager server`: their launch,
and the stop order (job controller, web server, database) on a stop signal:
server_jobs_test.py PROGRAM SOURCE_DIR."""
import os
import signal
import sys
import time
import unittest

PROGRAM = None
pmserver = None

STOP_LINES = [
    "jobs: Job controller asked to exit. Waiting for active jobs to finish",
    "jobs: Job controller exited",
    "server: Closing web server",
    "database: Closing database connection",
]


def positions(log, lines):
    """The offset of each line in `log`, each searched after the one before (-1: missing)."""
    out, at = [], 0
    for line in lines:
        found = log.find(line, at)
        out.append(found)
        if found >= 0:
            at = found + len(line)
    return out


class ServerJobs(unittest.TestCase):
    def setUp(self):
        self.db = pmserver.Database("jobs", PROGRAM)
        self.key = os.path.join(pmserver.scratch("pm-jobs-key-"), "des.key")
        with open(self.key, "wb") as f:
            f.write(b"8bytekey")
        os.chmod(self.key, 0o644)
        self.servers = []

    def tearDown(self):
        for srv in self.servers:
            srv.close()
        self.db.drop()
        os.remove(self.key)
        os.rmdir(os.path.dirname(self.key))

    def server(self, key=None):
        srv = pmserver.Server(PROGRAM, self.db, extra_ini="[q37]\nClientName = console\nDesKey = %s\n"
                              % (key or self.key), options=["--log-sql-statements"])
        self.servers.append(srv)
        srv.start()
        return srv

    def add_client(self):
        # "s3cret" under the key "8bytekey": the launch decrypts it.
        self.db.sql("INSERT INTO partners (hostid, hostidssl, type, is_client, is_server, description, ip, "
                    "password) VALUES ('console', 'console-ssl', 'q37', true, false, '', '127.0.0.1', "
                    "'5b3d53d1d39889ba')")

    def wait_for(self, srv, text):
        for _ in range(200):
            if text in srv.log():
                return
            time.sleep(0.05)
        self.fail("%r not logged: %s" % (text, srv.log()))

    def assert_stopped_in_order(self, srv, sig=signal.SIGTERM):
        self.assertEqual(srv.stop(sig), 0, srv.log())
        log = srv.log()
        at = positions(log, STOP_LINES)
        self.assertNotIn(-1, at, log)
        self.assertEqual(at, sorted(at), log)

    def test_jobs_start_after_the_web_server_and_stop_first(self):
        self.add_client()
        srv = self.server()
        self.wait_for(srv, "jobs: launching background jobs")
        log = srv.log()
        order = positions(log, ["server: Starting web server on http://127.0.0.1:%d/ ." % srv.port,
                                "jobs: Job controller started", "jobs: launching background jobs"])
        self.assertNotIn(-1, order, log)
        self.assertNotIn("[ERROR", log)
        self.assert_stopped_in_order(srv)

    def test_a_missing_client_partner_starts_no_job_and_the_console_serves_on(self):
        srv = self.server()
        self.wait_for(srv, "Client 'console' cannot be found in database. No job will be started")
        status, _, _ = srv.request("GET", "/api/sites")
        self.assertEqual(status, 401)
        self.assert_stopped_in_order(srv, signal.SIGINT)

    def test_an_unreadable_des_key_starts_no_job(self):
        self.add_client()
        missing = self.key + ".missing"
        srv = self.server(key=missing)
        self.wait_for(srv, "Cannot read DES key: %s. It will not be possible to fetch transfer list "
                      "from Q37 servers" % missing)
        self.assert_stopped_in_order(srv, signal.SIGQUIT)


def main():
    global PROGRAM, pmserver
    PROGRAM, source_dir = sys.argv[1], sys.argv[2]
    sys.path.insert(0, os.path.join(source_dir, "tests", "support"))
    import pmserver as module
    pmserver = module
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)


if __name__ == "__main__":
    main()
