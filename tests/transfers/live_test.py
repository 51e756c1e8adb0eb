#!/usr/bin/env python3
"""The live transfer list and the transfer actions of the running
`plovo-manager server` against the fake managed servers of tests/fake_q37
(real signed HTTPS, with a journal of every request):
live_test.py PROGRAM SOURCE_DIR."""
import datetime
import json
import os
import subprocess
import sys
import threading
import time
import unittest
import http.client

PROGRAM = None
SOURCE_DIR = None
pmserver = None

NOT_FOUND = "La resource demandée n'a pas été trouvée"
# "s3cret" under the DES key "8bytekey".
CONSOLE_PASSWORD = "5b3d53d1d39889ba"


class FakeQ37:
    """fake_q37.py in a process of its own, driven through its admin port."""

    def __init__(self):
        self.dir = pmserver.scratch("pm-fake-q37-")
        subprocess.run(["sh", os.path.join(SOURCE_DIR, "tests/fake_q37/make_certs.sh"), self.dir],
                       check=True, timeout=60)
        self.proc = subprocess.Popen([sys.executable, os.path.join(SOURCE_DIR, "tests/fake_q37/fake_q37.py"),
                                      "--certs", self.dir], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.admin_port = json.loads(self.proc.stdout.readline())["admin_port"]

    def admin(self, method, path, body=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.admin_port, timeout=30)
        try:
            data = json.dumps(body).encode() if body is not None else b""
            conn.request(method, path, body=data, headers={"Content-Length": str(len(data))})
            r = conn.getresponse()
            answer = json.loads(r.read() or b"null")
            if r.status != 200:
                raise AssertionError("fake admin %s %s: %s" % (method, path, answer))
            return answer
        finally:
            conn.close()

    def add_server(self, hostid):
        return self.admin("POST", "/servers", {"hostid": hostid, "tls": "good"})["port"]

    def set_transfers(self, hostid, transfers):
        self.admin("PUT", "/hosts/%s/transfers" % hostid, transfers)

    def set_fault(self, hostid, fault):
        self.admin("PUT", "/hosts/%s/fault" % hostid, fault)

    def clear_fault(self, hostid):
        self.admin("DELETE", "/hosts/%s/fault" % hostid)

    def set_auth(self, key_file, users):
        self.admin("PUT", "/auth", {"key_file": key_file, "users": users})

    def journal(self, path=None):
        return [e for e in self.admin("GET", "/journal") if path is None or e.get("path") == path]

    def clear_journal(self):
        self.admin("DELETE", "/journal")

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=10)
        self.proc.stdout.close()
        subprocess.run(["rm", "-rf", self.dir], check=False)


def now_ms():
    return int(time.time() * 1000)


def transfer(sid, status, start, requester="Q1", requested="Q2", mode=1, info_status="", name=None, size=1000):
    """A server's record of one transfer."""
    return {"SPECIALID": sid, "Requester": requester, "Requested": requested, "IDRULE": "rule",
            "OriginalName": "/out/" + (name or "file%d.dat" % sid), "OriginalSize": size, "ModeTrans": mode,
            "StartTrans": start, "StopTrans": start + 2000, "UPDATEDINFO": status, "InfoStatus": info_status,
            "GlobalLastStep": 2, "FileInfo": "k=v%d" % sid}


def rfc3339_seconds(text):
    return datetime.datetime.fromisoformat(text.replace("Z", "+00:00")).timestamp()


class Fixture(unittest.TestCase):
    """One database, one console server and one fake with the managed
    servers Q1, Q2 and GW; CL is a plain client, GS a gwsftp server, EMPTY
    a server without address."""

    @classmethod
    def setUpClass(cls):
        cls.fake = FakeQ37()
        cls.addClassCleanup(cls.fake.close)
        cls.ports = {h: cls.fake.add_server(h) for h in ("Q1", "Q2", "GW")}
        cls.signing_key = os.path.join(cls.fake.dir, "signing.key")
        with open(cls.signing_key, "wb") as f:
            f.write(b"the signing key")
        cls.des_key = os.path.join(cls.fake.dir, "des.key")
        with open(cls.des_key, "wb") as f:
            f.write(b"8bytekey")
        for path in (cls.signing_key, cls.des_key):
            os.chmod(path, 0o644)
        cls.fake.set_auth(cls.signing_key, {"console": "s3cret"})

        cls.db = pmserver.Database("transfers_" + cls.__name__.lower(), PROGRAM)
        cls.addClassCleanup(cls.db.drop)
        sql = cls.db.sql
        sql("INSERT INTO sites (id, name, description) VALUES (1, 'site1', '')")
        partners = [
            # (id, hostid, hostidssl, type, is_client, is_server, ip, rest port)
            (20, "console", "console-ssl", "q37", True, False, "127.0.0.1", 0),
            (21, "Q1", "Q1ssl", "q37", False, True, "127.0.0.1", cls.ports["Q1"]),
            (22, "Q2", "Q2ssl", "q37", False, True, "127.0.0.1", cls.ports["Q2"]),
            (23, "GW", "GWssl", "gwftp", False, True, "127.0.0.1", cls.ports["GW"]),
            (24, "CL", "CLssl", "q37", True, False, "127.0.0.1", 0),
            (25, "GS", "GSssl", "gwsftp", False, True, "127.0.0.1", 0),
            (26, "EMPTY", "EMPTYssl", "q37", False, True, "", cls.ports["Q1"]),
        ]
        sql("INSERT INTO partners (id, site_id, hostid, hostidssl, type, is_client, is_server, ip, port_q37_rest) "
            "VALUES " + ", ".join("(%d, 1, '%s', '%s', '%s', %s, %s, '%s', %d)" % p for p in partners))
        sql("UPDATE partners SET description = '', additional_data = '{}', password = '', port_q37 = 0, "
            "port_q37_ssl = 0, port_q37_monitoring = 0, port_q37_admin = 0, autosync = false, "
            "is_external = false")
        sql("UPDATE partners SET password = '%s' WHERE hostid = 'console'" % CONSOLE_PASSWORD)
        cls.srv = pmserver.Server(PROGRAM, cls.db, extra_ini=(
            "[q37]\nClientName = console\nDesKey = %s\nRestSigningKey = %s\nRootCA = %s\n"
            % (cls.des_key, cls.signing_key, os.path.join(cls.fake.dir, "ca.pem"))))
        cls.addClassCleanup(cls.srv.close)
        cls.srv.start()
        deadline = time.time() + 20
        while "jobs: launching background jobs" not in cls.srv.log():
            if time.time() > deadline:
                raise AssertionError("the jobs did not start: " + cls.srv.log())
            time.sleep(0.05)
        cls.cookie = cls.srv.login(1)

    def setUp(self):
        self.db.sql("DELETE FROM transfer_log")
        self.db.sql("DELETE FROM trace_entry")
        for hostid in self.ports:
            self.fake.set_transfers(hostid, [])
            self.fake.clear_fault(hostid)
        self.fake.set_auth(self.signing_key, {"console": "s3cret"})
        self.fake.clear_journal()

    def get(self, target):
        return self.srv.request("GET", target, cookie=self.cookie)

    def live(self, partner=21):
        status, headers, body = self.get("/api/transferlogs?partner=%d" % partner)
        self.assertEqual(status, 200, body)
        self.assertEqual(headers.get("content-type"), "application/json")
        answer = json.loads(body)
        self.assertEqual(list(answer), ["transferlogs"])
        return answer["transferlogs"]


class LiveList(Fixture):

    def test_one_signed_request_with_the_live_filters_and_the_rows_not_hidden(self):
        start = now_ms() - 60_000
        self.fake.set_transfers("Q1", [
            transfer(1, 4, start, info_status="T"),
            transfer(2, 5, start - 1000),
            transfer(3, 4, start - 2000, info_status="K"),  # canceled: stored hidden
            transfer(4, 2, start - 3000),
            transfer(5, 6, start - 4000),  # done: not asked for
        ])
        before = time.time()
        rows = self.live()
        after = time.time()
        self.assertEqual([(r["origin_transfer_id"], r["status"]) for r in rows],
                         [(1, "error"), (2, "running"), (4, "interrupted")])
        self.assertEqual(rows[0]["status_info"],
                         "L'erreur suivante s'est produite durant l'étape TRANSFERTASK: "
                         "EC_TRANSFER_ERROR: Une erreur s'est produite durant le transfert des données")
        self.assertEqual(rows[0]["fileinfo"], {"k": "v1"})
        self.assertEqual(self.db.sql("SELECT origin_transfer_id || ' ' || status || ' ' || hidden FROM transfer_log "
                                     "ORDER BY origin_transfer_id"),
                         "1 4 false\n2 5 false\n3 98 true\n4 2 false")

        listings = self.fake.journal("/transfers")
        self.assertEqual(len(listings), 1, listings)
        entry = listings[0]
        self.assertEqual((entry["hostid"], entry["method"], entry["signature"], entry["status"]),
                         ("Q1", "GET", "valid", 200))
        body = json.loads(entry["body"])
        self.assertEqual(list(body), ["LIMIT", "INERROR", "INTRANSFER", "PENDING", "STARTTRANS", "STOPTRANS"])
        self.assertEqual((body["LIMIT"], body["INERROR"], body["INTRANSFER"], body["PENDING"]), (50, True, True, True))
        limit = 720 * 3600
        self.assertGreaterEqual(rfc3339_seconds(body["STARTTRANS"]), before - limit - 1)
        self.assertLessEqual(rfc3339_seconds(body["STARTTRANS"]), after - limit + 1)
        self.assertGreaterEqual(rfc3339_seconds(body["STOPTRANS"]), before - 1)

    def test_a_refused_listing_answers_502_with_its_message(self):
        self.fake.set_auth(self.signing_key, {"console": "another password"})
        status, headers, body = self.get("/api/transferlogs?partner=21")
        self.assertEqual(status, 502, body)
        self.assertEqual(json.loads(body), {"message": "Bad authentication (username, timestamp, signature)"})
        # No content type of its own: the server's guess for the text.
        self.assertEqual(headers.get("content-type"), "text/plain; charset=utf-8")
        self.assertEqual(self.fake.journal("/transfers")[0]["status"], 401)
        self.assertEqual(self.db.sql("SELECT count(*) FROM transfer_log"), "0")

    def test_no_address_or_no_partner_asks_nothing(self):
        self.fake.set_transfers("Q1", [transfer(1, 4, now_ms())])
        for partner in (26, 999):
            with self.subTest(partner=partner):
                self.assertEqual(self.live(partner), [])
        self.assertEqual(self.fake.journal(), [])

    def test_a_refused_record_is_skipped_and_the_others_merged(self):
        start = now_ms() - 60_000
        self.fake.set_transfers("Q1", [
            transfer(1, 4, start),
            transfer(2, 5, start - 1000, requester=""),  # no origin: the merge refuses it
            transfer(3, 5, start - 2000),
        ])
        self.assertEqual([r["origin_transfer_id"] for r in self.live()], [1, 3])
        self.assertEqual(self.db.sql("SELECT count(*) FROM transfer_log"), "2")
        self.assertIn("[ERROR   ] server: Transfer 2 reported by Q1 refused and skipped: Validation errors: "
                      "map[OriginHostId:[OriginHostId cannot be empty string]]", self.srv.log())
        # The list stays usable: the next one answers the same.
        self.assertEqual([r["origin_transfer_id"] for r in self.live()], [1, 3])

    def test_sixty_transfers_of_one_millisecond_all_come_back(self):
        start = now_ms() - 60_000
        self.fake.set_transfers("Q1", [transfer(i, 5, start) for i in range(1, 61)] +
                                [transfer(61, 4, start - 1)])
        rows = self.live()
        self.assertEqual(sorted(r["origin_transfer_id"] for r in rows), list(range(1, 62)))
        self.assertEqual(self.db.sql("SELECT count(*) FROM transfer_log"), "61")

    def test_twenty_live_lists_at_once_leave_one_row_each(self):
        start = now_ms() - 60_000
        self.fake.set_transfers("Q1", [transfer(i, 5 if i % 3 else 4, start - i * 10) for i in range(1, 121)])
        results = [None] * 20

        def one(i):
            try:
                status, _, body = self.get("/api/transferlogs?partner=21")
                results[i] = (status, len(json.loads(body)["transferlogs"]) if status == 200 else body)
            except Exception as e:  # reported below
                results[i] = repr(e)

        threads = [threading.Thread(target=one, args=(i,)) for i in range(20)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(120)
        self.assertEqual(results, [(200, 120)] * 20)
        self.assertEqual(self.db.sql("SELECT count(*), count(DISTINCT origin_transfer_id) FROM transfer_log"),
                         "120|120")


class Control(Fixture):
    """Rows (transfer-log id: mode, origin -> destination, the two transfer ids):
    1: send Q1 -> Q2 (11, 12); 2: receive Q1 -> Q2 (21, 22); 3: send CL -> GW (31, 32);
    4: send GS -> CL (41, 42); 5: send GS -> GS (51, 52); 6: send NOBODY -> Q2 (61, 62)."""

    ROWS = [(1, "send", "Q1", "Q2", 11, 12), (2, "receive", "Q1", "Q2", 21, 22), (3, "send", "CL", "GW", 31, 32),
            (4, "send", "GS", "CL", 41, 42), (5, "send", "GS", "GS", 51, 52), (6, "send", "NOBODY", "Q2", 61, 62)]

    def setUp(self):
        super().setUp()
        self.db.sql(
            "INSERT INTO transfer_log (id, filename, fileinfo, rulename, transfer_mode, flowname, origin_hostid, "
            "destination_hostid, starttime, endtime, duration, size, speed, status, statusinfo, "
            "origin_transfer_id, destination_transfer_id, updated, hidden, origin_app, destination_app) VALUES "
            + ", ".join("(%d, 'f%d.txt', '{}', 'rule', '%s', '', '%s', '%s', '2026-01-01 10:00:00+00', "
                        "'2026-01-01 10:00:02+00', 2000000000, 100, 50, 4, 'broken', %d, %d, false, false, '', '')"
                        % (i, i, mode, o, d, oid, did) for i, mode, o, d, oid, did in self.ROWS))

    def post(self, target):
        status, headers, body = self.srv.request("POST", target, cookie=self.cookie)
        return status, body.decode()

    def controls(self):
        return [(e["hostid"], json.loads(e["body"])) for e in self.fake.journal("/control")]

    def audit(self):
        return self.db.sql("SELECT object_id || '|' || object_name || '|' || details FROM trace_entry "
                           "ORDER BY id").split("\n")

    def row(self, i):
        return self.db.sql("SELECT status || '|' || statusinfo || '|' || hidden || '|' || size "
                           "FROM transfer_log WHERE id = %d" % i)

    def test_each_action_sends_its_packet_to_the_right_partner_and_id(self):
        stop_or_cancel = "org.plovo.strovix.protocol.localhandler.packet.json.StopOrCancelJsonPacket"
        restart = "org.plovo.strovix.protocol.localhandler.packet.json.RestartTransferJsonPacket"
        # (action, row, server asked, packet, audit entry, row afterwards)
        cases = [
            ("restart", 1, "Q1", (restart, 4, "Q1", "Q2", 11), "1|Transfert 11 depuis Q1 vers Q2|Demande de reprise du transfert",
             "4|broken|false|100"),
            ("restart", 2, "Q2", (restart, 4, "Q2", "Q1", 22), "2|Transfert 22 depuis Q2 vers Q1|Demande de reprise du transfert",
             "4|broken|false|100"),
            ("cancel", 1, "Q1", (stop_or_cancel, 10, "Q1", "Q2", 11),
             "1|Transfert 11 depuis Q1 vers Q2|Demande d'annulation du transfert", "4|broken|false|100"),
            ("stop", 2, "Q2", (stop_or_cancel, 9, "Q2", "Q1", 22),
             "2|Transfert 22 depuis Q2 vers Q1|Demande d'arrêt du transfert", "99||false|100"),
            # A client requester: the gateway is asked, with its own side's id.
            ("stop", 3, "GW", (stop_or_cancel, 9, "CL", "GW", 32),
             "3|Transfert 32 depuis CL vers GW|Demande d'arrêt du transfert", "99||false|100"),
        ]
        for action, row, server, packet, entry, after in cases:
            with self.subTest(action=action, row=row):
                self.fake.clear_journal()
                self.db.sql("DELETE FROM trace_entry")
                self.assertEqual(self.post("/api/transfer/%d/%s" % (row, action)), (202, "Accepted"))
                sent = self.controls()
                self.assertEqual(len(sent), 1, sent)
                hostid, body = sent[0]
                self.assertEqual(hostid, server)
                self.assertEqual((body["@class"], body["requestUserPacket"], body["requester"], body["requested"],
                                  body["specialid"]), packet)
                self.assertNotIn("restarttime", body)
                self.assertEqual(self.fake.journal("/control")[0]["signature"], "valid")
                self.assertEqual(self.audit(), [entry])
                self.assertEqual(self.row(row), after)

    def test_refusals(self):
        cases = [
            ("/api/transfer/3/restart", 412, "The requester partner must be a Q37 server"),
            ("/api/transfer/4/restart", 412, "The requested partner must be a Q37 server"),
            ("/api/transfer/5/stop", 500, "Cannot get REST URL for partner "),
            ("/api/transfer/5/cancel", 500, "Cannot get REST URL for partner "),
            ("/api/transfer/6/restart", 404, NOT_FOUND),
            ("/api/transfer/6/stop", 404, NOT_FOUND),
            ("/api/transfer/999/stop", 404, NOT_FOUND),
            ("/api/transfer/99999999999999999999/cancel", 404, NOT_FOUND),
            ("/api/transfer/1/hide", 202, "Accepted"),  # in error
        ]
        for target, status, text in cases:
            with self.subTest(target=target):
                self.assertEqual(self.post(target), (status, text))
        self.db.sql("UPDATE transfer_log SET status = 6 WHERE id = 2")
        self.assertEqual(self.post("/api/transfer/2/hide"),
                         (412, "Only transfers in error, stopped and interrupted states can be hidden"))
        self.assertEqual(self.controls(), [])
        self.assertEqual(self.audit(),
                         ["1|Transfert 1 depuis Q1 vers Q2|Transfert masqué de la liste des transferts actifs"])

    def test_a_server_error_answers_502_without_audit_nor_change(self):
        self.fake.set_fault("Q1", {"status": 500})
        for action in ("restart", "stop", "cancel"):
            with self.subTest(action=action):
                status, headers, body = self.srv.request("POST", "/api/transfer/1/%s" % action, cookie=self.cookie)
                self.assertEqual(status, 502, body)
                self.assertEqual(json.loads(body), {"message": "Internal server error"})
        self.assertEqual(self.db.sql("SELECT count(*) FROM trace_entry"), "0")
        self.assertEqual(self.row(1), "4|broken|false|100")

    def test_a_merge_committed_during_a_stop_or_hide_keeps_its_columns(self):
        # (action, what the merge writes, answer, the row afterwards)
        cases = [
            ("stop", "size = 777", (202, "Accepted"), "99||false|777"),
            ("hide", "size = 777", (202, "Accepted"), "4|broken|true|777"),
            # The merge brought the done status: no longer hideable.
            ("hide", "size = 777, status = 6", (412, "Only transfers in error, stopped and interrupted states "
                                                     "can be hidden"), "6|broken|false|777"),
        ]
        for action, merge, answer, after in cases:
            with self.subTest(action=action, merge=merge):
                self.db.sql("UPDATE transfer_log SET status = 4, statusinfo = 'broken', hidden = false, size = 100, "
                            "destination_transfer_id = 12 WHERE id = 1")
                # A writer holds the row, as a merge does, with its new
                # values and the destination's id.
                held = self.db.hold("UPDATE transfer_log SET %s, destination_transfer_id = 1200 WHERE id = 1"
                                    % merge)
                got = {}
                request = threading.Thread(target=lambda: got.update(r=self.post("/api/transfer/1/" + action)))
                request.start()
                deadline = time.time() + 20
                while self.db.sql("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' "
                                  "AND query LIKE '%FOR UPDATE%'") != "1":
                    self.assertLess(time.time(), deadline, "the %s does not wait for the row" % action)
                    time.sleep(0.05)
                held.stdin.write("COMMIT;\n\\q\n")
                held.stdin.close()
                held.wait(timeout=10)
                held.stdout.close()
                held.stderr.close()
                request.join(30)
                self.assertEqual(got.get("r"), answer)
                self.assertEqual(self.row(1), after)
                self.assertEqual(self.db.sql("SELECT destination_transfer_id FROM transfer_log WHERE id = 1"), "1200")


def main():
    global PROGRAM, SOURCE_DIR, pmserver
    PROGRAM, SOURCE_DIR = sys.argv[1], sys.argv[2]
    sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "support"))
    import pmserver as module
    pmserver = module
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)


if __name__ == "__main__":
    main()
