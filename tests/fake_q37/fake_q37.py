#!/usr/bin/env python3
"""A managed Q37 server for tests.

It speaks the servers' REST interface (GET /transfers, PUT /control) over
HTTPS or HTTP, checks the request signature, serves several host ids (one
listening port each) and reverse proxies in front of them, and fails on
demand. A plain-HTTP admin port on 127.0.0.1 drives it:

  POST   /servers              {"hostid", "tls", "bind"} -> {"port"}
  POST   /proxies              {"tls", "header", "bind"} -> {"port"}
  POST   /listeners/PORT/close close the port and its open connections
  PUT    /hosts/ID/transfers   the host's transfers, as the server reports them
  GET    /hosts/ID/transfers
  PUT    /hosts/ID/fault       see Host.fault below
  DELETE /hosts/ID/fault
  PUT    /auth                 {"key_file": path or null, "users": {user: password}}
  GET    /journal              every request received, in order
  DELETE /journal

"tls" names a certificate made by make_certs.sh ("good", "wrongname",
"localhost", "stranger") or "plain" for HTTP. The first line written on
standard output is {"admin_port": N}; the process ends when its standard
input closes.
"""

import argparse
import bisect
import calendar
import hashlib
import hmac
import json
import os
import re
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOCK = threading.RLock()
JOURNAL = []
AUTH = {"key": None, "users": {}}
HOSTS = {}
LISTENERS = {}
CERTS_DIR = "."

STATUS_NAMES = {
    "unknown": 0, "not updated": 1, "interrupted": 2, "to submit": 3, "error": 4,
    "running": 5, "done": 6, "canceled": 98, "stopped": 99,
}
# Which statuses each flag of a listing asks for.
FLAG_STATUSES = {"INERROR": {4}, "INTRANSFER": {5}, "DONE": {6}, "PENDING": {1, 2, 3}}
CONTROL_CODES = {4: "restart", 9: "stop", 10: "cancel"}

RFC3339 = re.compile(
    r"^(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)(?:\.(\d{1,9}))?(Z|[+-]\d\d:\d\d)$")


def rfc3339_ns(text):
    """Nanoseconds since 1970 of an RFC 3339 text, or None."""
    m = RFC3339.match(text or "")
    if not m:
        return None
    y, mo, d, h, mi, s = (int(x) for x in m.groups()[:6])
    frac = int((m.group(7) or "0").ljust(9, "0"))
    secs = calendar.timegm((y, mo, d, h, mi, s, 0, 0, 0))
    zone = m.group(8)
    if zone != "Z":
        sign = 1 if zone[0] == "+" else -1
        secs -= sign * (int(zone[1:3]) * 3600 + int(zone[4:6]) * 60)
    return secs * 1_000_000_000 + frac


def status_number(value):
    if isinstance(value, int):
        return value
    if isinstance(value, str):
        return int(value) if value.isdigit() else STATUS_NAMES.get(value, 0)
    return 0


class Host:
    def __init__(self, hostid):
        self.hostid = hostid
        self.transfers = []
        # Keys of a fault, all optional:
        #   status  answer this status (with "body", else an empty body)
        #   body    answer this raw body (status 200 unless "status" says)
        #   body_latin1  the same, written in Latin-1 rather than UTF-8
        #   headers extra headers of that answer
        #   after   the first N requests are answered normally
        #   delay   seconds to wait before answering anything
        #   stall   seconds to wait after the status line and headers
        #   handshake  seconds to hold a new TLS connection before its
        #           handshake (the connection is made, the server silent)
        #   ignore_window  listings ignore STARTTRANS and STOPTRANS
        self.fault = {}
        self.requests = 0
        # The transfers by start, newest first, and their negated starts
        # (for bisect), made again whenever the list is replaced.
        self.by_start = ([], [])
        self.by_start_of = None


class Listener:
    def __init__(self, kind, tls, bind, hostid=None, header=None):
        self.kind = kind
        self.hostid = hostid
        self.header = header
        self.tls = tls
        self.connections = set()
        self.ctx = None
        if tls != "plain":
            self.ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            self.ctx.load_cert_chain(os.path.join(CERTS_DIR, tls + ".pem"),
                                     os.path.join(CERTS_DIR, tls + ".key"))
        family = socket.AF_INET6 if ":" in bind else socket.AF_INET
        server_class = type("Server", (FakeServer,), {"address_family": family})
        self.server = server_class((bind, 0), Handler)
        self.server.listener = self
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()
        with LOCK:
            conns = list(self.connections)
        for c in conns:
            try:
                c.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


class FakeServer(ThreadingHTTPServer):
    daemon_threads = True

    def finish_request(self, request, client_address):
        # The handshake runs on the connection's own thread, so that a slow
        # or failing client never holds up the others.
        listener = self.listener
        request.settimeout(30)
        # Headers and body go out in separate writes: without this, the body
        # waits for the client's delayed acknowledgement (some 40 ms).
        request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if listener.ctx is not None:
            with LOCK:
                host = HOSTS.get(listener.hostid)
                hold = host.fault.get("handshake") if host else None
            if hold:
                time.sleep(min(float(hold), 30))
            try:
                request = listener.ctx.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError) as e:
                record({"listener": listener.kind, "port": listener.port,
                        "hostid": listener.hostid, "tls_error": str(e)})
                return
        with LOCK:
            listener.connections.add(request)
        try:
            self.RequestHandlerClass(request, client_address, self)
        except OSError:
            pass
        finally:
            with LOCK:
                listener.connections.discard(request)
            try:
                request.close()
            except OSError:
                pass


def record(entry):
    with LOCK:
        JOURNAL.append(entry)


def envelope(method, path, results, extra=None):
    answer = {"filter": extra or {}, "Results": results, "Count": len(results),
              "Limit": (extra or {}).get("LIMIT", 0)}
    return {"X-method": method, "Path": path, "Base": path.strip("/"), "uri": {},
            "Answer": answer, "Command": method, "Message": "OK", "code": 200, "Cookie": {}}


def check_signature(handler, path):
    key = AUTH["key"]
    if key is None:
        return "unchecked"
    if len(key) == 0:
        return "unsigned"
    sig = handler.headers.get("X-Auth-Key")
    if sig is None:
        return "missing"
    user = handler.headers.get("X-Auth-User", "")
    ts = handler.headers.get("X-Auth-Timestamp", "")
    password = AUTH["users"].get(user)
    if password is None:
        return "unknown user"
    text = f"{path}?x-auth-timestamp={ts}&x-auth-user={user}&X-Auth-InternalKey={password}"
    expected = hmac.new(key, text.encode(), hashlib.sha256).hexdigest()
    return "valid" if hmac.compare_digest(expected, sig) else "invalid"


def by_start(host):
    """The host's transfers by start, newest first (a stable sort: equal
    starts keep their order), and the negated starts."""
    if host.by_start_of is not host.transfers:
        ordered = sorted(host.transfers, key=lambda t: t.get("StartTrans", 0), reverse=True)
        host.by_start = (ordered, [-t.get("StartTrans", 0) for t in ordered])
        host.by_start_of = host.transfers
    return host.by_start


def list_transfers(host, f):
    limit = f.get("LIMIT") or 0
    wanted = set()
    if not f.get("ALLSTATUS"):
        for flag, statuses in FLAG_STATUSES.items():
            if f.get(flag):
                wanted |= statuses
    after = rfc3339_ns(f.get("STARTTRANS"))
    before = rfc3339_ns(f.get("STOPTRANS"))
    ignore_window = host.fault.get("ignore_window")
    by_id = f.get("ORDERBYID")
    candidates = host.transfers
    if not by_id:
        # Newest first; the window by bisection on the start (milliseconds).
        candidates, keys = by_start(host)
        lo, hi = 0, len(candidates)
        if not ignore_window:
            if before is not None:
                lo = bisect.bisect_left(keys, -(before // 1_000_000))
            if after is not None:
                hi = bisect.bisect_right(keys, -after // 1_000_000)
        candidates = candidates[lo:hi]
    out = []
    for t in candidates:
        start = t.get("StartTrans", 0) * 1_000_000
        if not ignore_window:
            if after is not None and start < after:
                continue
            if before is not None and start > before:
                continue
        if wanted and status_number(t.get("UPDATEDINFO")) not in wanted:
            continue
        sid = t.get("SPECIALID", 0)
        if f.get("STARTID") and sid < f["STARTID"]:
            continue
        if f.get("STOPID") and sid > f["STOPID"]:
            continue
        if f.get("IDRULE") and t.get("IDRULE") != f["IDRULE"]:
            continue
        if f.get("PARTNER") and f["PARTNER"] not in (t.get("Requester"), t.get("Requested")):
            continue
        if f.get("OWNERREQ") and t.get("OwnerReq") != f["OWNERREQ"]:
            continue
        out.append(t)
        if not by_id and 0 < limit <= len(out):
            break
    if by_id:
        out.sort(key=lambda t: t.get("SPECIALID", 0), reverse=True)
    return out[:limit] if limit > 0 else out


def control(host, packet):
    action = CONTROL_CODES.get(packet.get("requestUserPacket"))
    for t in host.transfers:
        if (t.get("SPECIALID") == packet.get("specialid")
                and t.get("Requester") == packet.get("requester")
                and t.get("Requested") == packet.get("requested")):
            if action == "stop":
                t["UPDATEDINFO"], t["InfoStatus"] = 4, "H"
            elif action == "cancel":
                t["UPDATEDINFO"], t["InfoStatus"] = 4, "K"
            elif action == "restart":
                t["UPDATEDINFO"], t["InfoStatus"] = 3, "z"
    return [packet]


class QuietHandler(BaseHTTPRequestHandler):
    """HTTP/1.1, every method to serve(), nothing logged."""
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.serve()

    do_PUT = do_POST = do_DELETE = do_GET


class Handler(QuietHandler):

    def send(self, status, body, headers=None):
        data = body.encode() if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        if status in (204, 304):
            data = b""  # these statuses never carry a body
        else:
            self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def serve(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        listener = self.server.listener
        entry = {"listener": listener.kind, "port": listener.port, "hostid": listener.hostid,
                 "method": self.command, "path": self.path,
                 "headers": [[k, v] for k, v in self.headers.items()],
                 "body": body.decode("utf-8", "replace")}
        if listener.kind == "proxy":
            target = self.headers.get(listener.header or "Host", "")
            port = target.rsplit(":", 1)[-1]
            with LOCK:
                backend = LISTENERS.get(int(port)) if port.isdigit() else None
            if backend is None or backend.kind != "server":
                entry["status"] = 502
                record(entry)
                return self.send(502, "")
            entry["target"] = target
            record(entry)
            forwarded = dict(entry, listener="server", via="proxy", port=backend.port,
                             hostid=backend.hostid)
            del forwarded["target"]
            return self.answer(backend.hostid, body, forwarded)
        return self.answer(listener.hostid, body, entry)

    def answer(self, hostid, body, entry):
        path = self.path.split("?", 1)[0]
        with LOCK:
            host = HOSTS[hostid]
            host.requests += 1
            fault = dict(host.fault)
            faulty = host.requests > fault.get("after", 0)
            entry["signature"] = check_signature(self, path)
        if faulty and fault.get("delay"):
            record(entry)
            time.sleep(fault["delay"])
            return
        if faulty and fault.get("stall"):
            record(entry)
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.flush()
            time.sleep(fault["stall"])
            self.close_connection = True
            return
        if faulty and ("status" in fault or "body" in fault or "body_latin1" in fault):
            entry["status"] = fault.get("status", 200)
            record(entry)
            body = fault.get("body", "").encode()
            if "body_latin1" in fault:
                body = fault["body_latin1"].encode("latin-1")
            return self.send(entry["status"], body, fault.get("headers"))
        if entry["signature"] not in ("valid", "unchecked", "unsigned"):
            entry["status"] = 401
            record(entry)
            return self.send(401, "")
        known = {"/transfers": "GET", "/control": "PUT"}
        if path not in known:
            entry["status"] = 404
            record(entry)
            return self.send(404, "")
        if self.command != known[path]:
            entry["status"] = 501
            record(entry)
            return self.send(501, "")
        try:
            request = json.loads(body or b"null") or {}
        except ValueError:
            entry["status"] = 400
            record(entry)
            return self.send(400, "")
        with LOCK:
            if path == "/transfers":
                results = list_transfers(host, request)
            else:
                results = control(host, request)
            payload = json.dumps(envelope(self.command, path, results, request))
        entry["status"] = 200
        record(entry)
        self.send(200, payload)


class AdminHandler(QuietHandler):

    def reply(self, status, value=None):
        data = json.dumps(value).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def serve(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = json.loads(self.rfile.read(length) or b"null") if length else None
        parts = self.path.strip("/").split("/")
        try:
            result = self.route(self.command, parts, body)
        except (KeyError, ValueError, OSError, ssl.SSLError) as e:
            return self.reply(400, {"error": repr(e)})
        self.reply(200, result)

    def route(self, method, parts, body):
        with LOCK:
            if method == "POST" and parts == ["servers"]:
                hostid = body["hostid"]
                HOSTS.setdefault(hostid, Host(hostid))
                lst = Listener("server", body.get("tls", "good"), body.get("bind", "127.0.0.1"),
                               hostid=hostid)
                LISTENERS[lst.port] = lst
                return {"port": lst.port}
            if method == "POST" and parts == ["proxies"]:
                lst = Listener("proxy", body.get("tls", "good"), body.get("bind", "127.0.0.1"),
                               header=body.get("header"))
                LISTENERS[lst.port] = lst
                return {"port": lst.port}
            if method == "POST" and len(parts) == 3 and parts[0] == "listeners":
                lst = LISTENERS.pop(int(parts[1]))
            elif len(parts) == 3 and parts[0] == "hosts":
                host = HOSTS[parts[1]]
                if parts[2] == "transfers" and method == "PUT":
                    host.transfers = body
                    return None
                if parts[2] == "transfers" and method == "GET":
                    return host.transfers
                if parts[2] == "fault":
                    host.fault = body if method == "PUT" else {}
                    host.requests = 0
                    return None
                raise KeyError(self.path)
            elif method == "PUT" and parts == ["auth"]:
                key_file = body.get("key_file")
                AUTH["key"] = open(key_file, "rb").read() if key_file else None
                AUTH["users"] = body.get("users", {})
                return None
            elif parts == ["journal"]:
                if method == "GET":
                    return JOURNAL
                JOURNAL.clear()
                return None
            else:
                raise KeyError(self.path)
        lst.close()  # outside the lock: shutting down waits for its loop
        return None


def main():
    global CERTS_DIR
    parser = argparse.ArgumentParser()
    parser.add_argument("--certs", required=True)
    args = parser.parse_args()
    CERTS_DIR = args.certs
    admin = ThreadingHTTPServer(("127.0.0.1", 0), AdminHandler)
    admin.daemon_threads = True
    threading.Thread(target=admin.serve_forever, daemon=True).start()
    sys.stdout.write(json.dumps({"admin_port": admin.server_address[1]}) + "\n")
    sys.stdout.flush()
    sys.stdin.read()  # until the test process ends
    os._exit(0)


if __name__ == "__main__":
    main()
