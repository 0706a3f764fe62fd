#!/usr/bin/env python3
"""End-to-end tests of the timetable checker bussiaeg-kontroll: its output
byte for byte and its exit status, on timetables laid in a temporary
directory T. Each run's working directory is T/a/b; a path argument is given
relative to it.

usage: kontroll_e2e.py BINARY SAMPLE [--emulator PROGRAM] [--windows]

SAMPLE is the sample timetable shipped in the tree, which must be clean.
"""
import os
import subprocess
import sys
import tempfile
import unittest

import e2e
from e2e import DIRECTORY, MISSING, text_mode

SAMPLE = None

FINDINGS = (b"06: 05 25 45\n"
            b"07:05 25 \n")
FINDINGS_OUT = (b"S.txt:1: tekst \"45\" rea viimase t\xfchiku j\xe4rel ei ole v\xe4ljumine: "
                b"igale minutile peab j\xe4rgnema t\xfchik\n"
                b"S.txt:2: kooloni j\xe4rel olev \"0\" j\xe4etakse vahele kui eraldaja: "
                b"kooloni j\xe4rel peab olema t\xfchik\n"
                b"S.txt: 4 v\xe4ljumist, 2 leidu\n")


def run(timetable, args, name="S.txt"):
    with tempfile.TemporaryDirectory() as root:
        cwd = os.path.join(root, "a", "b")
        os.makedirs(cwd)
        path = os.path.join(cwd if name == "S.txt" else root, name)
        if timetable is DIRECTORY:
            os.mkdir(path)
        elif timetable is not MISSING:
            with open(path, "wb") as f:
                f.write(timetable)
        with tempfile.TemporaryFile() as o, tempfile.TemporaryFile() as e:
            p = subprocess.run([*e2e.COMMAND, *args], cwd=cwd, stdin=subprocess.DEVNULL, stdout=o,
                               stderr=e, timeout=120)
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
        cases = [
            # name, timetable, arguments, where it lies, output, status
            ("the sample", sample, ["S.txt"], "S.txt", summary, 0),
            ("the sample with CR LF", crlf, ["S.txt"], "S.txt", summary, 0),
            ("findings", FINDINGS, ["S.txt"], "S.txt", FINDINGS_OUT, 1),
            ("the program's own place by default", FINDINGS, [], "Sulvak11.txt",
             FINDINGS_OUT.replace(b"S.txt", b"../../Sulvak11.txt"), 1),
            ("missing file", MISSING, ["S.txt"], "S.txt", b"S.txt: faili ei saa avada\n", 2),
            ("a directory", DIRECTORY, ["S.txt"], "S.txt", b"S.txt: faili ei saa avada\n", 2),
            ("two arguments", sample, ["S.txt", "S.txt"], "S.txt",
             b"kasutus: bussiaeg-kontroll [FAIL]\n", 2),
        ]
        for name, timetable, args, where, expected, status in cases:
            with self.subTest(name):
                out, rc, err = run(timetable, args, where)
                self.assertEqual((out, rc, err), (text_mode(expected), status, b""))


if __name__ == "__main__":
    args = e2e.take_options(sys.argv[1:])
    if len(args) < 2:
        sys.exit(__doc__)
    e2e.COMMAND.append(os.path.abspath(args[0]))
    SAMPLE = os.path.abspath(args[1])
    e2e.warm_up()
    unittest.main(argv=sys.argv[:1] + args[2:], verbosity=2)
