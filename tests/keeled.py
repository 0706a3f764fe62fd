#!/usr/bin/env python3
"""The keeper's tools in the keeper's language, run as a keeper runs them:
which language each environment gives, with its locale installed and not;
the checker's own messages and its help in English; the importer's English
messages; the system's reasons in UTF-8.

usage: keeled.py KONTROLL [--gtfs GTFS] [TEST ...]

A locale counts as installed when it is built here with localedef into a
folder of the test's own that LOCPATH names, and as not installed when
LOCPATH names an empty one: glibc then does not look in the system's
locale archive, whatever this machine has in it.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

KONTROLL = GTFS = None
HERE = os.path.dirname(os.path.abspath(__file__))
LOCALES = ("en_US", "et_EE")  # built as NAME.UTF-8

FINDING = b"06: 05 25 45\n"
ET = (b"S.txt:1: tekst \"45\" rea viimase t\xc3\xbchiku j\xc3\xa4rel ei ole v\xc3\xa4ljumine: igale minutile peab "
      b"j\xc3\xa4rgnema t\xc3\xbchik\nS.txt: 2 v\xc3\xa4ljumist, 1 leid\n",
      b"bussiaeg-kontroll: M.txt: ei saa avada: No such file or directory\n")
EN = (b"S.txt:1: text \"45\" after the row's last space is no departure: every minute must be followed by a space\n"
      b"S.txt: 2 departures, 1 finding\n",
      b"bussiaeg-kontroll: M.txt: cannot open: No such file or directory\n")


def environment(extra, locpath=None):
    """The environment with the locale of extra alone; LOCPATH names where
    locales are looked for."""
    env = {k: v for k, v in os.environ.items() if k not in ("LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG", "LOCPATH")}
    env.update(extra)
    if locpath is not None:
        env["LOCPATH"] = locpath
    return env


def run(command, cwd, env, files=None):
    """Runs command in cwd, with files (name to bytes) laid there first:
    its output, error stream and status."""
    for name, data in (files or {}).items():
        with open(os.path.join(cwd, name), "wb") as f:
            f.write(data)
    p = subprocess.run(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    return p.stdout, p.stderr, p.returncode


class Scratch(unittest.TestCase):
    """A working folder of each test's own."""

    def setUp(self):
        self.cwd = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.cwd)


class Locales(Scratch):
    """A folder of built locales, and an empty one."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.installed = os.path.join(cls.scratch.name, "installed")
        cls.none = os.path.join(cls.scratch.name, "none")
        os.mkdir(cls.none)
        os.mkdir(cls.installed)
        cls.built = shutil.which("localedef") is not None and all(
            os.path.exists("/usr/share/i18n/locales/" + name) for name in LOCALES)
        for name in LOCALES if cls.built else ():
            subprocess.run(["localedef", "-i", name, "-f", "UTF-8", os.path.join(cls.installed, name + ".UTF-8")],
                           check=True, capture_output=True, timeout=120)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def locpath(self, installed):
        if installed and not self.built:
            self.skipTest("localedef or the locales' sources (Debian's locales) are missing")
        return self.installed if installed else self.none


class Choice(Locales):
    def test_each_environment_gives_its_language(self):
        cases = [
            # name, environment, whether its locales are installed, language
            ("no locale at all", {}, False, ET),
            ("LANG=en_US.UTF-8, installed", {"LANG": "en_US.UTF-8"}, True, EN),
            ("LANG=en_US.UTF-8, not installed", {"LANG": "en_US.UTF-8"}, False, EN),
            ("LANGUAGE=en alone", {"LANGUAGE": "en"}, False, EN),
            ("LANGUAGE=en over an Estonian locale, installed", {"LANG": "et_EE.UTF-8", "LANGUAGE": "en"}, True, EN),
            ("LANGUAGE=en over an Estonian locale, not installed", {"LANG": "et_EE.UTF-8", "LANGUAGE": "en"}, False,
             EN),
            ("LANGUAGE=et over an English locale, installed", {"LANG": "en_US.UTF-8", "LANGUAGE": "et"}, True, ET),
            ("LANGUAGE=et over an English locale, not installed", {"LANG": "en_US.UTF-8", "LANGUAGE": "et"}, False,
             ET),
            ("LANGUAGE=et:en, Estonian first", {"LANG": "et_EE.UTF-8", "LANGUAGE": "et:en"}, True, ET),
            ("LANGUAGE=la:en, a language without a catalogue first", {"LANGUAGE": "la:en"}, False, EN),
            ("LANG=et_EE.UTF-8, installed", {"LANG": "et_EE.UTF-8"}, True, ET),
            ("a language without a catalogue", {"LANG": "lv_LV.UTF-8"}, False, ET),
            ("LC_ALL over LANG", {"LC_ALL": "en_US.UTF-8", "LANG": "et_EE.UTF-8"}, True, EN),
            ("LC_MESSAGES over LANG", {"LC_MESSAGES": "en_US.UTF-8", "LANG": "et_EE.UTF-8"}, False, EN),
            ("another country's English", {"LANG": "en_GB.UTF-8"}, False, EN),
            ("LANG=C.UTF-8 hears LANGUAGE", {"LANG": "C.UTF-8", "LANGUAGE": "en"}, False, EN),
            # C and POSIX are asked for the program's own texts.
            ("LC_ALL=C keeps the Estonian", {"LC_ALL": "C", "LANGUAGE": "en"}, False, ET),
            ("LANG=POSIX keeps the Estonian", {"LANG": "POSIX", "LANGUAGE": "en"}, False, ET),
        ]
        for name, extra, installed, (out, err) in cases:
            with self.subTest(name):
                env = environment(extra, self.locpath(installed))
                got = run([KONTROLL, "S.txt", "M.txt"], self.cwd, env, {"S.txt": FINDING})
                self.assertEqual(got, (out, err, 2))


class Checker(Locales):
    def test_its_own_messages_in_english(self):
        usage = b"usage: bussiaeg-kontroll [-h] [--version] [--] [FILE]...\n"
        cases = [
            # name, arguments, output, error stream, status
            ("an unknown option", ["--kiiresti"], b"",
             b"bussiaeg-kontroll: \xe2\x80\x9c--kiiresti\xe2\x80\x9d: unknown option\n" + usage, 2),
            ("a folder", ["."], b"", b"bussiaeg-kontroll: .: cannot open: Is a directory\n", 2),
            ("a file whose reads fail", ["U.txt"], b"", b"bussiaeg-kontroll: U.txt: cannot read: Input/output error\n",
             2),
            ("many files", ["S.txt", "M.txt", "S.txt"], EN[0] * 2, EN[1], 2),
        ]
        os.symlink("/proc/self/mem", os.path.join(self.cwd, "U.txt"))
        env = environment({"LANGUAGE": "en"}, self.none)
        for name, args, out, err, status in cases:
            with self.subTest(name):
                self.assertEqual(run([KONTROLL, *args], self.cwd, env, {"S.txt": FINDING}), (out, err, status))

    def test_help_in_english(self):
        out, err, status = run([KONTROLL, "--help"], self.cwd, environment({"LANG": "en_US.UTF-8"}, self.none))
        self.assertEqual((err, status), (b"", 0))
        text = out.decode()
        self.assertTrue(text.startswith("usage: bussiaeg-kontroll [-h] [--version] [--] [FILE]...\n\nChecks"), text)
        for piece in ("\nExit status:\n  0  no file has a finding\n  1  findings\n  2  a file cannot be opened",
                      "  -h, --help     this help\n", "Without a FILE, ../../Sulvak11.txt is checked"):
            self.assertIn(piece, text)


class Reasons(Locales):
    def test_the_systems_reason_in_utf8(self):
        # The C library's reasons are in the locale's language where it has
        # them, and in UTF-8 though the tool sets no code of letters: a
        # Russian one, with the checker's own text Estonian, which has no
        # Russian catalogue.
        if not os.path.exists("/usr/share/locale/ru/LC_MESSAGES/libc.mo"):
            self.skipTest("the C library's translations (Debian's libc-l10n) are missing")
        env = environment({"LANGUAGE": "ru"}, self.none)
        _, err, status = run([KONTROLL, "M.txt"], self.cwd, env)
        self.assertEqual((err.decode(), status),
                         ("bussiaeg-kontroll: M.txt: ei saa avada: Нет такого файла или каталога\n", 2))


class Importer(Scratch):
    def test_the_dates_messages_in_both_languages(self):
        # Without LOCPATH: the libraries the importer loads make locales of
        # their own, and the C library leaks the copy of LOCPATH it makes
        # for them, which LeakSanitizer would report.
        if GTFS is None:
            self.skipTest("bussiaeg-gtfs was not built")
        feed = os.path.join(HERE, "gtfs", "alus")
        cases = [
            # date, environment, error stream
            ("2026-02-30", {}, "bussiaeg-gtfs: kuupäev „2026-02-30“: sellist päeva kalendris ei ole\n"),
            ("2026-02-30", {"LANGUAGE": "en"}, "bussiaeg-gtfs: date “2026-02-30”: no such day in the calendar\n"),
            ("21.12.2026", {}, "bussiaeg-gtfs: kuupäev „21.12.2026“: ei ole kujul AAAA-KK-PP ega AAAAKKPP\n"),
            ("21.12.2026", {"LANG": "en_US.UTF-8"},
             "bussiaeg-gtfs: date “21.12.2026”: is not of the form YYYY-MM-DD or YYYYMMDD\n"),
        ]
        for date, extra, err in cases:
            with self.subTest(date=date, env=extra):
                got = run([GTFS, feed, "S1", date], self.cwd, environment(extra))
                self.assertEqual(got, (b"", err.encode(), 2))


if __name__ == "__main__":
    args = sys.argv[1:]
    if "--gtfs" in args:
        i = args.index("--gtfs")
        GTFS = os.path.abspath(args[i + 1])
        del args[i:i + 2]
    if not args:
        sys.exit(__doc__)
    KONTROLL = os.path.abspath(args[0])
    unittest.main(argv=sys.argv[:1] + args[1:], verbosity=2)
