#!/usr/bin/env python3
"""The packages as a user gets them: each unpacked into a scratch folder and
its programs run from there.

usage: paketid.py deb PACKAGE.deb
       paketid.py tgz PACKAGE.tar.gz
       paketid.py zip PACKAGE.zip --emulator WINE

deb: the end-to-end drivers run on the installed programs (the checker on
the sample the package ships), the keeper's tools speak English from the
catalogues installed beside them, lintian finds no error, and every program
has a man page that renders with no warning from groff -ww. tgz: the
program's dialogue tests on the unpacked program, and the checker's English
from the catalogue unpacked with it. zip: under the emulator,
the program answers on the sample it ships, started through its launcher
from elsewhere and on its own from its folder.
"""
import gzip
import os
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGE = None
EMULATOR = None


def driver(*args):
    """Runs one of the end-to-end drivers; its report is shown on failure."""
    p = subprocess.run([sys.executable, *args], capture_output=True, text=True, timeout=900)
    return p.returncode, p.stdout + p.stderr


class Deb(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.root = cls.scratch.name
        subprocess.run(["dpkg-deb", "-x", PACKAGE, cls.root], check=True)
        cls.bin = os.path.join(cls.root, "usr", "bin")

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def program(self, name):
        path = os.path.join(self.bin, name)
        self.assertTrue(os.access(path, os.X_OK), path)
        return path

    def test_the_program(self):
        rc, report = driver(os.path.join(HERE, "e2e.py"), self.program("bussiaeg"))
        self.assertEqual(rc, 0, report)

    def test_the_checker_on_the_shipped_sample(self):
        sample = os.path.join(self.root, "usr", "share", "doc", "bussiaeg", "examples", "Sulvak11.txt")
        rc, report = driver(os.path.join(HERE, "kontroll_e2e.py"), self.program("bussiaeg-kontroll"), sample)
        self.assertEqual(rc, 0, report)

    def test_the_importer(self):
        rc, report = driver(os.path.join(HERE, "gtfs_e2e.py"), self.program("bussiaeg-gtfs"),
                            self.program("bussiaeg-kontroll"), self.program("bussiaeg"))
        self.assertEqual(rc, 0, report)

    def test_the_keepers_tools_in_english(self):
        rc, report = driver(os.path.join(HERE, "keeled.py"), self.program("bussiaeg-kontroll"),
                            "--gtfs", self.program("bussiaeg-gtfs"))
        self.assertEqual(rc, 0, report)

    def test_lintian_finds_no_error(self):
        p = subprocess.run(["lintian", "--fail-on", "error", "--info", PACKAGE], capture_output=True, text=True,
                           timeout=300)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        self.assertNotIn("E: ", p.stdout)

    def test_a_man_page_for_every_program(self):
        pages = os.path.join(self.root, "usr", "share", "man", "man1")
        programs = sorted(os.listdir(self.bin))
        self.assertEqual(sorted(os.listdir(pages)), sorted(p + ".1.gz" for p in programs))
        for page in os.listdir(pages):
            with self.subTest(page):
                path = os.path.join(pages, page)
                with gzip.open(path) as f:
                    self.assertIn(b".SH EXIT STATUS", f.read())
                env = dict(os.environ, MANROFFOPT="-ww", MANWIDTH="80", LC_ALL="C.UTF-8")
                p = subprocess.run(["man", "-l", path], capture_output=True, env=env, timeout=60)
                self.assertEqual((p.returncode, p.stderr), (0, b""))
                self.assertIn(b"FILES", p.stdout)


class Tgz(unittest.TestCase):
    def test_the_program(self):
        with tempfile.TemporaryDirectory() as root:
            with tarfile.open(PACKAGE) as t:
                t.extractall(root)
            (top,) = os.listdir(root)
            rc, report = driver(os.path.join(HERE, "e2e.py"), os.path.join(root, top, "bin", "bussiaeg"),
                                "Dialogue", "Hostile")
            self.assertEqual(rc, 0, report)
            rc, report = driver(os.path.join(HERE, "keeled.py"), os.path.join(root, top, "bin", "bussiaeg-kontroll"),
                                "Choice", "Checker")
            self.assertEqual(rc, 0, report)


def sample_dialogue(sample, typed):
    """What the program answers on the sample timetable: its entries listed,
    then an answer for each time typed, with Windows' line ends."""
    minutes = []
    listing = b""
    for line in sample.splitlines():
        if line and not line.startswith(b"-"):
            hour, entries = line.split(b":", 1)
            for entry in entries[1:].split(b" ")[:-1]:
                listing += hour + b":" + entry + b"\n"
                minutes.append(int(hour) * 60 + int(entry))
    out = listing + b"Sisesta kellaaeg hh:mm "
    for t in typed:
        h, m = map(int, t.split(":"))
        later = [x for x in minutes if x > h * 60 + m]
        out += (b"Buss tuleb %d minuti p\xe4rast\n" % (later[0] - h * 60 - m) if later
                else b"T\xe4na bussi enam ei tule!\n") + b"Sisesta kellaaeg hh:mm "
    return out.replace(b"\n", b"\r\n")


class Zip(unittest.TestCase):
    TYPED = ["6:10", "12:00", "23:45"]
    ENV = dict(os.environ, WINEDEBUG="-all")

    @staticmethod
    def unpacked(root):
        """The zip unpacked into root: the path of its one top folder."""
        with zipfile.ZipFile(PACKAGE) as z:
            z.extractall(root)
        (top,) = os.listdir(root)
        return os.path.join(root, top)

    @staticmethod
    def launcher(top, name):
        """The command that runs the launcher name of the folder top."""
        return ["cmd", "/c", "Z:" + os.path.join(top, name).replace("/", "\\")]

    def run_windows(self, command, cwd):
        with tempfile.TemporaryFile() as i, tempfile.TemporaryFile() as o, tempfile.TemporaryFile() as e:
            i.write("\n".join(self.TYPED).encode() + b"\n")
            i.seek(0)
            p = subprocess.run([EMULATOR, *command], cwd=cwd, stdin=i, stdout=o, stderr=e, env=self.ENV,
                               timeout=120)
            o.seek(0)
            e.seek(0)
            return o.read(), p.returncode, e.read()

    def test_the_program_on_its_sample(self):
        with tempfile.TemporaryDirectory() as root:
            top = self.unpacked(root)
            with open(os.path.join(top, "Sulvak11.txt"), "rb") as f:
                expected = sample_dialogue(f.read(), self.TYPED)
            for text in ("README.txt", "LICENSE.txt", "bussiaeg.cmd", "bussiaeg-kontroll.cmd"):
                with open(os.path.join(top, text), "rb") as f:
                    data = f.read()
                self.assertEqual(data.count(b"\n"), data.count(b"\r\n"), text)
            # A text of its own for Windows, which Notepad reads as UTF-8.
            with open(os.path.join(top, "README.txt"), "rb") as f:
                readme = f.read()
            self.assertTrue(readme.startswith(b"\xef\xbb\xbfbussiaeg for Windows"), readme[:40])
            self.assertNotIn(b"apt-get", readme)
            elsewhere = os.path.join(root, "elsewhere")
            os.mkdir(elsewhere)
            for name, command, cwd in (("through its launcher", self.launcher(top, "bussiaeg.cmd"), elsewhere),
                                       ("from its folder", ["bussiaeg.exe"], os.path.join(top, "bin", "x64"))):
                with self.subTest(name):
                    self.assertEqual(self.run_windows(command, cwd), (expected, 0, b""))

    def test_the_checkers_launcher_takes_every_dropped_file(self):
        # Files dropped on the launcher, a name with a space among them, as
        # Explorer quotes it: each is checked, and with a finding in one the
        # window waits for a key.
        with tempfile.TemporaryDirectory() as root:
            top = self.unpacked(root)
            dropped = {"A.txt": b"06: 05 \r\n", "my B.txt": b"06: 05 25\r\n"}
            for name, data in dropped.items():
                with open(os.path.join(root, name), "wb") as f:
                    f.write(data)
            command = self.launcher(top, "bussiaeg-kontroll.cmd") + ["Z:" + os.path.join(root, name).replace("/", "\\")
                                                                     for name in dropped]
            p = subprocess.Popen([EMULATOR, *command], cwd=root, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, env=self.ENV)
            out, _ = p.communicate(b"\r\n", timeout=120)
            self.assertEqual(p.returncode, 1, out)
            self.assertIn(b"\\A.txt: 1 v\xe4ljumine, 0 leidu\r\n", out)
            self.assertIn(b"\\my B.txt:1: tekst \"25\" rea viimase", out)
            self.assertIn(b"\\my B.txt: 1 v\xe4ljumine, 1 leid\r\n", out)

    def test_the_launchers_wait_when_the_program_fails(self):
        # With no timetable, each launcher's program fails, and its window
        # waits for a key: the run ends only once one comes on standard
        # input. With a clean timetable the checker's does not wait.
        with tempfile.TemporaryDirectory() as root:
            top = self.unpacked(root)
            p = subprocess.run([EMULATOR, *self.launcher(top, "bussiaeg-kontroll.cmd")], cwd=root,
                               stdin=subprocess.DEVNULL, capture_output=True, env=self.ENV, timeout=120)
            self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
            self.assertIn(b", 0 leidu", p.stdout)
            os.rename(os.path.join(top, "Sulvak11.txt"), os.path.join(top, "Sulvak11.txt.txt"))
            for name, said, status in (("bussiaeg.cmd", b"Faili ei saa avada!", 1),
                                       ("bussiaeg-kontroll.cmd", b"ei saa avada", 2)):
                with self.subTest(name):
                    p = subprocess.Popen([EMULATOR, *self.launcher(top, name)], cwd=root, stdin=subprocess.PIPE,
                                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=self.ENV)
                    try:
                        p.wait(timeout=5)
                    except subprocess.TimeoutExpired:
                        pass
                    self.assertIsNone(p.returncode, "the launcher did not wait for a key")
                    out, _ = p.communicate(b"\r\n", timeout=60)
                    self.assertEqual(p.returncode, status, out)
                    self.assertIn(said, out)


if __name__ == "__main__":
    args = sys.argv[1:]
    if "--emulator" in args:
        i = args.index("--emulator")
        EMULATOR = os.path.abspath(args[i + 1]) if os.sep in args[i + 1] else args[i + 1]
        del args[i:i + 2]
    if len(args) < 2 or args[0] not in ("deb", "tgz", "zip"):
        sys.exit(__doc__)
    PACKAGE = os.path.abspath(args[1])
    kind = {"deb": "Deb", "tgz": "Tgz", "zip": "Zip"}[args[0]]
    unittest.main(argv=[sys.argv[0], kind, *args[2:]], verbosity=2)
