#!/usr/bin/env python3
"""`plovo-manager server` stopped while a web deployment runs its command:
server_stop_test.py PROGRAM SOURCE_DIR."""
import json
import os
import re
import signal
import sys
import time
import unittest

PROGRAM = None
SOURCE_DIR = None
pmserver = None

# A deployment command that says what it sends, then takes a minute; its
# process id is kept so that the test can end it.
SLOW_FAKE = """#!/bin/sh
here=$(dirname "$0")
echo $$ >"$here/pid"
echo "sending $6"
exec sleep 60
"""

# What a crash or a sanitizer leaves in the log.
CRASH = re.compile(r"AddressSanitizer|LeakSanitizer|ThreadSanitizer|UndefinedBehaviorSanitizer|"
                   r"runtime error:|terminate called|Segmentation fault|Aborted|core dumped")


class StopDuringDeployment(unittest.TestCase):
    def setUp(self):
        self.db = pmserver.Database("deploy_stop", PROGRAM)
        self.dir = pmserver.scratch("pm-deploy-stop-")
        self.out = os.path.join(self.dir, "out")
        os.mkdir(self.out)
        os.chmod(self.out, 0o755)
        self.fake = os.path.join(self.dir, "q37-client")
        with open(self.fake, "w") as f:
            f.write(SLOW_FAKE)
        os.chmod(self.fake, 0o755)
        key = os.path.join(self.dir, "des.key")
        with open(key, "wb") as f:
            f.write(b"k3y-8byt")
        # The console's client "pm" and the server A in one site; the
        # diffusion flow sends to A over the rule "conf".
        for statement in [
            "INSERT INTO sites (id, name) VALUES (1, 'site1')",
            "INSERT INTO partners (id, site_id, type, is_client, is_server, description, hostid, hostidssl, "
            "ip, password) VALUES (1, 1, 'q37', true, false, '', 'pm', 'pm-ssl', '10.0.0.1', '00'), "
            "(2, 1, 'q37', false, true, '', 'A', 'A-ssl', '10.0.0.2', '00')",
            "INSERT INTO flows (id, name, origin_id, template) VALUES (1, 'diffusion', 1, 2)",
            "INSERT INTO flow_dest (flow_id, partner_id) VALUES (1, 2)",
            "INSERT INTO rules (name, step_id, flow_id, origin_id, destination_id, \"order\", mode) "
            "VALUES ('conf', 0, 1, 1, 2, 1, 'auto')",
        ]:
            self.db.sql(statement)
        ini = ("[q37]\nDesKey = %s\nOutDir = %s\nQ37Cmd = %s\nClientName = pm\n"
               "DiffusionRule = déploiement_config\n" % (key, self.out, self.fake))
        self.srv = pmserver.Server(PROGRAM, self.db, extra_ini=ini)

    def tearDown(self):
        try:
            with open(os.path.join(self.dir, "pid")) as f:
                os.kill(int(f.read()), signal.SIGKILL)
        except (OSError, ValueError):
            pass
        self.srv.close()
        self.db.drop()

    def get(self, target, cookie):
        status, _, body = self.srv.request("GET", target, cookie=cookie,
                                           headers={"X-Requested-With": "XMLHttpRequest"})
        self.assertEqual(status, 200, body)
        return json.loads(body)

    def test_sigterm_mid_deployment_ends_with_status_0_and_leaves_no_session(self):
        self.srv.start()
        cookie = self.srv.login(1)
        started = self.get("/api/install-conf", cookie)
        self.assertEqual(started["state"], "started")
        job = started["id"]
        # Poll until the command runs.
        log = ""
        deadline = time.time() + 30
        while "sending " not in log:
            self.assertLess(time.time(), deadline, log)
            answer = self.get("/api/install-conf?id=" + job, cookie)
            self.assertEqual(answer["state"], "running", answer)
            log += answer["message"]
            time.sleep(0.05)
        self.assertIn("Running: %s pm send -to A -file %s/A-" % (self.fake, self.out), log)
        self.assertNotIn("End", log)
        with open(os.path.join(self.dir, "pid")) as f:
            command = int(f.read())

        stopping = time.time()
        status = self.srv.stop(signal.SIGTERM)
        server_log = self.srv.log()
        self.assertEqual(status, 0, server_log)
        # The stop waits neither for the command nor for the push.
        self.assertLess(time.time() - stopping, 10, server_log)
        self.assertIsNone(CRASH.search(server_log), server_log)
        # The stop's order: the jobs, then the web server.
        stops = [l for l in server_log.splitlines() if re.search(r"Job controller exited|Closing", l)]
        self.assertEqual(len(stops), 2, server_log)
        self.assertRegex(stops[0], r"\[INFO +\] jobs: Job controller exited$")
        self.assertRegex(stops[1], r"\[INFO +\] server: Closing web server$")
        # The deployment was cut short, not failed: no error of it on "server".
        self.assertNotIn("deployments failed", server_log)
        # The command was left to the system, still running.
        os.kill(command, 0)

        # What stays: the audit entry and the archive; the push's transaction
        # ended with the process's connections.
        self.assertEqual(self.db.sql("SELECT count(*) FROM trace_entry WHERE action = 'install' "
                                     "AND target = 'batch' AND object_name = 'installation'"), "1")
        self.assertEqual([re.sub(r"-\d{14}\.zip$", "", n) for n in os.listdir(self.out)], ["A"])
        deadline = time.time() + 10
        while self.db.sql("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                          "AND pid <> pg_backend_pid()") != "0":
            self.assertLess(time.time(), deadline, "sessions of the stopped server remain")
            time.sleep(0.05)

        # The job table does not outlive the process: a restarted server
        # answers the id as done, and a new deployment takes the push lock.
        with open(self.fake, "w") as f:
            f.write("#!/bin/sh\necho \"sent $6\"\n")
        self.srv.start()
        self.assertEqual(self.get("/api/install-conf?id=" + job, cookie), {"state": "done"})
        again = self.get("/api/install-conf", cookie)["id"]
        log = ""
        deadline = time.time() + 30
        while True:
            self.assertLess(time.time(), deadline, log)
            answer = self.get("/api/install-conf?id=" + again, cookie)
            if answer["state"] == "done":
                break
            log += answer["message"]
            time.sleep(0.05)
        self.assertEqual(answer, {"error": None, "message": "\n\n[TERMINÉ ]", "state": "done"}, log)
        self.assertTrue(log.startswith("Starting\n"), log)
        self.assertTrue(log.endswith("End\n"), log)
        self.assertEqual(self.srv.stop(), 0, self.srv.log())
        self.assertIsNone(CRASH.search(self.srv.log()), self.srv.log())


def main():
    global PROGRAM, SOURCE_DIR, pmserver
    PROGRAM, SOURCE_DIR = sys.argv[1], sys.argv[2]
    sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "support"))
    import pmserver as module
    pmserver = module
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)


if __name__ == "__main__":
    main()
