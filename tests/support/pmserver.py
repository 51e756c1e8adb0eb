"""The running `plovo-manager server` for black-box tests (Python stdlib only).

    import pmserver                       # sys.path: tests/support
    db = pmserver.Database("users")       # fresh database of the scripts/test
                                          # cluster, loaded with `db dump`
    srv = pmserver.Server(PROGRAM, db)    # server on a free port (log in srv.log_path)
    srv.start()
    status, headers, body = srv.request("GET", "/api/users", cookie=srv.login(1))
    db.sql("SELECT count(*) FROM sessions")   # psql -tA, the output text
    srv.stop()                            # SIGTERM, returns the exit status
    db.drop()

The user "admin" (id 1, every right) comes with the dump; `login(user_id)`
stores a session row by SQL and returns the "pmid" cookie value. Requests go
out exactly as given (no path cleaning): `request` keeps one connection per
call. `Server(..., extra_ini=...)` adds INI lines (sections included),
`options=[...]` command-line options after -c.
"""
import http.client
import os
import secrets
import shutil
import signal
import socket
import ssl
import subprocess
import tempfile
import time

PSQL = shutil.which("psql") or "/usr/bin/psql"


def cluster():
    env = {k: os.environ.get("PM_TEST_PG" + k) for k in ("HOST", "PORT", "USER")}
    if None in env.values():
        raise AssertionError("PM_TEST_PGHOST, PM_TEST_PGPORT and PM_TEST_PGUSER are not set: run "
                             "the tests through scripts/test, which starts the PostgreSQL cluster")
    return env


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def scratch(prefix):
    """A temporary folder under PM_TEST_TMPDIR (reachable by unprivileged processes)."""
    base = os.environ.get("PM_TEST_TMPDIR") or None
    path = tempfile.mkdtemp(prefix=prefix, dir=base)
    os.chmod(path, 0o755)
    return path


class Database:
    """A fresh database of the test cluster, loaded with `db dump`."""

    def __init__(self, name, program=None, initial_password="initial-pw"):
        c = cluster()
        self.host, self.port, self.user = c["HOST"], c["PORT"], c["USER"]
        self.name = "t_web_%s_%d" % (name, os.getpid())
        self.admin("DROP DATABASE IF EXISTS %s WITH (FORCE)" % self.name)
        self.admin("CREATE DATABASE %s" % self.name)
        if program:
            self.load(program, initial_password)

    def psql(self, *args, dbname=None, input=None):
        p = subprocess.run([PSQL, "-X", "-q", "-h", self.host, "-p", self.port, "-U", self.user,
                            "-v", "ON_ERROR_STOP=1", *args, dbname or self.name],
                           capture_output=True, text=True, input=input, timeout=60)
        if p.returncode != 0:
            raise AssertionError("psql %s failed: %s" % (args, p.stderr))
        return p.stdout

    def admin(self, statement):
        self.psql("-c", statement, dbname="postgres")

    def load(self, program, initial_password):
        script = subprocess.run([program, "db", "dump", "--initial-password", initial_password],
                                capture_output=True, text=True, timeout=60, check=True).stdout
        self.psql("--single-transaction", "-c", "SET client_min_messages = warning", "-f", "-",
                  input=script)

    def sql(self, statement):
        """Runs one statement; the rows as psql -tA prints them (stripped)."""
        return self.psql("-tA", "-c", statement).strip()

    def hold(self, *statements):
        """A psql session kept open inside a transaction after `statements`
        (for example a lock); end it with release(handle)."""
        p = subprocess.Popen([PSQL, "-X", "-q", "-tA", "-h", self.host, "-p", self.port, "-U", self.user,
                              "-v", "ON_ERROR_STOP=1", self.name], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        p.stdin.write("BEGIN;\n" + "".join(s + ";\n" for s in statements) + "SELECT 'held';\n")
        p.stdin.flush()
        line = p.stdout.readline()
        if "held" not in line:
            raise AssertionError("psql could not hold: " + line + p.stderr.read())
        return p

    @staticmethod
    def release(p):
        p.stdin.write("ROLLBACK;\n\\q\n")
        p.stdin.close()
        p.wait(timeout=10)
        p.stdout.close()
        p.stderr.close()

    def drop(self):
        self.admin("DROP DATABASE IF EXISTS %s WITH (FORCE)" % self.name)


class Server:
    """`plovo-manager server` on a free port of 127.0.0.1 over `db`."""

    def __init__(self, program, db, extra_ini="", options=(), log_http=True):
        self.program = program
        self.db = db
        self.dir = scratch("pm-web-")
        self.port = free_port()
        self.log_path = os.path.join(self.dir, "server.log")
        self.ini = os.path.join(self.dir, "plovo-manager.ini")
        with open(self.ini, "w", encoding="utf-8") as f:
            f.write("[log]\nLogTo = stdout\nLogLevel = DEBUG\nLogHttpRequests = %s\n"
                    "[server]\nAddress = 127.0.0.1\nPort = %d\n"
                    "[db]\nHost = %s\nPort = %s\nUser = %s\nName = %s\n%s"
                    % ("true" if log_http else "false", self.port, db.host, db.port, db.user,
                       db.name, extra_ini))
        self.options = list(options)
        self.proc = None
        self.https = False
        self.ca = None

    def start(self, wait_listening=True):
        self.log_file = open(self.log_path, "w", encoding="utf-8")
        self.proc = subprocess.Popen([self.program, "server", "-c", self.ini, *self.options],
                                     stdout=self.log_file, stderr=subprocess.STDOUT, cwd=self.dir)
        deadline = time.time() + 20
        while time.time() < deadline:
            if self.proc.poll() is not None:
                raise AssertionError("the server ended: " + self.log())
            if "Starting web server on " in self.log():
                if not wait_listening:
                    return
                try:
                    socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                    return
                except OSError:
                    pass
            time.sleep(0.05)
        raise AssertionError("the server did not start: " + self.log())

    def log(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stop(self, sig=signal.SIGTERM, timeout=20):
        """Sends `sig` and returns the exit status."""
        if self.proc is None:
            return None
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
        try:
            status = self.proc.wait(timeout=timeout)
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait()
            self.log_file.close()
        return status

    def close(self):
        self.stop()
        shutil.rmtree(self.dir, ignore_errors=True)

    def connection(self, timeout=10):
        if self.https:
            ctx = ssl.create_default_context(cafile=self.ca)
            return http.client.HTTPSConnection("127.0.0.1", self.port, timeout=timeout, context=ctx)
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)

    def request(self, method, target, body=None, headers=None, cookie=None):
        """(status, headers as a dict of lower-case names, body bytes)."""
        conn = self.connection()
        try:
            h = dict(headers or {})
            if cookie:
                h["Cookie"] = "pmid=" + cookie
            conn.putrequest(method, target, skip_host=False, skip_accept_encoding=True)
            for k, v in h.items():
                conn.putheader(k, v)
            if body is not None:
                data = body.encode() if isinstance(body, str) else body
                conn.putheader("Content-Length", str(len(data)))
                conn.endheaders(data)
            else:
                conn.endheaders()
            r = conn.getresponse()
            data = b"" if method == "HEAD" else r.read()
            return r.status, {k.lower(): v for k, v in r.getheaders()}, data
        finally:
            conn.close()

    def login(self, user_id):
        """A stored session of `user_id`; its "pmid" cookie value."""
        sid = secrets.token_hex(10)
        self.db.sql("INSERT INTO sessions (session_id, expiration_date, user_id) VALUES "
                    "('%s', now() + interval '30 minutes', %d)" % (sid, user_id))
        return ("session_id=%s&user_id=%d" % (sid, user_id)).encode().hex()
