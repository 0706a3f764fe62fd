#!/usr/bin/env python3
"""The keeper's tools in the keeper's language, run as a keeper runs them:
which language each environment gives, with its locale installed and not;
the checker's own messages and its help in English; the importer's English
messages, usage and help, of one stop, of a list and of a refresh; the
system's reasons in UTF-8.

usage: keeled.py KONTROLL [--gtfs GTFS] [TEST ...]

A locale counts as installed when it is built here with localedef into a
folder of the test's own that LOCPATH names, and as not installed when
LOCPATH names an empty one: glibc then does not look in the system's
locale archive, whatever this machine has in it.
"""
import http.server
import io
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest
import zipfile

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


ENGLISH = ({"LANG": "en_US.UTF-8"}, {"LANGUAGE": "en"})  # the locale not installed, as without LOCPATH


class Importer(Scratch):
    """The importer's own messages in English: every run here is made
    without LOCPATH, since the libraries the importer loads make locales of
    their own, and the C library leaks the copy of LOCPATH it makes for
    them, which LeakSanitizer would report."""

    def setUp(self):
        super().setUp()
        if GTFS is None:
            self.skipTest("bussiaeg-gtfs was not built")

    def feed(self, name, extra_rows=b""):
        """A feed in the folder name: the base fixture with a second Sõlna
        tee, whose one bus goes on route 23, and extra_rows at the end of
        its stop_times.txt."""
        root = os.path.join(self.cwd, name)
        shutil.copytree(os.path.join(HERE, "gtfs", "alus"), root)
        for table, rows in (("stops.txt", b"S2,1002,S\xc3\xb5lna tee,59.43,24.69,0,,\n"),
                            ("trips.txt", b"R23,TA,T5,Kesklinn,0\n"),
                            ("stop_times.txt", b"T5,07:30:00,07:30:00,A,1,0,0\nT5,07:35:00,07:35:00,S2,2,0,0\n"
                                               b"T5,07:40:00,07:40:00,B,3,0,0\n" + extra_rows)):
            with open(os.path.join(root, table), "ab") as f:
                f.write(rows)
        return name

    def run_both(self, args, out=None, err="", status=0, extra=None, files=None):
        """Runs args in each English environment, in a folder of its own
        with files laid there, and compares the error stream, the status
        and, unless it is None, the output."""
        for env in ENGLISH:
            with self.subTest(args=args, env=env):
                cwd = tempfile.mkdtemp(dir=self.cwd)
                for name in os.listdir(self.cwd):
                    if os.path.isdir(os.path.join(self.cwd, name)) and name.startswith("feed"):
                        os.symlink(os.path.join(self.cwd, name), os.path.join(cwd, name))
                e = environment(dict(env, **(extra or {})))
                e = {k: v for k, v in e.items() if not k.lower().endswith("_proxy")}
                got_out, got_err, got_status = run([GTFS, *args], cwd, e, files)
                self.assertEqual((got_err.decode(), got_status), (err, status))
                if out is not None:
                    self.assertEqual(got_out.decode(), out)

    def test_the_dates_messages_in_both_languages(self):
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

    def test_its_messages_in_english(self):
        self.feed("feed")
        # Twenty warnings a file, then their count: at the bound, one past
        # it, two past it.
        short = b"T5,07:50:00\n"
        for n in (20, 21, 22):
            self.feed("feed%d" % n, short * n)
        day = "2026-12-21"
        warning = "{0}/stop_times.txt:{1}: warning: the row has 2 fields, the header 7; the row is skipped\n"
        warnings = lambda feed, n: "".join(warning.format(feed, 17 + i) for i in range(min(n, 20)))
        cases = [
            # arguments, error stream, status
            (["feed", "Kesk", day],
             "bussiaeg-gtfs: feed/stops.txt: there is no stop “Kesk”: neither as a stop_id, a stop_code nor a name\n", 1),
            (["feed", "Sõlna tee", day],
             "bussiaeg-gtfs: feed/stops.txt: “Sõlna tee” fits several stops; choose one by its stop_id or stop_code:\n"
             "  stop_id S1, stop_code 1001, “Sõlna tee”: 11 → Mustamäe, 23 → Kesklinn; 2 departures\n"
             "  stop_id S2, stop_code 1002, “Sõlna tee”: 23 → Kesklinn; 1 departure\n", 1),
            (["feed", "S1", "--liin", "23", "2026-12-19"],
             "bussiaeg-gtfs: warning: on 2026-12-19 no bus leaves stop “Sõlna tee”: the file holds comments only\n", 0),
            (["feed", "S1", "2027-01-04"],
             "bussiaeg-gtfs: feed/feed_info.txt: date 2027-01-04 is outside the period the data are valid "
             "(2026-01-01 to 2026-12-31)\n", 1),
            (["feed20", "S1", day], warnings("feed20", 20), 0),
            (["feed21", "S1", day], warnings("feed21", 21) + "feed21/stop_times.txt: warning: 1 more warning\n", 0),
            (["feed22", "S1", day], warnings("feed22", 22) + "feed22/stop_times.txt: warning: 2 more warnings\n", 0),
            (["feed", "S1", "--liin", "99", day],
             "bussiaeg-gtfs: feed/routes.txt: there is no route “99”: neither as a route_short_name nor a route_id\n", 1),
            (["feed", "--koik", "k", "--liin", "11"],
             "bussiaeg-gtfs: --liin does not go with the option --koik\n" + USAGE, 2),
        ]
        for args, err, status in cases:
            self.run_both(args, err=err, status=status)

    def test_a_batch_in_english(self):
        self.feed("feed")
        lst = b"peatus,fail,liinid\nstop_id:S1,a/S1.txt,\nKesk,b/K.txt,\nS2,c/S2.txt,\n"
        self.run_both(["feed", "2026-12-21", "--nimekiri", "l.csv"],
                      err="bussiaeg-gtfs: l.csv:3: feed/stops.txt: there is no stop “Kesk”: neither as a stop_id, "
                          "a stop_code nor a name\n"
                          "bussiaeg-gtfs: 2 files written, 1 left unchanged\n", status=1, files={"l.csv": lst})
        lst = b"peatus,fail,liinid\nstop_id:S1,a/S1.txt,\n"
        self.run_both(["feed", "2026-12-21", "--nimekiri", "l.csv", "--kokkuvote"],
                      err="bussiaeg-gtfs: 1 file written, 0 left unchanged\n", files={"l.csv": lst})
        self.run_both(["feed", "--nimekiri", "l.csv"],
                      err="bussiaeg-gtfs: l.csv: the list is in the UTF-16 encoding, not UTF-8: save it from the "
                          "spreadsheet as “CSV UTF-8”\n", status=2, files={"l.csv": "peatus".encode("utf-16")})

    def test_a_failed_refresh_in_english(self):
        class Gone(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_error(404)

            def log_message(self, *args):
                pass

        httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Gone)
        threading.Thread(target=httpd.serve_forever, daemon=True).start()
        self.addCleanup(httpd.server_close)
        self.addCleanup(httpd.shutdown)
        url = "http://127.0.0.1:%d/gtfs.zip" % httpd.server_address[1]
        zipped = io.BytesIO()
        feed = os.path.join(self.cwd, self.feed("feed"))
        with zipfile.ZipFile(zipped, "w") as z:
            for name in sorted(os.listdir(feed)):
                z.write(os.path.join(feed, name), name)
        self.run_both(["gtfs.zip", "S1", "--allikas", url],
                      err="bussiaeg-gtfs: warning: gtfs.zip: cannot get the feed from %s: HTTP 404; the timetable "
                          "was made from the copy on hand, valid 2026-01-01 to 2026-12-31\n" % url,
                      extra={"BUSSIAEG_GTFS_NYYD": "1797805800"}, files={"gtfs.zip": zipped.getvalue()})

    def test_usage_and_help_in_english(self):
        self.run_both(["--kiiresti"], err="bussiaeg-gtfs: “--kiiresti”: unknown option\n" + USAGE, status=2)
        self.run_both(["--ko", "k"], err="bussiaeg-gtfs: “--ko”: ambiguous option (--koik, --kokkuvote)\n" + USAGE, status=2)
        for env in ENGLISH:
            with self.subTest(env=env):
                out, err, status = run([GTFS, "--help"], self.cwd, environment(env))
                self.assertEqual((err, status), (b"", 0))
                text = out.decode()
                self.assertTrue(text.startswith(USAGE + "\nWrites the timetable of one stop"), text)
                for piece in ("\nExit status:\n  0  the timetable is written", "  -h, --help        this help\n",
                              "A long option may be shortened while it stays one: --li 11.\n"):
                    self.assertIn(piece, text)
                self.assertNotIn("Lõpetamise", text)


USAGE = ("usage: bussiaeg-gtfs FEED STOP [DATE] [--liin ROUTE]... [-o FILE] [--allikas URL]\n"
         "       bussiaeg-gtfs FEED [DATE] --nimekiri LIST | --koik FOLDER [--allikas URL] [--kokkuvote]\n"
         "       bussiaeg-gtfs FEED --peatused [STOP]\n")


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
