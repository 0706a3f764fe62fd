#!/usr/bin/env python3
"""End-to-end tests of the timetable checker bussiaeg-kontroll: its output
byte for byte and its exit status, on timetables laid in a temporary
directory T. Each run's working directory is T/a/b; a path argument is given
relative to it.

usage: kontroll_e2e.py BINARY SAMPLE [--emulator PROGRAM] [--windows]

SAMPLE is the sample timetable shipped in the tree, which must be clean.
Findings are expected in UTF-8, with the file's bytes read as Windows-1257,
except under --windows, where they are the program's single-byte code.
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

import e2e
from e2e import DIRECTORY, MISSING, UNREADABLE, posix_only, strace_missing, text_mode

SAMPLE = None

FINDINGS = (b"06: 05 25 45\n"
            b"07:05 25 \n")
FINDINGS_OUT = (b"S.txt:1: tekst \"45\" rea viimase t\xfchiku j\xe4rel ei ole v\xe4ljumine: "
                b"igale minutile peab j\xe4rgnema t\xfchik\n"
                b"S.txt:2: kooloni j\xe4rel olev \"0\" j\xe4etakse vahele kui eraldaja: "
                b"kooloni j\xe4rel peab olema t\xfchik\n"
                b"S.txt: 4 v\xe4ljumist, 2 leidu\n")


USAGE = b"kasutus: bussiaeg-kontroll [-h] [--version] [--] [FAIL]...\n"


def terminal(expected):
    """The checker's output for messages written here in Windows-1257, as
    this platform's terminal reads it."""
    return text_mode(expected if e2e.WINDOWS else expected.decode("cp1257").encode())


def version():
    """The project's version, as the top CMakeLists.txt gives it."""
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "CMakeLists.txt")) as f:
        return re.search(r"project\(bussiaeg VERSION (\S+)", f.read()).group(1).encode()


def lay(path, timetable):
    if timetable is DIRECTORY:
        os.mkdir(path)
    elif timetable is UNREADABLE:
        os.symlink("/proc/self/mem", path)
    elif timetable is not MISSING:
        with open(path, "wb") as f:
            f.write(timetable)


def run(timetable, args, name="S.txt", stdin=None, others=None):
    """Runs the checker on timetable laid as name, and on others, a map of
    further names in the working directory to their timetables."""
    with tempfile.TemporaryDirectory() as root:
        cwd = os.path.join(root, "a", "b")
        os.makedirs(cwd)
        lay(os.path.join(root if name == "Sulvak11.txt" else cwd, name), timetable)
        for other, t in (others or {}).items():
            lay(os.path.join(cwd, other), t)
        with tempfile.TemporaryFile() as o, tempfile.TemporaryFile() as e, tempfile.TemporaryFile() as i:
            i.write(stdin or b"")
            i.seek(0)
            p = subprocess.run([*e2e.COMMAND, *args], cwd=cwd, stdin=i, stdout=o, stderr=e, timeout=120)
            o.seek(0)
            e.seek(0)
            return o.read(), p.returncode, e.read()


class Checker(unittest.TestCase):
    def test_cases(self):
        with open(SAMPLE, "rb") as f:
            sample = f.read()
        crlf = sample.replace(b"\n", b"\r\n")
        # Its rows are "hh: mm mm ... ": every word but the hour an entry.
        departures = sum(len(line.split()) - 1 for line in sample.splitlines()
                         if line and not line.startswith(b"-"))
        summary = b"S.txt: %d v\xe4ljumist, 0 leidu\n" % departures
        usage = USAGE
        cases = [
            # name, timetable, arguments, where it lies, output, error stream, status
            ("the sample", sample, ["S.txt"], "S.txt", summary, b"", 0),
            ("the sample with CR LF", crlf, ["S.txt"], "S.txt", summary, b"", 0),
            ("findings", FINDINGS, ["S.txt"], "S.txt", FINDINGS_OUT, b"", 1),
            ("the file's letters", b"Liin S\xf5lna \xd0\n06: 05 \n", ["S.txt"], "S.txt",
             b"S.txt:1: rida \"Liin S\xf5lna \xd0\" ei ole kommentaar ega sisalda koolonit ja j\xe4etakse "
             b"vahele\nS.txt: 1 v\xe4ljumine, 1 leid\n", b"", 1),
            ("the program's own place by default", FINDINGS, [], "Sulvak11.txt",
             FINDINGS_OUT.replace(b"S.txt", b"../../Sulvak11.txt"), b"", 1),
            ("missing file", MISSING, ["S.txt"], "S.txt", b"",
             b"bussiaeg-kontroll: S.txt: ei saa avada: No such file or directory\n", 2),
            ("a directory", DIRECTORY, ["S.txt"], "S.txt", b"",
             b"bussiaeg-kontroll: S.txt: ei saa avada: Is a directory\n", 2),
            ("an unknown option", sample, ["--kiiresti"], "S.txt", b"",
             b"bussiaeg-kontroll: \x84--kiiresti\x93: tundmatu v\xf5ti\n" + usage, 2),
            ("an unknown short option", sample, ["-x", "S.txt"], "S.txt", b"",
             b"bussiaeg-kontroll: \x84-x\x93: tundmatu v\xf5ti\n" + usage, 2),
            ("the version", sample, ["--version"], "S.txt", b"bussiaeg-kontroll " + version() + b"\n", b"", 0),
            ("a prefix of a long option", sample, ["--vers"], "S.txt", b"bussiaeg-kontroll " + version() + b"\n",
             b"", 0),
            ("-- ends the options", FINDINGS, ["--", "-S.txt"], "-S.txt", FINDINGS_OUT.replace(b"S.txt", b"-S.txt"),
             b"", 1),
            # Notepad's "Unicode": one finding that names it, not a finding
            # for each of its bytes.
            ("a file saved as UTF-16", b"\xff\xfe" + "06: 05 25 \r\n07: 05 \r\n".encode("utf-16-le"), ["S.txt"], "S.txt",
             b"S.txt:1: fail on UTF-16 kodeeringus (Notepadis \x84Unicode\x93), mida programm ei loe; salvesta fail "
             b"Notepadis kodeeringuga \x84" b"ANSI\x93\nS.txt: 0 v\xe4ljumist, 1 leid\n", b"", 1),
            ("a file saved as UTF-16 big-endian", b"\xfe\xff" + "06: 05 25 \r\n".encode("utf-16-be"), ["S.txt"],
             "S.txt", b"S.txt:1: fail on UTF-16 kodeeringus (Notepadis \x84Unicode\x93), mida programm ei loe; "
             b"salvesta fail Notepadis kodeeringuga \x84" b"ANSI\x93\nS.txt: 0 v\xe4ljumist, 1 leid\n", b"", 1),
            # A long text quoted by its start and its length.
            ("a long text after the last space", b"06: 05 " + b"x" * 5000 + b"\n", ["S.txt"], "S.txt",
             b"S.txt:1: tekst \"" + b"x" * 40 + b"...\" (5000 baiti) rea viimase t\xfchiku j\xe4rel ei ole "
             b"v\xe4ljumine: igale minutile peab j\xe4rgnema t\xfchik\nS.txt: 1 v\xe4ljumine, 1 leid\n", b"", 1),
            # A hundred findings are written out, the rest counted.
            ("findings past a hundred", b"".join(b"%02d: 05 25\n" % i for i in range(130)), ["S.txt"], "S.txt",
             b"".join(b"S.txt:%d: tekst \"25\" rea viimase t\xfchiku j\xe4rel ei ole v\xe4ljumine: igale "
                      b"minutile peab j\xe4rgnema t\xfchik\n" % (i + 1) for i in range(100))
             + b"S.txt: veel 30 leidu, mida ei n\xe4idata\nS.txt: 130 v\xe4ljumist, 130 leidu\n", b"", 1),
        ]
        if not e2e.WINDOWS:
            cases.append(("a file whose reads fail", UNREADABLE, ["S.txt"], "S.txt", b"",
                          b"bussiaeg-kontroll: S.txt: ei saa lugeda: Input/output error\n", 2))
        if not e2e.WINDOWS and os.geteuid() != 0:
            cases.append(("a file it may not read", b"06: 05 \n", ["S.txt"], "S.txt", b"",
                          b"bussiaeg-kontroll: S.txt: ei saa avada: Permission denied\n", 2))
        for name, timetable, args, where, expected, errors, status in cases:
            with self.subTest(name):
                if name == "a file it may not read":
                    with tempfile.TemporaryDirectory() as root:
                        path = os.path.join(root, "S.txt")
                        with open(path, "wb") as f:
                            f.write(timetable)
                        os.chmod(path, 0)
                        p = subprocess.run([*e2e.COMMAND, "S.txt"], cwd=root, capture_output=True, timeout=120)
                        out, rc, err = p.stdout, p.returncode, p.stderr
                else:
                    out, rc, err = run(timetable, args, where)
                self.assertEqual((out, rc, err), (terminal(expected), status, terminal(errors)))

    def test_what_no_file_may_cost(self):
        # A line is kept to its first MiB: a file costs a bounded amount of
        # memory, and its findings a bounded amount of output.
        if e2e.SANITIZED or len(e2e.COMMAND) > 1:
            self.skipTest("sanitizers and emulators keep memory of their own")
        import resource
        cases = [
            # name, the bytes written in blocks, the findings' start
            ("200 MB of NUL bytes", (b"\0" * (1 << 20) for _ in range(200)),
             b"S.txt:1: rida on 209715200 baiti, pikem kui 1048576: kontrollitakse ainult selle algust"),
            ("a row of 90 MB of 00 entries", (b"06: " if i == 0 else b"00 " * (1 << 20) for i in range(31)),
             b"S.txt:1: rida on 94371844 baiti, pikem kui 1048576: kontrollitakse ainult selle algust"),
        ]
        for name, blocks, start in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                path = os.path.join(root, "S.txt")
                with open(path, "wb") as f:
                    for b in blocks:
                        f.write(b)
                p = subprocess.run([*e2e.COMMAND, path], cwd=root, capture_output=True, timeout=120,
                                   preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (64 << 20, 64 << 20)))
                self.assertEqual((p.returncode, p.stderr), (1, b""))
                out = p.stdout.replace(path.encode(), b"S.txt")
                self.assertTrue(out.startswith(start), out[:300])
                self.assertLess(len(out), 100 * 1000, out[-300:])

    def test_many_files(self):
        # Each file in turn, each finding and summary by its file's name;
        # one that cannot be read is said on the error stream and the rest
        # are checked all the same, as a compiler takes many files.
        clean = b"06: 05 \n"
        summary = b"%s: 1 v\xe4ljumine, 0 leidu\n"
        findings = FINDINGS_OUT.replace(b"S.txt", b"B.txt")
        cases = [
            # name, the files, arguments, output, error stream, status
            ("all clean", {"A.txt": clean, "B.txt": clean}, ["A.txt", "B.txt"],
             summary % b"A.txt" + summary % b"B.txt", b"", 0),
            ("one with findings", {"A.txt": clean, "B.txt": FINDINGS, "C.txt": clean}, ["A.txt", "B.txt", "C.txt"],
             summary % b"A.txt" + findings + summary % b"C.txt", b"", 1),
            ("one missing between two", {"A.txt": clean, "B.txt": FINDINGS}, ["B.txt", "M.txt", "A.txt"],
             findings + summary % b"A.txt", b"bussiaeg-kontroll: M.txt: ei saa avada: No such file or directory\n", 2),
            ("a folder first", {"D": DIRECTORY, "A.txt": clean}, ["D", "A.txt"],
             summary % b"A.txt", b"bussiaeg-kontroll: D: ei saa avada: Is a directory\n", 2),
            ("standard input among them", {"A.txt": clean}, ["-", "A.txt"],
             FINDINGS_OUT.replace(b"S.txt", b"-") + summary % b"A.txt", b"", 1),
        ]
        if not e2e.WINDOWS:
            cases.append(("one whose reads fail", {"A.txt": clean, "U.txt": UNREADABLE}, ["U.txt", "A.txt"],
                          summary % b"A.txt", b"bussiaeg-kontroll: U.txt: ei saa lugeda: Input/output error\n", 2))
        for name, files, args, expected, errors, status in cases:
            with self.subTest(name):
                out, rc, err = run(MISSING, args, stdin=FINDINGS, others=files)
                self.assertEqual((out, rc, err), (terminal(expected), status, terminal(errors)))

    def test_standard_input(self):
        out, rc, err = run(MISSING, ["-"], stdin=FINDINGS)
        self.assertEqual((out, rc, err), (terminal(FINDINGS_OUT.replace(b"S.txt", b"-")), 1, b""))

    def test_help(self):
        for args in (["-h"], ["--help"], ["--he"]):
            with self.subTest(args):
                out, rc, err = run(MISSING, args)
                self.assertEqual((rc, err), (0, b""))
                text = out.decode("cp1257" if e2e.WINDOWS else "utf-8")
                self.assertTrue(text.startswith(USAGE.decode().rstrip("\n")), text)
                for piece in ("../../Sulvak11.txt", "standardsisendit", "  0  \u00fchelgi failil ei ole leide",
                              "  1  on leide", "  2  faili ei saa avada"):
                    self.assertIn(piece, text)


class CheckerPipe(unittest.TestCase):
    def test_a_closed_pipe_is_a_failure(self):
        # The report that cannot be written ends the run at once: the file
        # after it, which cannot be opened, is not even tried.
        posix_only(self, "SIGPIPE")
        r, w = os.pipe()
        os.close(r)
        try:
            with tempfile.TemporaryDirectory() as root:
                path = os.path.join(root, "S.txt")
                with open(path, "wb") as f:
                    f.write(FINDINGS)
                p = subprocess.run([*e2e.COMMAND, path, os.path.join(root, "M.txt")], stdin=subprocess.DEVNULL,
                                   stdout=w, stderr=subprocess.PIPE, timeout=120)
        finally:
            os.close(w)
        self.assertEqual((p.returncode, p.stderr), (2, b""))


# Findings on lines between comment lines long enough that the file takes
# several reads: line numbers 2, 4 and 6.
FAULT_FILE = (b"-- " + b"x" * 90000 + b"\n06: 05 25 45\n" + b"-- " + b"y" * 80000 + b"\n07:05 \n"
              + b"-- " + b"z" * 70000 + b"\nLiin 11\n")


class CheckerFaults(unittest.TestCase):
    """Each read of the checked file failed in turn, under strace."""

    def test_every_read_fails_in_turn(self):
        posix_only(self, "strace")
        if strace_missing():
            self.skipTest(strace_missing())
        with tempfile.TemporaryDirectory() as root:
            path = os.path.join(root, "S.txt")
            with open(path, "wb") as f:
                f.write(FAULT_FILE)
            log = os.path.join(root, "trace")
            env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")

            def trace(inject=None):
                command = ["strace", "-qqq", "-o", log, "-P", path, "-e", "trace=read"]
                if inject:
                    command += ["-e", "inject=read:" + inject]
                p = subprocess.run(command + e2e.COMMAND + ["S.txt"], cwd=root, env=env,
                                   stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
                return p.stdout, p.returncode, p.stderr

            clean, rc, err = trace()
            self.assertEqual((rc, err), (1, b""))
            findings = clean.splitlines(keepends=True)[:-1]
            self.assertEqual([int(f.split(b":")[1]) for f in findings], [2, 4, 6])
            with open(log) as f:
                sizes = [int(m.group(1)) for m in map(re.compile(r"^read\(.*\)\s+= (\d+)").match, f)
                         if m]
            self.assertGreater(len(sizes), 3)
            for k in range(len(sizes)):
                # The findings on the lines read whole before the failure.
                lines = FAULT_FILE[:sum(sizes[:k])].count(b"\n")
                before = b"".join(f for f in findings if int(f.split(b":")[1]) <= lines)
                for error, expected in (("EIO", (before, 2, b"bussiaeg-kontroll: S.txt: ei saa lugeda: "
                                                           b"Input/output error\n")),
                                        ("EINTR", (clean, 1, b"")), ("EAGAIN", (clean, 1, b""))):
                    with self.subTest(error=error, read=k + 1):
                        out, rc, err = trace("error=%s:when=%d" % (error, k + 1))
                        self.assertEqual((out, rc, err), expected)


if __name__ == "__main__":
    args = e2e.take_options(sys.argv[1:])
    if len(args) < 2:
        sys.exit(__doc__)
    e2e.COMMAND.append(os.path.abspath(args[0]))
    SAMPLE = os.path.abspath(args[1])
    e2e.warm_up()
    unittest.main(argv=sys.argv[:1] + args[2:], verbosity=2)
