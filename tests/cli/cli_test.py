#!/usr/bin/env python3
"""Black-box runs of plovo-manager: cli_test.py PROGRAM SOURCE_DIR."""
import datetime
import os
import re
import resource
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

PROGRAM = None
SOURCE_DIR = None

COMMANDS = ["", "backup", "backup import", "backup export", "conf", "db", "db dump",
            "db sync", "push", "server", "version"]
TOP_MISSING = ("Please specify one command of: backup, conf, db, push, server or version\n")


def run(*args, preexec_fn=None):
    p = subprocess.run([PROGRAM, *args], capture_output=True, text=True, timeout=30,
                       preexec_fn=preexec_fn)
    return p.returncode, p.stdout, p.stderr


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


class Temp(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="pm-cli-")

    def tearDown(self):
        os.chmod(self.dir, 0o700)
        shutil.rmtree(self.dir)

    def write(self, name, text, mode=0o644):
        path = os.path.join(self.dir, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        os.chmod(path, mode)
        return path


class CommandLine(unittest.TestCase):
    def assertRefused(self, args, message, help_of):
        status, out, err = run(*args)
        self.assertEqual(status, 1, args)
        self.assertEqual(err, message + "\n", args)
        self.assertEqual(out.splitlines()[1], ("  plovo-manager " + help_of).rstrip() + " [OPTIONS]"
                         + (" <command>" if help_of in ("", "db", "backup") else ""), args)

    def test_a_missing_command_names_the_choices_and_prints_the_help(self):
        self.assertRefused([], TOP_MISSING.rstrip("\n"), "")
        status, out, _ = run()
        self.assertIn("Available commands:\n  backup", out)
        self.assertRefused(["db"], "Please specify one command of: dump or sync", "db")
        self.assertRefused(["backup"], "Please specify one command of: export or import", "backup")

    def test_help_at_every_level(self):
        for command in COMMANDS:
            for option in ("-h", "--help", "-?"):
                args = command.split() + [option]
                status, out, err = run(*args)
                self.assertEqual((status, err), (0, ""), args)
                self.assertTrue(out.startswith("Usage:\n  plovo-manager " + command), (args, out))
                self.assertIn("\nHelp Options:\n  -h, -?, --help", out, args)

    def test_refusals(self):
        self.assertRefused(["server", "--port", "x"],
                           "invalid argument for flag `-p, --port' (expected int64): "
                           "parsing \"x\": invalid syntax", "server")
        self.assertRefused(["backup", "import", "--conflict", "bad"],
                           "Invalid value `bad' for option `--conflict'. "
                           "Allowed values are: overwrite, error or ignore", "backup import")
        self.assertRefused(["-c", "f", "server"], "unknown flag `c'", "")
        self.assertRefused(["db", "dump"],
                           "the required flag `--initial-password' was not specified", "db dump")
        self.assertRefused(["sever"], "Unknown command `sever', did you mean `server'?", "")

    def test_version_with_extra_words(self):
        before = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
        status, out, err = run("version", "extra", "words")
        self.assertEqual((status, err), (0, ""))
        m = re.fullmatch(r"Plovo Manager 0\.12\.1 \((\S+) - ([0-9a-f]{40})\) "
                         r"\[(gcc|clang)-\d+\.\d+\.\d+ linux/amd64 (g\+\+|clang\+\+)\]\n", out)
        self.assertIsNotNone(m, out)
        # The build time, not the start time of the process: it stands still.
        built = datetime.datetime.fromisoformat(m.group(1).replace("Z", "+00:00"))
        self.assertIsNotNone(built.utcoffset())
        self.assertLessEqual(built, before + datetime.timedelta(seconds=1))
        time.sleep(1.1)
        self.assertEqual(run("version"), (0, out, ""))

    def test_the_build_date_honours_source_date_epoch(self):
        script = os.path.join(SOURCE_DIR, "cmake", "PmBuildCommit.cmake")
        plain_env = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "build_commit.cpp")

            def generate(**extra):
                subprocess.run(["cmake", "-DSOURCE_DIR=" + tmp, "-DOUTPUT=" + out, "-P", script],
                               check=True, env={**plain_env, **extra}, capture_output=True)
                return read(out)

            first = generate()
            self.assertRegex(first, r'kBuildDate\[\] = "\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ";')
            self.assertIn('kBuildCommit[] = "' + "0" * 40 + '";', first)
            self.assertNotIn("2023-11-14", first)
            time.sleep(1.1)
            # The same commit keeps its build date: nothing depending on it is rebuilt.
            self.assertEqual(generate(), first)
            self.assertIn('kBuildDate[] = "2023-11-14T22:13:20Z";',
                          generate(SOURCE_DATE_EPOCH="1700000000"))

    def test_a_failed_write_to_standard_output_ends_with_100(self):
        cases = [
            (["conf"], "Cannot write the configuration: No space left on device\n"),
            (["version"], "Cannot write the version: No space left on device\n"),
            (["db", "dump", "--initial-password", "x"],
             "Cannot write the script: No space left on device\n"),
        ]
        for args, message in cases:
            with open("/dev/full", "w") as full:
                p = subprocess.run([PROGRAM, *args], stdout=full, stderr=subprocess.PIPE, text=True,
                                   timeout=30)
            self.assertEqual((p.returncode, p.stderr), (100, message), args)

    def test_a_server_that_cannot_start_its_logger_ends_with_the_sentence(self):
        self.assertEqual(run("server", "--log-to", "/nonexistent/x.log", "-p", "9000"),
                         (100, "", "Cannot initialize the logger: Could not open log file: Cannot open log "
                          "file /nonexistent/x.log (open /nonexistent/x.log: No such file or directory)\n"))


class ConfigurationFile(Temp):
    def test_a_missing_file_ends_with_10_and_no_help(self):
        path = os.path.join(self.dir, "missing.ini")
        for args in (["server", "-c", path, "--port", "x"], ["conf", "-u", path]):
            self.assertEqual(run(*args), (10, "", "The configuration file cannot be read(open "
                                          + path + ": No such file or directory)\n"))
        self.assertFalse(os.path.exists(path))

    def test_a_line_without_equals_ends_with_11(self):
        path = self.write("pm.ini", "[server]\nAddress = 1.2.3.4\nnot a pair\n")
        self.assertEqual(run("server", "-c", path),
                         (11, "", "The configuration file is invalid(" + path +
                          ":3: malformed key=value (not a pair))\n"))

    def test_sections_and_keys(self):
        cases = [
            ("[LOG]\nLogLevel = DEBUG\n", 0, "\nLogLevel = DEBUG\n"),
            ("[Server]\nPort = 1\n", 10,
             "The configuration file cannot be read(could not find option group `Server')"),
            ("[server]\naddress = 0.0.0.0\n", 0, "\naddress = 0.0.0.0\n"),
            ("[db]\nPort = 65536\n", 11,
             "The configuration file is invalid({path}:2: parsing \"65536\": value out of range)"),
            ("Port = 80\n", 11, "The configuration file is invalid({path}:1: unknown option: Port)"),
            ("LogLevel = ERROR\n", 0, "\nLogLevel = ERROR\n"),
            ("[db]\nPassword = x ; remark\n", 0, "\nPassword = x ; remark\n"),
            ("[log]\nLogSqlStatements =\n", 0, "\nLogSqlStatements = true\n"),
            ("[log]\nLogSqlStatements = no\n", 11,
             "The configuration file is invalid({path}:2: parsing \"no\": invalid syntax)"),
        ]
        for text, status, expected in cases:
            path = self.write("case.ini", text)
            got_status, out, err = run("conf", "-u", path)
            self.assertEqual(got_status, status, text)
            if status == 0:
                self.assertEqual((out, err), ("", ""), text)
                self.assertIn(expected, read(path), text)
            else:
                self.assertEqual(err, expected.format(path=path) + "\n", text)
                self.assertEqual(read(path), text)

    def test_conf_prints_the_defaults(self):
        status, out, err = run("conf")
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out, read(os.path.join(SOURCE_DIR, "src/conf/testdata/default.ini")))
        self.assertEqual(re.findall(r"^\[(\w+)\]$", out, re.M),
                         ["log", "locale", "server", "db", "q37"])
        for line in ("RestTimeout = 5s", "HistoryRefresh = 5m0s", "HistoryRefreshLimit = 720h0m0s",
                     "; TlsKey =", "; LogSqlStatements = false", "; Password ="):
            self.assertIn("\n" + line + "\n", out)

    def test_update_keeps_values_keys_mode_and_reads_back(self):
        path = self.write("pm.ini", "; mine\n[server]\naddress = 0.0.0.0\n[db]\nPassword = \"a\\tb\"\n",
                          mode=0o640)
        self.assertEqual(run("conf", "-u", path), (0, "", ""))
        first = read(path)
        self.assertNotIn("; mine", first)
        self.assertIn("\naddress = 0.0.0.0\n", first)
        self.assertIn("\nPassword = \"a\\tb\"\n", first)
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o640)
        self.assertEqual(run("conf", "-u", path), (0, "", ""))
        self.assertEqual(read(path), first)
        self.assertEqual(os.listdir(self.dir), ["pm.ini"])

    def test_update_follows_a_link(self):
        target = self.write("real.ini", "[log]\nLogLevel = ERROR\n")
        link = os.path.join(self.dir, "link.ini")
        os.symlink("real.ini", link)
        self.assertEqual(run("conf", "-u", link), (0, "", ""))
        self.assertTrue(os.path.islink(link))
        self.assertIn("\nLogLevel = ERROR\n", read(target))

    def test_a_write_that_fails_leaves_the_file_whole(self):
        original = "[server]\nPort = 9000\n"
        path = self.write("pm.ini", original)

        def small_files():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (512, 512))

        status, out, err = run("conf", "-u", path, preexec_fn=small_files)
        self.assertEqual((status, out), (10, ""))
        self.assertRegex(err, r"^The configuration file cannot be read\(write .*/\.pm\.ini\.\w+: "
                              r"File too large\)\n$")
        self.assertEqual(read(path), original)
        self.assertEqual(os.listdir(self.dir), ["pm.ini"])

    def unprivileged_copy(self, path):
        """Hands `path` (in the test folder) to nobody when the test runs as root, and returns
        what drops to nobody and the program to run: a copy in the test folder, which an
        unprivileged process reaches even when the build lies under a private folder."""
        if os.geteuid() != 0:
            os.chmod(self.dir, 0o555)
            return None, PROGRAM
        os.chown(path, 65534, 65534)
        os.chmod(self.dir, 0o755)
        program = os.path.join(self.dir, "plovo-manager")
        shutil.copy(PROGRAM, program)
        os.chmod(program, 0o755)

        def drop():
            os.setgid(65534)
            os.setuid(65534)
        return drop, program

    def test_a_folder_that_takes_no_new_file_is_rewritten_in_place(self):
        path = self.write("pm.ini", "[server]\nPort = 9000\n", mode=0o666)
        inode = os.stat(path).st_ino
        drop, program = self.unprivileged_copy(path)
        p = subprocess.run([program, "conf", "-u", path], capture_output=True, text=True, timeout=30,
                           preexec_fn=drop)
        self.assertEqual((p.returncode, p.stdout, p.stderr), (0, "", ""))
        self.assertEqual(os.stat(path).st_ino, inode)
        text = read(path)
        self.assertTrue(text.startswith("[log]\n"), text)
        self.assertIn("\nPort = 9000\n", text)
        self.assertTrue(text.endswith("; SyncPasswordSuffix =\n\n"), text)

    def test_a_failed_write_in_place_puts_the_old_text_back(self):
        original = "[server]\nPort = 9000\n"
        path = self.write("pm.ini", original, mode=0o666)
        drop, program = self.unprivileged_copy(path)

        def small_files():
            if drop:
                drop()
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (512, 512))

        p = subprocess.run([program, "conf", "-u", path], capture_output=True, text=True, timeout=30,
                           preexec_fn=small_files)
        self.assertEqual((p.returncode, p.stdout, p.stderr),
                         (10, "", "The configuration file cannot be read(write " + path
                          + ": File too large)\n"))
        self.assertEqual(read(path), original)

    def test_a_target_that_is_not_a_regular_file_is_refused(self):
        fifo = os.path.join(self.dir, "fifo")
        os.mkfifo(fifo)
        targets = [fifo]
        if os.geteuid() == 0:
            # A copy of /dev/null, reached through a link.
            device = os.path.join(self.dir, "null")
            os.mknod(device, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
            os.symlink("null", os.path.join(self.dir, "link"))
            targets.append(os.path.join(self.dir, "link"))
        for target in targets:
            real = os.path.realpath(target)
            self.assertEqual(run("conf", "-u", target),
                             (10, "", "The configuration file cannot be read(" + real
                              + ": not a regular file)\n"), target)
            mode = os.lstat(real).st_mode
            self.assertFalse(stat.S_ISREG(mode), target)

    def test_configuration_files_past_the_limit_are_refused(self):
        big = self.write("big.ini", "")
        os.truncate(big, (64 << 20) + 1)
        cases = [
            (big, "read " + big + ": the file holds 67108865 bytes, over the limit of 64 MiB"),
            ("/dev/zero", "read /dev/zero: the file holds more than the limit of 64 MiB"),
        ]
        for path, cause in cases:
            self.assertEqual(run("server", "-c", path),
                             (10, "", "The configuration file cannot be read(" + cause + ")\n"), path)


if __name__ == "__main__":
    PROGRAM, SOURCE_DIR = os.path.abspath(sys.argv[1]), sys.argv[2]
    unittest.main(argv=[sys.argv[0], "-v"])
