#!/usr/bin/env python3
"""End-to-end tests of the bussiaeg binary: bytes in, bytes out, exit status.

Each case lays a timetable in a fresh temporary directory T as T/Sulvak11.txt,
runs the binary with T/a/b as its working directory, feeds it standard input
and compares standard output byte for byte, the exit status, and that nothing
was written to the error stream.

usage: e2e.py BINARY
"""
import os
import pty
import select
import subprocess
import sys
import tempfile
import termios
import time
import unittest

BINARY = None

PROMPT = b"Sisesta kellaaeg hh:mm "
NO_BUS = b"T\xe4na bussi enam ei tule!\n"
NO_FILE = b"Faili ei saa avada!\n"
MISSING = object()    # no timetable at all
DIRECTORY = object()  # a directory where the timetable should be
# Files nearer the working directory that must not be taken for the timetable.
DECOY = b"09: 09 \n"

DAY = b"-- Sulvak, t\xf6\xf6p\xe4ev\n06: 05 25 \n23: 40 \n"
DAY_LISTING = b"06:05\n06:25\n23:40\n"


def bus(n):
    return b"Buss tuleb %d minuti p\xe4rast\n" % n


def lay(root, timetable):
    """Makes the fixture under root and returns the working directory."""
    cwd = os.path.join(root, "a", "b")
    os.makedirs(cwd)
    for decoy in (os.path.join(root, "a"), cwd):
        with open(os.path.join(decoy, "Sulvak11.txt"), "wb") as f:
            f.write(DECOY)
    path = os.path.join(root, "Sulvak11.txt")
    if timetable is DIRECTORY:
        os.mkdir(path)
    elif timetable is not MISSING:
        with open(path, "wb") as f:
            f.write(timetable)
    return cwd


def run(timetable, stdin=b"", args=(), stdout=subprocess.PIPE):
    with tempfile.TemporaryDirectory() as root:
        cwd = lay(root, timetable)
        p = subprocess.run([BINARY, *args], cwd=cwd, input=stdin, stdout=stdout,
                           stderr=subprocess.PIPE, timeout=60)
        return p.stdout, p.returncode, p.stderr


# name, timetable, standard input, expected standard output, exit status
CASES = [
    ("missing file", MISSING, b"06:00\n", NO_FILE, 1),
    ("directory in its place", DIRECTORY, b"06:00\n", NO_FILE, 1),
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
    ("CR LF rows keep every entry", b"-- x\r\n06: 05 25 \r\n23: 40 \r\n", b"06:10\r\n",
     DAY_LISTING + PROMPT + bus(15) + PROMPT, 0),
    ("row format pitfalls", b"06: 05 25 45\nLiin 5\n07:05 25 \n08: 10  20 \n09:\n\n",
     b"", b"06:05\n06:25\n07:5\n07:25\n08:10\n" + PROMPT, 0),
    ("rows out of time order", b"23: 40 \n06: 05 \n", b"06:00\n07:00\n",
     b"23:40\n06:05\n" + PROMPT + bus(1060) + PROMPT + NO_BUS + PROMPT, 0),
]


class Dialogue(unittest.TestCase):
    def test_cases(self):
        for name, timetable, stdin, expected, status in CASES:
            with self.subTest(name):
                args = ("-x", "../other.txt") if name == "arguments are ignored" else ()
                out, rc, err = run(timetable, stdin, args)
                self.assertEqual(out, expected)
                self.assertEqual(rc, status)
                self.assertEqual(err, b"")

    def test_full_output_is_a_failure(self):
        for timetable, stdin in ((DAY, b"06:00\n"), (b"", b""), (MISSING, b"")):
            with self.subTest(timetable=timetable if timetable is not MISSING else "missing"):
                with open("/dev/full", "wb") as full:
                    _, rc, err = run(timetable, stdin, stdout=full)
                self.assertEqual(rc, 1)
                self.assertEqual(err, b"")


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
        with tempfile.TemporaryDirectory() as root:
            cwd = lay(root, DAY)
            master, slave = pty.openpty()
            # Keep the bytes as the program writes them: no echo, no LF to CR LF.
            attrs = termios.tcgetattr(slave)
            attrs[1] &= ~termios.OPOST
            attrs[3] &= ~termios.ECHO
            termios.tcsetattr(slave, termios.TCSANOW, attrs)
            p = subprocess.Popen([BINARY], cwd=cwd, stdin=slave, stdout=slave,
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


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    BINARY = os.path.abspath(sys.argv[1])
    unittest.main(argv=sys.argv[:1], verbosity=2)
