#!/usr/bin/env python3
"""The transfer-log, flow-log and report endpoints of the running
`plovo-manager server` over a database loaded with `db dump`:
lists_test.py PROGRAM SOURCE_DIR."""
import csv
import io
import json
import os
import re
import sys
import unittest
import urllib.parse

PROGRAM = None
pmserver = None

TRANSFER_COLUMNS = ["Id", "FlowLogId", "FlowId", "FileName"]
TRANSFER_TAIL = ["RuleName", "TransferMode", "FlowName", "Origin", "OriginHostId", "OriginApp", "Destination",
                 "DestinationHostId", "DestinationApp", "StartTime", "EndTime", "Duration", "Size", "Speed",
                 "Status", "StatusInfo", "OriginTransferId", "DestinationTransferId"]
FLOW_COLUMNS = ["Id", "Filename", "FlowId", "FlowName", "Origin", "OriginHostId", "DestinationHostId",
                "StartTime", "EndTime", "Duration", "Size", "Status"]


def transfer_row(i):
    """Row i of the fixture: 25 rows, ids 1 to 25, starting one minute apart;
    every fifth row hidden; file information keys that vary by row."""
    info = {0: '{"a": "x%d"}' % i, 1: '{"b": "y", "a": "z"}', 2: '{}'}[i % 3]
    return ("(%d, %s, 'f%02d.txt', '%s', 'r1', 'send', 'flow', 'A', 'B', "
            "timestamptz '2026-01-01 10:00:00+00' + interval '%d minutes', "
            "timestamptz '2026-01-01 10:00:30+00' + interval '%d minutes', 30000000000, %d, 1.5, %d, 'info', "
            "%d, 0, false, %s, '', '')" % (i, "7" if i == 1 else "NULL", i, info, i, i, i * 100, 4 if i % 2 else 6,
                                   i, "true" if i % 5 == 0 else "false"))


class Fixture(unittest.TestCase):
    """One database and server per class, with the rows above."""

    @classmethod
    def setUpClass(cls):
        cls.db = pmserver.Database("transfers_" + cls.__name__.lower(), PROGRAM)
        cls.srv = pmserver.Server(PROGRAM, cls.db)
        cls.srv.start()
        sql = cls.db.sql
        sql("INSERT INTO transfer_log (id, flow_log_id, filename, fileinfo, rulename, transfer_mode, flowname, "
            "origin_hostid, destination_hostid, starttime, endtime, duration, size, speed, status, statusinfo, "
            "origin_transfer_id, destination_transfer_id, updated, hidden, origin_app, destination_app) VALUES "
            + ", ".join(transfer_row(i) for i in range(1, 26)))
        sql("INSERT INTO flow_log (id, filename, flowname, origin_hostid, destination_hostid, starttime, endtime, "
            "duration, size, status) VALUES "
            "(1, 'a.txt', 'flow', 'A', 'B', '2026-01-01 10:00:00+00', '2026-01-01 10:01:00+00', 60000000000, 5, 6), "
            "(2, 'b.txt', 'flow', 'A', 'C', '2026-01-02 10:00:00+00', '2026-01-02 10:01:00+00', 60000000000, 7, 4)")
        sql("INSERT INTO partners (id, hostid, hostidssl, type, is_server, is_client, ip) VALUES "
            "(3, 'B', 'Bssl', 'q37', true, false, '')")
        sql("INSERT INTO flow_log_dest (flow_id, partner_id) VALUES (1, 3)")
        sql("UPDATE partners SET description = '', additional_data = '{}', hostidssl = coalesce(hostidssl, ''), "
            "ip = coalesce(ip, ''), password = '', port_q37 = 0, port_q37_ssl = 0, port_q37_monitoring = 0, "
            "port_q37_admin = 0, port_q37_rest = 0, autosync = false, is_external = false")
        cls.cookie = cls.srv.login(1)
        cls.addClassCleanup(cls.db.drop)
        cls.addClassCleanup(cls.srv.close)

    def get(self, target):
        status, headers, body = self.srv.request("GET", target, cookie=self.cookie)
        return status, headers, body

    def get_json(self, target):
        status, headers, body = self.get(target)
        self.assertEqual(status, 200, body)
        self.assertEqual(headers.get("content-type"), "application/json")
        return json.loads(body)

    def check_attachment(self, headers, suffix):
        self.assertEqual(headers.get("content-type"), "text/csv")
        self.assertRegex(headers.get("content-disposition", ""),
                         r'^attachment; filename="\d{14}' + re.escape(suffix) + '"$')


class Lists(Fixture):

    def test_database_mode_pages_and_totals(self):
        # (query, ids answered, total)
        cases = [
            ("limit=10&offset=0&sort_by=id&order=asc", list(range(1, 11)), 25),
            ("limit=10&offset=20&sort_by=id&order=asc", list(range(21, 26)), 25),
            ("partner=0&limit=3&sort_by=id&order=desc", [25, 24, 23], 25),
            ("partner=abc&limit=3&sort_by=id&order=desc", [25, 24, 23], 25),
            ("partner=&status=4&limit=2&sort_by=id&order=asc", [1, 3], 13),
            ("format=CSV&limit=2&sort_by=id&order=asc", [1, 2], 25),
            ("filename=none.txt", [], 0),
        ]
        for query, ids, total in cases:
            with self.subTest(query=query):
                body = self.get_json("/api/transferlogs?" + query)
                self.assertEqual(sorted(body), ["meta", "transferlogs"])
                self.assertEqual([r["id"] for r in body["transferlogs"]], ids)
                self.assertEqual(body["meta"], {"total": total})

    def test_rows_carry_no_flow_log_link_nor_marks(self):
        row = self.get_json("/api/transferlogs?id=1")["transferlogs"][0]
        for hidden in ("flow_log_id", "FlowLogId", "updated", "hidden"):
            self.assertNotIn(hidden, row)
        self.assertEqual(row["fileinfo"], {"b": "y", "a": "z"})
        self.assertEqual(row["filename"], "f01.txt")
        # Hidden rows are listed in this mode.
        self.assertEqual([r["id"] for r in self.get_json("/api/transferlogs?id=5")["transferlogs"]], [5])

    def test_grammar_refusals_answer_500(self):
        for query in ("sort_by=id", "order=asc", "nosuchcolumn=1"):
            with self.subTest(query=query):
                status, headers, body = self.get("/api/transferlogs?" + query)
                self.assertEqual(status, 500, body)
                self.assertNotEqual(headers.get("content-type"), "application/json")
                self.assertTrue(body)

    def test_transfer_export(self):
        status, headers, body = self.get("/api/transferlogs?format=csv&sort_by=id&order=asc&limit=3")
        self.assertEqual(status, 200, body)
        self.check_attachment(headers, "_transfer_log.csv")
        rows = list(csv.reader(io.StringIO(body.decode())))
        header = rows[0]
        self.assertEqual(header[:4], TRANSFER_COLUMNS)
        self.assertEqual(header[-len(TRANSFER_TAIL):], TRANSFER_TAIL)
        self.assertEqual(sorted(header[4:-len(TRANSFER_TAIL)]), ["FileInfo - a", "FileInfo - b"])
        self.assertEqual([r[0] for r in rows[1:]], ["1", "2", "3"])
        first = dict(zip(header, rows[1]))
        self.assertEqual(first["FlowLogId"], "7")
        self.assertEqual(first["FlowId"], "")
        self.assertEqual(first["FileInfo - a"], "z")
        self.assertEqual(first["Status"], "error")
        self.assertEqual(first["Speed"], "1.500000")
        self.assertEqual(first["StartTime"], "2026-01-01T10:01:00Z")
        third = dict(zip(header, rows[3]))
        self.assertEqual((third["FileInfo - a"], third["FileInfo - b"]), ("x3", ""))
        # Sent as it is read: chunked, without a length.
        self.assertEqual(headers.get("transfer-encoding"), "chunked")
        self.assertNotIn("content-length", headers)

    def test_empty_exports_are_empty_bodies(self):
        for target, suffix in (("/api/transferlogs?format=csv&filename=none", "_transfer_log.csv"),
                               ("/api/flowlogs?format=csv&filename=none", "_flow_log.csv")):
            with self.subTest(target=target):
                status, headers, body = self.get(target)
                self.assertEqual(status, 200, body)
                self.check_attachment(headers, suffix)
                self.assertEqual(body, b"")

    def test_flow_logs(self):
        body = self.get_json("/api/flowlogs?sort_by=id&order=asc&limit=1")
        self.assertEqual(body["meta"], {"total": 2})
        self.assertEqual([(r["id"], r["destinations"]) for r in body["flowlogs"]], [(1, [3])])
        # "partner" is an ordinary filter here: not a column, so refused.
        status, _, _ = self.get("/api/flowlogs?partner=3")
        self.assertEqual(status, 500)
        status, headers, data = self.get("/api/flowlogs?format=csv&sort_by=id&order=desc")
        self.assertEqual(status, 200, data)
        self.check_attachment(headers, "_flow_log.csv")
        rows = list(csv.reader(io.StringIO(data.decode())))
        self.assertEqual(rows[0], FLOW_COLUMNS)
        self.assertEqual([r[0] for r in rows[1:]], ["2", "1"])
        self.assertEqual(dict(zip(rows[0], rows[2]))["Status"], "done")

    def test_live_list_without_address_asks_nothing(self):
        for partner in ("3", "77"):
            with self.subTest(partner=partner):
                self.assertEqual(self.get_json("/api/transferlogs?format=csv&partner=" + partner),
                                 {"transferlogs": []})


class NullColumns(Fixture):
    """Rows whose nullable columns are all NULL, as the managed servers'
    history and older versions write them: read as the empty values."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        sql = cls.db.sql
        sql("INSERT INTO transfer_log (id) VALUES (200)")
        # Dated, so that the report views count it.
        sql("INSERT INTO transfer_log (id, starttime) VALUES (201, '2026-03-01 10:20:00+00')")
        sql("INSERT INTO flow_log (id) VALUES (200)")
        for period in ("hour", "day", "month", "year"):
            sql("REFRESH MATERIALIZED VIEW transfer_%s_report_data" % period)

    ZERO_TIME = "0001-01-01T00:00:00Z"

    def test_lists_and_exports(self):
        transfer = {"id": 200, "flow_id": None, "filename": "", "fileinfo": {}, "rulename": "", "transferMode": "unknown",
                    "flowname": "", "origin": None, "originHostid": "", "origin_app": "", "destination": None,
                    "destinationHostid": "", "destination_app": "", "starttime": self.ZERO_TIME,
                    "endtime": self.ZERO_TIME, "duration": 0, "size": 0, "speed": 0, "status": "unknown",
                    "status_info": "", "origin_transfer_id": 0, "destination_transfer_id": 0}
        flow = {"id": 200, "filename": "", "flow_id": None, "flowname": "", "origin_id": None,
                "origin_hostid": "", "destinations": [], "destination_hostid": "", "starttime": self.ZERO_TIME,
                "endtime": self.ZERO_TIME, "duration": 0, "size": 0, "status": "unknown"}
        # (target, key, row)
        cases = [
            ("/api/transferlogs?id=200", "transferlogs", transfer),
            ("/api/transferlogs?id=[200,201]&sort_by=id&order=asc&limit=1", "transferlogs", transfer),
            ("/api/flowlogs?id=200", "flowlogs", flow),
        ]
        for target, key, row in cases:
            with self.subTest(target=target):
                body = self.get_json(target)
                self.assertEqual(body[key], [row])
        csv_cases = [
            ("/api/transferlogs?format=csv&id=200", TRANSFER_COLUMNS + TRANSFER_TAIL,
             "200,,,,,unknown,,,,,,,,%s,%s,0,0,0.000000,unknown,,0,0" % (self.ZERO_TIME, self.ZERO_TIME)),
            ("/api/flowlogs?format=csv&id=200", FLOW_COLUMNS,
             "200,,,,,,,%s,%s,0,0,unknown" % (self.ZERO_TIME, self.ZERO_TIME)),
        ]
        for target, header, line in csv_cases:
            with self.subTest(target=target):
                status, _, body = self.get(target)
                self.assertEqual(status, 200, body)
                self.assertEqual(body.decode(), ",".join(header) + "\n" + line + "\n")

    def test_reports(self):
        query = "period=hour&fromDate=2026-03-01T00:00:00Z&toDate=2026-03-01T23:00:00Z"
        self.assertEqual(self.report(query), [{
            "b": "2026-03-01T10:00:00Z", "o": 0, "k": 0, "t": 1, "v": 0, "vm": 0, "d": 0, "dm": 0, "sm": 0,
            "oh": "", "dh": "", "oa": "", "da": ""}])
        status, _, body = self.get("/api/reports/data?format=csv&" + query)
        self.assertEqual(status, 200, body)
        self.assertEqual(body.decode(), ",".join(REPORT_COLUMNS) + "\n"
                         "2026-03-01T10:00:00Z,0,0,1,0,0.000000,0,0.000000,0.000000,0.000000,,,,\n")

    def report(self, query):
        return self.get_json("/api/reports/data?" + query)["data"]


NOT_FOUND = "La resource demandée n'a pas été trouvée"


class Control(Fixture):
    """The answers that need no managed server."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.db.sql("INSERT INTO partners (id, hostid, type, is_server, is_client) VALUES (4, 'A', 'q37', false, true)")
        cls.db.sql("UPDATE partners SET description = '', additional_data = '{}', hostidssl = '', ip = '', "
                   "password = '', port_q37 = 0, port_q37_ssl = 0, port_q37_monitoring = 0, port_q37_admin = 0, "
                   "port_q37_rest = 0, autosync = false, is_external = false WHERE id = 4")
        cls.db.sql("INSERT INTO transfer_log (id, filename, rulename, transfer_mode, flowname, origin_hostid, "
                   "origin_app, destination_hostid, destination_app, starttime, endtime, status, statusinfo, "
                   "origin_transfer_id, destination_transfer_id, duration, size, speed, updated, hidden) VALUES "
                   "(30, 'r.txt', 'r1', 'receive', 'flow', 'A', '', 'B', '', now(), now(), 4, 'x', 11, 12, 0, 0, 0, false, false), "
                   "(31, 'n.txt', 'r1', 'send', 'flow', 'A', '', 'N', '', now(), now(), 4, 'x', 11, 12, 0, 0, 0, false, false)")

    def post(self, target):
        status, _, body = self.srv.request("POST", target, cookie=self.cookie)
        return status, body.decode()

    def test_answers(self):
        cases = [
            ("/api/transfer/999/restart", 404, NOT_FOUND),
            ("/api/transfer/99999999999999999999/stop", 404, NOT_FOUND),
            ("/api/transfer/999/hide", 404, NOT_FOUND),
            ("/api/transfer/31/cancel", 404, NOT_FOUND),
            ("/api/transfer/1/restart", 412, "The requester partner must be a Q37 server"),
            ("/api/transfer/30/restart", 412, "The requested partner must be a Q37 server"),
            ("/api/transfer/1/stop", 500, "Cannot get REST URL for partner B"),
            ("/api/transfer/2/hide", 412, "Only transfers in error, stopped and interrupted states can be hidden"),
            ("/api/transfer/3/hide", 202, "Accepted"),
        ]
        for target, status, text in cases:
            with self.subTest(target=target):
                self.assertEqual(self.post(target), (status, text))
        self.assertEqual(self.db.sql("SELECT id FROM transfer_log WHERE hidden AND id < 5 ORDER BY id"), "3")
        self.assertEqual(self.db.sql("SELECT object_id || '|' || object_name || '|' || details FROM trace_entry"),
                         "3|Transfert 3 depuis A vers B|Transfert masqué de la liste des transferts actifs")


PERIOD_TEXT = 'period must be one of "hour", "day", "month" or "year"'
REPORT_COLUMNS = ["Date", "OkCount", "KoCount", "TotalCount", "Size", "MeanSize", "Duration", "MeanDuration",
                  "SpeedSum", "MeanSpeed", "OriginHostid", "DestHostid", "OriginApp", "DestApp"]
DAY = "fromDate=2026-01-01T00:00:00Z&toDate=2026-01-01T23:59:59Z"


class Reports(Fixture):
    """The views refreshed over the same fixture, plus rows of another pair."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        sql = cls.db.sql
        sql("INSERT INTO transfer_log (id, filename, rulename, transfer_mode, origin_hostid, origin_app, "
            "destination_hostid, destination_app, starttime, endtime, duration, size, speed, status, flowname, statusinfo) VALUES "
            "(101, 'g', 'r', 1, 'C', 'appc', 'D', 'appd', '2026-01-01 12:00:00+00', '2026-01-01 12:00:01+00', "
            "1000, 10, 2.5, 6, '', ''), "
            "(102, 'g', 'r', 1, 'C', 'appc', 'D', 'appd', '2026-01-02 00:00:00+00', '2026-01-02 00:00:01+00', "
            "3000, 31, 4, 4, '', '')")
        for period in ("hour", "day", "month", "year"):
            sql("REFRESH MATERIALIZED VIEW transfer_%s_report_data" % period)
        sql("INSERT INTO partners (id, hostid, type) VALUES "
            + ", ".join("(%d, 'host_%02d', 'q37')" % (10 + i, i) for i in range(12))
            + ", (30, 'HOSTCAP', 'q37')")

    def report(self, query):
        return self.get_json("/api/reports/data?" + query)["data"]

    def test_refusals(self):
        cases = [
            ("period=week&" + DAY, PERIOD_TEXT),
            ("period=Day&" + DAY, PERIOD_TEXT),
            ("period=hour", None),
            ("toDate=2026-01-01T00:00:00Z", None),
            ("fromDate=2026-01-01&toDate=2026-01-02T00:00:00Z", None),
            ("fromDate=2026-01-01T00:00:00Z&toDate=tomorrow", None),
        ]
        for query, text in cases:
            with self.subTest(query=query):
                status, headers, body = self.get("/api/reports/data?" + query)
                self.assertEqual(status, 400, body)
                self.assertNotEqual(headers.get("content-type"), "application/json")
                if text is not None:
                    self.assertEqual(body.decode(), text)
                else:
                    self.assertTrue(body)

    def test_figures_equal_the_views(self):
        # (query, the view and its condition)
        cases = [
            (DAY, "day", "date BETWEEN '2026-01-01T00:00:00Z' AND '2026-01-01T23:59:59Z'"),
            ("period=&" + DAY, "day", "date BETWEEN '2026-01-01T00:00:00Z' AND '2026-01-01T23:59:59Z'"),
            ("period=hour&fromDate=2026-01-01T10:00:00Z&toDate=2026-01-01T12:00:00Z", "hour",
             "date BETWEEN '2026-01-01T10:00:00Z' AND '2026-01-01T12:00:00Z'"),
            ("period=year&fromDate=2000-01-01T00:00:00Z&toDate=2030-01-01T00:00:00Z&fromInst=C&toApp=appd",
             "year", "origin_hostid = 'C' AND destination_app = 'appd'"),
            ("period=month&fromDate=2000-01-01T00:00:00%2B02:00&toDate=2030-01-01T00:00:00Z&fromInst=&toInst=B",
             "month", "destination_hostid = 'B'"),
        ]
        for query, period, where in cases:
            with self.subTest(query=query):
                expected = self.db.sql(
                    "SELECT coalesce(json_agg(json_build_array(to_char(date AT TIME ZONE 'UTC', "
                    "'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'), okcount, kocount, totalcount, size, duration, "
                    "origin_hostid, destination_hostid, origin_app, destination_app, "
                    "(size/totalcount)::real, (duration/totalcount)::real, (speedsum/totalcount)::real) "
                    "ORDER BY date DESC), '[]') FROM transfer_%s_report_data WHERE %s" % (period, where))
                rows = self.report(query)
                self.assertTrue(rows or period == "hour", query)
                got = [[r["b"], r["o"], r["k"], r["t"], r["v"], r["d"], r["oh"], r["dh"], r["oa"], r["da"]]
                       for r in rows]
                want = json.loads(expected)
                self.assertEqual(got, [w[:10] for w in want])
                for r, w in zip(rows, want):
                    self.assertEqual(sorted(r), ["b", "d", "da", "dh", "dm", "k", "o", "oa", "oh", "sm", "t",
                                                 "v", "vm"])
                    for key, value in zip(("vm", "dm", "sm"), w[10:]):
                        self.assertAlmostEqual(r[key], value, places=3)

    def test_bounds_are_inclusive_and_reversed_bounds_empty(self):
        rows = self.report("period=hour&fromDate=2026-01-01T12:00:00Z&toDate=2026-01-01T12:00:00Z")
        self.assertEqual([(r["b"], r["oh"], r["t"]) for r in rows], [("2026-01-01T12:00:00Z", "C", 1)])
        self.assertEqual(self.report("fromDate=2026-01-02T00:00:00Z&toDate=2026-01-01T00:00:00Z"), [])

    def test_export(self):
        status, headers, body = self.get("/api/reports/data?format=csv&period=hour&fromInst=C&"
                                         "fromDate=2026-01-01T00:00:00Z&toDate=2026-01-03T00:00:00Z")
        self.assertEqual(status, 200, body)
        self.check_attachment(headers, "_reports.csv")
        rows = list(csv.reader(io.StringIO(body.decode())))
        self.assertEqual(rows[0], REPORT_COLUMNS)
        self.assertEqual(len(rows), 3)
        newest = dict(zip(REPORT_COLUMNS, rows[1]))
        self.assertEqual((newest["Date"], newest["TotalCount"], newest["KoCount"], newest["Size"]),
                         ("2026-01-02T00:00:00Z", "1", "1", "31"))
        self.assertEqual((newest["SpeedSum"], newest["MeanSize"], newest["MeanSpeed"]),
                         ("0.000000", "31.000000", "4.000000"))
        status, _, body = self.get("/api/reports/data?format=csv&fromInst=nobody&" + DAY)
        self.assertEqual((status, body), (200, b""))

    def test_server_completion(self):
        cases = [
            ("", []),
            ("q=", []),
            ("q=host_0", ["host_%02d" % i for i in range(10)]),
            ("q=_1", ["host_01", "host_10", "host_11"]),
            ("q=HOST", ["HOSTCAP"]),
            ("q=_", self.db.sql("SELECT hostid FROM partners WHERE hostid <> '' ORDER BY hostid LIMIT 10")
             .split("\n")),
            ("q=zz", []),
        ]
        for query, hostids in cases:
            with self.subTest(query=query):
                self.assertEqual(self.get_json("/api/reports/acserver?" + query), {"suggestions": hostids})


def main():
    global PROGRAM, pmserver
    PROGRAM, source_dir = sys.argv[1], sys.argv[2]
    sys.path.insert(0, os.path.join(source_dir, "tests", "support"))
    import pmserver as module
    pmserver = module
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)


if __name__ == "__main__":
    main()
