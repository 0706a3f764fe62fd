#!/usr/bin/env python3
"""End-to-end tests of the bussiaeg binary: bytes in, bytes out, exit status.

Each case lays a timetable in a fresh temporary directory T as T/Sulvak11.txt,
runs the binary with T/a/b as its working directory, feeds it standard input
and compares standard output byte for byte, the exit status, and that nothing
was written to the error stream.

usage: e2e.py BINARY [--emulator PROGRAM] [--windows] [--sanitized] [TEST ...]

--emulator: run the binary through PROGRAM (wine64 for a Windows build).
--windows: expect the bytes of Windows text mode: CR LF for every line end
written, and a 0x1A byte read as the end of a file or of standard input.
--sanitized: the binary carries sanitizers, whose memory use is their own, so
the hostile inputs run without their memory cap.
"""
import fcntl
import os
import pty
import re
import resource
import select
import shutil
import subprocess
import sys
import tempfile
import termios
import time
import tty
import unittest

# The keeper's tools speak the language the environment asks for: every
# driver runs them in their own, Estonian, whatever the developer's locale.
for _name in ("LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"):
    os.environ.pop(_name, None)

COMMAND = []        # the emulator, if any, and the binary
WINDOWS = False
SANITIZED = False

PROMPT = b"Sisesta kellaaeg hh:mm "
NO_BUS = b"T\xe4na bussi enam ei tule!\n"
NO_FILE = b"Faili ei saa avada!\n"
MISSING = object()    # no timetable at all
DIRECTORY = object()  # a directory where the timetable should be
DEVNULL = object()    # a link to /dev/null: readable, and empty
UNREADABLE = object() # a link to /proc/self/mem: it opens, and its first read fails
CLOSED = object()     # standard input closed
# Files nearer the working directory that must not be taken for the timetable.
DECOY = b"09: 09 \n"

DAY = b"-- Sulvak, t\xf6\xf6p\xe4ev\n06: 05 25 \n23: 40 \n"
DAY_LISTING = b"06:05\n06:25\n23:40\n"


def bus(n):
    return b"Buss tuleb %d minuti p\xe4rast\n" % n


def text_mode(expected):
    """What standard output holds for the expected lines on this platform."""
    return expected.replace(b"\n", b"\r\n") if WINDOWS else expected


def lay(root, timetable):
    """Makes the fixture under root and returns the working directory.

    timetable is bytes, a (file name, bytes) pair, or MISSING, DIRECTORY,
    DEVNULL or UNREADABLE."""
    cwd = os.path.join(root, "a", "b")
    os.makedirs(cwd)
    for decoy in (os.path.join(root, "a"), cwd):
        with open(os.path.join(decoy, "Sulvak11.txt"), "wb") as f:
            f.write(DECOY)
    name = "Sulvak11.txt"
    if isinstance(timetable, tuple):
        name, timetable = timetable
    path = os.path.join(root, name)
    if timetable is DIRECTORY:
        os.mkdir(path)
    elif timetable is DEVNULL:
        os.symlink(os.devnull, path)
    elif timetable is UNREADABLE:
        os.symlink("/proc/self/mem", path)
    elif timetable is not MISSING:
        with open(path, "wb") as f:
            f.write(timetable)
    return cwd


def run(timetable, stdin=b"", args=(), stdout=None, memory=None):
    """Runs the binary on a fresh fixture; memory caps its address space.

    stdin is bytes, CLOSED, or DIRECTORY (a directory opened for reading).
    Standard input, output and error are files, not pipes: helper processes
    that an emulator leaves behind may hold them open after the binary ends.
    Returns standard output, exit status, standard error and seconds taken."""
    def prepare():
        if memory is not None:
            resource.setrlimit(resource.RLIMIT_AS, (memory, memory))
        if stdin is CLOSED:
            os.close(0)
    with tempfile.TemporaryDirectory() as root:
        cwd = lay(root, timetable)
        with tempfile.TemporaryFile() as i, tempfile.TemporaryFile() as o, \
                tempfile.TemporaryFile() as e:
            if stdin is DIRECTORY:
                source = os.open(root, os.O_RDONLY)
            else:
                source = i.fileno()
                i.write(stdin if isinstance(stdin, bytes) else b"")
                i.seek(0)
            start = time.monotonic()
            try:
                p = subprocess.run([*COMMAND, *args], cwd=cwd, stdin=source, stdout=stdout or o,
                                   stderr=e, timeout=120, preexec_fn=prepare)
            finally:
                if stdin is DIRECTORY:
                    os.close(source)
            seconds = time.monotonic() - start
            o.seek(0)
            e.seek(0)
            return o.read(), p.returncode, e.read(), seconds


# name, timetable, standard input, arguments, expected standard output and
# exit status, and where Windows differs, its own output and status.
CASES = [
    ("missing file", MISSING, b"06:00\n", (), NO_FILE, 1),
    ("directory in its place", DIRECTORY, b"06:00\n", (), NO_FILE, 1),
    # Windows looks names up without regard to case; POSIX does not.
    ("name in other case", ("SULVAK11.TXT", DAY), b"06:00\n", (), NO_FILE, 1,
     DAY_LISTING + PROMPT + bus(5) + PROMPT, 0),
    ("input ends at once", DAY, b"", (), DAY_LISTING + PROMPT, 0),
    ("whole dialogue", DAY, b"00:00\n06:05\n6:10\n23:40\n23:41\n25:00\n12:\n", (),
     DAY_LISTING + PROMPT + bus(365) + PROMPT + bus(20) + PROMPT + bus(15)
     + PROMPT + NO_BUS + PROMPT + NO_BUS + PROMPT + NO_BUS + PROMPT + bus(700) + PROMPT, 0),
    ("last word without line end", DAY, b"6:10", (), DAY_LISTING + PROMPT + bus(15) + PROMPT, 0),
    ("several words on one line", DAY, b"06:00 07:00\t7\n", (),
     DAY_LISTING + PROMPT + bus(5) + PROMPT + bus(1000) + PROMPT + bus(993) + PROMPT, 0),
    ("blank lines bring no prompt", DAY, b"\n\n  \r\n06:00\n\n", (),
     DAY_LISTING + PROMPT + bus(5) + PROMPT, 0),
    ("arguments are ignored", DAY, b"06:00\n", ("-x", "../other.txt"), DAY_LISTING + PROMPT + bus(5) + PROMPT, 0),
    ("empty timetable", b"", b"06:00\n", (), PROMPT + NO_BUS + PROMPT, 0),
    ("comments only", b"-- Sulvak\n-----\n", b"00:00\n", (), PROMPT + NO_BUS + PROMPT, 0),
    ("no final line end", b"06: 05 25 \n23: 40 ", b"23:00\n", (),
     DAY_LISTING + PROMPT + bus(40) + PROMPT, 0),
    # POSIX keeps each CR at the end of its row and Windows drops it; either
    # way it follows no space and is no entry.
    ("CR LF rows keep every entry", b"-- x\r\n06: 05 25 \r\n23: 40 \r\n", b"06:10\r\n", (),
     DAY_LISTING + PROMPT + bus(15) + PROMPT, 0),
    ("row format pitfalls", b"06: 05 25 45\nLiin 5\n07:05 25 \n08: 10  20 \n09:\n\n",
     b"", (), b"06:05\n06:25\n07:5\n07:25\n08:10\n" + PROMPT, 0),
    ("rows out of time order", b"23: 40 \n06: 05 \n", b"06:00\n07:00\n", (),
     b"23:40\n06:05\n" + PROMPT + bus(1060) + PROMPT + NO_BUS + PROMPT, 0),
    # 0x1A is an ordinary byte to POSIX and the end of a text-mode file or
    # input to Windows.
    ("0x1A bytes", b"06: 05 \n07: 0\x1a5 10 \n08: 15 \n", b"06:00 \x1a07:00\n", (),
     b"06:05\n07:0\x1a5\n07:10\n08:15\n" + PROMPT + bus(5) + PROMPT + bus(365) + PROMPT, 0,
     b"06:05\n" + PROMPT + bus(5) + PROMPT, 0),
]


def posix_only(test, what):
    if WINDOWS:
        test.skipTest("POSIX only: Windows has no " + what)


class Dialogue(unittest.TestCase):
    def test_cases(self):
        for name, timetable, stdin, args, expected, status, *windows in CASES:
            with self.subTest(name):
                if WINDOWS and windows:
                    expected, status = windows
                out, rc, err, _ = run(timetable, stdin, args)
                self.assertEqual((out, rc, err), (text_mode(expected), status, b""))

    def test_full_output_is_a_failure(self):
        posix_only(self, "/dev/full")
        for timetable, stdin in ((DAY, b"06:00\n"), (b"", b""), (MISSING, b"")):
            with self.subTest(timetable=timetable if timetable is not MISSING else "missing"):
                with open("/dev/full", "wb") as full:
                    _, rc, err, _ = run(timetable, stdin, stdout=full)
                self.assertEqual(rc, 1)
                self.assertEqual(err, b"")

    def test_a_closed_pipe_is_a_failure(self):
        # As a write that fails, with status 1, not a death by SIGPIPE.
        posix_only(self, "SIGPIPE")
        for stdin in (b"06:00\n" * 10000, b""):
            with self.subTest(queries=len(stdin)):
                r, w = os.pipe()
                os.close(r)
                try:
                    _, rc, err, _ = run(DAY, stdin, stdout=w)
                finally:
                    os.close(w)
                self.assertEqual((rc, err), (1, b""))


# A read that fails: name, timetable, standard input, expected standard output
# and exit status. Reading ends as at the end of the input, but with status 1;
# a timetable that cannot be read whole is not used.
READ_ERRORS = [
    ("standard input closed", DAY, CLOSED, DAY_LISTING + PROMPT, 1),
    ("standard input a directory", DAY, DIRECTORY, DAY_LISTING + PROMPT, 1),
    ("a timetable whose reads fail", UNREADABLE, b"06:00\n", NO_FILE, 1),
]


class ReadErrors(unittest.TestCase):
    def test_cases(self):
        for name, timetable, stdin, expected, status in READ_ERRORS:
            if WINDOWS and timetable is UNREADABLE:
                continue  # Windows has no /proc/self/mem
            with self.subTest(name):
                out, rc, err, _ = run(timetable, stdin)
                self.assertEqual((out, rc, err), (text_mode(expected), status, b""))


def nonblocking(fd):
    fcntl.fcntl(fd, fcntl.F_SETFL, fcntl.fcntl(fd, fcntl.F_GETFL) | os.O_NONBLOCK)


class NonBlocking(unittest.TestCase):
    """Descriptors left non-blocking: waited on, with nothing lost."""

    def start(self, root, timetable, stdin, stdout):
        cwd = lay(root, timetable)
        return subprocess.Popen(COMMAND, cwd=cwd, stdin=stdin, stdout=stdout,
                                stderr=subprocess.PIPE)

    def test_input_that_comes_slowly(self):
        posix_only(self, "non-blocking pipes")
        lines = [b"06:00\n", b"6:10\n", b"23:40\n", b"12:\n"]
        r, w = os.pipe()
        nonblocking(r)
        with tempfile.TemporaryDirectory() as root, tempfile.TemporaryFile() as o:
            p = self.start(root, DAY, r, o)
            os.close(r)
            for line in lines:
                time.sleep(0.25)
                os.write(w, line)
            os.close(w)
            _, status, usage = os.wait4(p.pid, 0)
            p.returncode = os.waitstatus_to_exitcode(status)
            o.seek(0)
            self.assertEqual(o.read(), DAY_LISTING + PROMPT + bus(5) + PROMPT + bus(15) + PROMPT
                             + NO_BUS + PROMPT + bus(700) + PROMPT)
            self.assertEqual(p.returncode, 0)
            self.assertEqual(p.stderr.read(), b"")
            p.stderr.close()
        # A second of waiting; a loop that tried again at once would spend it.
        self.assertLess(usage.ru_utime + usage.ru_stime, 0.2)

    def test_output_read_slowly(self):
        posix_only(self, "non-blocking pipes")
        timetable = b"".join(b"%02d: " % h + b"".join(b"%02d " % m for m in range(60)) + b"\n"
                             for h in range(24)) * 20
        listing = b"".join(b"%02d:%02d\n" % (h, m) for h in range(24) for m in range(60)) * 20
        r, w = os.pipe()
        nonblocking(w)
        got = bytearray()
        with tempfile.TemporaryDirectory() as root:
            p = self.start(root, timetable, subprocess.DEVNULL, w)
            os.close(w)
            # Well past a pipe's 64 KiB, taken in small bites with pauses, so
            # that the program finds the pipe full again and again.
            while True:
                time.sleep(0.002)
                chunk = os.read(r, 4096)
                if not chunk:
                    break
                got += chunk
            os.close(r)
            self.assertEqual(p.wait(timeout=30), 0)
            self.assertEqual(p.stderr.read(), b"")
            p.stderr.close()
        self.assertEqual(bytes(got), listing + PROMPT)


MAX = 2147483647
MIN = -2147483648
BIG = b"9" * 30
MB = 1 << 20


def hostile():
    """Hostile timetables and input: name, timetable, standard input, expected
    standard output (exit status 0 for all). Made when the test that needs
    them runs: they are some hundreds of megabytes."""
    return [
        ("a 50 MB entry", b"06: 05 " + b"7" * (50 * MB) + b" 25 \n", b"06:10\n",
         b"06:05\n06:" + b"7" * (50 * MB) + b"\n06:25\n" + PROMPT + bus(MAX - 370) + PROMPT),
        ("a 50 MB row without a space", b"06: 05 " + b"x" * (50 * MB) + b"\n23: 40 \n", b"23:00\n",
         b"06:05\n23:40\n" + PROMPT + bus(40) + PROMPT),
        ("a million empty lines", b"\n" * 1000000 + b"06: 05 \n", b"06:00\n",
         b"06:05\n" + PROMPT + bus(5) + PROMPT),
        ("NUL and 0xFF bytes", b"0\x006: 0\x005 \n\xff\n\xff1: \xff 30 \n", b"0\x00:10 \xff\n",
         b"0\x006:0\x005\n\xff1:\xff\n\xff1:30\n" + PROMPT + bus(20) + PROMPT + bus(30) + PROMPT),
        ("thirty-digit numbers", BIG + b": " + BIG + b" 000000000000000000000000000005 \n -" + BIG + b": 00 \n",
         b"-" + BIG + b" 000000000000000000000000000006:000000000000000000000000000030 " + BIG + b":" + BIG,
         BIG + b":" + BIG + b"\n" + BIG + b":000000000000000000000000000005\n -" + BIG + b":00\n"
         + PROMPT + bus(MAX - MIN) + PROMPT + NO_BUS + PROMPT + NO_BUS + PROMPT),
        ("a 10 MB word", DAY, b"06:" + b"0" * (10 * MB), DAY_LISTING + PROMPT + bus(5) + PROMPT),
        ("/dev/null as the timetable", DEVNULL, b"06:00\n", PROMPT + NO_BUS + PROMPT),
    ]


class Hostile(unittest.TestCase):
    """Any bytes: a defined answer, in seconds, in memory that follows the input."""

    def test_cases(self):
        for name, timetable, stdin, expected in hostile():
            with self.subTest(name):
                # Room for the longest row or word twice over while its buffer
                # grows, the departures and their running maximum, and the
                # runtime's own mappings. Sanitizers and Wine reserve address
                # space of their own, so they run without the cap.
                text = b"" if timetable is DEVNULL else timetable
                longest = max(len(t) for t in text.split(b"\n") + re.split(rb"[ \t-\r]", stdin))
                departures = expected[:expected.index(PROMPT)].count(b"\n")
                capped = not SANITIZED and len(COMMAND) == 1
                memory = 3 * longest + 16 * departures + 64 * MB if capped else None
                out, rc, err, seconds = run(timetable, stdin, memory=memory)
                self.assertEqual(out, text_mode(expected))
                self.assertEqual(rc, 0)
                self.assertEqual(err, b"")
                self.assertLess(seconds, 10)


class Syscalls(unittest.TestCase):
    """The flushes the dialogue needs and no others; input read in blocks."""

    def test_writes_and_reads(self):
        posix_only(self, "strace")
        if strace_missing():
            self.skipTest(strace_missing())
        timetable = DAY + b"-- " + b"x" * MB + b"\n"
        stdin = b"06:00 \n\n" * 2000
        with tempfile.TemporaryDirectory() as root:
            cwd = lay(root, timetable)
            trace = os.path.join(root, "trace")
            # LeakSanitizer cannot run under a tracer.
            env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
            with tempfile.TemporaryFile() as i:
                i.write(stdin)
                i.seek(0)
                subprocess.run(["strace", "-qq", "-o", trace, "-e", "trace=openat,read,write",
                                *COMMAND], cwd=cwd, env=env, stdin=i, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, check=True, timeout=120)
            with open(trace) as f:
                calls = f.read().splitlines()
        opened = [c for c in calls if '"../../Sulvak11.txt"' in c]
        self.assertEqual(len(opened), 1, opened)
        fd = opened[0].rsplit("=", 1)[1].strip()
        def count(prefix):
            return sum(c.startswith(prefix) for c in calls)
        # One write per listing line, one for the first prompt, one per answer
        # with the prompt after it.
        self.assertEqual(count("write(1,"), 3 + 1 + 2000)
        self.assertLessEqual(count("read(0,"), len(stdin) // 4096 + 2)
        self.assertLessEqual(count("read(%s," % fd), len(timetable) // 4096 + 2)


def strace_missing():
    if shutil.which("strace") is None:
        return "strace is not installed"
    return None


# The sweep's fixture: rows between comment lines long enough that the
# timetable takes several reads and some rows lie across two of them, and
# words between long runs of blank space, so that standard input does too.
FAULT_ROWS = [(b"06: 05 25 \n", b"06:05\n06:25\n"), (b"07: 10 \n", b"07:10\n"),
              (b"12: 00 30 \n", b"12:00\n12:30\n"), (b"23: 40 \n", b"23:40\n")]
FAULT_WORDS = [(b" " * 100000, b"06:00", bus(5)), (b"\t\n" * 45000, b"12:10", bus(20)),
               (b"\n" * 80000, b"23:41", NO_BUS), (b" \r\n" * 30000, b"7", bus(3))]


def fault_fixture():
    """The timetable, the input, and the listing and the dialogue for a part
    of either: the bytes written once so much of each has been read."""
    timetable, rows = b"", []
    for k, (row, listed) in enumerate(FAULT_ROWS):
        timetable += b"-- " + b"x" * (90000 - 7000 * k) + b"\n" + row
        rows.append((len(timetable), listed))
    stdin, words = b"", []
    for blank, word, answer in FAULT_WORDS:
        stdin += blank + word
        words.append((len(stdin), answer))
    stdin += b"\n"

    def listing(read):
        return b"".join(listed for end, listed in rows if end <= read)

    def dialogue(read):
        # A word is answered once the blank after it has been read.
        return listing(len(timetable)) + PROMPT + b"".join(
            answer + PROMPT for end, answer in words if end < read)
    return timetable, stdin, listing, dialogue


CALL = re.compile(r"^(\w+)\((.*)\)\s+= (-?\d+)")


class Faults(unittest.TestCase):
    """Every system call on the timetable, standard input and standard output
    failed in turn: never a signal or a word on the error stream, and the
    bytes and status that the failure calls for."""

    def trace(self, root, cwd, inject=None):
        """Runs the binary under strace, confined to its three files; returns
        its output, status, error stream and the calls it made."""
        paths = [os.path.join(root, "Sulvak11.txt"), "../../Sulvak11.txt",
                 os.path.join(root, "stdin"), os.path.join(root, "stdout")]
        log = os.path.join(root, "trace")
        command = ["strace", "-qqq", "-o", log, "-e", "trace=read,write,openat,close,%%stat"]
        for p in paths:
            command += ["-P", p]
        if inject:
            command += ["-e", "inject=" + inject]
        # LeakSanitizer cannot run under a tracer.
        env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
        with open(paths[2], "rb") as i, open(paths[3], "wb") as o, \
                tempfile.TemporaryFile() as e:
            p = subprocess.run(command + COMMAND, cwd=cwd, env=env, stdin=i, stdout=o, stderr=e,
                               timeout=120)
            e.seek(0)
            # strace shares the error stream, and says how it resolved the
            # relative path before the binary starts.
            err = re.sub(rb"^strace: Requested path .*\n", b"", e.read())
        with open(paths[3], "rb") as o:
            out = o.read()
        with open(log) as f:
            calls = [m.groups() for m in map(CALL.match, f) if m]
        return out, p.returncode, err, calls

    def test_every_call_fails_in_turn(self):
        posix_only(self, "strace")
        if strace_missing():
            self.skipTest(strace_missing())
        timetable, stdin, listing, dialogue = fault_fixture()
        with tempfile.TemporaryDirectory() as root:
            cwd = lay(root, timetable)
            with open(os.path.join(root, "stdin"), "wb") as f:
                f.write(stdin)
            clean, rc, err, calls = self.trace(root, cwd)
            self.assertEqual((clean, rc, err), (dialogue(len(stdin)), 0, b""))
            opened = [r for name, _, r in calls if name == "openat"]
            self.assertEqual(len(opened), 1, calls)
            plan = opened[0]

            # What each call's failure must leave, from what the calls before
            # it had read and written.
            read = {plan: 0, "0": 0}
            written = 0
            seen = {}
            cases = []
            for name, args, result in calls:
                fd = args.split(",", 1)[0]
                seen[name] = seen.get(name, 0) + 1
                if name == "read" and fd == plan:
                    failed = (listing(read[plan]) + NO_FILE, 1)
                    errors = ["EIO", "EINTR"]
                elif name == "read" and fd == "0":
                    failed = (dialogue(read["0"]), 1)
                    errors = ["EIO", "EINTR", "EAGAIN"]
                elif name == "write" and fd == "1":
                    failed = (clean[:written], 1)
                    errors = ["EIO", "EINTR"]
                elif name == "openat" or ("stat" in name and fd == plan):
                    failed = (NO_FILE, 1)
                    errors = ["EIO"]
                elif name == "close" and fd == plan:
                    failed = (clean, 0)  # reading was over
                    errors = ["EIO"]
                else:
                    self.fail("a call the sweep does not know: %s(%s)" % (name, args))
                for error in errors:
                    expected = failed if error == "EIO" else (clean, 0)
                    cases.append(("%s:error=%s:when=%d" % (name, error, seen[name]), expected))
                if name == "read":
                    read[fd] += int(result)
                elif name == "write":
                    written += int(result)
            self.assertGreater(sum(c.startswith("read:") and "EIO" in c for c, _ in cases), 8)

            for inject, (expected, status) in cases:
                with self.subTest(inject):
                    out, rc, err, _ = self.trace(root, cwd, inject)
                    self.assertEqual((out, rc, err), (expected, status, b""))


class Terminal(unittest.TestCase):
    """The prompt must stand on the console before the passenger types."""

    def read_until(self, fd, want, seconds=10):
        got = b""
        deadline = time.monotonic() + seconds
        while not got.endswith(want) and time.monotonic() < deadline:
            ready, _, _ = select.select([fd], [], [], 0.1)
            if ready:
                try:
                    got += os.read(fd, 4096)
                except OSError:
                    break
        return got

    def test_prompt_before_input(self):
        posix_only(self, "pseudo-terminal")
        with tempfile.TemporaryDirectory() as root:
            cwd = lay(root, DAY)
            master, slave = pty.openpty()
            # Keep the bytes as the program writes them: no echo, no LF to CR LF.
            attrs = termios.tcgetattr(slave)
            attrs[1] &= ~termios.OPOST
            attrs[3] &= ~termios.ECHO
            termios.tcsetattr(slave, termios.TCSANOW, attrs)
            p = subprocess.Popen(COMMAND, cwd=cwd, stdin=slave, stdout=slave,
                                 stderr=subprocess.PIPE)
            os.close(slave)
            try:
                self.assertEqual(self.read_until(master, PROMPT), DAY_LISTING + PROMPT)
                os.write(master, b"6:10\n")
                self.assertEqual(self.read_until(master, PROMPT), bus(15) + PROMPT)
                os.write(master, b"\x04")  # end of input at the start of a line
                self.assertEqual(p.wait(timeout=10), 0)
                self.assertEqual(p.stderr.read(), b"")
            finally:
                if p.poll() is None:
                    p.kill()
                    p.wait()
                p.stderr.close()
                os.close(master)


class Console(unittest.TestCase):
    """On a Windows console the program writes while the console's output
    code page is 1257, and gives the console its own code page back after;
    output to a file leaves the console alone. Wine gives a program on a
    pseudo-terminal a console. What the terminal shows cannot tell the code
    page, since Wine's C runtime turns console output into UTF-16 by a code
    page of its own, and Wine keeps the page per program, so cmd's chcp
    cannot either; Wine's relay log shows each call the program makes, in
    order, and that is what these tests read."""

    def setUp(self):
        if not WINDOWS or len(COMMAND) < 2:
            self.skipTest("Windows only, under an emulator")

    def converse(self, command, steps, cwd, debug="-all", stdout=None):
        """Runs command on a raw pseudo-terminal: for each (bytes, wanted),
        types the bytes and reads until the terminal has shown wanted since.
        Returns what the terminal showed, with the console's escapes taken
        out, and the error stream."""
        def plain(b):
            return re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]|\x1b\][^\x07]*\x07", b"", b)
        master, slave = pty.openpty()
        tty.setraw(slave)
        env = dict(os.environ, WINEDEBUG=debug, LANG="C.UTF-8")
        shown = b""
        with tempfile.TemporaryFile() as e:
            p = subprocess.Popen(command, cwd=cwd, stdin=slave, stdout=stdout or slave, stderr=e, env=env)
            os.close(slave)
            try:
                for typed, wanted in steps:
                    start = len(shown)
                    os.write(master, typed)
                    deadline = time.monotonic() + 30
                    while wanted not in plain(shown[start:]) and time.monotonic() < deadline:
                        if select.select([master], [], [], 0.2)[0]:
                            try:
                                shown += os.read(master, 65536)
                            except OSError:
                                break
                p.wait(timeout=30)
            finally:
                if p.poll() is None:
                    p.kill()
                    p.wait()
                os.close(master)
            e.seek(0)
            return plain(shown), e.read()

    def calls(self, relay):
        """What the program's own thread did to the console, from a relay
        log: ("page", code) for each code page set and ("write",) for each
        run of writes to standard output; and the code page it found."""
        set_page = re.search(rb"^([0-9a-f]+):Call KERNEL32\.SetConsoleOutputCP\(", relay, re.M)
        if set_page is None:
            return [], None
        thread = set_page.group(1) + b":"
        mine = [line for line in relay.splitlines() if line.startswith(thread)]
        out = next(re.search(rb"retval=([0-9a-f]+)", mine[i + 1]).group(1) for i, line in enumerate(mine)
                   if b"Call KERNEL32.GetStdHandle(fffffff5)" in line)
        found = next(re.search(rb"retval=([0-9a-f]+)", line).group(1) for line in mine
                     if b"Ret  KERNEL32.GetConsoleOutputCP()" in line)
        story = []
        for line in mine:
            page = re.search(rb"Call KERNEL32\.SetConsoleOutputCP\(([0-9a-f]+)\)", line)
            if page:
                story.append(("page", int(page.group(1), 16)))
            elif re.search(rb"Call KERNEL32\.Write(File|ConsoleW|ConsoleA)\(" + out + rb",", line):
                if not story or story[-1] != ("write",):
                    story.append(("write",))
        return story, int(found, 16)

    def test_every_write_in_1257_and_the_old_page_after(self):
        with tempfile.TemporaryDirectory() as root:
            cwd = lay(root, DAY)
            _, relay = self.converse(COMMAND, [(b"", PROMPT.rstrip()), (b"23:45\r", b"tule!"),
                                               (b"\x1a\r", b"never shown")], cwd, "+relay")
        story, found = self.calls(relay)
        self.assertNotEqual(found, 1257)
        self.assertEqual(story, [("page", 1257), ("write",), ("page", found)])

    def test_ctrl_c_as_wine_delivers_it(self):
        # Wine's console ends the pending read on Ctrl-C instead of calling
        # the control handler (and cannot send a console its events), so
        # this is the way out of a waiting dialogue that can be tried here.
        with tempfile.TemporaryDirectory() as root:
            cwd = lay(root, DAY)
            _, relay = self.converse(COMMAND, [(b"", PROMPT.rstrip()), (b"\x03", b"never shown")], cwd, "+relay")
        story, found = self.calls(relay)
        self.assertEqual(story, [("page", 1257), ("write",), ("page", found)])

    def test_output_to_a_file_leaves_the_console_alone(self):
        with tempfile.TemporaryDirectory() as root, tempfile.TemporaryFile() as o:
            cwd = lay(root, DAY)
            _, relay = self.converse(COMMAND, [(b"", b""), (b"23:45\r\x1a\r", b"never shown")], cwd, "+relay",
                                     stdout=o)
            o.seek(0)
            out = o.read()
        self.assertEqual(out, text_mode(DAY_LISTING + PROMPT + NO_BUS + PROMPT))
        self.assertIn(b"Call KERNEL32.GetConsoleMode(", relay)
        self.assertNotIn(b"Call KERNEL32.SetConsoleOutputCP(", relay)


def take_options(args):
    """Sets the emulator, WINDOWS and SANITIZED from args; returns the rest."""
    args = list(args)
    global WINDOWS, SANITIZED
    if "--emulator" in args:
        i = args.index("--emulator")
        COMMAND.append(args[i + 1])
        del args[i:i + 2]
        # Wine's own diagnostics would land in the error stream under test.
        os.environ.setdefault("WINEDEBUG", "-all")
    if "--windows" in args:
        args.remove("--windows")
        WINDOWS = True
    if "--sanitized" in args:
        args.remove("--sanitized")
        SANITIZED = True
    return args


def warm_up():
    """Lets an emulator's first start set itself up, and say so, out of sight."""
    if len(COMMAND) > 1:
        with tempfile.TemporaryDirectory() as d:
            subprocess.run(COMMAND, cwd=d, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=300)


if __name__ == "__main__":
    args = take_options(sys.argv[1:])
    if not args:
        sys.exit(__doc__)
    COMMAND.append(os.path.abspath(args[0]))
    warm_up()
    unittest.main(argv=sys.argv[:1] + args[1:], verbosity=2)
