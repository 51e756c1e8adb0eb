#!/usr/bin/env python3
"""The partner, site and link endpoints of the running program, over a
database loaded with `db dump`: resources_test.py PROGRAM SOURCE_DIR."""
import json
import os
import sys
import unittest

PROGRAM = None
SOURCE_DIR = None
pmserver = None

NOT_FOUND = "La resource demandée n'a pas été trouvée"
BAD_ID = "Identifier must be an integer"
ANY = object()

# Each secret once, in clear, as the operator types it.
SECRETS = {
    "password": "q37-Secret-4711",
    "ftpClientPassword": "ftpc-Secret-4712",
    "ftpServerPassword": "ftps-Secret-4713",
    "sftpPassword": "sftp-Secret-4714",
    "gwsftpPrivateKey": "PRIVATE-KEY-Secret-4715",
}


def blanked(partner):
    return (partner["password"] == "" and partner["ftpClientPassword"] is None
            and partner["ftpServerPassword"] is None and partner["sftpPassword"] is None
            and partner["gwsftpPrivateKey"] is None)


class Api:
    """A server over a fresh database, the admin logged in; every body it
    answered is kept for the secrets check."""

    def __init__(self, name):
        self.db = pmserver.Database(name, PROGRAM)
        self.dir = pmserver.scratch("pm-res-")
        self.key = os.path.join(self.dir, "des.key")
        with open(self.key, "wb") as f:
            f.write(b"k3y-8byt")
        os.chmod(self.key, 0o644)
        self.srv = pmserver.Server(PROGRAM, self.db, extra_ini="[q37]\nDesKey = %s\n" % self.key)
        self.srv.start()
        self.cookie = self.srv.login(1)
        self.bodies = []

    def close(self):
        self.srv.close()
        self.db.drop()

    def call(self, method, path, body=None, headers=None):
        data = None if body is None else (body if isinstance(body, str) else json.dumps(body))
        status, h, raw = self.srv.request(method, path, body=data, headers=headers, cookie=self.cookie)
        self.bodies.append(raw)
        text = raw.decode()
        if h.get("content-type") == "application/json":
            return status, json.loads(text), h
        return status, text, h

    def ok(self, method, path, body=None, status=200):
        got, answer, _ = self.call(method, path, body)
        if got != status:
            raise AssertionError("%s %s: %d %r" % (method, path, got, answer))
        return answer

    def sql(self, statement):
        return self.db.sql(statement)

    def site(self, name, **fields):
        site = self.ok("POST", "/api/sites", {"site": dict({"name": name}, **fields)}, 201)["site"]
        return site["id"]

    def partner(self, **fields):
        return self.ok("POST", "/api/partners", {"partner": fields}, 201)["partner"]["id"]


def q37(hostid, site=None, server=True, client=False, **more):
    p = {"type": "q37", "hostid": hostid, "hostidssl": hostid + "s", "ip": "10.0.0.%d" % (len(hostid) + 1),
         "password": "pw", "isServer": server, "isClient": client, "portQ37": 6666, "portQ37Ssl": 6667,
         "portQ37Monitoring": 6668, "portQ37Admin": 6669, "portQ37Rest": 8088}
    if site is not None:
        p["site"] = site
    p.update(more)
    return p


class Table(unittest.TestCase):
    """Statuses and bodies of the three resources, one request after the
    other on one model."""

    @classmethod
    def setUpClass(cls):
        cls.api = Api("resources")

    @classmethod
    def tearDownClass(cls):
        cls.api.close()

    def run_table(self, rows):
        for method, path, body, status, expected in rows:
            got, answer, headers = self.api.call(method, path, body)
            self.assertEqual(got, status, (method, path, answer))
            if callable(expected):
                self.assertTrue(expected(answer), (method, path, answer))
            elif expected is not ANY:
                self.assertEqual(answer, expected, (method, path))
            if isinstance(answer, (dict, list)) or answer == "null":
                self.assertEqual(headers.get("content-type"), "application/json", (method, path))

    def test_partners(self):
        api = self.api
        self.run_table([
            ("GET", "/api/partners", None, 200, {"partners": []}),
            ("GET", "/api/partners?order=asc", None, 500, "Missing parameter sort_by "),
            ("GET", "/api/partners?nope=1", None, 500, "Unknown column nope"),
        ])
        site = api.site("Paris")
        other = api.site("Lyon")
        secrets = dict(SECRETS)
        ftp = api.partner(type="ftp", hostid="  ftp1 ", hostidssl="typed", ip=" 10.1.1.1 ", site=site,
                          isServer=True, ftpServerPort=21, ftpServerUsername=" u ",
                          ftpServerPassword=" " + secrets["ftpServerPassword"] + " ")
        q = api.partner(**q37("q1", site=site, client=True, server=False, ftpClientPassword=secrets["ftpClientPassword"],
                              ftpServerPassword=secrets["ftpServerPassword"], sftpPassword=secrets["sftpPassword"],
                              gwsftpPrivateKey=secrets["gwsftpPrivateKey"], password=" " + secrets["password"] + " "))
        sftp = api.partner(type="sftp", hostid=" s1 ", hostidssl="x", sftpUsername="su", sftpAuthent="certificate",
                           sftpPublicKey="PUB-1")
        gw = api.partner(type="gwsftp", hostid="g1", hostidssl="g1s", password="gpw", portQ37=1, portQ37Ssl=2,
                         portQ37Monitoring=3, portQ37Admin=4, portQ37Rest=5, gwsftpPort=22, site=other,
                         gwsftpPublicKey="GPUB", gwsftpPrivateKey="GPRIV-Secret-4716")
        lone = api.partner(**q37("lone1"))
        row = api.sql("SELECT hostid, hostidssl, ip, ftp_server_username FROM partners WHERE id=%d" % ftp)
        self.assertEqual(row, "ftp1|ftp1-ssl|10.1.1.1|u")
        self.assertEqual(api.sql("SELECT hostidssl FROM partners WHERE id=%d" % sftp), "s1-ssl")
        # Sealed at rest: none of the clear texts is in the table.
        dump = api.sql("SELECT p::text FROM partners p")
        for s in list(SECRETS.values()) + ["GPRIV-Secret-4716"]:
            self.assertNotIn(s, dump)
        stored = api.sql("SELECT password, ftp_client_password, ftp_server_password, sftp_password, "
                         "gwsftp_private_key FROM partners WHERE id=%d" % q).split("|")
        self.assertTrue(all(len(v) >= 16 for v in stored), stored)

        def listed(answer):
            ids = [p["id"] for p in answer["partners"]]
            return (ids == [ftp, q, sftp, gw, lone] and all(blanked(p) for p in answer["partners"])
                    and [s["id"] for s in answer["site"]] == [site, other])

        audit_before = api.sql("SELECT count(*) FROM trace_entry")
        self.run_table([
            ("GET", "/api/partners?sort_by=id&order=asc", None, 200, listed),
            ("GET", "/api/partners?site=%d" % other, None, 200,
             lambda a: [p["id"] for p in a["partners"]] == [gw] and [s["id"] for s in a["site"]] == [other]),
            ("GET", "/api/partners?id=%d" % lone, None, 200,
             lambda a: [p["id"] for p in a["partners"]] == [lone] and a["site"] == []),
            ("GET", "/api/partners/%d" % q, None, 200, lambda a: a["partner"]["hostid"] == "q1" and blanked(a["partner"])),
            ("GET", "/api/partners/99999", None, 404, NOT_FOUND),
            ("GET", "/api/partners/99999999999999999999", None, 500,
             'strconv.ParseInt: parsing "99999999999999999999": value out of range'),
            ("POST", "/api/partners", "{nope", 500, ANY),
            ("POST", "/api/partners", {"partner": {"type": "q37", "hostid": "q1"}}, 400,
             lambda a: {e["source"]["pointer"] for e in a["errors"]} >= {"data/attributes/hostid",
                                                                          "data/attributes/password"}),
            ("PUT", "/api/partners/99999999999999999999", {"partner": {}}, 400, BAD_ID),
            ("PUT", "/api/partners/99999", {"partner": {}}, 404, NOT_FOUND),
            ("PUT", "/api/partners/%d" % q, "{nope", 500, ANY),
            # Empty secrets keep the stored ones; another password is ignored.
            ("PUT", "/api/partners/%d" % q, {"partner": q37("q1", site=site, client=True, server=False,
                                                               password="changed", ftpClientPassword="")}, 204, ""),
            # sftp keeps the body's SSL host id and its stored public key.
            ("PUT", "/api/partners/%d" % sftp, {"partner": {"type": "sftp", "hostid": " s2 ", "hostidssl": " kept ",
                                                            "sftpUsername": "su", "sftpAuthent": "certificate",
                                                            "sftpPublicKey": ""}}, 204, ""),
            ("PUT", "/api/partners/%d" % ftp, {"partner": {"type": "ftp", "hostid": "ftp2 ", "ip": "10.1.1.2",
                                                           "isServer": True, "ftpServerPort": 21,
                                                           "ftpServerUsername": "u", "ftpServerPassword": None}},
             204, ""),
            ("PUT", "/api/partners/%d" % gw, {"partner": {"type": "gwsftp", "hostid": "g1", "hostidssl": "g1s",
                                                          "portQ37": 1, "portQ37Ssl": 2, "portQ37Monitoring": 3,
                                                          "portQ37Admin": 4, "portQ37Rest": 5, "gwsftpPort": 22,
                                                          "site": other, "gwsftpPublicKey": "",
                                                          "gwsftpPrivateKey": ""}}, 204, ""),
            ("PUT", "/api/partners/%d" % lone, {"partner": q37("lone1", ip="10.9.9.9")}, 204, ""),
            ("PUT", "/api/partners/%d" % lone, {"partner": q37("lone1", ip="bad ip")}, 400,
             lambda a: any(e["source"]["pointer"] == "data/attributes/ip" for e in a["errors"])),
            ("PUT", "/api/partners/99999999999999999999/resetPassword", None, 500,
             'strconv.ParseInt: parsing "99999999999999999999": value out of range'),
            ("PUT", "/api/partners/%d/resetPassword" % q, None, 400, "No password asked"),
            ("PUT", "/api/partners/99999/resetPassword?id=password", None, 404, NOT_FOUND),
        ])
        self.assertEqual(api.sql("SELECT password, ftp_client_password, ftp_server_password, sftp_password, "
                                 "gwsftp_private_key FROM partners WHERE id=%d" % q).split("|"), stored)
        self.assertEqual(api.sql("SELECT hostid, hostidssl, sftp_public_key FROM partners WHERE id=%d" % sftp),
                         "s2|kept|PUB-1")
        self.assertEqual(api.sql("SELECT hostid, hostidssl, ftp_server_password <> '' FROM partners WHERE id=%d"
                                 % ftp), "ftp2|ftp2-ssl|t")
        self.assertEqual(api.sql("SELECT gwsftp_public_key, gwsftp_private_key <> '' FROM partners WHERE id=%d"
                                 % gw), "GPUB|t")
        self.assertEqual(api.sql("SELECT action, object_name FROM trace_entry WHERE target='partner' AND "
                                 "action='update' ORDER BY id"),
                         "update|q1, Paris (10.0.0.3)\nupdate|s2, Aucun site ()\nupdate|ftp2, Aucun site (10.1.1.2)\n"
                         "update|g1, Lyon ()\nupdate|lone1, Aucun site (10.9.9.9)")
        self.assertEqual(int(api.sql("SELECT count(*) FROM trace_entry")), int(audit_before) + 5)

        # Regenerations: a new sealed password, no audit; another field name
        # rewrites the partner unchanged.
        before = api.sql("SELECT password FROM partners WHERE id=%d" % q)
        self.run_table([
            ("PUT", "/api/partners/%d/resetPassword?id=hostid" % q, None, 204, ""),
        ])
        self.assertEqual(api.sql("SELECT password FROM partners WHERE id=%d" % q), before)
        got, _, _ = api.call("PUT", "/api/partners/%d/resetPassword" % q, "id=password",
                             headers={"Content-Type": "application/x-www-form-urlencoded"})
        self.assertEqual(got, 204)
        after = api.sql("SELECT password FROM partners WHERE id=%d" % q)
        self.assertNotEqual(after, before)
        self.assertRegex(after, r"^[0-9a-f]{32,}$")
        all_before = api.sql("SELECT string_agg(password, ',' ORDER BY id) FROM partners")
        self.run_table([("PUT", "/api/partners/resetPassword", None, 204, "")])
        all_after = api.sql("SELECT string_agg(password, ',' ORDER BY id) FROM partners").split(",")
        self.assertTrue(all(a != b for a, b in zip(all_before.split(","), all_after)))
        self.assertEqual(int(api.sql("SELECT count(*) FROM trace_entry")), int(audit_before) + 5)

        # Autosync: only the description changes.
        api.sql("UPDATE partners SET autosync = true WHERE id=%d" % lone)
        self.run_table([("PUT", "/api/partners/%d" % lone,
                         {"partner": q37("other", ip="10.7.7.7", site=site, description="new words")}, 204, "")])
        self.assertEqual(api.sql("SELECT hostid, ip, site_id IS NULL, description FROM partners WHERE id=%d" % lone),
                         "lone1|10.9.9.9|t|new words")

    def test_sites_and_links(self):
        api = self.api
        self.run_table([
            ("GET", "/api/sites?name=none", None, 200, {"sites": []}),
            ("POST", "/api/sites", "{nope", 400, ANY),
            ("POST", "/api/sites", {"site": {"name": "S1", "intPtp": False, "extPtp": False}}, 201,
             lambda a: a["site"]["intPtp"] and a["site"]["extPtp"] and a["site"]["name"] == "S1"),
            ("POST", "/api/sites", {"site": {"name": "S2", "hasHTTPProxy": True, "HTTPProxy": ""}}, 400,
             lambda a: [e["source"]["pointer"] for e in a["errors"]] == ["data/attributes/HTTPProxy"]),
        ])
        s1 = int(api.sql("SELECT id FROM sites WHERE name='S1'"))
        s2 = api.site("S2")
        self.run_table([
            ("GET", "/api/sites/%d" % s1, None, 200, lambda a: a["site"]["id"] == s1),
            ("GET", "/api/sites/99999", None, 404, NOT_FOUND),
            ("GET", "/api/sites/99999999999999999999", None, 500,
             'strconv.ParseInt: parsing "99999999999999999999": value out of range'),
            ("GET", "/api/sites?name=S2", None, 200, lambda a: [s["id"] for s in a["sites"]] == [s2]),
            ("PUT", "/api/sites/99999999999999999999", {"site": {}}, 400, BAD_ID),
            ("PUT", "/api/sites/99999", {"site": {"name": "x"}}, 404, NOT_FOUND),
            ("PUT", "/api/sites/%d" % s1, "{nope", 400, ANY),
            ("PUT", "/api/sites/%d" % s1, {"site": {"name": "S1b", "intPtp": True, "extPtp": True}}, 204, ""),
            ("GET", "/api/links?limit=1&sort_by=x", None, 200, {"links": []}),
            ("POST", "/api/links", "{nope", 500, ANY),
            ("POST", "/api/links", {"link": {"site1": s1, "site2": s2, "connection": 3}}, 400,
             lambda a: [e["detail"] for e in a["errors"]] == ["Le sens de connection est inconnu"]),
            ("POST", "/api/links", {"link": {"site1": s1, "site2": s2, "connection": 1}}, 201,
             lambda a: a["link"]["site1"] == s1 and a["link"]["connection"] == 1),
            ("POST", "/api/links", {"link": {"site1": s2, "site2": s1}}, 400,
             lambda a: a["errors"] == [{"detail": "Cette route existe déjà",
                                        "source": {"pointer": "data/attributes/global"}}]),
        ])
        link = int(api.sql("SELECT id FROM routes"))
        self.assertEqual(api.sql("SELECT object_name FROM trace_entry WHERE target='route'"), "S1b -> S2")
        self.assertEqual(api.sql("SELECT object_name FROM trace_entry WHERE target='site' AND action='update'"), "S1b")
        # Autosync site: the stored name stays, the audit names it.
        api.sql("UPDATE sites SET autosync = true WHERE id=%d" % s2)
        self.run_table([
            ("PUT", "/api/sites/%d" % s2, {"site": {"name": "renamed", "intPtp": True, "extPtp": True,
                                                    "description": "d"}}, 204, ""),
        ])
        self.assertEqual(api.sql("SELECT name, description FROM sites WHERE id=%d" % s2), "S2|d")
        self.assertEqual(api.sql("SELECT object_name FROM trace_entry WHERE target='site' AND action='update' "
                                 "ORDER BY id DESC LIMIT 1"), "S2")
        traces = api.sql("SELECT count(*) FROM trace_entry")
        self.run_table([
            ("GET", "/api/links", None, 200, lambda a: [l["id"] for l in a["links"]] == [link]),
            ("GET", "/api/links/%d" % link, None, 200, lambda a: a["link"]["site2"] == s2),
            ("GET", "/api/links/99999999999999999999", None, 400, BAD_ID),
            ("GET", "/api/links/99999", None, 404, NOT_FOUND),
            ("PUT", "/api/links/99999999999999999999", {"link": {}}, 400, BAD_ID),
            ("PUT", "/api/links/99999", {"link": {}}, 404, NOT_FOUND),
            ("PUT", "/api/links/%d" % link, "{nope", 400, ANY),
            ("PUT", "/api/links/%d" % link, {"link": {"id": 777, "site1": s1, "site2": s2, "connection": 2}}, 204, ""),
            ("GET", "/api/links/checkDelete/99999999999999999999", None, 400, BAD_ID),
            ("GET", "/api/links/checkDelete/99999", None, 500, ANY),
            ("GET", "/api/links/checkDelete/%d" % link, None, 200, {"flows": None}),
            ("DELETE", "/api/links/99999999999999999999", None, 404, NOT_FOUND),
            ("DELETE", "/api/links/99999", None, 404, NOT_FOUND),
        ])
        self.assertEqual(api.sql("SELECT id, connection FROM routes"), "%d|2" % link)
        self.assertEqual(api.sql("SELECT count(*) FROM trace_entry"), traces)
        self.run_table([("DELETE", "/api/links/%d" % link, None, 204, "")])
        self.assertEqual(api.sql("SELECT count(*) FROM routes"), "0")
        self.assertEqual(api.sql("SELECT action, object_name FROM trace_entry WHERE target='route' ORDER BY id"),
                         "create|S1b -> S2\ndelete|S1b -> S2")
        # A route from a site to itself has that site at both ends.
        self.run_table([("POST", "/api/links", {"link": {"site1": s1, "site2": s1}}, 201, ANY)])
        own = int(api.sql("SELECT id FROM routes"))
        self.run_table([("GET", "/api/links/checkDelete/%d" % own, None, 200, {"flows": None})])
        self.assertEqual(api.sql("SELECT count(*) FROM routes"), "1")

    def test_zz_no_secret_leaves_the_server(self):
        # Runs last (name order): every body of the class, then the log.
        for body in self.api.bodies:
            for s in list(SECRETS.values()) + ["GPRIV-Secret-4716"]:
                self.assertNotIn(s.encode(), body)
        log = self.api.srv.log()
        self.assertIn("new partner: ", log)
        for s in list(SECRETS.values()) + ["GPRIV-Secret-4716"]:
            self.assertNotIn(s, log)


class Rebuilds(unittest.TestCase):
    """The rules of the flows a site change concerns are generated again,
    the others kept; the what-if check of a route deletion."""

    @classmethod
    def setUpClass(cls):
        cls.api = Api("rebuilds")

    @classmethod
    def tearDownClass(cls):
        cls.api.close()

    def rules(self):
        rows = self.api.sql("SELECT flow_id, string_agg(id::text, ',' ORDER BY id) FROM rules GROUP BY flow_id")
        return dict(line.split("|") for line in rows.splitlines())

    def changed(self, before, after):
        return sorted(int(f) for f in set(before) | set(after) if before.get(f) != after.get(f))

    def put_site(self, site_id, status=204, **fields):
        got, answer, _ = self.api.call("PUT", "/api/sites/%d" % site_id, {"site": fields})
        self.assertEqual(got, status, answer)
        return answer

    def test_site_changes_and_route_checks(self):
        api = self.api
        a, b = api.site("A"), api.site("B")
        g1, g2, s, s2 = (api.partner(**q37(h, site=a)) for h in ("ga1", "ga2", "sa1", "sa2"))
        c = api.partner(**q37("ca1", site=a, server=False, client=True))
        t1, t2 = (api.partner(**q37(h, site=b)) for h in ("tb1", "tb2"))
        link = api.ok("POST", "/api/links", {"link": {"site1": a, "site2": b}}, 201)["link"]["id"]
        flows = {}
        # Flows come in by SQL (their endpoints are not served here), each
        # with a stand-in rule so that the first site change generates them.
        for name, active, origin, dests in [("f1", True, s, [s2]), ("f2", True, s, [c]), ("f3", True, t1, [t2]),
                                            ("f4", True, s, [t2]), ("f5", True, s2, [t2, t1]),
                                            ("f6", False, s, [t1])]:
            fid = int(api.sql("INSERT INTO flows (active, name, origin_id, template) VALUES (%s, '%s', %d, 1) "
                              "RETURNING id" % (active, name, origin)).splitlines()[0])
            flows[name] = fid
            for d in dests:
                api.sql("INSERT INTO flow_dest (flow_id, partner_id) VALUES (%d, %d)" % (fid, d))
            api.sql("INSERT INTO rules (flow_id, origin_id, destination_id) VALUES (%d, %d, %d)"
                    % (fid, origin, dests[0]))
        f = {k: v for k, v in flows.items()}
        self.put_site(a, name="A", intPtp=False, extPtp=True, intGateway=g1, ccRelay=g1)
        self.put_site(b, name="B", intPtp=True, extPtp=False, extGateway=t1)
        self.assertNotIn(str(f["f6"]), self.rules())
        placeholder = api.sql("SELECT count(*) FROM rules WHERE name IS NULL")
        self.assertEqual(placeholder, "0")
        log = api.srv.log()
        self.assertIn("The point-to-point status of this site has changed. Rebuilding flows from and to this site",
                      log)
        self.assertIn("Updated site: Site{", log)

        # What-if: two active flows lose their path, each listed once; the
        # inactive one never; nothing stays changed.
        before, traces = self.rules(), api.sql("SELECT count(*) FROM trace_entry")
        got, answer, _ = api.call("GET", "/api/links/checkDelete/%d" % link)
        self.assertEqual(got, 200, answer)
        self.assertEqual([fl["id"] for fl in answer["flows"]], [f["f4"], f["f5"]])
        self.assertEqual(answer["flows"][1]["destinations"], [t2, t1])
        self.assertEqual(self.rules(), before)
        self.assertEqual(api.sql("SELECT count(*) FROM routes WHERE id=%d" % link), "1")
        self.assertEqual(api.sql("SELECT count(*) FROM trace_entry"), traces)

        # Relay and internal gateway together: the flows to the client and
        # every flow through the old gateway, not only one branch.
        before = self.rules()
        self.put_site(a, name="A", intPtp=False, extPtp=True, intGateway=g2, ccRelay=g2)
        after = self.rules()
        self.assertEqual(self.changed(before, after), sorted([f["f1"], f["f2"], f["f4"], f["f5"]]))
        self.assertEqual(api.sql("SELECT count(*) FROM rules WHERE origin_id=%d OR destination_id=%d" % (g1, g1)),
                         "0")
        # The relay alone: the flows to the site's clients.
        before = after
        self.put_site(a, name="A", intPtp=False, extPtp=True, intGateway=g2, ccRelay=g1)
        after = self.rules()
        self.assertEqual(self.changed(before, after), [f["f2"]])
        # The external gateway: the flows through the old one.
        before = after
        self.put_site(b, name="B", intPtp=True, extPtp=False, extGateway=t2)
        after = self.rules()
        self.assertEqual(self.changed(before, after), sorted([f["f3"], f["f4"], f["f5"]]))
        # Nothing of the topology: nothing rebuilt, the change audited.
        before = after
        self.put_site(b, name="B2", description="words", intPtp=True, extPtp=False, extGateway=t2)
        self.assertEqual(self.rules(), before)
        self.assertEqual(api.sql("SELECT object_name FROM trace_entry WHERE target='site' ORDER BY id DESC LIMIT 1"),
                         "B2")

        # A flow left without a route refuses the whole change.
        site_row = api.sql("SELECT s::text FROM sites s WHERE id=%d" % a)
        traces = api.sql("SELECT count(*) FROM trace_entry")
        answer = self.put_site(a, status=500, name="A", intPtp=False, extPtp=True, intGateway=None, ccRelay=g1)
        self.assertTrue(answer.startswith("What ?!?!?! model.ValidationErrors{"), answer)
        self.assertIn(" -- Flow{", answer)
        self.assertEqual(self.rules(), before)
        self.assertEqual(api.sql("SELECT s::text FROM sites s WHERE id=%d" % a), site_row)
        self.assertEqual(api.sql("SELECT count(*) FROM trace_entry"), traces)


def main():
    global PROGRAM, SOURCE_DIR, pmserver
    PROGRAM, SOURCE_DIR = sys.argv[1], sys.argv[2]
    sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "support"))
    import pmserver as module
    pmserver = module
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)


if __name__ == "__main__":
    main()
