#!/usr/bin/env python3
"""The man pages: mandoc's and groff's lint find nothing in them, and their
examples paste and run: the timetable that bussiaeg(1) writes with printf
is one the checker finds nothing in, and the crontab line of
bussiaeg-gtfs(1) is one line, as crontab takes it. The DIAGNOSTICS of a
tool list each message of its catalogues (its po/ in the tree) in Estonian
and in each translation.

usage: man.py MANDIR KONTROLL

Exits 77, which CTest counts as skipped, where mandoc, groff or man is
missing.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from kataloogid import PLACE, entries

MAN = KONTROLL = None


def rendered(page):
    env = dict(os.environ, MANWIDTH="200", LC_ALL="C.UTF-8")
    return subprocess.run(["man", "-l", os.path.join(MAN, page)], env=env, capture_output=True, text=True,
                          check=True).stdout


class Pages(unittest.TestCase):
    def test_lint(self):
        for page in sorted(os.listdir(MAN)):
            with self.subTest(page):
                path = os.path.join(MAN, page)
                for command in (["mandoc", "-T", "lint", "-W", "all", path], ["groff", "-ww", "-man", "-z", path]):
                    p = subprocess.run(command, capture_output=True, text=True)
                    self.assertEqual((p.returncode, p.stdout + p.stderr), (0, ""), command)

    def test_the_format_example_writes_a_clean_timetable(self):
        lines = rendered("bussiaeg.1").splitlines()
        start = next(i for i, line in enumerate(lines) if line.strip().startswith("printf '%s"))
        command = "\n".join(line.strip() for line in lines[start:start + 2])
        with tempfile.TemporaryDirectory() as root:
            subprocess.run(["sh", "-c", command], cwd=root, check=True)
            p = subprocess.run([KONTROLL, "Sulvak11.txt"], cwd=root, capture_output=True)
            self.assertEqual((p.returncode, p.stderr), (0, b""), p.stdout)
            self.assertTrue(p.stdout.endswith(b": 10 v\xc3\xa4ljumist, 0 leidu\n"), p.stdout)

    def test_diagnostics_list_every_message_of_the_catalogues(self):
        # A message is listed when each of its fixed pieces, between its
        # places, stands in DIAGNOSTICS; of a message about a count, its
        # form for many. The help's paragraphs are the help's.
        for page, tool in (("bussiaeg-kontroll.1", "kontroll"), ("bussiaeg-gtfs.1", "gtfs")):
            podir = os.path.join(MAN, "..", tool, "po")
            if not os.path.isdir(podir):
                continue
            text = rendered(page)
            diagnostics = " ".join(text[text.index("\nDIAGNOSTICS\n"):text.index("\nENCODING\n")].split())
            for name in sorted(n for n in os.listdir(podir) if n.endswith(".po")):
                for e in entries(os.path.join(podir, name)):
                    if e["msgid"].startswith("\n"):
                        continue
                    forms = [e.get("msgid_plural", e["msgid"]), [v for k, v in sorted(e.items())
                                                                 if k.startswith("msgstr")][-1]]
                    for message in forms:
                        for piece in PLACE.split(message.strip()):
                            piece = " ".join(piece.split())
                            with self.subTest(page, message=message):
                                if len(piece) >= 3:
                                    self.assertTrue(piece in diagnostics, "not in DIAGNOSTICS: " + piece)

    def test_the_crontab_line_is_one_line(self):
        text = rendered("bussiaeg-gtfs.1")
        line = next(line.strip() for line in text.splitlines() if line.strip().startswith("1,16,31,46 * * * *"))
        self.assertFalse(line.endswith("\\"), line)
        self.assertIn(" stop_id:1001 ", line)
        self.assertIn("--allikas", line)
        self.assertIn("-o Sulvak11.txt", line)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    MAN, KONTROLL = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    for tool in ("mandoc", "groff", "man"):
        if shutil.which(tool) is None:
            print("%s is missing: the man pages are not checked" % tool)
            sys.exit(77)
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
