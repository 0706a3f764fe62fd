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
import unittest

COMMAND = []        # the emulator, if any, and the binary
WINDOWS = False
SANITIZED = False

PROMPT = b"Sisesta kellaaeg hh:mm "
NO_BUS = b"T\xe4na bussi enam ei tule!\n"
NO_FILE = b"Faili ei saa avada!\n"
MISSING = object()    # no timetable at all
DIRECTORY = object()  # a directory where the timetable should be
DEVNULL = object()    # a link to /dev/null: readable, and empty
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

    timetable is bytes, a (file name, bytes) pair, or MISSING, DIRECTORY or
    DEVNULL."""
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
    elif timetable is not MISSING:
        with open(path, "wb") as f:
            f.write(timetable)
    return cwd


def run(timetable, stdin=b"", args=(), stdout=None, memory=None):
    """Runs the binary on a fresh fixture; memory caps its address space.

    Standard input, output and error are files, not pipes: helper processes
    that an emulator leaves behind may hold them open after the binary ends.
    Returns standard output, exit status, standard error and seconds taken."""
    def cap():
        resource.setrlimit(resource.RLIMIT_AS, (memory, memory))
    with tempfile.TemporaryDirectory() as root:
        cwd = lay(root, timetable)
        with tempfile.TemporaryFile() as i, tempfile.TemporaryFile() as o, \
                tempfile.TemporaryFile() as e:
            i.write(stdin)
            i.seek(0)
            start = time.monotonic()
            p = subprocess.run([*COMMAND, *args], cwd=cwd, stdin=i, stdout=stdout or o,
                               stderr=e, timeout=120,
                               preexec_fn=cap if memory is not None else None)
            seconds = time.monotonic() - start
            o.seek(0)
            e.seek(0)
            return o.read(), p.returncode, e.read(), seconds


# name, timetable, standard input, expected standard output and exit status,
# and where Windows differs, its own output and status.
CASES = [
    ("missing file", MISSING, b"06:00\n", NO_FILE, 1),
    ("directory in its place", DIRECTORY, b"06:00\n", NO_FILE, 1),
    # Windows looks names up without regard to case; POSIX does not.
    ("name in other case", ("SULVAK11.TXT", DAY), b"06:00\n", NO_FILE, 1,
     DAY_LISTING + PROMPT + bus(5) + PROMPT, 0),
    ("input ends at once", DAY, b"", DAY_LISTING + PROMPT, 0),
    ("whole dialogue", DAY, b"00:00\n06:05\n6:10\n23:40\n23:41\n25:00\n12:\n",
     DAY_LISTING + PROMPT + bus(365) + PROMPT + bus(20) + PROMPT + bus(15)
     + PROMPT + NO_BUS + PROMPT + NO_BUS + PROMPT + NO_BUS + PROMPT + bus(700) + PROMPT, 0),
    ("last word without line end", DAY, b"6:10", DAY_LISTING + PROMPT + bus(15) + PROMPT, 0),
    ("several words on one line", DAY, b"06:00 07:00\t7\n",
     DAY_LISTING + PROMPT + bus(5) + PROMPT + bus(1000) + PROMPT + bus(993) + PROMPT, 0),
    ("blank lines bring no prompt", DAY, b"\n\n  \r\n06:00\n\n",
     DAY_LISTING + PROMPT + bus(5) + PROMPT, 0),
    ("arguments are ignored", DAY, b"06:00\n", DAY_LISTING + PROMPT + bus(5) + PROMPT, 0),
    ("empty timetable", b"", b"06:00\n", PROMPT + NO_BUS + PROMPT, 0),
    ("comments only", b"-- Sulvak\n-----\n", b"00:00\n", PROMPT + NO_BUS + PROMPT, 0),
    ("no final line end", b"06: 05 25 \n23: 40 ", b"23:00\n",
     DAY_LISTING + PROMPT + bus(40) + PROMPT, 0),
    # POSIX keeps each CR at the end of its row and Windows drops it; either
    # way it follows no space and is no entry.
    ("CR LF rows keep every entry", b"-- x\r\n06: 05 25 \r\n23: 40 \r\n", b"06:10\r\n",
     DAY_LISTING + PROMPT + bus(15) + PROMPT, 0),
    ("row format pitfalls", b"06: 05 25 45\nLiin 5\n07:05 25 \n08: 10  20 \n09:\n\n",
     b"", b"06:05\n06:25\n07:5\n07:25\n08:10\n" + PROMPT, 0),
    ("rows out of time order", b"23: 40 \n06: 05 \n", b"06:00\n07:00\n",
     b"23:40\n06:05\n" + PROMPT + bus(1060) + PROMPT + NO_BUS + PROMPT, 0),
    # 0x1A is an ordinary byte to POSIX and the end of a text-mode file or
    # input to Windows.
    ("0x1A bytes", b"06: 05 \n07: 0\x1a5 10 \n08: 15 \n", b"06:00 \x1a07:00\n",
     b"06:05\n07:0\x1a5\n07:10\n08:15\n" + PROMPT + bus(5) + PROMPT + bus(365) + PROMPT, 0,
     b"06:05\n" + PROMPT + bus(5) + PROMPT, 0),
]


def posix_only(test):
    if WINDOWS:
        test.skipTest("POSIX only: Windows has no pseudo-terminal or /dev/full")


class Dialogue(unittest.TestCase):
    def test_cases(self):
        for name, timetable, stdin, expected, status, *windows in CASES:
            with self.subTest(name):
                if WINDOWS and windows:
                    expected, status = windows
                args = ("-x", "../other.txt") if name == "arguments are ignored" else ()
                out, rc, err, _ = run(timetable, stdin, args)
                self.assertEqual((out, rc, err), (text_mode(expected), status, b""))

    def test_full_output_is_a_failure(self):
        posix_only(self)
        for timetable, stdin in ((DAY, b"06:00\n"), (b"", b""), (MISSING, b"")):
            with self.subTest(timetable=timetable if timetable is not MISSING else "missing"):
                with open("/dev/full", "wb") as full:
                    _, rc, err, _ = run(timetable, stdin, stdout=full)
                self.assertEqual(rc, 1)
                self.assertEqual(err, b"")


MAX = 2147483647
MIN = -2147483648
BIG = b"9" * 30
MB = 1 << 20


# Hostile timetables and input: name, timetable, standard input, expected
# standard output (exit status 0 for all).
HOSTILE = [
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
        for name, timetable, stdin, expected in HOSTILE:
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
        posix_only(self)
        if shutil.which("strace") is None:
            self.skipTest("strace is not installed")
        timetable = DAY + b"-- " + b"x" * MB + b"\n"
        stdin = b"06:00 \n\n" * 20000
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
        self.assertEqual(count("write(1,"), 3 + 1 + 20000)
        self.assertLessEqual(count("read(0,"), len(stdin) // 4096 + 2)
        self.assertLessEqual(count("read(%s," % fd), len(timetable) // 4096 + 2)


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
        posix_only(self)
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
