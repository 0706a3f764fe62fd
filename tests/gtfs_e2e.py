#!/usr/bin/env python3
"""End-to-end tests of bussiaeg-gtfs on small hand-made GTFS feeds.

Each feed is tests/gtfs/alus (a weekday at the stop S1) with the files of one
rule's folder laid over it, and at times a file changed or taken away. The
importer's output is compared byte for byte with the expected file in
tests/gtfs/oodatud/, and its error stream and exit status exactly. Every
timetable it writes then goes round: bussiaeg-kontroll finds nothing in it,
and the program, asked every minute of the day, answers as a direct
computation of the next boardable departure from the feed says.

usage: gtfs_e2e.py GTFS KONTROLL BUSSIAEG [TEST ...]
"""
import csv
import datetime
import io
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest
import zipfile
import zoneinfo

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "gtfs")
GTFS = KONTROLL = BUSSIAEG = None

PROMPT = b"Sisesta kellaaeg hh:mm "
USAGE = "kasutus: bussiaeg-gtfs FEED PEATUS [KUUPÄEV] [--liin LIIN]... [-o FAIL]\n".encode()
DAY = "2026-12-21"  # a Monday


def lay(root, overlay=None, changes=None):
    """The base feed in root/feed with overlay's files over it; changes maps
    a file name to its new bytes, or to None to take it away."""
    feed = os.path.join(root, "feed")
    shutil.copytree(os.path.join(HERE, "alus"), feed)
    if overlay:
        for name in os.listdir(os.path.join(HERE, overlay)):
            shutil.copy(os.path.join(HERE, overlay, name), feed)
    for name, data in (changes or {}).items():
        path = os.path.join(feed, name)
        if data is None:
            os.remove(path)
        else:
            with open(path, "wb") as f:
                f.write(data)
    return feed


def run(args, cwd=None, stdout=None):
    with tempfile.TemporaryFile() as o, tempfile.TemporaryFile() as e:
        p = subprocess.run([GTFS, *args], cwd=cwd, stdin=subprocess.DEVNULL, stdout=stdout or o,
                           stderr=e, timeout=120)
        o.seek(0)
        e.seek(0)
        return o.read(), p.returncode, e.read()


def expected(slug):
    with open(os.path.join(HERE, "oodatud", slug + ".txt"), "rb") as f:
        return f.read()


# The oracle: the rules computed as directly as they are stated, from the
# whole feed in memory. Its answer is the minutes of the date's timetable at
# which a bus that may be boarded leaves one of the stops.

def read_table(feed, name):
    path = os.path.join(feed, name)
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8-sig", newline="") as f:
        rows = list(csv.reader(f))
    if not rows:
        return []
    header = [h.strip() for h in rows[0]]
    return [{k: v.strip() for k, v in zip(header, r)} for r in rows[1:] if r and len(r) == len(header)]


def seconds(text):
    m = re.fullmatch(r"(\d{1,3}):([0-5]\d)(?::([0-5]\d))?", text.strip())
    return None if m is None else int(m[1]) * 3600 + int(m[2]) * 60 + int(m[3] or 0)


def runs(service, day, calendar, dates):
    kind = dates.get((service, day.strftime("%Y%m%d")))
    if kind == "1":
        return True
    if kind == "2" or service not in calendar:
        return False
    c = calendar[service]
    weekday = ["monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"][day.weekday()]
    return c["start_date"] <= day.strftime("%Y%m%d") <= c["end_date"] and c[weekday] == "1"


def boardable(feed, stops, date, routes=()):
    calendar = {r["service_id"]: r for r in read_table(feed, "calendar.txt")}
    dates = {(r["service_id"], r["date"]): r["exception_type"] for r in read_table(feed, "calendar_dates.txt")}
    kept = {r["route_id"] for r in read_table(feed, "routes.txt")
            if not routes or r["route_id"] in routes or r.get("route_short_name") in routes}
    trips = {r["trip_id"]: r for r in read_table(feed, "trips.txt") if r["route_id"] in kept}
    rows = {}
    for r in read_table(feed, "stop_times.txt"):
        if r["trip_id"] in trips and re.fullmatch(r"-?\d+", r["stop_sequence"]):
            rows.setdefault(r["trip_id"], []).append(r)
    freq = {}
    for r in read_table(feed, "frequencies.txt"):
        freq.setdefault(r["trip_id"], []).append((seconds(r["start_time"]), seconds(r["end_time"]),
                                                 int(r["headway_secs"])))
    day = datetime.date.fromisoformat(date)
    minutes = set()
    for k in range(3):
        for trip_id, trip in trips.items():
            if not runs(trip["service_id"], day - datetime.timedelta(days=k), calendar, dates):
                continue
            stops_of = sorted(rows.get(trip_id, []), key=lambda r: int(r["stop_sequence"]))
            texts = [r.get("departure_time") or r.get("arrival_time") or "" for r in stops_of]
            times = [seconds(text) for text in texts]
            for i, r in enumerate(stops_of):
                if r["stop_id"] not in stops or r.get("pickup_type") == "1" or i == len(stops_of) - 1:
                    continue
                t = times[i]
                if t is None and not texts[i]:  # untimed; a bad time is no departure
                    t = between(stops_of, times, i)
                if t is None:
                    continue
                if trip_id in freq:
                    first = times[0]
                    ts = [s + t - first for a, b, h in freq[trip_id] for s in range(a, b, h)]
                else:
                    ts = [t]
                minutes.update((x - k * 86400) // 60 for x in ts if x >= k * 86400)
    return sorted(minutes)


def between(stops_of, times, i):
    before = max((j for j in range(i) if times[j] is not None), default=None)
    after = min((j for j in range(i + 1, len(times)) if times[j] is not None), default=None)
    if before is None or after is None:
        return None
    dist = [stops_of[j].get("shape_dist_traveled") for j in (before, i, after)]
    if all(dist):
        a, p, b = map(float, dist)
        if a < b and a <= p <= b:
            return times[before] + int((times[after] - times[before]) * (p - a) / (b - a) // 1)
    return times[before] + (times[after] - times[before]) * (i - before) // (after - before)


def answers(minutes):
    """The program's whole dialogue on a timetable of these minutes, in time
    order, asked every minute from 00:00 to 23:59."""
    out = b"".join(b"%02d:%02d\n" % divmod(m, 60) for m in minutes) + PROMPT
    for q in range(1440):
        later = [m for m in minutes if m > q]
        out += (b"Buss tuleb %d minuti p\xe4rast\n" % (later[0] - q) if later
                else b"T\xe4na bussi enam ei tule!\n") + PROMPT
    return out


# name, overlay, changes, arguments after FEED, expected file (status 0) or
# output, exit status, error stream (FEED for the feed's path), and the
# stops the oracle looks at.
CASES = [
    ("alus", None, None, ["S1", DAY], "alus", 0, "", {"S1"}),
    ("the date as the feed writes it", None, None, ["S1", "20261221"], "alus", 0, "", {"S1"}),
    ("calendar and its exceptions", "kalender", None, ["S1", DAY], "kalender", 0, "", {"S1"}),
    ("calendar_dates.txt alone", "kalender", {"calendar.txt": None}, ["S1", DAY], "erandid", 0, "", {"S1"}),
    ("an empty calendar.txt", "kalender", {"calendar.txt": b""}, ["S1", DAY], "erandid", 0, "", {"S1"}),
    ("times as feeds write them", "ajad", None, ["S1", DAY], "ajad", 0,
     "FEED/stop_times.txt:6: hoiatus: aeg „7:05“ on ilma sekunditeta; see loetakse 7:05:00\n"
     "FEED/stop_times.txt:9: hoiatus: aeg „25:61:00“ ei ole kujul H:MM:SS; rida jäetakse vahele\n", {"S1"}),
    ("service days past midnight", "oopaev", None, ["S1", DAY], "oopaev", 0, "", {"S1"}),
    ("stop_sequence as a number, rows in any order", "jarjestus", None, ["S1", DAY], "jarjestus", 0, "", {"S1"}),
    ("no boarding, the trip's end, a loop", "peale", None, ["S1", DAY], "peale", 0, "", {"S1"}),
    ("untimed stops interpolated", "vahepealsed", None, ["S1", DAY], "vahepealsed", 0, "", {"S1"}),
    ("trips from frequencies", "sagedus", None, ["S1", DAY], "sagedus", 0, "", {"S1"}),
    # The first stop is the one asked for: its time is read, and warned of, once.
    ("a frequency trip from the stop", "sagedus",
     {"stop_times.txt": b"trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
                        b"F1,0:00,0:00,S1,1\nF1,00:10:00,00:10:00,B,2\n"}, ["S1", DAY], "sagedus-algusest", 0,
     "FEED/stop_times.txt:2: hoiatus: aeg „0:00“ on ilma sekunditeta; see loetakse 0:00:00\n", {"S1"}),
    ("one route by its short name", None, None, ["S1", DAY, "--liin", "23"], "liin23", 0, "", {"S1"}),
    ("routes by route_id, option anywhere", None, None, ["--liin=R11", "S1", DAY, "--liin", "R23"], "alus", 0,
     "", {"S1"}),
    ("a route the feed lacks", None, None, ["S1", DAY, "--liin", "99"], "liin99", 0,
     "bussiaeg-gtfs: hoiatus: liini „99“ ei ole routes.txt-is\n"
     "bussiaeg-gtfs: hoiatus: kuupäeval 2026-12-21 ei välju peatusest „Sõlna tee“ ühtki bussi: "
     "failis on ainult kommentaarid\n", {"S1"}),
    ("a day with no service", None, None, ["S1", "2027-06-01"], "teenuseta", 0,
     "bussiaeg-gtfs: hoiatus: kuupäev 2027-06-01 on väljaspool andmete kehtivust "
     "(feed_info.txt: 2026-01-01 - 2026-12-31)\n"
     "bussiaeg-gtfs: hoiatus: kuupäev 2027-06-01 on väljaspool kõigi teenuste kuupäevi "
     "(2026-01-01 - 2026-12-31)\n"
     "bussiaeg-gtfs: hoiatus: kuupäeval 2027-06-01 ei välju peatusest „Sõlna tee“ ühtki bussi: "
     "failis on ainult kommentaarid\n", {"S1"}),
    ("CSV as RFC 4180 allows it", "csv", None, ["S1", DAY], "csv", 0,
     "FEED/trips.txt:3: hoiatus: reas on 3 välja, päises 4; rida jäetakse vahele\n", {"S1"}),
    # Finding the stop.
    ("by stop_code", "peatused", None, ["1002", DAY], "kood", 0, "", {"S2"}),
    ("by its whole name before a part", "peatused", None, ["  SÕLNA   tee ", DAY], "nimi", 0, "", {"S1"}),
    ("a station stands for its stops", "peatused", None, ["balti jaam", DAY], "jaam", 0, "", {"JA", "JB"}),
    ("a station by its stop_id", "peatused", None, ["J", DAY], "jaam", 0, "", {"JA", "JB"}),
    ("one platform of a station", "peatused", None, ["JA", DAY], "perroon", 0, "", {"JA"}),
    ("names of two stops", "peatused", None, ["solna", DAY], b"", 1,
     "bussiaeg-gtfs: „solna“ sobib mitmele peatusele; vali üks stop_id või stop_code järgi:\n"
     "  stop_id S1, stop_code 1001, „Sõlna tee“, platform_code -: 1 väljumine\n"
     "  stop_id S2, stop_code 1002, „Sõlna tee (lõuna)“, platform_code -: 1 väljumine\n", None),
    ("two stops of one name", "peatused", None, ["Kesklinn", DAY], b"", 1,
     "bussiaeg-gtfs: „Kesklinn“ sobib mitmele peatusele; vali üks stop_id või stop_code järgi:\n"
     "  stop_id K1, stop_code 3001, „Kesklinn“, platform_code -: 1 väljumine\n"
     "  stop_id K2, stop_code 3002, „Kesklinn“, platform_code -: 1 väljumine\n", None),
    ("no such stop", "peatused", None, ["Narva", DAY], b"", 1,
     "bussiaeg-gtfs: peatust „Narva“ ei ole: ei stop_id, stop_code ega nimena\n", None),
    # A feed that cannot be used.
    ("an unclosed quote", None, {"stop_times.txt": b"trip_id,stop_id,stop_sequence\nT1,S1,1\nT1,\"S1,2\nT2,S1,1\n"},
     ["S1", DAY], b"", 2, "bussiaeg-gtfs: FEED/stop_times.txt:3: jutumärk jääb lõpetamata\n", None),
    ("a required file missing", None, {"stops.txt": None}, ["S1", DAY], b"", 2,
     "bussiaeg-gtfs: FEED/stops.txt: fail puudub\n", None),
    ("no calendar at all", None, {"calendar.txt": None}, ["S1", DAY], b"", 2,
     "bussiaeg-gtfs: FEED/calendar.txt: fail puudub, calendar_dates.txt samuti\n", None),
    ("a required column missing", None, {"stop_times.txt": b"trip_id,stop_id,departure_time\nT1,S1,06:00:00\n"},
     ["S1", DAY], b"", 2, "bussiaeg-gtfs: FEED/stop_times.txt: veerg stop_sequence puudub\n", None),
    ("a zone that is none, and no date", None,
     {"agency.txt": b"agency_name,agency_timezone\nX,Mars/Olympus\n"}, ["S1"], b"", 2,
     "bussiaeg-gtfs: FEED/agency.txt: agency_timezone „Mars/Olympus“ ei ole tuntud ajavöönd; "
     "anna kuupäev käsureal\n", None),
    # The command line.
    ("no stop", None, None, [], b"", 2, USAGE.decode(), None),
    ("a date of no form", None, None, ["S1", "21.12.2026"], b"", 2,
     "bussiaeg-gtfs: kuupäev „21.12.2026“ ei ole kujul AAAA-KK-PP ega AAAAKKPP\n", None),
    ("a day that does not exist", None, None, ["S1", "2026-02-30"], b"", 2,
     "bussiaeg-gtfs: kuupäev „2026-02-30“ ei ole kujul AAAA-KK-PP ega AAAAKKPP\n", None),
    ("an unknown option", None, None, ["S1", DAY, "--kiiresti"], b"", 2, USAGE.decode(), None),
]


class RoundTrip:
    def round_trip(self, out, stops, date, routes=()):
        """No finding from the checker; the program's answers are the oracle's."""
        with tempfile.TemporaryDirectory() as root:
            path = os.path.join(root, "Sulvak11.txt")
            cwd = os.path.join(root, "a", "b")
            os.makedirs(cwd)
            with open(path, "wb") as f:
                f.write(out)
            p = subprocess.run([KONTROLL, path], capture_output=True, timeout=60)
            self.assertEqual((p.returncode, p.stderr), (0, b""), p.stdout.decode("cp1257"))
            self.assertTrue(p.stdout.endswith(b", 0 leidu\n"), p.stdout)
            queries = b"".join(b"%02d:%02d\n" % divmod(q, 60) for q in range(1440))
            p = subprocess.run([BUSSIAEG], cwd=cwd, input=queries, capture_output=True, timeout=60)
            self.assertEqual(p.returncode, 0)
            self.assertEqual(p.stdout, answers(boardable(self.feed, stops, date, routes)))


class Importer(unittest.TestCase, RoundTrip):
    def test_cases(self):
        for name, overlay, changes, args, want, status, err, stops in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                self.feed = lay(root, overlay, changes)
                out, rc, got = run([self.feed, *args] if args else [])
                want = expected(want) if isinstance(want, str) else want
                self.assertEqual((out, rc, got.decode().replace(self.feed, "FEED")), (want, status, err))
                if status == 0:
                    date = next(a for a in args if re.fullmatch(r"\d{4}-?\d\d-?\d\d", a))
                    date = date if "-" in date else "%s-%s-%s" % (date[:4], date[4:6], date[6:])
                    routes = [a.split("=", 1)[-1] for i, a in enumerate(args)
                              if a.startswith("--liin=") or (i > 0 and args[i - 1] == "--liin")]
                    self.round_trip(out, stops, date, routes)

    def test_help(self):
        self.assertEqual(run(["--help"]), (USAGE, 0, b""))

    def test_today_in_the_feeds_zone(self):
        with tempfile.TemporaryDirectory() as root:
            feed = lay(root)
            before = datetime.datetime.now(zoneinfo.ZoneInfo("Europe/Tallinn")).date()
            out, rc, err = run([feed, "S1"])
            after = datetime.datetime.now(zoneinfo.ZoneInfo("Europe/Tallinn")).date()
            # The feed's dates may have passed by the day this runs: warnings may come.
            self.assertEqual(rc, 0, err)
            line = out.splitlines()[1].decode("cp1257")
            self.assertIn(line[len("-- Kuupäev: "):][:10], {before.isoformat(), after.isoformat()})


def zip_feed(source, path, folder="", junk=False, zip64=False, method=zipfile.ZIP_DEFLATED):
    with zipfile.ZipFile(path, "w", method) as z:
        for name in sorted(os.listdir(source)):
            with open(os.path.join(source, name), "rb") as f:
                data = f.read()
            with z.open(folder + name, "w", force_zip64=zip64) as w:
                w.write(data)
            if junk:
                z.writestr("__MACOSX/" + folder + "._" + name, b"\x00\x05\x16\x07")
        if junk:
            z.writestr("LOEMIND.md", b"Andmed: Transpordiamet\n")
            z.writestr("__MACOSX/stop_times.txt", b"not this one")


class Zips(unittest.TestCase):
    FORMS = [
        ("files at the root", {}),
        ("files in one folder", {"folder": "gtfs/"}),
        ("__MACOSX and other files beside them", {"folder": "gtfs/", "junk": True}),
        ("ZIP64", {"zip64": True}),
        ("stored, not deflated", {"method": zipfile.ZIP_STORED}),
    ]

    def test_forms(self):
        for name, form in self.FORMS:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                path = os.path.join(root, "feed.zip")
                zip_feed(lay(root), path, **form)
                self.assertEqual(run([path, "S1", DAY]), (expected("alus"), 0, b""))

    def test_what_is_no_feed(self):
        with tempfile.TemporaryDirectory() as root:
            deep = os.path.join(root, "deep.zip")
            zip_feed(lay(root), deep, folder="a/b/")
            text = os.path.join(root, "feed.txt")
            with open(text, "w") as f:
                f.write("no zip\n")
            for path, err in ((deep, "zip-failis ei ole stop_times.txt-i juurel ega ühes kaustas"),
                              (text, "ei ole zip-fail"),
                              (os.path.join(root, "none.zip"), "sellist faili ega kausta ei ole")):
                with self.subTest(err):
                    self.assertEqual(run([path, "S1", DAY]),
                                     (b"", 2, ("bussiaeg-gtfs: %s: %s\n" % (path, err)).encode()))

    def test_a_member_that_fails_its_check(self):
        with tempfile.TemporaryDirectory() as root:
            path = os.path.join(root, "feed.zip")
            zip_feed(lay(root), path, method=zipfile.ZIP_STORED)
            with open(path, "r+b") as f:
                data = f.read()
                at = data.index(b"T2,07:05:30")  # in stop_times.txt, stored as it is
                f.seek(at)
                f.write(b"X")
            out, rc, err = run([path, "S1", DAY])
            self.assertEqual((out, rc), (b"", 2))
            self.assertIn(b"stop_times.txt: ei saa lugeda\n", err)


class Output(unittest.TestCase):
    def test_written_in_place(self):
        with tempfile.TemporaryDirectory() as root:
            target = os.path.join(root, "Sulvak11.txt")
            with open(target, "wb") as f:
                f.write(b"old\n")
            self.assertEqual(run([lay(root), "S1", DAY, "-o", target]), (b"", 0, b""))
            with open(target, "rb") as f:
                self.assertEqual(f.read(), expected("alus"))
            mask = os.umask(0)
            os.umask(mask)
            self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o666 & ~mask)
            self.assertEqual(sorted(os.listdir(root)), ["Sulvak11.txt", "feed"])

    def test_a_failed_run_leaves_the_old_file(self):
        with tempfile.TemporaryDirectory() as root:
            feed = lay(root, changes={"stop_times.txt": b"trip_id,stop_id,stop_sequence\nT1,\"S1,1\n"})
            target = os.path.join(root, "Sulvak11.txt")
            with open(target, "wb") as f:
                f.write(b"old\n")
            out, rc, _ = run([feed, "S1", DAY, "-o", target])
            self.assertEqual((out, rc), (b"", 2))
            with open(target, "rb") as f:
                self.assertEqual(f.read(), b"old\n")
            self.assertEqual(sorted(os.listdir(root)), ["Sulvak11.txt", "feed"])

    def test_a_link_is_followed(self):
        with tempfile.TemporaryDirectory() as root:
            target = os.path.join(root, "real.txt")
            link = os.path.join(root, "Sulvak11.txt")
            with open(target, "wb") as f:
                f.write(b"old\n")
            os.symlink("real.txt", link)
            self.assertEqual(run([lay(root), "S1", DAY, "-o", link]), (b"", 0, b""))
            self.assertTrue(os.path.islink(link))
            with open(target, "rb") as f:
                self.assertEqual(f.read(), expected("alus"))

    def test_what_cannot_be_written(self):
        with tempfile.TemporaryDirectory() as root:
            feed = lay(root)
            for target, err in ((root, "ei ole tavaline fail"),
                                (os.path.join(root, "none", "x.txt"), "ei saa kirjutada kausta %s/none/" % root),
                                ("/dev/null", "ei ole tavaline fail")):
                with self.subTest(target):
                    self.assertEqual(run([feed, "S1", DAY, "-o", target]),
                                     (b"", 2, ("bussiaeg-gtfs: %s: %s\n" % (target, err)).encode()))
            with open("/dev/full", "wb") as full:
                self.assertEqual(run([feed, "S1", DAY], stdout=full)[1:],
                                 (2, "bussiaeg-gtfs: standardväljund: ei saa kirjutada\n".encode()))


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    GTFS, KONTROLL, BUSSIAEG = (os.path.abspath(a) for a in sys.argv[1:4])
    unittest.main(argv=sys.argv[:1] + sys.argv[4:], verbosity=2)
