#!/usr/bin/env python3
"""The flow parameter, template, task-type and flow endpoints of the running
`plovo-manager server` over a database loaded with `db dump`:
blackbox_test.py PROGRAM SOURCE_DIR."""
import json
import os
import sys
import unittest

PROGRAM = None
pmserver = None

NOT_FOUND = "La resource demandée n'a pas été trouvée"
FORBIDDEN = "Autorisation refusée"
BIG = "99999999999999999999"
OUT_OF_RANGE = 'strconv.ParseInt: parsing "%s": value out of range' % BIG
TASK_TYPES = ["LOG", "SMNP", "COPY", "COPYRENAME", "MOVE", "MOVERENAME", "LINKRENAME", "RENAME", "DELETE",
              "VALIDFILEPATH", "TRANSCODE", "TAR", "ZIP", "UNZEROED", "CHKFILE", "CHMOD", "EXEC", "EXECMOVE",
              "EXECOUTPUT", "EXECJAVA", "RESTART", "TRANSFER", "RESCHEDULE", "FTP", "FTPCOMMAND"]
WRITTEN = ("flows", "flow_dest", "rules", "tasks", "trace_entry", "templates", "template_rules",
           "template_tasks", "flow_params")


def errors(**by_key):
    """The error list of a refused write: {key: [messages]}."""
    return {"errors": [{"detail": m, "source": {"pointer": "data/attributes/" + k}}
                       for k in sorted(by_key) for m in by_key[k]]}


def param(name, order, **extra):
    p = {"name": name, "label": name.upper(), "type": "text", "defaultValue": None, "enabled": True,
         "mandatory": False, "values": [], "order": order}
    p.update(extra)
    return p


class Api(unittest.TestCase):
    """One database and one server for the module; each test sets its own
    data by SQL."""

    @classmethod
    def setUpClass(cls):
        cls.db = pmserver.Database("flows", PROGRAM)
        cls.srv = pmserver.Server(PROGRAM, cls.db)
        cls.srv.start()

    @classmethod
    def tearDownClass(cls):
        cls.srv.close()
        cls.db.drop()

    def setUp(self):
        sql = self.db.sql
        sql("TRUNCATE flows, flow_dest, rules, tasks, trace_entry, flow_params, sessions, sites, partners, "
            "routes RESTART IDENTITY")
        sql("DELETE FROM template_tasks WHERE rule_id IN (SELECT id FROM template_rules WHERE tpl_id > 2)")
        sql("DELETE FROM template_rules WHERE tpl_id > 2")
        sql("DELETE FROM templates WHERE id > 2")
        sql("SELECT setval('templates_id_seq', 10)")
        sql("DELETE FROM owner_rights WHERE owner_type = 'user'")
        sql("DELETE FROM users WHERE id > 1")
        # viewer: (flow, view) only; reporter: (reporting, access) only.
        sql("INSERT INTO users (id, login, source, password, firstname, lastname, language) VALUES "
            "(2, 'viewer', 0, '', 'V', 'V', 'en-us'), (3, 'reporter', 0, '', 'R', 'R', 'en-us')")
        sql("INSERT INTO owner_rights (owner_type, owner_id, right_id) VALUES ('user', 2, 10), ('user', 3, 18)")
        self.cookies = {name: self.srv.login(uid) for name, uid in (("admin", 1), ("viewer", 2), ("reporter", 3))}

    def network(self):
        """One site whose partners talk directly: client 1, servers 2, 3 and 4."""
        sql = self.db.sql
        sql("INSERT INTO sites (id, name, int_ptp, ext_ptp) VALUES (1, 's1', true, true)")
        sql("INSERT INTO partners (id, site_id, type, is_client, is_server, description, hostid, hostidssl, ip, password) VALUES "
            "(1, 1, 'q37', true, false, '', 'p1', 's1', '10.0.0.1', '00'), "
            "(2, 1, 'q37', false, true, '', 'p2', 's2', '10.0.0.2', '00'), "
            "(3, 1, 'q37', false, true, '', 'p3', 's3', '10.0.0.3', '00'), "
            "(4, 1, 'q37', false, true, '', 'p4', 's4', '10.0.0.4', '00')")
        sql("SELECT setval('partners_id_seq', 10)")

    def ask(self, who, method, target, body=None, headers=None):
        if body is not None and not isinstance(body, str):
            body = json.dumps(body)
        h = dict(headers or {})
        if body is not None and not h:
            h["Content-Type"] = "application/json"
        status, headers, data = self.srv.request(method, target, body=body, headers=h,
                                                 cookie=self.cookies.get(who))
        return status, headers, data.decode()

    def ask_json(self, who, method, target, body=None):
        status, headers, text = self.ask(who, method, target, body)
        return status, (json.loads(text) if headers.get("content-type") == "application/json" else text)

    def check(self, asks):
        """Each (who, method, target, body, status, answer): a JSON answer is
        compared as JSON, a text exactly, a callable is given the text."""
        for who, method, target, body, status, answer in asks:
            with self.subTest(who=who, method=method, target=target, body=body):
                got, headers, text = self.ask(who, method, target, body)
                self.assertEqual(got, status, text)
                if callable(answer):
                    self.assertTrue(answer(text), text)
                elif isinstance(answer, (dict, list)):
                    self.assertEqual(headers.get("content-type"), "application/json")
                    self.assertEqual(json.loads(text), answer)
                else:
                    self.assertEqual(text, answer)

    def counts(self):
        return {t: self.db.sql("SELECT count(*) FROM %s" % t) for t in WRITTEN}

    def audit(self):
        return self.db.sql("SELECT action, target, object_id, user_id, user_login, object_name FROM trace_entry "
                           "ORDER BY id").splitlines()


class FlowParams(Api):
    def add(self, *orders):
        for i, order in enumerate(orders, 1):
            self.db.sql("INSERT INTO flow_params (name, label, type, \"order\") VALUES ('p%d', 'P%d', 'text', %d)"
                        % (i, i, order))

    def orders(self):
        return self.db.sql("SELECT id, \"order\" FROM flow_params ORDER BY id").splitlines()

    def test_requests(self):
        self.add(1, 2)
        p1 = dict(param("p1", 1, label="P1"), id=1)
        p3 = dict(param("p3", 7, label="Third"), id=3)
        self.check([
            ("admin", "GET", "/api/flow_params?sort_by=name&order=desc", None, 200,
             {"flowParams": [dict(param("p2", 2, label="P2"), id=2), p1]}),
            ("viewer", "GET", "/api/flow_params", None, 200, lambda t: len(json.loads(t)["flowParams"]) == 2),
            ("admin", "GET", "/api/flow_params?order=asc", None, 500, "Missing parameter sort_by "),
            ("admin", "GET", "/api/flow_params/1", None, 200, {"flowParam": p1}),
            ("admin", "GET", "/api/flow_params/9", None, 404, NOT_FOUND),
            ("admin", "POST", "/api/flow_params", {"flowParam": dict(param("p3", 7, label="Third"), id=1)}, 200,
             {"flowParam": p3}),
            ("admin", "POST", "/api/flow_params", {"flowParam": param("p3", 8)}, 400,
             errors(name=["Ce nom est déjà utilisé"])),
            ("admin", "POST", "/api/flow_params", {"flowParam": param("p4", 0, label="")}, 400,
             errors(label=["Le label ne peut pas être vide"], order=["L'ordre doit être renseigné"])),
            # Only the label changes; the body's id names no other record.
            ("admin", "PUT", "/api/flow_params/3", {"flowParam": {"label": "Troisième", "id": 1}}, 200,
             {"flowParam": dict(p3, label="Troisième")}),
            ("admin", "PUT", "/api/flow_params/3", {"flowParam": {"name": "p1"}}, 400,
             errors(name=["Ce nom est déjà utilisé"])),
            ("admin", "PUT", "/api/flow_params/9", {"flowParam": {"label": "x"}}, 404, NOT_FOUND),
            ("admin", "DELETE", "/api/flow_params/3", None, 204, ""),
            ("admin", "DELETE", "/api/flow_params/3", None, 404, NOT_FOUND),
        ])
        self.assertEqual(self.db.sql("SELECT label FROM flow_params WHERE id = 1"), "P1")
        self.assertEqual(self.audit(), ["create|flow_param|3|1|admin|p3", "update|flow_param|3|1|admin|p3", "delete|flow_param|3|1|admin|p3"])

    def test_rights(self):
        self.add(1, 2)
        for method, target in (("GET", "/api/flow_params/1"), ("POST", "/api/flow_params"),
                               ("PUT", "/api/flow_params/1"), ("DELETE", "/api/flow_params/1"),
                               ("POST", "/ajax/flow_params/1/move?dir=up")):
            self.check([("viewer", method, target, {"flowParam": param("p9", 9)}, 403, FORBIDDEN),
                        ("reporter", method, target, {"flowParam": param("p9", 9)}, 403, FORBIDDEN)])
        self.check([("reporter", "GET", "/api/flow_params", None, 403, FORBIDDEN)])
        self.assertEqual(self.counts()["flow_params"], "2")

    def test_moves(self):
        self.add(1, 2, 3)
        moved = lambda i, o: dict(param("p%d" % i, o, label="P%d" % i), id=i)
        self.check([
            ("admin", "POST", "/ajax/flow_params/2/move?dir=up", None, 200,
             {"flowParam": [moved(2, 1), moved(1, 2)]}),
            ("admin", "POST", "/ajax/flow_params/2/move?dir=up", None, 204, ""),
            ("admin", "POST", "/ajax/flow_params/3/move?dir=down", None, 204, ""),
            ("admin", "POST", "/ajax/flow_params/3/move?dir=UP", None, 400, "dir must be 'up' or 'down'"),
            ("admin", "POST", "/ajax/flow_params/3/move", None, 400, "dir must be 'up' or 'down'"),
            ("admin", "POST", "/ajax/flow_params/9/move?dir=up", None, 404, NOT_FOUND),
            ("admin", "POST", "/ajax/flow_params/9/move?dir=UP", None, 404, NOT_FOUND),
            ("admin", "POST", "/ajax/flow_params/%s/move?dir=up" % BIG, None, 404, NOT_FOUND),
        ])
        self.assertEqual(self.orders(), ["1|2", "2|1", "3|3"])
        self.assertIn("that not found !", self.srv.log())
        # "dir" from a form body; the nearest lower order, not the lowest.
        self.db.sql("UPDATE flow_params SET \"order\" = CASE id WHEN 1 THEN 5 WHEN 2 THEN 1 ELSE 9 END")
        status, _, _ = self.ask("admin", "POST", "/ajax/flow_params/3/move", "dir=up",
                                headers={"Content-Type": "application/x-www-form-urlencoded"})
        self.assertEqual(status, 200)
        self.assertEqual(self.orders(), ["1|9", "2|1", "3|5"])
        self.assertEqual(self.audit(), [])


def rule(name, when=None, **tasks):
    side = lambda: {"pre": [], "post": [], "error": []}
    r = {"mode": "auto", "name": name, "when": when, "tasks": {"sender": side(), "receiver": side()}}
    for key, items in tasks.items():
        where, moment = key.split("_")
        r["tasks"][where][moment] = items
    return r


def task(kind, path=None, when=None, delay=0):
    return {"type": kind, "delay": delay, "path": path, "when": when}


class Templates(Api):
    def stored(self, tpl_id):
        status, body = self.ask_json("admin", "GET", "/api/templates/%d" % tpl_id)
        self.assertEqual(status, 200, body)
        return body["template"]

    def test_requests(self):
        one = {"name": "one", "rules": [rule("r1", "route_index == 1", sender_pre=[task("COPY", "/a")])]}
        self.check([
            ("", "GET", "/ajax/templates/tasks-list", None, 200, {"tasksList": TASK_TYPES}),
            ("", "GET", "/api/templates", None, 401, "Authentification requise"),
            ("reporter", "GET", "/api/templates", None, 200,
             lambda t: [x["name"] for x in json.loads(t)["templates"]] == ["default", "déploiement_config"]
             and json.loads(t)["meta"] == {"taskList": TASK_TYPES}),
            ("admin", "POST", "/api/templates", {"template": dict(one, id=1)}, 201,
             {"template": dict(one, id=11)}),
            ("reporter", "GET", "/api/templates/11", None, 200, {"template": dict(one, id=11)}),
            ("admin", "GET", "/api/templates/99", None, 404, NOT_FOUND),
            ("admin", "POST", "/api/templates", {"template": {"name": "one", "rules": []}}, 400,
             errors(name=["Ce nom est déjà utilisé"])),
            ("admin", "POST", "/api/templates", {"template": {"name": "", "rules": []}}, 400,
             errors(nom=["Le nom ne peut pas être vide"])),
            ("admin", "POST", "/api/templates", {"template": {"name": "bad", "rules": [rule("r", "((")]}}, 500,
             lambda t: 'La condition \\"((\\" n\'est pas valide' in t or "((" in t),
            # The path names the template; an empty list leaves no rule.
            ("admin", "PUT", "/api/templates/11", {"template": {"id": 1, "name": "uno", "rules": []}}, 204, ""),
            ("admin", "PUT", "/api/templates/11", {"template": {"name": "default"}}, 400,
             errors(name=["Ce nom est déjà utilisé"])),
            ("admin", "PUT", "/api/templates/99", {"template": {"name": "x"}}, 404, NOT_FOUND),
            ("admin", "DELETE", "/api/templates/99", None, 404, NOT_FOUND),
        ])
        self.assertEqual(self.stored(11), {"id": 11, "name": "uno", "rules": []})
        self.assertEqual(self.stored(1)["name"], "default")
        self.assertEqual(self.db.sql("SELECT count(*) FROM template_rules WHERE tpl_id = 11"), "0")
        self.assertEqual(self.db.sql("SELECT count(*) FROM templates WHERE name = 'bad'"), "0")
        self.assertEqual(self.audit(), ["create|template|11|1|admin|one", "update|template|11|1|admin|uno"])
        self.check([("admin", "DELETE", "/api/templates/11", None, 204, ""),
                    ("admin", "GET", "/api/templates/11", None, 404, NOT_FOUND)])
        self.assertEqual(self.audit()[-1], "delete|template|11|1|admin|uno")

    def test_writes_need_the_administration_right(self):
        body = {"template": {"name": "mine", "rules": []}}
        before = self.counts()
        for who, status, text in (("reporter", 403, FORBIDDEN), ("", 401, "Authentification requise")):
            self.check([(who, "POST", "/api/templates", body, status, text),
                        (who, "PUT", "/api/templates/1", body, status, text),
                        (who, "DELETE", "/api/templates/2", None, status, text),
                        (who, "PUT", "/api/templates/1/regenFlows", None, status, text)])
        self.check([("reporter", "GET", "/api/templates/2", None, 200,
                     lambda t: json.loads(t)["template"]["name"] == "déploiement_config"),
                    ("reporter", "GET", "/ajax/templates/tasks-list", None, 200, {"tasksList": TASK_TYPES})])
        self.assertEqual(self.counts(), before)

    def test_a_template_used_by_flows_is_kept(self):
        self.network()
        for name in ("fa", "fb"):
            self.db.sql("INSERT INTO flows (name, active, origin_id, template) VALUES ('%s', false, 1, 2)" % name)
        self.check([("admin", "DELETE", "/api/templates/2", None, 400,
                     errors(name=["Ce template est utilisé par 2 flux : fa, fb"]))])
        self.assertEqual(self.db.sql("SELECT count(*) FROM template_rules WHERE tpl_id = 2"), "3")
        self.assertEqual(self.audit(), [])


def flow(name, dest, template=1, **extra):
    f = {"name": name, "active": True, "origin": 1, "destinations": [dest], "template": template, "params": {}}
    f.update(extra)
    return f


class Flows(Api):
    def rules_of(self, flow_id):
        return self.db.sql("SELECT id FROM rules WHERE flow_id = %d ORDER BY id" % flow_id).splitlines()

    def tasks_of(self, flow_id):
        return self.db.sql("SELECT count(*) FROM tasks WHERE rule_id IN (SELECT id FROM rules WHERE flow_id = %d)"
                           % flow_id)

    def create(self, body):
        status, answer = self.ask_json("admin", "POST", "/api/flows", {"flow": body})
        self.assertEqual(status, 201, answer)
        return answer["flow"]

    def template(self, name, when):
        status, answer = self.ask_json("admin", "POST", "/api/templates", {
            "template": {"name": name, "rules": [rule("{{flow_name}}", when, sender_post=[task("LOG", "sent")])]}})
        self.assertEqual(status, 201, answer)
        return answer["template"]["id"]

    def test_create_update_delete(self):
        self.network()
        self.db.sql("INSERT INTO flow_params (name, label, type, enabled, \"order\") VALUES "
                    "('p_on', 'On', 'text', true, 1), ('p_off', 'Off', 'text', false, 2)")
        created = self.create(flow("  f1 ", 2, params={"p_on": "a", "p_off": "b", "nope": "c"}))
        self.assertEqual((created["id"], created["name"], created["params"]), (1, "f1", {"p_on": "a"}))
        self.assertNotEqual(self.rules_of(1), [])
        self.assertNotEqual(self.tasks_of(1), "0")
        self.check([
            ("viewer", "GET", "/api/flows/1", None, 200, {"flow": created}),
            ("viewer", "POST", "/api/flows", {"flow": flow("f2", 2)}, 403, FORBIDDEN),
            ("admin", "GET", "/api/flows/9", None, 404, NOT_FOUND),
            ("admin", "PUT", "/api/flows/1", {"flow": flow(" f1 ", 2)}, 400,
             errors(name=["Le nom d'un flux ne peut pas contenir d'espace"])),
            ("admin", "PUT", "/api/flows/9", {"flow": flow("f9", 2)}, 404, NOT_FOUND),
            ("admin", "PUT", "/api/flows/1", {"flow": flow("f1", 3, active=False, params={"p_off": "x"}, id=5)},
             204, ""),
        ])
        self.assertEqual(self.rules_of(1), [])
        self.assertEqual(self.db.sql("SELECT partner_id FROM flow_dest WHERE flow_id = 1"), "3")
        self.assertEqual(self.db.sql("SELECT params FROM flows WHERE id = 1"), "{}")
        self.check([("viewer", "DELETE", "/api/flows/1", None, 403, FORBIDDEN),
                    ("admin", "DELETE", "/api/flows/1", None, 204, ""),
                    ("admin", "DELETE", "/api/flows/1", None, 404, NOT_FOUND)])
        self.assertEqual(self.db.sql("SELECT count(*) FROM flow_dest"), "0")
        self.assertEqual(self.audit(), ["create|flow|1|1|admin|f1", "update|flow|1|1|admin|f1",
                                        "delete|flow|1|1|admin|"])

    def test_a_template_without_a_rule_for_a_hop_writes_nothing(self):
        self.network()
        tpl = self.template("nomatch", "route_index == 99")
        before = self.counts()
        status, _, text = self.ask("admin", "POST", "/api/flows", {"flow": flow("f1", 2, template=tpl)})
        self.assertEqual(status, 412, text)
        self.assertTrue(text.startswith("Template Execution error: An error occured while generation rules: "),
                        text)
        self.assertIn("No rule match", text)
        self.assertEqual(self.counts(), before)

    def test_list(self):
        self.network()
        for name, dest in (("fa", 2), ("fb", 3), ("fc", 2)):
            self.create(flow(name, dest, active=False))
        status, body = self.ask_json("viewer", "GET", "/api/flows?limit=1&sort_by=name&order=desc")
        self.assertEqual(status, 200, body)
        self.assertEqual([f["name"] for f in body["flows"]], ["fc"])
        self.assertEqual(body["meta"], {"total": 3})
        self.assertEqual(sorted(p["id"] for p in body["partners"]), [1, 2])
        self.assertEqual([t["name"] for t in body["templates"]], ["default", "déploiement_config"])
        for p in body["partners"]:
            self.assertEqual((p.get("password", ""), p.get("ftpClientPassword"), p.get("ftpServerPassword"),
                              p.get("sftpPassword"), p.get("gwsftpPrivateKey")), ("", None, None, None, None))
        status, body = self.ask_json("viewer", "GET", "/api/flows")
        self.assertEqual(sorted(p["id"] for p in body["partners"]), [1, 2, 3])
        self.db.sql("TRUNCATE flows, flow_dest")
        status, body = self.ask_json("viewer", "GET", "/api/flows")
        self.assertEqual((body["flows"], body["partners"], body["meta"]), ([], [], {"total": 0}))
        self.assertEqual(len(body["templates"]), 2)

    def test_regen_flows_stops_at_the_first_failure(self):
        self.network()
        tpl = self.template("regen", "route_index == 1")
        for name, dest in (("f1", 2), ("f2", 3), ("f3", 4)):
            self.create(flow(name, dest, template=tpl))
        first = self.rules_of(1)
        self.check([
            ("admin", "PUT", "/api/templates/%d" % tpl,
             {"template": {"name": "regen", "rules": [rule("{{flow_name}}", "destination_id != 3")]}}, 204, ""),
            ("admin", "PUT", "/api/templates/%d/regenFlows" % tpl, None, 412,
             lambda t: t.startswith("Template Execution error: ")),
            ("admin", "PUT", "/api/templates/999/regenFlows", None, 204, ""),
        ])
        self.assertEqual(self.rules_of(1), first)
        # Once every flow can be built again, all of them are.
        self.check([
            ("admin", "PUT", "/api/templates/%d" % tpl,
             {"template": {"name": "regen", "rules": [rule("{{flow_name}}", "route_index == 1")]}}, 204, ""),
            ("admin", "PUT", "/api/templates/%d/regenFlows" % tpl, None, 204, ""),
        ])
        self.assertNotEqual(self.rules_of(1), first)
        self.assertEqual(self.tasks_of(1), "0")


class Errors(Api):
    def test_identifiers_and_bodies(self):
        not_json = lambda t: t.startswith("Cannot read the request body")
        self.check([
            ("admin", "GET", "/api/flow_params/" + BIG, None, 404, NOT_FOUND),
            ("admin", "PUT", "/api/flow_params/" + BIG, {"flowParam": {}}, 404, NOT_FOUND),
            ("admin", "DELETE", "/api/flow_params/" + BIG, None, 404, NOT_FOUND),
            ("admin", "POST", "/api/flow_params", "{", 500, not_json),
            ("admin", "GET", "/api/templates/" + BIG, None, 400, OUT_OF_RANGE),
            ("admin", "PUT", "/api/templates/" + BIG, {"template": {}}, 404, NOT_FOUND),
            ("admin", "DELETE", "/api/templates/" + BIG, None, 404, NOT_FOUND),
            ("admin", "PUT", "/api/templates/%s/regenFlows" % BIG, None, 400, OUT_OF_RANGE),
            ("admin", "POST", "/api/templates", "[", 500, not_json),
            ("admin", "PUT", "/api/templates/1", "nope", 500, not_json),
            ("admin", "GET", "/api/flows/" + BIG, None, 500, OUT_OF_RANGE),
            ("admin", "PUT", "/api/flows/" + BIG, {"flow": {}}, 500, OUT_OF_RANGE),
            ("admin", "DELETE", "/api/flows/" + BIG, None, 404, NOT_FOUND),
            ("admin", "POST", "/api/flows", "x", 500, not_json),
            ("admin", "PUT", "/api/flows/1", "{}x", 500, not_json),
        ])
        self.assertEqual(self.audit(), [])


def main():
    global PROGRAM, pmserver
    PROGRAM, source_dir = sys.argv[1], sys.argv[2]
    sys.path.insert(0, os.path.join(source_dir, "tests", "support"))
    import pmserver as module
    pmserver = module
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)


if __name__ == "__main__":
    main()
