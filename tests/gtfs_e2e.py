#!/usr/bin/env python3
"""End-to-end tests of bussiaeg-gtfs on small hand-made GTFS feeds.

Each feed is tests/gtfs/alus (a weekday at the stop S1) with the files of one
rule's folder laid over it, and at times a file changed or taken away. The
importer's output is compared byte for byte with the expected file in
tests/gtfs/oodatud/, and its error stream and exit status exactly. Every
timetable it writes then goes round: bussiaeg-kontroll finds nothing in it,
and the program, asked every minute of the day, answers as a direct
computation of the next boardable departure from the feed says.

usage: gtfs_e2e.py GTFS KONTROLL BUSSIAEG [--sanitized] [TEST ...]

--sanitized: the importer carries sanitizers, whose memory use is their own,
so the tests of its memory are skipped.
"""
import atexit
import csv
import collections
import datetime
import fcntl
import io
import os
import random
import re
import resource
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import warnings
import zipfile
import zoneinfo

from e2e import strace_missing

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "gtfs")
GTFS = KONTROLL = BUSSIAEG = None
SANITIZED = False

PROMPT = b"Sisesta kellaaeg hh:mm "
USAGE = ("kasutus: bussiaeg-gtfs FEED PEATUS [KUUPÄEV] [--liin LIIN]... [-o FAIL] [--allikas URL]\n"
         "         bussiaeg-gtfs FEED [KUUPÄEV] --nimekiri NIMEKIRI | --koik KAUST [--allikas URL] [--kokkuvote]\n"
         "         bussiaeg-gtfs FEED --peatused [PEATUS]\n")
DAY = "2026-12-21"  # a Monday
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "CMakeLists.txt")) as _f:
    VERSION = re.search(r"project\(bussiaeg VERSION (\S+)", _f.read()).group(1).encode()
OLD = b"old\n"


def lay(root, overlay=None, changes=None):
    """The base feed in root/feed with overlay's files over it; changes maps
    a file name to its new bytes, or to None to take it away. Laid once:
    asked again, the feed that is there."""
    feed = os.path.join(root, "feed")
    if os.path.isdir(feed) and overlay is None and changes is None:
        return feed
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


def children_of(pid):
    """What /proc says of the children of pid, as its text."""
    with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
        return f.read()


def tracee(pid, program=None):
    """The child of strace's process pid that runs program (GTFS by
    default), or None. Not simply its first child: as it starts, strace
    forks short-lived children of its own to learn what the kernel's ptrace
    can do, and a loaded machine lets a test see one of them first."""
    want = os.path.realpath(program or GTFS)
    for c in children_of(pid).split():
        try:
            if os.path.realpath("/proc/%s/exe" % c) == want:
                return int(c)
        except OSError:
            pass
    return None


def others_may_run(path):
    """Whether another user may start the program at path: it, and every
    folder above it, let others through."""
    path = os.path.abspath(path)
    while True:
        if not os.stat(path).st_mode & stat.S_IXOTH:
            return False
        parent = os.path.dirname(path)
        if parent == path:
            return True
        path = parent


_COPIES = {}


def runnable_by_others(path):
    """The program at path, or where a run as another user can start it: a
    tree built or unpacked under a home of mode 0700 lets nobody else in."""
    if others_may_run(path):
        return path
    if path not in _COPIES:
        folder = tempfile.mkdtemp()
        os.chmod(folder, 0o755)
        atexit.register(shutil.rmtree, folder, True)
        _COPIES[path] = shutil.copy(path, folder)
    return _COPIES[path]


def run(args, cwd=None, stdout=None, env=None, memory=None, prefix=(), timeout=120, descriptors=None, umask=None,
        user=None):
    def prepare():
        if memory is not None:
            resource.setrlimit(resource.RLIMIT_AS, (memory, memory))
        if descriptors is not None:
            resource.setrlimit(resource.RLIMIT_NOFILE, (descriptors, descriptors))
        if umask is not None:
            os.umask(umask)
        if user is not None:
            os.setgroups([])
            os.setgid(user)
            os.setuid(user)
    with tempfile.TemporaryFile() as o, tempfile.TemporaryFile() as e:
        program = GTFS if user is None else runnable_by_others(GTFS)
        p = subprocess.run([*prefix, program, *args], cwd=cwd, stdin=subprocess.DEVNULL, stdout=stdout or o,
                           stderr=e, timeout=timeout, env=env, preexec_fn=prepare)
        o.seek(0)
        e.seek(0)
        return o.read(), p.returncode, e.read()


# Starts a program and says its exit status, wall seconds and peak resident
# KiB. A process's peak counts the pages it had before its exec, which a
# child of this test's process would share with it: so a small interpreter
# of its own starts it.
MEASURE = """
import os, sys, time
start = time.monotonic()
pid = os.fork()
if pid == 0:
    os.execv(sys.argv[2], sys.argv[2:])
_, status, usage = os.wait4(pid, 0)
with open(sys.argv[1], "w") as f:
    f.write("%d %f %d" % (os.waitstatus_to_exitcode(status), time.monotonic() - start, usage.ru_maxrss))
"""


def measured(args):
    """The importer run on args: its output, status, error stream, wall
    seconds and peak resident MiB."""
    with tempfile.TemporaryFile() as o, tempfile.TemporaryFile() as e, \
            tempfile.NamedTemporaryFile("r") as m:
        subprocess.run([sys.executable, "-c", MEASURE, m.name, GTFS, *args], stdin=subprocess.DEVNULL, stdout=o,
                       stderr=e, timeout=120, check=True)
        status, seconds, kib = m.read().split()
        o.seek(0)
        e.seek(0)
        return o.read(), int(status), e.read(), float(seconds), int(kib) / 1024


def expected(slug):
    with open(os.path.join(HERE, "oodatud", slug + ".txt"), "rb") as f:
        return f.read()


def rows(timetable):
    """The departure rows of a timetable the importer wrote, as "hh:mm"."""
    out = []
    for line in timetable.decode("cp1257").splitlines():
        if line.startswith("-"):
            continue
        hour, entries = line.split(": ", 1)
        out += ["%s:%s" % (hour, m) for m in entries.split()]
    return out


# The oracle: the rules computed as directly as they are stated, from the
# whole feed in memory. Its answer is the minutes of the date's timetable at
# which a bus that may be boarded leaves one of the stops: a time counts from
# noon minus 12 h of its service day on the agency's clock, and a departure
# belongs to the date on the stop's clock, or after it for a service day up
# to the date.

def read_table(feed, name):
    path = os.path.join(feed, name)
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8-sig", newline="") as f:
        rows = list(csv.reader(f))
    rows = [r for r in rows if any(x.strip() for x in r)]
    if not rows:
        return []
    header = [h.strip() for h in rows[0]]
    return [{k: v.strip() for k, v in zip(header, r)} for r in rows[1:] if len(r) == len(header)]


def seconds(text):
    m = re.fullmatch(r"(\d{1,3}):([0-5]\d)(?::([0-5]\d))?", text.strip())
    return None if m is None else int(m[1]) * 3600 + int(m[2]) * 60 + int(m[3] or 0)


def zone(name):
    try:
        return zoneinfo.ZoneInfo(name)
    except (zoneinfo.ZoneInfoNotFoundError, ValueError):
        return datetime.timezone.utc


def runs(service, day, calendar, dates):
    kind = dates.get((service, day.strftime("%Y%m%d")))
    if kind == "1":
        return True
    if kind == "2" or service not in calendar:
        return False
    c = calendar[service]
    weekday = ["monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"][day.weekday()]
    return c["start_date"] <= day.strftime("%Y%m%d") <= c["end_date"] and c[weekday] == "1"


def service_start(day, tz):
    noon = datetime.datetime(day.year, day.month, day.day, 12, tzinfo=tz).astimezone(datetime.timezone.utc)
    return noon - datetime.timedelta(hours=12)


def boardable(feed, stops, date, routes=()):
    agency_zone = zone(read_table(feed, "agency.txt")[0]["agency_timezone"])
    stop_rows = {r["stop_id"]: r for r in read_table(feed, "stops.txt")}

    def stop_zone(stop_id):
        s = stop_rows[stop_id]
        for z in (s.get("stop_timezone"), stop_rows.get(s.get("parent_station"), {}).get("stop_timezone")):
            if z:
                return zone(z)
        return agency_zone
    calendar = {r["service_id"]: r for r in read_table(feed, "calendar.txt")}
    dates = {(r["service_id"], r["date"]): r["exception_type"] for r in read_table(feed, "calendar_dates.txt")}
    ids = {r[len("route_id:"):] for r in routes if r.startswith("route_id:")}
    names = {r for r in routes if not r.startswith("route_id:")}
    kept = {r["route_id"] for r in read_table(feed, "routes.txt")
            if not routes or r["route_id"] in ids | names or r.get("route_short_name") in names}
    trips = {r["trip_id"]: r for r in read_table(feed, "trips.txt") if r["route_id"] in kept}
    rows = {}
    for r in read_table(feed, "stop_times.txt"):
        if r["trip_id"] in trips and re.fullmatch(r"-?\d+", r["stop_sequence"]):
            rows.setdefault(r["trip_id"], []).append(r)
    freq = {}
    for r in read_table(feed, "frequencies.txt"):
        a, b = seconds(r["start_time"]), seconds(r["end_time"])
        if b > a:
            freq.setdefault(r["trip_id"], []).append((a, b, int(r["headway_secs"])))
    day = datetime.date.fromisoformat(date)
    minutes = set()
    for k in range(-1, 43):
        service_day = day - datetime.timedelta(days=k)
        base = service_start(service_day, agency_zone)
        for trip_id, trip in trips.items():
            if not runs(trip["service_id"], service_day, calendar, dates):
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
                    if times[0] is None:
                        continue
                    ts = [s + t - times[0] for a, b, h in freq[trip_id] for s in range(a, b, h)]
                else:
                    ts = [t]
                tz = stop_zone(r["stop_id"])
                for x in ts:
                    local = (base + datetime.timedelta(seconds=x)).astimezone(tz)
                    days = (local.date() - day).days
                    if days == 0 or (days > 0 and k >= 0):
                        minutes.add(days * 1440 + local.hour * 60 + local.minute)
    return sorted(minutes)


def between(stops_of, times, i):
    before = max((j for j in range(i) if times[j] is not None), default=None)
    after = min((j for j in range(i + 1, len(times)) if times[j] is not None), default=None)
    if before is None or after is None:
        return None
    dist = [stops_of[j].get("shape_dist_traveled") for j in (before, i, after)]
    if all(dist):
        a, p, b = map(float, dist)
        if b - a not in (float("inf"), float("-inf")) and a < b and a <= p <= b:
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


def stop_times(*rows, header="trip_id,arrival_time,departure_time,stop_id,stop_sequence"):
    return (header + "\n" + "".join(r + "\n" for r in rows)).encode()


TRIP = ("T1,06:00:00,06:00:00,A,1", "T1,06:05:00,06:05:00,S1,2", "T1,06:10:00,06:10:00,B,3")

def STOP_NAMED(name):
    """The base feed's stops.txt with S1 named name."""
    with open(os.path.join(HERE, "alus", "stops.txt"), "rb") as f:
        return f.read().replace("Sõlna tee".encode(), name.encode())


def STOPS_NAMED(n):
    """A stops.txt of n stops named "Peatus 1", "Peatus 2", ... beside the base feed's."""
    with open(os.path.join(HERE, "alus", "stops.txt"), "rb") as f:
        return f.read() + b"".join(b"P%d,,Peatus %d,59.4,24.7,0,,\n" % (i, i) for i in range(1, n + 1))


def fixture(name, folder="alus"):
    """The bytes of a fixture feed's file."""
    with open(os.path.join(HERE, folder, name), "rb") as f:
        return f.read()


# A bus 11 and a trolleybus 11 at S1, the trolleybus at 07:15.
TWO_ELEVENS = {"routes.txt": fixture("routes.txt").replace(b"R23,TLT,23,Kadaka - Kesklinn,3",
                                                       b"R23,TLT,11,Kadaka - Kesklinn,11"),
               "stop_times.txt": fixture("stop_times.txt").replace(b"T3,07:05:10,07:05:10", b"T3,07:15:00,07:15:00")}
# A stop whose stop_id and stop_code begin with zeros, which a spreadsheet
# takes away.
ZEROS = {"stops.txt": fixture("stops.txt") + b"0626,00626,Kooli,59.43,24.69,0,,\n"}


def ROUTES_AT_S1(n, places):
    """A feed whose S1 is left by the routes 1 to n, the first of them to
    places places; and the row --peatused gives of S1, of the first 40
    routes, each with its first three places."""
    trips = [("R1", "U%d" % j, "Suund %d" % j) for j in range(1, places + 1)] + \
            [("R%d" % i, "T%d" % i, "Kadaka") for i in range(2, n + 1)]
    changes = {"routes.txt": ("route_id,route_short_name\n" + "".join("R%d,%d\n" % (i, i) for i in range(1, n + 1)))
               .encode(),
               "trips.txt": ("route_id,service_id,trip_id,trip_headsign\n" + "".join("%s,TA,%s,%s\n" % t for t in trips))
               .encode(),
               "stop_times.txt": stop_times(*("%s,06:00:00,06:00:00,S1,1\n%s,06:10:00,06:10:00,B,2" % (t, t)
                                              for _, t, _ in trips))}
    first = "1 → " + " / ".join("Suund %d" % j for j in range(1, min(places, 3) + 1)) + (" / ..." if places > 3 else "")
    row = ", ".join([first] + ["%d → Kadaka" % i for i in range(2, min(n, 40) + 1)]) + (", ..." if n > 40 else "")
    return changes, ("peatus,fail,liinid,märkus\nstop_id:S1,,,\"Sõlna tee, stop_code 1001: %s\"\n" % row).encode()


def CANDIDATES(n):
    """The message of a name that fits the first n stops of STOPS_NAMED."""
    return ("bussiaeg-gtfs: FEED/stops.txt: „peatus“ sobib mitmele peatusele; vali üks stop_id või stop_code järgi:\n"
            + "".join("  stop_id P%d, „Peatus %d“: sel päeval ei välju siit ühtki bussi\n" % (i, i)
                      for i in range(1, n + 1)))


# name, overlay, changes, arguments after FEED (None: FEED alone; []: not
# even FEED), expected file (status 0) or output, exit status, error stream
# (FEED for the feed's path), and the stops the oracle looks at.
with open(os.path.join(HERE, "alus", "stop_times.txt"), "rb") as _f:
    ALUS_STOP_TIMES = _f.read()


CASES = [
    ("alus", None, None, ["S1", DAY], "alus", 0, "", {"S1"}),
    ("the date as the feed writes it", None, None, ["S1", "20261221"], "alus", 0, "", {"S1"}),
    ("calendar and its exceptions", "kalender", None, ["S1", DAY], "kalender", 0, "", {"S1"}),
    ("calendar_dates.txt alone", "kalender", {"calendar.txt": None}, ["S1", DAY], "erandid", 0, "", {"S1"}),
    ("an empty calendar.txt", "kalender", {"calendar.txt": b""}, ["S1", DAY], "erandid", 0, "", {"S1"}),
    # T5 runs 100:05:30 on weekdays: its Thursday and Friday runs reach
    # Monday's file too.
    ("times as feeds write them", "ajad", None, ["S1", DAY], "ajad", 0,
     "FEED/stop_times.txt:6: hoiatus: aeg „7:05“ on ilma sekunditeta; see loetakse 7:05:00\n"
     "FEED/stop_times.txt:9: hoiatus: aeg „25:61:00“ ei ole kujul H:MM:SS; rida jäetakse vahele\n", {"S1"}),
    ("service days past midnight", "oopaev", None, ["S1", DAY], "oopaev", 0, "", {"S1"}),
    ("stop_sequence as a number, rows in any order", "jarjestus", None, ["S1", DAY], "jarjestus", 0,
     "FEED/stop_times.txt: hoiatus: 3 matka read ei ole failis koos; fail loeti nende jaoks teist korda\n",
     {"S1"}),
    ("no boarding, the trip's end, a loop", "peale", None, ["S1", DAY], "peale", 0, "", {"S1"}),
    ("untimed stops interpolated", "vahepealsed", None, ["S1", DAY], "vahepealsed", 0, "", {"S1"}),
    # An untimed row whose trip is split in two runs, read again for it.
    ("untimed rows of a trip apart", "vahepealsed",
     {"stop_times.txt": stop_times("T1,06:00:00,06:00:00,A,1,0", "T1,,,S1,2,300", "T2,07:00:00,07:00:00,A,1,",
                                   "T2,07:09:00,07:09:00,B,2,", "T1,,,C,3,900", "T1,06:12:00,06:12:00,B,4,1200",
                                   header="trip_id,arrival_time,departure_time,stop_id,stop_sequence,"
                                          "shape_dist_traveled")},
     ["S1", DAY], "lahus", 0,
     "FEED/stop_times.txt: hoiatus: 1 matka read ei ole failis koos; fail loeti nende jaoks teist korda\n",
     {"S1"}),
    # A trip whose first run warns, read again for a row apart that warns
    # too: each warning once.
    ("the warnings of a trip read again", None,
     {"stop_times.txt": stop_times("T1,06:00:00,06:00:00,A,1,0,0", "T1,6:05,6:05,S1,2,0,0",
                                   *ALUS_STOP_TIMES.decode().splitlines()[4:], "T1,06:07:00,06:07:00,X,zz,0,0",
                                   "T1,06:10:00,06:10:00,B,3,0,0",
                                   header=ALUS_STOP_TIMES.decode().splitlines()[0])}, ["S1", DAY], "alus", 0,
     "FEED/stop_times.txt:3: hoiatus: aeg „6:05“ on ilma sekunditeta; see loetakse 6:05:00\n"
     "FEED/stop_times.txt: hoiatus: 1 matka read ei ole failis koos; fail loeti nende jaoks teist korda\n"
     "FEED/stop_times.txt:13: hoiatus: stop_sequence „zz“ ei ole täisarv; rida jäetakse vahele\n", {"S1"}),
    ("trips from frequencies", "sagedus", None, ["S1", DAY], "sagedus", 0, "", {"S1"}),
    # The first stop is the one asked for: its time is read, and warned of, once.
    ("a frequency trip from the stop", "sagedus",
     {"stop_times.txt": b"trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
                        b"F1,0:00,0:00,S1,1\nF1,00:10:00,00:10:00,B,2\n"}, ["S1", DAY], "sagedus-algusest", 0,
     "FEED/stop_times.txt:2: hoiatus: aeg „0:00“ on ilma sekunditeta; see loetakse 0:00:00\n", {"S1"}),
    ("one route by its short name", None, None, ["S1", DAY, "--liin", "23"], "liin23", 0, "", {"S1"}),
    ("routes by route_id, option anywhere", None, None, ["--liin=R11", "S1", DAY, "--liin", "R23"], "alus", 0,
     "", {"S1"}),
    # A number of two routes gives both, and says so; route_id: one.
    ("a route number of two routes", None, TWO_ELEVENS, ["S1", DAY, "--liin", "11"], "kaks-liini", 0,
     "bussiaeg-gtfs: hoiatus: liin „11“ on siin mitu liini: route_id R11 (buss), R23 (trollibuss); failis on kõigi "
     "väljumised, ühe liini annab route_id:R11\n", {"S1"}),
    ("one of them by its route_id", None, TWO_ELEVENS, ["S1", DAY, "--liin", "route_id:R11"], "route-id", 0, "",
     {"S1"}),
    ("a route_id as it is written", None, TWO_ELEVENS, ["S1", DAY, "--liin", "12", "--liin", "route_id:r11"], b"",
     1, "bussiaeg-gtfs: FEED/routes.txt: liini „12“ ei ole: ei route_short_name ega route_id; liini, mille route_id "
        "on „r11“, ei ole\n  „12“: lähimad nimed „11“\n  „route_id:r11“: lähimad nimed „R11“\n", None),
    # Of a trip_id twice the first counts, and the trips after keep theirs:
    # no trip of route 23 stops at S1.
    ("a trip_id twice", None,
     {"trips.txt": b"route_id,service_id,trip_id\nR11,TA,T1\nR23,TA,T1\nR11,TA,T2\nR11,LP,T4\n"},
     ["S1", DAY], "kaksik", 0, "", {"S1"}),
    ("CSV as GTFS allows it", "csv", None, ["S1", DAY], "csv", 0,
     "FEED/trips.txt:3: hoiatus: reas on 3 välja, päises 4; rida jäetakse vahele\n", {"S1"}),
    # Finding the stop.
    ("by stop_code", "peatused", None, ["1002", DAY], "kood", 0, "", {"S2"}),
    ("by its whole name before a part", "peatused", None, ["  SÕLNA   tee ", DAY], "nimi", 0, "", {"S1"}),
    ("a station stands for its stops", "peatused", None, ["balti jaam", DAY], "jaam", 0, "", {"JA", "JB"}),
    ("a station by its stop_id", "peatused", None, ["J", DAY], "jaam", 0, "", {"JA", "JB"}),
    ("one platform of a station", "peatused", None, ["JA", DAY], "perroon", 0, "", {"JA"}),
    ("punctuation folds", "sarnased", None, ["barcelona sants", DAY], "barcelona", 0, "", {"BS"}),
    ("names of two stops", "peatused", None, ["solna", DAY], b"", 1,
     "bussiaeg-gtfs: FEED/stops.txt: „solna“ sobib mitmele peatusele; vali üks stop_id või stop_code järgi:\n"
     "  stop_id S1, stop_code 1001, „Sõlna tee“: 11 → Mustamäe; 1 väljumine\n"
     "  stop_id S2, stop_code 1002, „Sõlna tee (lõuna)“: 11 → Mustamäe; 1 väljumine\n", None),
    # The feed tells same-named stops apart: stop_desc, the platform, the
    # routes and where they go (the headsign, else the last stop's name).
    ("stops of one name told apart", "sarnased", None, ["Žaliasis tiltas", DAY], b"", 1,
     "bussiaeg-gtfs: FEED/stops.txt: „Žaliasis tiltas“ sobib mitmele peatusele; vali üks stop_id või "
     "stop_code järgi:\n"
     "  stop_id Z1, „Žaliasis tiltas“ (link centro): 11 → Santariškės, 23 → Stotis; 2 väljumist\n"
     "  stop_id Z2, „Žaliasis tiltas“ (iš centro): 11 → Mustamäe; 1 väljumine\n"
     "  stop_id Z4, stop_code 4004, platform_code 2, „Žaliasis tiltas“: 23 → Kesklinn; 1 väljumine\n"
     "  stop_id Z3, „Žaliasis tiltas“ (prieplauka): sel päeval ei välju siit ühtki bussi\n", None),
    # A trip's last stop is its greatest stop_sequence, not its last row.
    ("the last stop of a trip written backwards", "sarnased",
     {"stop_times.txt": stop_times("T2,07:10:00,07:10:00,B,3", "T2,07:05:00,07:05:00,Z2,2", "T2,07:00:00,07:00:00,A,1")},
     ["Žaliasis tiltas", DAY], b"", 1,
     "bussiaeg-gtfs: FEED/stops.txt: „Žaliasis tiltas“ sobib mitmele peatusele; vali üks stop_id või "
     "stop_code järgi:\n"
     "  stop_id Z2, „Žaliasis tiltas“ (iš centro): 11 → Mustamäe; 1 väljumine\n"
     "  stop_id Z1, „Žaliasis tiltas“ (link centro): sel päeval ei välju siit ühtki bussi\n"
     "  stop_id Z3, „Žaliasis tiltas“ (prieplauka): sel päeval ei välju siit ühtki bussi\n"
     "  stop_id Z4, stop_code 4004, platform_code 2, „Žaliasis tiltas“: sel päeval ei välju siit ühtki bussi\n",
     None),
    ("a number without its zeros", None, ZEROS, ["626", DAY], b"", 1,
     "bussiaeg-gtfs: FEED/stops.txt: peatust „626“ ei ole: ei stop_id, stop_code ega nimena; kas mõeldakse "
     "stop_id:0626 või stop_code:00626? (tabelarvutus võtab arvu algusest nullid ära)\n", None),
    ("a stop_id without its zeros", None, ZEROS, ["stop_id:626", DAY], b"", 1,
     "bussiaeg-gtfs: FEED/stops.txt: peatust, mille stop_id on „626“, ei ole; kas mõeldakse stop_id:0626? "
     "(tabelarvutus võtab arvu algusest nullid ära)\n", None),
    ("no such stop", "peatused", None, ["Narva", DAY], b"", 1,
     "bussiaeg-gtfs: FEED/stops.txt: peatust „Narva“ ei ole: ei stop_id, stop_code ega nimena\n", None),
    ("a near miss", "peatused", None, ["Keskiln", DAY], b"", 1,
     "bussiaeg-gtfs: FEED/stops.txt: peatust „Keskiln“ ei ole: ei stop_id, stop_code ega nimena; "
     "lähimad nimed:\n  „Kesklinn“ (stop_id K1, K2)\n", None),
    ("near misses, nearest first", "sarnased", None, ["Zaliasis tiltass", DAY], b"", 1,
     "bussiaeg-gtfs: FEED/stops.txt: peatust „Zaliasis tiltass“ ei ole: ei stop_id, stop_code ega nimena; "
     "lähimad nimed:\n  „Žaliasis tiltas“ (stop_id Z1, Z2, Z3, ...)\n", None),
    # Comment lines at their length, in the file's code: "-- Peatus: NAME
    # (stop_id S1)" of 80 bytes stays one line, of 81 goes on in a second.
    ("a comment of 80 bytes", None, {"stops.txt": STOP_NAMED("Sõlna tee ja Mustamäe tee ristmik Tallinna Polütehnikumi")},
     ["S1", DAY], "kommentaar-80", 0, "", {"S1"}),
    ("a comment of 81 bytes", None, {"stops.txt": STOP_NAMED("Sõlna tee ja Mustamäe tee ristmik Tallinna Tehnikaülikool")},
     ["S1", DAY], "kommentaar-81", 0, "", {"S1"}),
    # Letters the code page lacks, as the letters without their marks.
    ("letters the code page lacks", None,
     {"stops.txt": STOP_NAMED("Sõlna tee").replace("S1,1001,Sõlna tee".encode(),
                                                   'S1,1001,"Gudiña, França"'.encode())},
     ["S1", DAY], "translit", 0, "", {"S1"}),
    # Thirty places listed whole; of thirty-one, the last counted.
    ("a name that fits thirty places", None, {"stops.txt": STOPS_NAMED(30)}, ["peatus", DAY], b"", 1,
     CANDIDATES(30), None),
    ("a name that fits thirty-one places", None, {"stops.txt": STOPS_NAMED(31)}, ["peatus", DAY], b"", 1,
     CANDIDATES(30) + "  ... ja veel 1 peatus: anna nimest rohkem\n", None),
    # A feed that cannot be used.
    ("an unclosed quote", None, {"stop_times.txt": b"trip_id,stop_id,stop_sequence\nT1,S1,1\nT1,\"S1,2\nT2,S1,1\n"},
     ["S1", DAY], b"", 2, "bussiaeg-gtfs: FEED/stop_times.txt:3: jutumärgiga väli ulatub üle rea lõpu: jutumärk "
                          "jääb lõpetamata või neelab järgmised read\n", None),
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
    ("a zone that is none, and a date", None,
     {"agency.txt": b"agency_name,agency_timezone\nTallinna Linnatranspordi AS,Mars/Olympus\n"}, ["S1", DAY],
     "alus", 0, "FEED/agency.txt: hoiatus: agency_timezone „Mars/Olympus“ ei ole tuntud ajavöönd: ajad "
                "loetakse kellaaegadena, kellakeeramiseta\n", {"S1"}),
    # The command line.
    ("nothing", None, None, [], b"", 2, "bussiaeg-gtfs: FEED ja PEATUS puuduvad\n" + USAGE, None),
    ("no stop", None, None, None, b"", 2, "bussiaeg-gtfs: PEATUS puudub\n" + USAGE, None),
    ("a date of no form", None, None, ["S1", "21.12.2026"], b"", 2,
     "bussiaeg-gtfs: kuupäev „21.12.2026“: ei ole kujul AAAA-KK-PP ega AAAAKKPP\n", None),
    ("a day that does not exist", None, None, ["S1", "2026-02-30"], b"", 2,
     "bussiaeg-gtfs: kuupäev „2026-02-30“: sellist päeva kalendris ei ole\n", None),
    ("an unknown option", None, None, ["S1", DAY, "--kiiresti"], b"", 2,
     "bussiaeg-gtfs: „--kiiresti“: tundmatu võti\n" + USAGE, None),
    ("an argument too many", None, None, ["S1", DAY, "lisaks"], b"", 2,
     "bussiaeg-gtfs: „lisaks“: liigne argument\n" + USAGE, None),
    ("an empty stop", None, None, ["", DAY], b"", 2, "bussiaeg-gtfs: peatus on tühi\n" + USAGE, None),
    ("an empty stop_id", None, None, ["stop_id:", DAY], b"", 2,
     "bussiaeg-gtfs: „stop_id:“: stop_id on tühi\n" + USAGE, None),
    ("an empty stop_name", None, None, ["stop_name:", DAY], b"", 2,
     "bussiaeg-gtfs: „stop_name:“: stop_name on tühi\n" + USAGE, None),
    ("an option without its value", None, None, ["S1", DAY, "-o"], b"", 2,
     "bussiaeg-gtfs: „-o“: väärtus puudub\n" + USAGE, None),
    ("a long one without its value", None, None, ["S1", DAY, "--liin"], b"", 2,
     "bussiaeg-gtfs: „--liin“: väärtus puudub\n" + USAGE, None),
    ("a prefix of a long option", None, None, ["S1", DAY, "--li", "23"], "liin23", 0, "", {"S1"}),
    ("-o - for standard output", None, None, ["S1", DAY, "-o", "-"], "alus", 0, "", {"S1"}),
    ("an ambiguous prefix", None, None, ["S1", DAY, "--v", "x"], b"", 2,
     "bussiaeg-gtfs: „--v“: mitmeti mõistetav võti (--valja, --version)\n" + USAGE, None),
    ("an unknown short option", None, None, ["S1", DAY, "-x"], b"", 2,
     "bussiaeg-gtfs: „-x“: tundmatu võti\n" + USAGE, None),
    ("an empty route", None, None, ["S1", DAY, "--liin", ""], b"", 2,
     "bussiaeg-gtfs: „--liin“: liin on tühi\n" + USAGE, None),
    ("an empty route_id", None, None, ["S1", DAY, "--liin", "route_id:"], b"", 2,
     "bussiaeg-gtfs: „route_id:“: route_id on tühi\n" + USAGE, None),
    ("an empty file name", None, None, ["S1", DAY, "--valja="], b"", 2,
     "bussiaeg-gtfs: „-o“: failinimi on tühi\n" + USAGE, None),
    ("the version", None, None, ["--version"], b"bussiaeg-gtfs %s\n" % VERSION, 0, "", None),
    # Many stops exclude one, each other, -o and --liin.
    ("a list and every stop", None, None, [DAY, "--nimekiri", "l.csv", "--koik", "k"], b"", 2,
     "bussiaeg-gtfs: --nimekiri ja --koik ei käi koos\n" + USAGE, None),
    ("a list and a stop", None, None, ["S1", DAY, "--nimekiri", "l.csv"], b"", 2,
     "bussiaeg-gtfs: „S1“: ei ole kuupäev AAAA-KK-PP, ja peatus ei käi koos võtmega --nimekiri\n" + USAGE, None),
    ("every stop and a stop", None, None, ["S1", "--koik", "k"], b"", 2,
     "bussiaeg-gtfs: „S1“: ei ole kuupäev AAAA-KK-PP, ja peatus ei käi koos võtmega --koik\n" + USAGE, None),
    ("a list and -o", None, None, [DAY, "--nimekiri", "l.csv", "-o", "x.txt"], b"", 2,
     "bussiaeg-gtfs: -o ei käi koos võtmega --nimekiri\n" + USAGE, None),
    ("every stop and a route", None, None, [DAY, "--koik", "k", "--liin", "11"], b"", 2,
     "bussiaeg-gtfs: --liin ei käi koos võtmega --koik\n" + USAGE, None),
    ("an empty folder", None, None, [DAY, "--koik="], b"", 2, "bussiaeg-gtfs: „--koik“: kaust on tühi\n" + USAGE,
     None),
    ("the count of one stop's files", None, None, ["S1", DAY, "--kokkuvote"], b"", 2,
     "bussiaeg-gtfs: --kokkuvote käib ainult koos võtmega --nimekiri või --koik\n" + USAGE, None),
    # Finding the stops, for a list: every stop and platform a query fits,
    # each with what tells it apart and the routes that leave it on any day
    # (Z3's on Saturdays), where their trips go (the headsign, else the last
    # stop's name), as rows of a list for the keeper to give each a file.
    ("the stops a name fits, as rows of a list", "sarnased", None, ["--peatused", "Žaliasis tiltas"],
     "peatus,fail,liinid,märkus\n"
     "stop_id:Z1,,,\"Žaliasis tiltas (link centro): 11 → Santariškės, 23 → Stotis\"\n"
     "stop_id:Z2,,,Žaliasis tiltas (iš centro): 11 → Mustamäe\n"
     "stop_id:Z3,,,Žaliasis tiltas (prieplauka): 23 → Stotis\n"
     "stop_id:Z4,,,\"Žaliasis tiltas, stop_code 4004, platform_code 2: 23 → Kesklinn\"\n".encode(), 0, "", None),
    # No route leaves where nobody boards (T1 at S1), nor where a trip ends
    # (T2 at S1), but a loop leaves where it ends (T3).
    ("every stop", "peale", {"stop_times.txt": re.sub(rb"T5,.*\n", b"", fixture("stop_times.txt", "peale"))},
     ["--peatused"],
     "peatus,fail,liinid,märkus\n"
     "stop_id:A,,,\"Kadaka, stop_code 900: 11 → Mustamäe / Sõlna tee, 23 → Sõlna tee\"\n"
     "stop_id:S1,,,\"Sõlna tee, stop_code 1001: 23 → Sõlna tee\"\n"
     "stop_id:B,,,\"Mustamäe, stop_code 902: siit ei välju ühtki bussi\"\n".encode(), 0, "", None),
    # Of a hub, forty routes, each with three places, and a mark of more.
    ("forty routes of three places", None, ROUTES_AT_S1(40, 3)[0], ["--peatused", "stop_id:S1"],
     ROUTES_AT_S1(40, 3)[1], 0, "", None),
    ("forty-one routes, one of four places", None, ROUTES_AT_S1(41, 4)[0], ["--peatused", "stop_id:S1"],
     ROUTES_AT_S1(41, 4)[1], 0, "", None),
    ("a station's platforms", "peatused", None, ["--peatused", "balti jaam"],
     "peatus,fail,liinid,märkus\n"
     "stop_id:JA,,,\"Balti jaam, stop_code 2001, platform_code A: 11 → Mustamäe\"\n"
     "stop_id:JB,,,\"Balti jaam, stop_code 2002, platform_code B: 11 → Mustamäe\"\n".encode(), 0, "", None),
    ("a listing of no stop", "peatused", None, ["--peatused", "Narva"], b"", 1,
     "bussiaeg-gtfs: FEED/stops.txt: peatust „Narva“ ei ole: ei stop_id, stop_code ega nimena\n", None),
    ("a listing and -o", None, None, ["--peatused", "S1", "-o", "x.txt"], b"", 2,
     "bussiaeg-gtfs: --peatused ei käi koos võtmega -o\n" + USAGE, None),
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
            self.assertEqual((p.returncode, p.stderr), (0, b""), p.stdout.decode())
            self.assertTrue(p.stdout.endswith(b", 0 leidu\n"), p.stdout)
            queries = b"".join(b"%02d:%02d\n" % divmod(q, 60) for q in range(1440))
            p = subprocess.run([BUSSIAEG], cwd=cwd, input=queries, capture_output=True, timeout=60)
            self.assertEqual(p.returncode, 0)
            self.assertEqual(p.stdout, answers(boardable(self.feed, stops, date, routes)))

    def check(self, name, overlay, changes, args, want, status, err, stops):
        with tempfile.TemporaryDirectory() as root:
            self.feed = lay(root, overlay, changes)
            # No arguments at all, the feed alone (None), or the feed and args.
            out, rc, got = run([] if args == [] else [self.feed, *(args or [])])
            want = expected(want) if isinstance(want, str) else want
            self.assertEqual((out, rc, got.decode().replace(self.feed, "FEED")), (want, status, err))
            if status == 0 and stops is not None:
                date = next(a for a in args if re.fullmatch(r"\d{4}-?\d\d-?\d\d", a))
                date = date if "-" in date else "%s-%s-%s" % (date[:4], date[4:6], date[6:])
                # --liin, or a prefix of it, as getopt_long takes them.
                routes = [a.split("=", 1)[-1] for i, a in enumerate(args)
                          if a.startswith("--liin=") or (i > 0 and "--liin".startswith(args[i - 1])
                                                         and len(args[i - 1]) > 2)]
                self.round_trip(out, stops, date, routes)
            return out


class Importer(unittest.TestCase, RoundTrip):
    def test_cases(self):
        for case in CASES:
            with self.subTest(case[0]):
                self.check(*case)

    def test_help(self):
        out, rc, err = run(["--help"])
        self.assertEqual((rc, err), (0, b""))
        text = out.decode()
        self.assertTrue(text.startswith(USAGE), text)
        for status in ("  0  ", "  1  ", "  2  "):
            self.assertIn(status, text)

    def test_today_on_the_stops_clock(self):
        # The machine's zone does not matter: the stop's does, and for a stop
        # far east of its agency the date is often not the agency's.
        changes = {"stops.txt": b"stop_id,stop_name,stop_timezone\nA,Kadaka,\nS1,S\xc3\xb5lna tee,"
                                b"Pacific/Kiritimati\nB,Mustam\xc3\xa4e,\n",
                   "feed_info.txt": None}
        for tz in (None, "UTC", "America/Los_Angeles", "Asia/Tokyo", "Pacific/Pago_Pago"):
            with self.subTest(TZ=tz), tempfile.TemporaryDirectory() as root:
                feed = lay(root, changes=changes)
                env = dict(os.environ)
                env.pop("TZ", None)
                if tz:
                    env["TZ"] = tz
                kiritimati = zoneinfo.ZoneInfo("Pacific/Kiritimati")
                before = datetime.datetime.now(kiritimati).date()
                out, rc, err = run([feed, "S1"], env=env)
                after = datetime.datetime.now(kiritimati).date()
                # The feed's dates may have passed by the day this runs.
                if rc == 1:
                    self.assertIn("on väljaspool andmete kehtivust", err.decode())
                    self.assertIn(before.isoformat(), err.decode() + after.isoformat())
                    continue
                self.assertEqual(rc, 0, err)
                line = out.splitlines()[1].decode("cp1257")
                self.assertIn(line[len("-- Kuupäev: "):][:10], {before.isoformat(), after.isoformat()})


# The rules of the clock: a table of small feeds, each with the departures it
# must write. Trips of tests/gtfs/kellakeeramine leave S1 daily at 00:30,
# 02:30, 03:30, 04:30, 23:30 and 24:30 to 29:30; in Tallinn the clocks go
# forward at 03:00 on 2026-03-29 and back at 04:00 on 2026-10-25.
AFTER_MIDNIGHT = ["24:30", "25:30", "26:30", "27:30", "28:30", "29:30"]
CLOCK = [
    ("a day the clocks go forward", "2026-03-29",
     ["00:30", "01:30", "02:30", "04:30", "05:30", "06:30", "23:30"] + AFTER_MIDNIGHT),
    ("the day before it", "2026-03-28",
     ["00:30", "01:30", "02:30", "03:30", "04:30", "05:30", "23:30", "24:30", "25:30", "26:30", "28:30",
      "29:30", "30:30"]),
    ("the day after it", "2026-03-30", ["00:30", "01:30", "02:30", "03:30", "04:30", "05:30", "23:30"]
     + AFTER_MIDNIGHT),
    ("a day the clocks go back", "2026-10-25",
     ["00:30", "01:30", "02:30", "03:30", "04:30", "23:30"] + AFTER_MIDNIGHT),
    ("the day before it", "2026-10-24",
     ["00:30", "01:30", "02:30", "03:30", "04:30", "05:30", "23:30", "24:30", "25:30", "26:30", "27:30",
      "28:30"]),
    ("the day after it", "2026-10-26", ["00:30", "01:30", "02:30", "03:30", "04:30", "05:30", "23:30"]
     + AFTER_MIDNIGHT),
]
CLOCK_WARNINGS = {
    "2026-03-29": "bussiaeg-gtfs: hoiatus: kuupäeva 2026-03-29 väljumiste seas on kella keeramise aegu: "
                  "5 väljumise aeg on loetud GTFS-i reegli järgi, keskpäevast miinus 12 tundi; kui andmed "
                  "mõtlevad kellaaegu, on need tund aega nihkes\n",
    "2026-03-28": "bussiaeg-gtfs: hoiatus: kuupäeva 2026-03-28 väljumiste seas on kella keeramise aegu: "
                  "4 väljumise aeg on loetud GTFS-i reegli järgi, keskpäevast miinus 12 tundi; kui andmed "
                  "mõtlevad kellaaegu, on need tund aega nihkes\n",
    "2026-10-25": "bussiaeg-gtfs: hoiatus: kuupäeva 2026-10-25 väljumiste seas on kella keeramise aegu: "
                  "4 väljumise aeg on loetud GTFS-i reegli järgi, keskpäevast miinus 12 tundi; kui andmed "
                  "mõtlevad kellaaegu, on need tund aega nihkes\n"
                  "bussiaeg-gtfs: hoiatus: kuupäeval 2026-10-25 näitab kell tagasi keeratud tunni aegu kaks "
                  "korda: kahe eri hetke bussid on failis üks väljumine (03:30)\n",
    "2026-10-24": "bussiaeg-gtfs: hoiatus: kuupäeva 2026-10-24 väljumiste seas on kella keeramise aegu: "
                  "2 väljumise aeg on loetud GTFS-i reegli järgi, keskpäevast miinus 12 tundi; kui andmed "
                  "mõtlevad kellaaegu, on need tund aega nihkes\n"
                  "bussiaeg-gtfs: hoiatus: kuupäeval 2026-10-24 näitab kell tagasi keeratud tunni aegu kaks "
                  "korda: kahe eri hetke bussid on failis üks väljumine (27:30)\n",
}
BERLIN = {"stops.txt": "stop_id,stop_code,stop_name,stop_timezone,location_type,parent_station\n"
                       "A,900,Kadaka,,0,\nS1,1001,Sõlna tee,Europe/Berlin,0,\nB,902,Mustamäe,,0,\n"
                       "J,,Jaam,Europe/Berlin,1,\nJA,,Jaam,,0,J\n".encode()}


DAILY = b"service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n" \
        b"K,1,1,1,1,1,1,1,%s,%s\n"
SHIFTED = ("bussiaeg-gtfs: hoiatus: kuupäeva %s väljumiste seas on kella keeramise aegu: %d väljumise aeg on loetud "
           "GTFS-i reegli järgi, keskpäevast miinus 12 tundi; kui andmed mõtlevad kellaaegu, on need tund aega "
           "nihkes\n")
# Rows of the clock with feeds of their own: changes over the base feed,
# and the error stream.
CLOCK += [
    # A wall time the clock shows twice is its first instant: each of six
    # runs of a headway in the hour shown twice keeps its minute.
    ("runs of a headway in the hour shown twice", "2026-10-25",
     ["03:05", "03:15", "03:25", "03:35", "03:45", "03:55"],
     {"calendar.txt": DAILY % (b"20260101", b"20261231"),
      "trips.txt": b"route_id,service_id,trip_id\nR11,K,F1\n",
      "stop_times.txt": stop_times("F1,00:00:00,00:00:00,A,1", "F1,00:05:00,00:05:00,S1,2", "F1,00:10:00,00:10:00,B,3"),
      "frequencies.txt": b"trip_id,start_time,end_time,headway_secs,exact_times\nF1,02:00:00,03:00:00,600,1\n"},
     SHIFTED % ("2026-10-25", 6)),
    # In Havana the clocks go back at 01:00 to 00:00: the date begins at
    # the first midnight, and the day before's 24:30 is its 00:30.
    ("a day that begins twice", "2025-11-02", ["00:30", "24:30"],
     {"agency.txt": b"agency_name,agency_timezone\nOmnibus,America/Havana\n", "feed_info.txt": None,
      "calendar.txt": DAILY % (b"20251001", b"20251231"),
      "trips.txt": b"route_id,service_id,trip_id\nR11,K,H1\n",
      "stop_times.txt": stop_times("H1,24:25:00,24:25:00,A,1", "H1,24:30:00,24:30:00,S1,2", "H1,24:35:00,24:35:00,B,3")},
     ""),
    # The instant the clocks go forward is the new offset's, even when the
    # clock has just read the old one's span.
    ("the instant the clocks go forward", "2026-03-29", ["01:30", "04:00"],
     {"calendar.txt": DAILY % (b"20260101", b"20261231"),
      "trips.txt": b"route_id,service_id,trip_id\nR11,K,E1\nR11,K,E2\n",
      "stop_times.txt": stop_times("E1,02:25:00,02:25:00,A,1", "E1,02:30:00,02:30:00,S1,2", "E1,02:35:00,02:35:00,B,3",
                                   "E2,03:55:00,03:55:00,A,1", "E2,04:00:00,04:00:00,S1,2", "E2,04:05:00,04:05:00,B,3")},
     SHIFTED % ("2026-03-29", 1)),
]


class Clock(unittest.TestCase, RoundTrip):
    def test_the_days_the_clocks_change(self):
        for name, date, minutes, *own in CLOCK:
            with self.subTest(name, date=date), tempfile.TemporaryDirectory() as root:
                self.feed = lay(root, changes=own[0]) if own else lay(root, "kellakeeramine")
                out, rc, err = run([self.feed, "S1", date])
                self.assertEqual((rc, err.decode()), (0, own[1] if own else CLOCK_WARNINGS.get(date, "")))
                self.assertEqual(rows(out), minutes)
                self.round_trip(out, {"S1"}, date)

    def test_a_now_past_the_calendars_ends(self):
        # BUSSIAEG_GTFS_NYYD past any date is the calendar's first or last
        # day on every clock of the world, not a sum that overflows.
        with tempfile.TemporaryDirectory() as root:
            feed = lay(root)
            for now, day in ((2**63 - 1, "9999-12-31"), (-2**63, "0001-01-02"), (253402214399, "9999-12-31")):
                with self.subTest(now):
                    out, rc, err = run([feed, "S1"], env=dict(os.environ, BUSSIAEG_GTFS_NYYD=str(now)))
                    self.assertEqual((out, rc, err.decode().replace(feed, "FEED")),
                                     (b"", 1, "bussiaeg-gtfs: FEED/feed_info.txt: kuupäev %s on väljaspool andmete "
                                              "kehtivust (2026-01-01 kuni 2026-12-31)\n" % day))

    def test_a_stop_an_hour_behind_its_agency(self):
        trips = stop_times("T1,11:55:00,11:55:00,A,1", "T1,12:00:00,12:00:00,S1,2", "T1,12:05:00,12:05:00,B,3",
                           "T2,00:25:00,00:25:00,A,1", "T2,00:30:00,00:30:00,S1,2", "T2,00:35:00,00:35:00,B,3",
                           "T3,12:00:00,12:00:00,A,1", "T3,12:10:00,12:10:00,JA,2", "T3,12:20:00,12:20:00,B,3")
        for stop, minutes in (("S1", ["11:00", "23:30"]), ("JA", ["11:10"])):
            with self.subTest(stop), tempfile.TemporaryDirectory() as root:
                # T2 of the next day leaves at 23:30 on the stop's clock. JA
                # keeps the clock of its station J.
                self.feed = lay(root, changes=dict(BERLIN, **{"stop_times.txt": trips}))
                out, rc, err = run([self.feed, stop, DAY])
                self.assertEqual((rc, err), (0, b""))
                self.assertEqual(rows(out), minutes)
                self.round_trip(out, {stop}, DAY)

    def test_what_the_feed_is_silent_about(self):
        calendar = (b"service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
                    b"TA,1,1,1,1,1,0,0,20260101,20261231\nLP,0,0,0,0,0,1,1,20260101,20261231\n"
                    b"X,1,1,1,1,1,1,1,20261231,20260101\n")
        dates = b"service_id,date,exception_type\nTA,20261221,2\nLP,20261220,1\nTA,20261221,1\n"
        frequencies = (b"trip_id,start_time,end_time,headway_secs,exact_times\n"
                       b"F1,23:00:00,01:00:00,1800,0\nF1,06:00:00,07:00:00,1800,\n")
        cases = [
            ("a calendar row that never runs", {"calendar.txt": calendar}, "alus",
             "FEED/calendar.txt:4: hoiatus: start_date 2026-12-31 on hilisem kui end_date 2026-01-01: "
             "teenus „X“ ei sõida kunagi\n"),
            ("a date given twice", {"calendar_dates.txt": dates}, "alus",
             "FEED/calendar_dates.txt:4: hoiatus: teenus „TA“ ja kuupäev 2026-12-21 on ka real 2; loeb see, "
             "mis on failis hiljem\n"),
        ]
        for name, changes, want, err in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                self.feed = lay(root, changes=changes)
                self.assertEqual(run([self.feed, "S1", DAY]), (expected(want), 0, err.replace(
                    "FEED", self.feed).encode()))
        with tempfile.TemporaryDirectory() as root:
            self.feed = lay(root, "sagedus", {"frequencies.txt": frequencies})
            out, rc, err = run([self.feed, "S1", DAY])
            self.assertEqual((rc, err.decode().replace(self.feed, "FEED")), (0,
                "FEED/frequencies.txt:2: hoiatus: end_time „01:00:00“ ei ole hilisem kui start_time „23:00:00“: "
                "sellest reast ei välju ühtki bussi; üle südaöö sõitva akna lõpu kirjuta 24-st suurema tunniga, "
                "näiteks 23:00:00 kuni 25:00:00\n"))
            self.assertEqual(rows(out), ["06:04", "06:05", "06:34", "07:05"])
            self.assertIn("-- Neist 2 hinnatud sageduse järgi", out.decode("cp1257"))
            self.round_trip(out, {"S1"}, DAY)


def damaged_stops(n):
    """A stops.txt of n stops with long names, a few times larger than the
    other files."""
    return b"stop_id,stop_code,stop_name,stop_lat,stop_lon,stop_desc,stop_url\nS1,1001,S\xc3\xb5lna tee,0,0,,\n" + \
        b"".join(b"X%07d,%d,Peatus number %d %s,59.4,24.7,%s,https://example.ee/%d\n"
                 % (i, i, i, b"x" * 40, b"y" * 30, i) for i in range(n))


ACROSS = "jutumärgiga väli ulatub üle rea lõpu: jutumärk jääb lõpetamata või neelab järgmised read\n"

# A table of damaged feeds. Each is run with -o over an old timetable: a
# status of 0 writes the expected file, any other leaves the old one, and
# nothing is left beside it. name, changes (or an overlay and changes),
# arguments after FEED, status, a piece of the error stream, and the
# expected file for status 0 or the rows it must hold.
def apart_trips(more):
    """Ten trips at the stop, each of 100,000 rows in two runs apart, and
    one of them a row longer with more: a feed made when it is laid."""
    def build(root):
        first = [row for u in range(10) for row in ("U%d,08:%02d:00,08:%02d:00,A,1" % (u, u, u),
                                                      "U%d,08:%02d:00,08:%02d:00,S1,2" % (u, u + 10, u + 10))]
        rest = b"".join(b"".join(b"U%d,09:00:00,09:00:00,B,%d\n" % (u, i) for i in range(3, 100001 + (more and u == 6)))
                        for u in range(10))
        return lay(root, changes={"trips.txt": b"route_id,service_id,trip_id\n" + b"".join(b"R11,TA,U%d\n" % u
                                                                                          for u in range(10)),
                                  "stop_times.txt": stop_times(*first) + rest})
    return build


DAMAGED = [
    ("a stray quote swallows rows",
     {"stop_times.txt": stop_times(*(r + "," for r in TRIP), 'T2,"07:05:30,07:05:30,S1,2,', "T2,07:10:00,07:10:00,B,3,",
                                   "T3,07:01:00,07:01:00,A,1,", 'T3,07:05:10,07:05:10,S1,2,"Kesklinn"',
                                   header="trip_id,arrival_time,departure_time,stop_id,stop_sequence,"
                                          "stop_headsign")},
     ["S1", DAY], 2, "FEED/stop_times.txt:5: " + ACROSS, None),
    # The quote closes right before a comma, thirty lines on: the rows
    # between would be one field of a record of the right count.
    ("a quote that closes before a comma",
     {"stop_times.txt": stop_times(*(r + "," for r in TRIP), 'T2,07:00:00,07:00:00,A,1,"Downtown',
                                   *["T2,,,B,%d," % i for i in range(2, 31)],
                                   'T2,07:10:00,07:10:00,Gate 2",31,0', "T3,08:00:00,08:00:00,S1,1,",
                                   "T3,08:05:00,08:05:00,B,2,",
                                   header="trip_id,arrival_time,departure_time,stop_id,stop_sequence,"
                                          "stop_headsign")},
     ["S1", DAY], 2, "FEED/stop_times.txt:5: " + ACROSS, None),
    ("a line break in a quoted field of stops.txt",
     {"stops.txt": b'stop_id,stop_name,stop_desc\nA,Kadaka,\nS1,S\xc3\xb5lna tee,"Ootekoda\nuus"\nB,Mustam\xc3\xa4e,\n'},
     ["S1", DAY], 2, "FEED/stops.txt:3: " + ACROSS, None),
    ("an empty stop_times.txt", {"stop_times.txt": b""}, ["S1", DAY], 2,
     "FEED/stop_times.txt: fail on tühi: päist ei ole\n", None),
    ("an empty trips.txt", {"trips.txt": b""}, ["S1", DAY], 2, "FEED/trips.txt: fail on tühi: päist ei ole\n", None),
    ("an empty routes.txt", {"routes.txt": b"\n\n"}, ["S1", DAY], 2,
     "FEED/routes.txt: fail on tühi: päist ei ole\n", None),
    ("an empty calendar.txt and no calendar_dates.txt", {"calendar.txt": b""}, ["S1", DAY], 2,
     "FEED/calendar.txt: fail on tühi ja calendar_dates.txt puudub või on tühi\n", None),
    ("a date after the feed's period", {}, ["S1", "2027-06-01"], 1,
     "FEED/feed_info.txt: kuupäev 2027-06-01 on väljaspool andmete kehtivust (2026-01-01 kuni 2026-12-31)\n",
     None),
    ("a date before it", {}, ["S1", "2025-12-31"], 1,
     "FEED/feed_info.txt: kuupäev 2025-12-31 on väljaspool andmete kehtivust (2026-01-01 kuni 2026-12-31)\n",
     None),
    ("today, in a stale feed",
     {"feed_info.txt": b"feed_publisher_name,feed_version,feed_start_date,feed_end_date\nX,1,20200101,20200131\n"},
     ["S1"], 1, "on väljaspool andmete kehtivust (2020-01-01 kuni 2020-01-31)\n", None),
    ("the period by the services", {"feed_info.txt": None}, ["S1", "2027-01-04"], 1,
     "FEED/calendar.txt: kuupäev 2027-01-04 on väljaspool andmete kehtivust (2026-01-01 kuni 2026-12-31)\n",
     None),
    ("the period by calendar_dates.txt alone", ("kalender", {"feed_info.txt": None, "calendar.txt": None}),
     ["S1", "2026-12-23"], 1,
     "FEED/calendar_dates.txt: kuupäev 2026-12-23 on väljaspool andmete kehtivust (2026-12-21 kuni 2026-12-22)\n",
     None),
    ("a holiday in the period",
     {"calendar_dates.txt": b"service_id,date,exception_type\nTA,20261221,2\n"}, ["S1", DAY], 0,
     "bussiaeg-gtfs: hoiatus: kuupäeval 2026-12-21 ei välju peatusest „Sõlna tee“ ühtki bussi: failis on "
     "ainult kommentaarid\n", "puhkus"),
    ("a period that ends within a week", {}, ["S1", "2026-12-28"], 0,
     "bussiaeg-gtfs: hoiatus: andmed kehtivad kuni 2026-12-31: uuenda neid, enne kui peatuse plaan tühjaks "
     "jääb\n", ["06:05", "07:05"]),
    ("a route that does not exist", {}, ["S1", DAY, "--liin", "999"], 1,
     "FEED/routes.txt: liini „999“ ei ole: ei route_short_name ega route_id\n", None),
    ("two of them", {}, ["S1", DAY, "--liin", "999", "--liin", "11", "--liin", "x"], 1,
     "FEED/routes.txt: liine „999“, „x“ ei ole: ei route_short_name ega route_id\n", None),
    # The run of T9 from Friday reaches Monday too, at 05:15, beside
    # Monday's own at 77:15.
    ("a trip of more than three days",
     {"stop_times.txt": stop_times(*TRIP, "T9,77:10:00,77:10:00,A,1", "T9,77:15:00,77:15:00,S1,2",
                                   "T9,80:00:00,80:00:00,B,3"),
      "trips.txt": b"route_id,service_id,trip_id\nR11,TA,T1\nR11,TA,T9\n"},
     ["S1", DAY], 0, "", ["05:15", "06:05", "77:15"]),
    ("distances that are not finite",
     {"stop_times.txt": stop_times("T1,06:00:00,06:00:00,A,1,-1e308", "T1,,,S1,2,0", "T1,06:10:00,06:10:00,B,3,1e308",
                                   header="trip_id,arrival_time,departure_time,stop_id,stop_sequence,"
                                          "shape_dist_traveled")},
     ["S1", DAY], 0, "", ["06:05"]),
    # An untimed row once made the file read twice, and its warnings given
    # twice.
    ("a warning given once",
     {"stop_times.txt": stop_times("T1,06:00:00,06:00:00,A,1", "T1,,,S1,2", "T1,06:10:00,06:10:00,B,3",
                                   "T2,07:00:00,07:00:00,A,1,x")},
     ["S1", DAY], 0, "FEED/stop_times.txt:5: hoiatus: reas on 6 välja, päises 5; rida jäetakse vahele\n",
     ["06:05"]),
    ("lone CR line ends",
     {"stop_times.txt": stop_times(*TRIP, "T2,07:00:00,07:00:00,A,1", "T2,7:05,7:05,S1,2",
                                   "T2,07:10:00,07:10:00,B,3").replace(b"\n", b"\r")},
     ["S1", DAY], 0, "FEED/stop_times.txt:6: hoiatus: aeg „7:05“ on ilma sekunditeta; see loetakse 7:05:00\n",
     ["06:05", "07:05"]),
    ("a row of many fields", {"stop_times.txt": stop_times(TRIP[0], "T1" + "," * 200000)}, ["S1", DAY], 2,
     "FEED/stop_times.txt:3: reas on rohkem kui 10000 välja\n", None),
    ("a row too long", {"stops.txt": b"stop_id,stop_name\nS1," + b"x" * (2 << 20) + b"\n"}, ["S1", DAY], 2,
     "FEED/stops.txt:2: rida on pikem kui 1048576 baiti\n", None),
    ("a headway of a second to 999:59:59",
     {"frequencies.txt": b"trip_id,start_time,end_time,headway_secs\n"
                         + b"F1,00:00:00,999:59:59,1\n" * 100,
      "stop_times.txt": stop_times("F1,00:00:00,00:00:00,A,1", "F1,00:00:00,00:00:00,S1,2",
                                   "F1,00:10:00,00:10:00,B,3"),
      "trips.txt": b"route_id,service_id,trip_id\nR23,TA,F1\n"},
     ["S1", DAY], 0, "", None),
    ("control bytes in the feed",
     {"stop_times.txt": stop_times(*TRIP, "T2,07:00:00,07:00:00,A,1", "T2,\x1b]0;x\x07,,S1,2",
                                   "T2,07:10:00,07:10:00,B,3")},
     ["S1", DAY], 0, "FEED/stop_times.txt:6: hoiatus: aeg „\\x1B]0;x\\x07“ ei ole kujul H:MM:SS; rida "
                     "jäetakse vahele\n", ["06:05"]),
    ("stops.txt read whole in little memory", {"stops.txt": damaged_stops(200000)}, ["S1", DAY], 0, "",
     ["06:05", "07:05"]),
]


def colliding_ids(n):
    """n trip ids of 16 bytes that libstdc++'s std::hash<std::string_view>,
    an unkeyed MurmurHash64A, maps to one value: a first half of their own,
    and a second solved backwards from the hash through its steps, each of
    which can be undone."""
    mul, mask = 0xc6a4a7935bd1e995, (1 << 64) - 1
    inverse = pow(mul, -1, 1 << 64)

    def shift_mix(v):
        return v ^ (v >> 47)  # its own inverse

    start = 0xc70f6907 ^ (16 * mul) & mask
    # The state after both halves, from the hash 0x1234567 wanted.
    after = shift_mix(shift_mix(0x1234567) * inverse & mask) * inverse & mask
    ids = []
    for i in range(2 * n):
        first = b"C%07d" % i
        state = (start ^ shift_mix(int.from_bytes(first, "little") * mul & mask) * mul & mask) * mul & mask
        second = (shift_mix((after ^ state) * inverse & mask) * inverse & mask).to_bytes(8, "little")
        # Only bytes a CSV field holds as they stand.
        if not any(c in b',"\r\n' for c in second) and second[-1] not in b" \t":
            ids.append(first + second)
            if len(ids) == n:
                return ids
    raise AssertionError("too few ids")


def zipped(changes=None, damage=None, names=None):
    """A builder of a damaged zip: the base feed with changes, zipped as
    root/feed.zip with each member named as names maps it (or dropped for
    None), and its bytes then passed through damage."""
    names = names or {}

    def build(root):
        feed = lay(os.path.join(root, "files"), changes=changes)
        path = os.path.join(root, "feed.zip")
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z, warnings.catch_warnings():
            warnings.simplefilter("ignore")  # of a name twice, which is the point
            for i, name in enumerate(sorted(os.listdir(feed))):
                with open(os.path.join(feed, name), "rb") as f:
                    data = f.read()
                for j, member in enumerate(names.get(name, [name])):
                    # Of a name twice, the first is empty.
                    z.writestr(member, b"" if j == 0 and len(names.get(name, [])) > 1 else data)
        shutil.rmtree(os.path.join(root, "files"))
        if damage:
            with open(path, "rb") as f:
                data = damage(bytearray(f.read()))
            with open(path, "wb") as f:
                f.write(data)
        return path
    return build


def flip_name(data, name=b"calendar_dates.txt", at=9):
    """One bit flipped in the directory's copy of a member's name, so that
    calendar_dates.txt reads calendar_Dates.txt there alone."""
    where = header(data, b"PK\x01\x02", 46, 28, name) + 46 + at
    data[where] ^= 0x20
    return data


def fifo(path):
    os.mkfifo(path)
    return path


# The second round of trust: damaged zips, odd CSV, queries read as
# something else, inputs that would cost without bound.
with open(os.path.join(HERE, "peatused", "stops.txt"), "rb") as _f:
    PEATUSED_STOPS = _f.read()
HOLIDAY = {"calendar_dates.txt": b"service_id,date,exception_type\nTA,20261221,2\n"}
HUB = {"stops.txt": b"stop_id,stop_name,location_type,parent_station\nA,Kadaka,0,\nB,Mustam\xc3\xa4e,0,\n"
                    b"H,Hub,1,\nTE,Terminal East,0,H\nTW,Terminal West,0,H\nSS,Side Street,0,H\n",
       "stop_times.txt": stop_times("T1,06:00:00,06:00:00,A,1", "T1,06:05:00,06:05:00,TE,2", "T1,06:10:00,06:10:00,B,3",
                                    "T2,07:00:00,07:00:00,A,1", "T2,07:05:30,07:05:30,TW,2", "T2,07:10:00,07:10:00,B,3",
                                    "T3,07:01:00,07:01:00,A,1", "T3,07:06:10,07:06:10,SS,2", "T3,07:20:00,07:20:00,B,3")}
ROUTE_ELSEWHERE = {"routes.txt": b"route_id,route_short_name\nR11,11\nR23,23\nR5,5\n",
                   "trips.txt": b"route_id,service_id,trip_id\nR11,TA,T1\nR11,TA,T2\nR23,TA,T3\nR11,LP,T4\nR5,TA,T5\n",
                   "stop_times.txt": stop_times(*TRIP, "T2,07:00:00,07:00:00,A,1", "T2,07:05:30,07:05:30,S1,2",
                                                "T2,07:10:00,07:10:00,B,3", "T3,07:01:00,07:01:00,A,1",
                                                "T3,07:05:10,07:05:10,S1,2", "T3,07:20:00,07:20:00,B,3",
                                                "T5,07:01:00,07:01:00,A,1", "T5,07:20:00,07:20:00,B,2")}
DAMAGED += [
    # 1. The zip's own names.
    ("a name of the directory that its local header does not say",
     zipped(HOLIDAY, damage=flip_name), ["S1", DAY], 2, "bussiaeg-gtfs: FEED: vigane zip-fail\n", None),
    ("a name in another case in both headers",
     zipped(HOLIDAY, names={"calendar_dates.txt": ["Calendar_Dates.txt"]}), ["S1", DAY], 2,
     "bussiaeg-gtfs: FEED/Calendar_Dates.txt: nimi erineb GTFS-i failist calendar_dates.txt ainult tähtede suuruse "
     "poolest", None),
    ("a file of a folder feed in another case", {"calendar_Dates.txt": HOLIDAY["calendar_dates.txt"]},
     ["S1", DAY], 2, "bussiaeg-gtfs: FEED/calendar_Dates.txt: nimi erineb GTFS-i failist calendar_dates.txt", None),
    # 3. A name twice, the empty one first.
    ("one name twice, the first empty", zipped(names={"stop_times.txt": ["stop_times.txt", "stop_times.txt"]}),
     ["S1", DAY], 2, "bussiaeg-gtfs: FEED: vigane zip-fail: selles on kaks sama nimega faili\n", None),
    # 4. A stop query read as something else.
    ("a stop_id that is another stop's stop_code",
     ("peatused", {"stops.txt": PEATUSED_STOPS + b"1002,,Nimeta,0,,\n"}),
     ["1002", DAY], 1, "bussiaeg-gtfs: FEED/stops.txt: „1002“ on ühe peatuse stop_id ja teise stop_code; vali, "
                       "kumba mõeldakse: stop_id:1002 või stop_code:1002\n"
                       "  stop_id S2, stop_code 1002, „Sõlna tee (lõuna)“: 11 → Mustamäe; 1 väljumine\n"
                       "  stop_id 1002, „Nimeta“: sel päeval ei välju siit ühtki bussi\n", None),
    ("the same, asked for as a stop_code",
     ("peatused", {"stops.txt": PEATUSED_STOPS + b"1002,,Nimeta,0,,\n"}), ["stop_code:1002", DAY], 0, "",
     (["07:05"], b"-- Peatus: S\xf5lna tee (l\xf5una) (stop_id S2)\n")),
    ("some platforms of a station by a part of their names", HUB, ["Terminal", DAY], 0, "",
     (["06:05", "07:05"], b"-- Peatus: Terminal East, Terminal West (stop_id TE, TW)\n")),
    ("the whole station", HUB, ["Hub", DAY], 0, "", (["06:05", "07:05", "07:06"], b"-- Peatus: Hub (stop_id H)\n")),
    # The platforms are named only when every stop found has one.
    ("some platforms of a station, one of them without its code",
     dict(HUB, **{"stops.txt": b"stop_id,stop_name,location_type,parent_station,platform_code\nA,Kadaka,0,,\n"
                               b"B,Mustam\xc3\xa4e,0,,\nH,Hub,1,,\nTE,Terminal A,0,H,1\nTW,Terminal B,0,H,\n"
                               b"SS,Side Street,0,H,3\n"}),
     ["Terminal", DAY], 0, "", (["06:05", "07:05"], b"-- Peatus: Terminal A, Terminal B (stop_id TE, TW)\n")),
    ("some platforms of a station, each with its code",
     dict(HUB, **{"stops.txt": b"stop_id,stop_name,location_type,parent_station,platform_code\nA,Kadaka,0,,\n"
                               b"B,Mustam\xc3\xa4e,0,,\nH,Hub,1,,\nTE,Terminal A,0,H,1\nTW,Terminal B,0,H,2\n"
                               b"SS,Side Street,0,H,3\n"}),
     ["Terminal", DAY], 0, "",
     (["06:05", "07:05"], b"-- Peatus: Terminal A, Terminal B, perroon 1, 2 (stop_id TE, TW)\n")),
    ("an entrance by its stop_id", ("peatused", None), ["JS", DAY], 1,
     "bussiaeg-gtfs: FEED/stops.txt: stop_id „JS“ on sissepääs (location_type 2), kust busse ei välju: küsi jaama "
     "„Balti jaam“, stop_id J\n", None),
    ("a route that never stops here", ROUTE_ELSEWHERE, ["S1", DAY, "--liin", "5"], 1,
     "bussiaeg-gtfs: FEED/stop_times.txt: liin „5“ ei peatu peatuses „Sõlna tee“ (stop_id S1) ühelgi päeval; siin "
     "peatuvad liinid 11, 23\n", None),
    ("a route that stops here on other days", ROUTE_ELSEWHERE, ["S1", "2026-12-26", "--liin", "23"], 0,
     "bussiaeg-gtfs: hoiatus: kuupäeval 2026-12-26 ei välju peatusest „Sõlna tee“ ühtki bussi", []),
    ("a route by another case, and one of no such name",
     {"routes.txt": b"route_id,route_short_name\nR11,11\nR23,AVE\n"}, ["S1", DAY, "--liin", "ave", "--liin", "AV"],
     1, "bussiaeg-gtfs: FEED/routes.txt: liini „AV“ ei ole: ei route_short_name ega route_id\n"
        "  „AV“: lähimad nimed „AVE“\n", None),
    ("a route by another case", {"routes.txt": b"route_id,route_short_name\nR11,11\nR23,AVE\n"},
     ["S1", DAY, "--liin", "ave"], 0, "", ["07:05"]),
    # 6. Blanks after a closing quote.
    ("blanks after a closing quote",
     {"stop_times.txt": stop_times(*TRIP) + b'T2,07:00:00,"07:00:00"' + b" " * (3 << 20) + b",A,1\n"},
     ["S1", DAY], 2, "FEED/stop_times.txt:5: rida on pikem kui 1048576 baiti\n", None),
    # 8. One trip, at the stop, longer than memory is given for.
    ("a trip of a million rows and more",
     {"stop_times.txt": stop_times(*TRIP) + b"".join(b"T2,07:00:00,07:00:00,S1,%d\n" % i for i in range(1000002))},
     ["S1", DAY], 2, "FEED/stop_times.txt: matkal „T2“, mis siit läbi sõidab, on üle 1000000 rea: nii palju ridu "
                     "mälus ei hoita\n", None),
    # Rows apart, of a trip of more, read again: the trip is as long when
    # its rows lie apart.
    ("a trip apart of a million rows and more",
     {"stop_times.txt": stop_times(*TRIP) + b"".join(b"T2,07:00:00,07:00:00,A,%d\n" % i for i in range(1000002))
      + b"T1,06:20:00,06:20:00,B,4\nT2,08:00:00,08:00:00,S1,1000003\n"},
     ["S1", DAY], 2, "FEED/stop_times.txt: hoiatus: 2 matka read ei ole failis koos; fail loeti nende jaoks teist "
                     "korda\nbussiaeg-gtfs: FEED/stop_times.txt: matkal „T2“, mis siit läbi sõidab, on üle 1000000 "
                     "rea: nii palju ridu mälus ei hoita\n", None),
    # Trips apart of a million rows together, and of one more: read again
    # in as many readings as they need, never refused.
    *[("trips apart of %d rows together" % (1000000 + more), apart_trips(more), ["S1", DAY], 0,
       "FEED/stop_times.txt: hoiatus: 10 matka read ei ole failis koos; fail loeti nende jaoks teist korda\n",
       ["08:%02d" % (u + 10) for u in range(10)]) for more in (0, 1)],
    # A trip past the stop longer than the bytes kept of it, with an untimed
    # stop: read again whole, in the second pass.
    ("an untimed stop of a trip longer than the bytes kept",
     {"stop_times.txt": stop_times(*TRIP, "T2,07:00:00,07:00:00,A,1", "T2,,,S1,2")
      + b"".join(b"T2,,,B%0100d,%d\n" % (i, i) for i in range(3, 200003)) + b"T2,07:20:00,07:20:00,B,200003\n"},
     ["S1", DAY], 0, "FEED/stop_times.txt: hoiatus: 1 matka read on failis koos, kuid võtavad rohkem kui 8 MiB, "
                     "mida lugedes mälus hoitakse; fail loeti nende jaoks teist korda\n", ["06:05", "07:00"]),
    # 11. What is no regular file.
    ("a FIFO for the feed", lambda root: fifo(os.path.join(root, "feed.zip")), ["S1", DAY], 2,
     "bussiaeg-gtfs: FEED: ei ole tavaline fail ega kaust\n", None),
    ("a FIFO in a folder feed", lambda root: (lambda feed: (os.remove(os.path.join(feed, "stop_times.txt")),
                                                         fifo(os.path.join(feed, "stop_times.txt")), feed)[-1])(
        lay(root)), ["S1", DAY], 2, "bussiaeg-gtfs: FEED/stop_times.txt: ei ole tavaline fail\n", None),
]


# The third round of trust.
with open(os.path.join(HERE, "alus", "calendar.txt"), "rb") as _f:
    ALUS_CALENDAR = _f.read()
with open(os.path.join(HERE, "alus", "trips.txt"), "rb") as _f:
    ALUS_TRIPS = _f.read()
T2 = ("T2,07:00:00,07:00:00,A,1", "T2,07:05:30,07:05:30,S1,2", "T2,07:10:00,07:10:00,B,3")
ALL_SKIPPED = "ridadest ei saa ühtki kasutada: kõik "
DAMAGED += [
    # 1. Rows all refused: no timetable, and the old file stays.
    ("a comma more in every row than in the header", {"stop_times.txt": stop_times(*(r + "," for r in TRIP + T2))},
     ["S1", DAY], 2, "bussiaeg-gtfs: FEED/stop_times.txt: faili " + ALL_SKIPPED + "6 jäeti vahele (reas on 6 välja, "
                     "päises 5)\n", None),
    ("stop_sequence written 1.0",
     {"stop_times.txt": re.sub(rb"^((?:[^,]*,){4})(\d+)", rb"\1\2.0", ALUS_STOP_TIMES, flags=re.M)}, ["S1", DAY], 2,
     "bussiaeg-gtfs: FEED/stop_times.txt: peatuse „Sõlna tee“ (stop_id S1) " + ALL_SKIPPED + "4 jäeti vahele "
     "(stop_sequence „2.0“ ei ole täisarv)\n", None),
    ("times written 08.45.00", {"stop_times.txt": re.sub(rb"(\d\d):(\d\d):(\d\d)", rb"\1.\2.\3", ALUS_STOP_TIMES)},
     ["S1", DAY], 2, "(stop_id S1) " + ALL_SKIPPED + "4 jäeti vahele (aeg „06.05.00“ ei ole kujul H:MM:SS; aeg "
                     "„07.05.30“ ei ole kujul H:MM:SS; aeg „07.05.10“ ei ole kujul H:MM:SS; ...)\n", None),
    ("a field more in every row of trips.txt",
     {"trips.txt": b"".join(line + (b"" if i == 0 else b",x") + b"\n"
                           for i, line in enumerate(ALUS_TRIPS.splitlines()))}, ["S1", DAY], 2,
     "bussiaeg-gtfs: FEED/trips.txt: faili " + ALL_SKIPPED + "4 jäeti vahele (reas on 6 välja, päises 5)\n", None),
    ("a table of one row, refused",
     {"routes.txt": b"route_id,agency_id,route_short_name,route_long_name,route_type\nR11,TLT,11,Kadaka,3,x\n"},
     ["S1", DAY], 2, "bussiaeg-gtfs: FEED/routes.txt: faili " + ALL_SKIPPED + "1 jäeti vahele (reas on 6 välja, "
                     "päises 5)\n", None),
    ("weekdays written true", {"calendar.txt": ALUS_CALENDAR.replace(b",1,", b",true,").replace(b",0,", b",false,")},
     ["S1", DAY], 2, "bussiaeg-gtfs: FEED/calendar.txt: faili " + ALL_SKIPPED + "2 jäeti vahele (vigane kuupäev või "
                     "nädalapäev)\n", None),
    ("a calendar of its header alone", {"calendar.txt": ALUS_CALENDAR.splitlines(True)[0]}, ["S1", DAY], 2,
     "bussiaeg-gtfs: FEED/calendar.txt: ükski teenus ei sõida ühelgi päeval: calendar.txt ja calendar_dates.txt ei "
     "anna ühtki sõidupäeva\n", None),
    # 13. A name by its words, wherever they stand, and near names word by
    # word; the places a name fits before the date that is outside.
    ("a name's words in another order", {"stops.txt": STOP_NAMED("Sõlna tee ja Mustamäe tee ristmik")},
     ["ristmik solna", DAY], 0, "", (["06:05", "07:05"], b"(stop_id S1)")),
    ("near names word by word", {"stops.txt": STOP_NAMED("McCarran International Airport")},
     ["Mccaran Airprt", DAY], 1, "bussiaeg-gtfs: FEED/stops.txt: peatust „Mccaran Airprt“ ei ole: ei stop_id, "
                                 "stop_code ega nimena; lähimad nimed:\n  „McCarran International Airport“ (stop_id S1)\n",
     None),
    ("a name of several places, in a period that has ended", ("peatused", None), ["solna", "2027-06-01"], 1,
     "bussiaeg-gtfs: FEED/stops.txt: „solna“ sobib mitmele peatusele; vali üks stop_id või stop_code järgi:\n"
     "  stop_id S1, stop_code 1001, „Sõlna tee“\n  stop_id S2, stop_code 1002, „Sõlna tee (lõuna)“\n"
     "bussiaeg-gtfs: FEED/feed_info.txt: kuupäev 2027-06-01 on väljaspool andmete kehtivust (2026-01-01 kuni "
     "2026-12-31)\n", None),
    # 6. A column named twice.
    ("two departure_time columns",
     {"stop_times.txt": stop_times(*(r + ",12:00:00" for r in TRIP),
                                   header="trip_id,arrival_time,departure_time,stop_id,stop_sequence,departure_time")},
     ["S1", DAY], 2, "bussiaeg-gtfs: FEED/stop_times.txt: veerg departure_time on päises mitu korda: ei ole teada, "
                     "milline neist loeb\n", None),
    ("two stop_id columns", {"stops.txt": b"stop_id,stop_name,stop_id\nA,Kadaka,A\nS1,S\xc3\xb5lna tee,S9\n"},
     ["S1", DAY], 2, "bussiaeg-gtfs: FEED/stops.txt: veerg stop_id on päises mitu korda", None),
    # 7. Two stops of one stop_sequence: the trip is refused, and said so.
    ("two stops of one stop_sequence",
     {"stop_times.txt": stop_times("T1,06:00:00,06:00:00,A,1", "T1,06:05:00,06:05:00,S1,2", "T1,06:10:00,06:10:00,B,2",
                                   *T2)}, ["S1", DAY], 0,
     "FEED/stop_times.txt:4: hoiatus: matkal „T1“ on kaks peatust, mille stop_sequence on 2 (read 3 ja 4): matk "
     "jäetakse vahele\n", ["07:05"]),
    # 8. A stop_sequence past 32 bits is a number all the same.
    ("stop_sequence 3000000000",
     {"stop_times.txt": stop_times("T1,06:00:00,06:00:00,A,1", "T1,06:05:00,06:05:00,S1,3000000000",
                                   "T1,06:10:00,06:10:00,B,3000000001")}, ["S1", DAY], 0, "", ["06:05"]),
    # 12. Two byte-order marks, and a stop_id that ends in a no-break space.
    ("two byte-order marks", {"stops.txt": b"\xef\xbb\xbf" * 2 + STOP_NAMED("Sõlna tee")}, ["S1", DAY], 2,
     "bussiaeg-gtfs: FEED/stops.txt:1: faili alguses on kaks UTF-8 BOM-i, mis peidavad esimese veeru nime: salvesta "
     "fail ühe BOM-iga või ilma\n", None),
    ("a stop_id that ends in a no-break space", {"stops.txt": STOP_NAMED("Sõlna tee").replace(b"S1,", b"S1\xc2\xa0,")},
     ["S1", DAY], 0, "", "alus"),
    # 12. A time past the three digits of its hour.
    ("a time past 999 hours",
     {"stop_times.txt": stop_times(*TRIP, "T2,07:00:00,07:00:00,A,1", "T2,2400:05:00,2400:05:00,S1,2",
                                   "T2,2400:10:00,2400:10:00,B,3")}, ["S1", DAY], 0,
     "FEED/stop_times.txt:6: hoiatus: aeg „2400:05:00“ on üle 999 tunni, kaugemale kui ükski päeva fail ulatub; rida "
     "jäetakse vahele\n", ["06:05"]),
]


def beside(root):
    return sorted(n for n in os.listdir(root) if n not in ("feed", "feed.zip", "Sulvak11.txt"))


class Damaged(unittest.TestCase):
    def test_cases(self):
        for name, changes, args, status, err, want in DAMAGED:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                if callable(changes):
                    feed = changes(root)
                elif isinstance(changes, tuple):
                    feed = lay(root, *changes)
                else:
                    feed = lay(root, changes=changes)
                target = os.path.join(root, "Sulvak11.txt")
                with open(target, "wb") as f:
                    f.write(OLD)
                start = time.monotonic()
                out, rc, got = run([feed, *args, "-o", target])
                seconds = time.monotonic() - start
                got = got.decode().replace(feed, "FEED")
                self.assertEqual((out, rc), (b"", status), got)
                self.assertIn(err, got)
                if not err:
                    self.assertEqual(got, "")
                if status != 0:
                    # The error that ends the run, after any warnings, and
                    # before the lines it lists.
                    said = [line for line in got.splitlines() if ": hoiatus: " not in line]
                    self.assertTrue(said[0].startswith("bussiaeg-gtfs: "), got)
                    # Nor is the file said to hold what it does not.
                    self.assertNotIn("failis on ainult kommentaarid", got)
                self.assertNotIn("terminate", got)
                with open(target, "rb") as f:
                    written = f.read()
                if status != 0:
                    self.assertEqual(written, OLD)
                elif isinstance(want, str):
                    self.assertEqual(written, expected(want))
                elif isinstance(want, tuple):
                    self.assertEqual(rows(written), want[0])
                    self.assertIn(want[1], written)
                elif want is not None:
                    self.assertEqual(rows(written), want)
                self.assertEqual(beside(root), [])
                self.assertLess(seconds, 20)

    def test_what_no_input_may_cost(self):
        if SANITIZED:
            self.skipTest("sanitizers keep memory and time of their own")

        def spaces(root):
            # A row of a quoted field, then 256 MiB of blanks: a zip of a
            # megabyte or so.
            path = os.path.join(root, "feed.zip")
            zip_feed(lay(root, changes={"stop_times.txt": None}), path)
            with zipfile.ZipFile(path, "a", zipfile.ZIP_DEFLATED) as z, z.open("stop_times.txt", "w") as w:
                w.write(stop_times(*TRIP) + b'T2,07:00:00,"07:00:00"')
                for _ in range(256):
                    w.write(b" " * (1 << 20))
                w.write(b",S1,2\n")
            return path

        def long_trip(root):
            path = os.path.join(root, "feed.zip")
            zip_feed(lay(root, changes={"stop_times.txt": None}), path)
            with zipfile.ZipFile(path, "a", zipfile.ZIP_DEFLATED) as z, z.open("stop_times.txt", "w") as w:
                w.write(stop_times(*TRIP))
                for start in range(0, 3000000, 100000):
                    w.write(b"".join(b"T2,07:00:00,07:00:00,S1,%d\n" % i for i in range(start, start + 100000)))
            return path

        # 8000 stops of one name, and the trips of a day over them.
        many = {"stops.txt": b"stop_id,stop_name\n" + b"".join(b"P%d,Stop %d\n" % (i, i) for i in range(8000)),
                "trips.txt": b"route_id,service_id,trip_id\n" + b"".join(b"R11,TA,T%d\n" % t for t in range(2000)),
                "stop_times.txt": stop_times(*("T%d,%s,%s,P%d,%d" % (t, clock, clock, (t * 7 + k) % 8000, k + 1)
                                               for t in range(2000) for k in range(20)
                                               for clock in ["%02d:%02d:00" % (6 + t // 120, (t + k) % 60)]))}
        short = b"stop_id,stop_code,stop_name,stop_lat,stop_lon\nS1,1001,S\xc3\xb5lna tee,59.4,24.7\n" + \
            b"".join(b"X%d,%d,P%d,59.%d,24.%d\n" % (i, i, i, i % 1000, i % 997) for i in range(1500000))
        # name, the feed, arguments, status, a piece of the error stream, most
        # MiB, most seconds.
        cases = [
            ("blanks after a closing quote", spaces, ["S1", DAY], 2, "rida on pikem kui 1048576 baiti", 64, 10),
            ("one trip of three million rows at the stop", long_trip, ["S1", DAY], 2, "nii palju ridu mälus ei hoita",
             100, 10),
            ("a name that fits thousands of stops", lambda root: lay(root, changes=many), ["Stop", DAY],
             1, "ja veel 7970 peatust", 100, 1),
            ("stops.txt of many short rows", lambda root: lay(root, changes={"stops.txt": short}), ["S1", DAY], 0, "",
             3 * len(short) >> 20, 10),
        ]
        for name, build, args, status, err, mib, most in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                out, rc, got, seconds, used = measured([build(root), *args])
                self.assertEqual(rc, status, got)
                self.assertIn(err.encode(), got)
                self.assertLess(used, mib)
                self.assertLess(seconds, most)

    def test_what_chosen_inputs_cost_against_plain_ones(self):
        # Each costly input beside a control of the same size, made and
        # timed in the same run: what no input may do is cost more than the
        # plain one by more than a small factor.
        if SANITIZED:
            self.skipTest("sanitizers keep time of their own")

        def trips(ids):
            with open(os.path.join(HERE, "alus", "trips.txt"), "rb") as f:
                table = f.read() + b"".join(b"R11,TA,%s,,0\n" % i for i in ids)
            return lambda root: lay(root, changes={"trips.txt": table})

        def agencies(name):
            rows = b"".join(b"A%d,%s,https://tlt.ee,Europe/Tallinn\n" % (i, name) for i in range(3))
            return lambda root: lay(root, changes={"agency.txt": b"agency_id,agency_name,agency_url,agency_timezone\n"
                                                                 + rows})

        n = 100000
        # name, the costly feed, its control, the most the one may cost in
        # times of the other.
        cases = [
            ("trip ids that collide under an unkeyed hash", trips(colliding_ids(n)),
             trips(b"C%015d" % i for i in range(n)), 4),
            # The name goes into the file's comments, a line at a time.
            ("agencies named with a million spaces", agencies(b"A" + b" " * 1000000 + b"B"),
             agencies(b"Abcdefgh " * 111111 + b"B"), 4),
        ]
        for name, costly, plain, factor in cases:
            with self.subTest(name):
                seconds = []
                for build in (costly, plain):
                    with tempfile.TemporaryDirectory() as root:
                        out, rc, got, s, used = measured([build(root), "S1", DAY])
                        self.assertEqual((rc, got), (0, b""))
                        self.assertEqual(rows(out), ["06:05", "07:05"])
                        seconds.append(s)
                self.assertLess(seconds[0], factor * seconds[1] + 0.2, seconds)

        # Blank lines, against unzip -p of the same member: they cost what
        # inflating them does. 256 MB of them zip to a few hundred KB.
        if shutil.which("unzip") is None:
            self.skipTest("no unzip to compare with")
        for name, blank in (("line feeds", b"\n"), ("lone CRs", b"\r"), ("CR LFs", b"\r\n")):
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                path = os.path.join(root, "feed.zip")
                zip_feed(lay(root, changes={"stop_times.txt": None}), path)
                with zipfile.ZipFile(path, "a", zipfile.ZIP_DEFLATED) as z, \
                        z.open("stop_times.txt", "w", force_zip64=True) as w:
                    w.write(stop_times(*TRIP).replace(b"\n", blank))
                    for _ in range(256 // len(blank)):
                        w.write(blank * (1 << 20))
                    w.write(b"T2,07:00:00,07:00:00,A,1\nT2,07:05:30,07:05:30,S1,2\nT2,07:10:00,07:10:00,B,3\n")
                start = time.monotonic()
                subprocess.run(["unzip", "-p", path, "stop_times.txt"], stdout=subprocess.DEVNULL, check=True)
                floor = time.monotonic() - start
                out, rc, got, s, used = measured([path, "S1", DAY])
                self.assertEqual((rc, got), (0, b""))
                self.assertEqual(rows(out), ["06:05", "07:05"])
                self.assertLess(s, 2 * floor + 0.2, (s, floor))

    def test_untimed_stops_cost_what_timed_ones_do(self):
        # One trip of 320,000 rows at the stop, untimed between its ends,
        # beside the same trip with the times they are given: linear both.
        if SANITIZED:
            self.skipTest("sanitizers keep time of their own")
        n = 320000

        def trip(clock):
            return stop_times(*TRIP) + b"T9,06:00:00,06:00:00,A,1\n" + b"".join(
                b"T9,%s,%s,S1,%d\n" % (clock(k), clock(k), k + 1) for k in range(1, n + 1)) + \
                b"T9,06:30:00,06:30:00,B,%d\n" % (n + 2)

        def at(k):
            s = 6 * 3600 + 1800 * k // (n + 1)
            return b"%02d:%02d:%02d" % (s // 3600, s // 60 % 60, s % 60)

        with open(os.path.join(HERE, "alus", "trips.txt"), "rb") as f:
            trips = f.read() + b"R11,TA,T9,,0\n"
        seconds, outs = [], []
        for clock in (lambda k: b"", at):
            with tempfile.TemporaryDirectory() as root:
                out, rc, got, s, used = measured([lay(root, changes={"stop_times.txt": trip(clock), "trips.txt": trips}),
                                                  "S1", DAY])
                self.assertEqual((rc, got), (0, b""))
                seconds.append(s)
                outs.append(rows(out))
        self.assertEqual(outs[0], outs[1])
        self.assertEqual(len(outs[0]), 30)
        self.assertLess(seconds[0], 2 * seconds[1] + 0.2, seconds)

    def test_lone_cr_line_ends_cost_what_line_feeds_do(self):
        # The same 24 MB of stop_times.txt with lone CR line ends and with LF:
        # time grows with the bytes, whatever the line ends.
        base = stop_times(*TRIP) + b"".join(b"X%d,06:00:00,06:00:00,A,1\nX%d,06:01:00,06:01:00,B,2\n" % (i, i)
                                            for i in range(400000))
        times = {}
        for ends, data in (("LF", base), ("CR", base.replace(b"\n", b"\r"))):
            with tempfile.TemporaryDirectory() as root:
                out, rc, got, seconds, used = measured([lay(root, changes={"stop_times.txt": data}), "S1", DAY])
                self.assertEqual((rc, got), (0, b""))
                self.assertEqual(rows(out), ["06:05"])
                times[ends] = seconds
        self.assertLess(times["CR"], 4 * times["LF"] + 2, times)

    def test_a_feed_that_changes_while_it_is_read(self):
        if strace_missing():
            self.skipTest(strace_missing())
        # The rows of T1 and T2 apart, so that stop_times.txt is read twice;
        # strace holds the warning that says so, written between the two
        # passes, while the file is replaced, or written to in place. The
        # error stream is a file, so that strace can hold the first write to
        # it and no other (a sanitizer writes to a pipe of its own).
        apart = stop_times("T1,06:00:00,06:00:00,A,1", "T2,07:00:00,07:00:00,A,1", "T1,06:05:00,06:05:00,S1,2",
                           "T2,07:05:00,07:05:00,S1,2", "T1,06:10:00,06:10:00,B,3", "T2,07:10:00,07:10:00,B,3")
        newer = apart.replace(b"06:05:00", b"06:45:00")
        env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
        for how in ("replaced", "written in place"):
            with self.subTest(how), tempfile.TemporaryDirectory() as root:
                feed = lay(root, changes={"stop_times.txt": apart})
                path = os.path.join(feed, "stop_times.txt")
                target = os.path.join(root, "Sulvak11.txt")
                marker = os.path.join(root, "trace")
                errors = os.path.join(root, "errors")
                with open(errors, "wb") as e:
                    p = subprocess.Popen(["strace", "-qqq", "-o", marker, "-e", "trace=write", "-P", errors,
                                          "-e", "inject=write:delay_enter=1000000:when=1", GTFS, feed, "S1", DAY,
                                          "-o", target], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                         stderr=e, env=env)
                deadline = time.monotonic() + 30
                while time.monotonic() < deadline and p.poll() is None:
                    with open(marker, "a+") as f:
                        f.seek(0)
                        if "write(2" in f.read():
                            break
                    time.sleep(0.01)
                if how == "replaced":
                    with open(path + ".new", "wb") as f:
                        f.write(newer)
                    os.replace(path + ".new", path)
                else:
                    with open(path, "r+b") as f:
                        f.write(newer)
                p.wait(timeout=30)
                with open(errors) as e:
                    err = e.read().replace(feed, "FEED")
                if how == "replaced":
                    # Both passes read the file that was opened.
                    self.assertEqual((p.returncode, err), (0, "FEED/stop_times.txt: hoiatus: 2 matka read ei ole "
                                                              "failis koos; fail loeti nende jaoks teist korda\n"))
                    with open(target, "rb") as f:
                        self.assertEqual(rows(f.read()), ["06:05", "07:05"])
                else:
                    self.assertEqual(p.returncode, 2)
                    self.assertTrue(err.endswith("bussiaeg-gtfs: FEED/stop_times.txt: fail muutus lugemise ajal\n"),
                                    err)
                    self.assertFalse(os.path.exists(target))

    def test_frequencies_bounded_by_the_minutes(self):
        name, changes, args, *_ = next(c for c in DAMAGED if c[0].startswith("a headway of a second"))
        with tempfile.TemporaryDirectory() as root:
            out, rc, err = run([lay(root, changes=changes), *args])
            self.assertEqual((rc, err), (0, b""))
            got = rows(out)
            # Every minute from 00:00 to 999:59, once.
            self.assertEqual(len(got), 1000 * 60)
            self.assertEqual((got[0], got[-1]), ("00:00", "999:59"))

    def test_memory_follows_the_files(self):
        if SANITIZED:
            self.skipTest("sanitizers reserve address space of their own")
        stops = damaged_stops(200000)  # 28 MB
        with tempfile.TemporaryDirectory() as root:
            feed = lay(root, changes={"stops.txt": stops})
            # A few times its size beside what the program and its libraries
            # map before they read a byte.
            out, rc, err = run([feed, "S1", DAY], memory=3 * len(stops) + (64 << 20))
            self.assertEqual((rc, err), (0, b""))
            self.assertEqual(rows(out), ["06:05", "07:05"])
            # Too little for it: a message and status 2, never a signal.
            out, rc, err = run([feed, "S1", DAY], memory=len(stops) + (16 << 20))
            self.assertEqual((out, rc), (b"", 2), err)
            self.assertTrue(err.startswith(b"bussiaeg-gtfs: "), err)
            self.assertNotIn(b"terminate", err)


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


def header(data, signature, size, name_length_at, name=b"stop_times.txt"):
    """Where the zip's header of the member name begins: a local header
    (PK 3 4, 30 bytes) or one of the directory (PK 1 2, 46 bytes)."""
    at = data.index(signature)
    while data[at + size:at + size + int.from_bytes(data[at + name_length_at:at + name_length_at + 2], "little")] \
            != name:
        at = data.index(signature, at + 4)
    return at


def alus_as(feed_name):
    """The expected file of alus for a feed of another name."""
    return expected("alus").replace(b"-- Fail: feed,", b"-- Fail: %s," % feed_name.encode())


class Zips(unittest.TestCase):
    FORMS = [
        ("files at the root", {}),
        ("files in one folder", {"folder": "gtfs/"}),
        ("__MACOSX and other files beside them", {"folder": "gtfs/", "junk": True}),
        ("ZIP64", {"zip64": True}),
        ("stored, not deflated", {"method": zipfile.ZIP_STORED}),
        ("bzip2", {"method": zipfile.ZIP_BZIP2}),
    ]

    def test_forms(self):
        for name, form in self.FORMS:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                path = os.path.join(root, "feed.zip")
                zip_feed(lay(root), path, **form)
                self.assertEqual(run([path, "S1", DAY]), (alus_as("feed.zip"), 0, b""))

    def test_a_large_member_in_pieces(self):
        # Larger than a read, so that inflating runs across reads of its
        # input and its output.
        with tempfile.TemporaryDirectory() as root:
            filler = "".join("X%d,06:00:00,06:00:00,A,1,0,0\nX%d,06:01:00,06:01:00,B,2,0,0\n" % (i, i)
                             for i in range(60000))
            with open(os.path.join(HERE, "alus", "stop_times.txt"), "rb") as f:
                feed = lay(root, changes={"stop_times.txt": f.read() + filler.encode()})
            path = os.path.join(root, "feed.zip")
            zip_feed(feed, path)
            self.assertEqual(run([path, "S1", DAY]), (alus_as("feed.zip"), 0, b""))

    def test_what_is_no_feed(self):
        with tempfile.TemporaryDirectory() as root:
            deep = os.path.join(root, "deep.zip")
            zip_feed(lay(root), deep, folder="a/b/")
            text = os.path.join(root, "feed.txt")
            with open(text, "w") as f:
                f.write("no zip\n")
            # Two months' feeds zipped together, and a feed beside a copy.
            months = os.path.join(root, "months.zip")
            zip_feed(lay(root), months, folder="2026-12/")
            with zipfile.ZipFile(months, "a") as z:
                z.writestr("2027-01/stop_times.txt", b"trip_id,stop_id,stop_sequence\n")
            copy = os.path.join(root, "copy.zip")
            zip_feed(lay(root), copy)
            with zipfile.ZipFile(copy, "a") as z:
                z.writestr("vana/stop_times.txt", b"trip_id,stop_id,stop_sequence\n")
            for path, err in ((deep, "zip-failis ei ole stop_times.txt-i juurel ega ühes kaustas"),
                              (months, "zip-failis on stop_times.txt mitmes kohas („2026-12/“, „2027-01/“): see on "
                                       "mitu feedi, ja milline neist on mõeldud, ei saa teada"),
                              (copy, "zip-failis on stop_times.txt mitmes kohas (juurel, „vana/“): see on mitu "
                                     "feedi, ja milline neist on mõeldud, ei saa teada"),
                              (text, "ei ole zip-fail"),
                              (os.path.join(root, "none.zip"), "sellist faili ega kausta ei ole")):
                with self.subTest(err):
                    self.assertEqual(run([path, "S1", DAY]),
                                     (b"", 2, ("bussiaeg-gtfs: %s: %s\n" % (path, err)).encode()))

    def test_members_that_fail_their_check(self):
        # The CRC-32 of stop_times.txt changed in both its local header and
        # the zip's directory, which then agree: the inflater and libzip
        # each check what they give against it.
        for method, err in ((zipfile.ZIP_STORED, "ei saa lugeda: CRC error"),
                            (zipfile.ZIP_DEFLATED, "CRC-32 ei klapi: fail on rikutud")):
            with self.subTest(method), tempfile.TemporaryDirectory() as root:
                path = os.path.join(root, "feed.zip")
                zip_feed(lay(root), path, method=method)
                with open(path, "r+b") as f:
                    data = bytearray(f.read())
                    for at, offset in ((header(data, b"PK\x01\x02", 46, 28), 16),
                                       (header(data, b"PK\x03\x04", 30, 26), 14)):
                        crc = int.from_bytes(data[at + offset:at + offset + 4], "little")
                        data[at + offset:at + offset + 4] = (crc ^ 1).to_bytes(4, "little")
                    f.seek(0)
                    f.write(data)
                out, rc, got = run([path, "S1", DAY])
                self.assertEqual((out, rc), (b"", 2))
                self.assertEqual(got.decode(), "bussiaeg-gtfs: %s/stop_times.txt: %s\n" % (path, err))

    def test_a_deflated_member_cut_short(self):
        with tempfile.TemporaryDirectory() as root:
            path = os.path.join(root, "feed.zip")
            zip_feed(lay(root), path)
            with open(path, "rb") as f:
                data = f.read()
            with zipfile.ZipFile(path) as z:
                info = z.getinfo("stop_times.txt")
            start = info.header_offset + 30 + len(info.filename) + len(info.extra)
            # The deflate stream's bytes, spoilt in its middle.
            spoilt = bytearray(data)
            for i in range(start + 4, start + info.compress_size - 2):
                spoilt[i] = 0xff
            with open(path, "wb") as f:
                f.write(spoilt)
            out, rc, got = run([path, "S1", DAY])
            self.assertEqual((out, rc), (b"", 2))
            self.assertRegex(got.decode(), r"^bussiaeg-gtfs: .*/stop_times.txt: .+\n$")


class Output(unittest.TestCase):
    def target(self, root, data=OLD, mode=None):
        path = os.path.join(root, "Sulvak11.txt")
        with open(path, "wb") as f:
            f.write(data)
        if mode is not None:
            os.chmod(path, mode)
        return path

    def test_written_in_place(self):
        # A new file's mode is what the umask leaves of 0666.
        for mask in (0o022, 0o002, 0o077):
            with self.subTest(umask=oct(mask)), tempfile.TemporaryDirectory() as root:
                target = os.path.join(root, "Sulvak11.txt")
                feed = lay(root)
                with tempfile.TemporaryFile() as o, tempfile.TemporaryFile() as e:
                    p = subprocess.run([GTFS, feed, "S1", DAY, "-o", target], stdin=subprocess.DEVNULL, stdout=o,
                                       stderr=e, timeout=120, preexec_fn=lambda: os.umask(mask))
                    o.seek(0)
                    e.seek(0)
                    self.assertEqual((o.read(), p.returncode, e.read()), (b"", 0, b""))
                with open(target, "rb") as f:
                    self.assertEqual(f.read(), expected("alus"))
                self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o666 & ~mask)
                self.assertEqual(beside(root), [])

    def test_the_replaced_file_keeps_its_mode_and_owner(self):
        with tempfile.TemporaryDirectory() as root:
            target = self.target(root, mode=0o640)
            owner = (1234, 1234) if os.geteuid() == 0 else None
            if owner:
                os.chown(target, *owner)
            self.assertEqual(run([lay(root), "S1", DAY, "-o", target]), (b"", 0, b""))
            st = os.stat(target)
            self.assertEqual(stat.S_IMODE(st.st_mode), 0o640)
            if owner:
                self.assertEqual((st.st_uid, st.st_gid), owner)
            with open(target, "rb") as f:
                self.assertEqual(f.read(), expected("alus"))

    def test_a_failed_run_leaves_the_old_file(self):
        with tempfile.TemporaryDirectory() as root:
            feed = lay(root, changes={"stop_times.txt": b"trip_id,stop_id,stop_sequence\nT1,\"S1,1\n"})
            target = self.target(root)
            out, rc, _ = run([feed, "S1", DAY, "-o", target])
            self.assertEqual((out, rc), (b"", 2))
            with open(target, "rb") as f:
                self.assertEqual(f.read(), OLD)
            self.assertEqual(beside(root), [])

    def test_the_forms_of_the_option(self):
        # -oFILE, the long form, its prefix, with = or apart.
        for args in (["-o{}"], ["--valja", "{}"], ["--valja={}"], ["--va", "{}"]):
            with self.subTest(args), tempfile.TemporaryDirectory() as root:
                target = self.target(root)
                self.assertEqual(run([lay(root), "S1", DAY, *(a.format(target) for a in args)]), (b"", 0, b""))
                with open(target, "rb") as f:
                    self.assertEqual(f.read(), expected("alus"))

    def test_links_are_followed(self):
        for name, exists in (("a link", True), ("a dangling link", False)):
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                os.mkdir(os.path.join(root, "real"))
                real = os.path.join(root, "real", "plan.txt")
                if exists:
                    with open(real, "wb") as f:
                        f.write(OLD)
                link = os.path.join(root, "Sulvak11.txt")
                os.symlink("real/plan.txt", link)
                self.assertEqual(run([lay(root), "S1", DAY, "-o", link]), (b"", 0, b""))
                self.assertTrue(os.path.islink(link))
                with open(real, "rb") as f:
                    self.assertEqual(f.read(), expected("alus"))
                self.assertEqual(os.listdir(os.path.join(root, "real")), ["plan.txt"])

    def test_what_cannot_be_written(self):
        with tempfile.TemporaryDirectory() as root:
            feed = lay(root)
            loop = os.path.join(root, "loop")
            os.symlink("loop", loop)
            os.symlink("feed", os.path.join(root, "l"))
            own = ", mida käivitus loeb või hoiab; plaani sinna ei kirjutata"
            for target, err in ((root, "ei ole tavaline fail"),
                                # The feed's own files, and those its refresh
                                # keeps beside it, by any spelling.
                                (os.path.join(root, "l", "..", "feed", "stops.txt"), "on %s/feed/stops.txt%s" % (root, own)),
                                (os.path.join(root, "l", "trips.txt"), "on %s/feed/trips.txt%s" % (root, own)),
                                (os.path.join(root, ".", "feed.allikas"), "on %s/feed.allikas%s" % (root, own)),
                                (os.path.join(root, "feed.uus"), "on %s/feed.uus%s" % (root, own)),
                                (os.path.join(root, "none", "x.txt"),
                                 "ei saa kirjutada kausta %s/none/: No such file or directory" % root),
                                ("/dev/null", "ei ole tavaline fail"),
                                (loop, "ei saa kirjutada: Too many levels of symbolic links")):
                with self.subTest(target):
                    self.assertEqual(run([feed, "S1", DAY, "-o", target]),
                                     (b"", 2, ("bussiaeg-gtfs: %s: %s\n" % (target, err)).encode()))
            with open("/dev/full", "wb") as full:
                self.assertEqual(run([feed, "S1", DAY], stdout=full)[1:],
                                 (2, "bussiaeg-gtfs: standardväljund: ei saa kirjutada: "
                                     "No space left on device\n".encode()))

    def test_a_folder_another_process_holds(self):
        # The folder's lock is waited for a bounded time: then the run
        # fails, saying whose it is, and a run that fails by itself says
        # its own failure.
        with tempfile.TemporaryDirectory() as root:
            feed = lay(root)
            broken = lay(os.path.join(root, "broken"), changes={"stops.txt": None})
            target = self.target(root)
            env = dict(os.environ, BUSSIAEG_GTFS_LUKK="1")
            held = os.open(root, os.O_RDONLY)
            try:
                fcntl.flock(held, fcntl.LOCK_EX)
                self.assertEqual(run([feed, "S1", DAY, "-o", target], env=env),
                                 (b"", 2, ("bussiaeg-gtfs: %s: kausta %s/ lukku hoiab teine protsess kauem kui 1 "
                                           "sekundit; fail jääb endiseks\n" % (target, root)).encode()))
                self.assertEqual(run([broken, "S1", DAY, "-o", target], env=env),
                                 (b"", 2, ("bussiaeg-gtfs: %s/stops.txt: fail puudub\n" % broken).encode()))
            finally:
                os.close(held)
            with open(target, "rb") as f:
                self.assertEqual(f.read(), OLD)
            self.assertEqual(beside(root), ["broken"])

    def test_a_closed_pipe(self):
        with tempfile.TemporaryDirectory() as root:
            feed = lay(root)
            r, w = os.pipe()
            os.close(r)
            try:
                _, rc, err = run([feed, "S1", DAY], stdout=w)
            finally:
                os.close(w)
            self.assertEqual((rc, err), (2, "bussiaeg-gtfs: standardväljund: ei saa kirjutada: Broken pipe\n"
                                            .encode()))

    def traced(self, root, target, inject, call="fsync"):
        """Runs the importer under strace with a fault injected into its
        fsync calls: the temporary file's is the first, the folder's the
        second; or into the call's."""
        env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
        return run([lay(root), "S1", DAY, "-o", target], env=env,
                   prefix=["strace", "-qqq", "-o", "/dev/null", "-e", "trace=" + call, "-e", "inject=" + inject])

    def test_a_full_disk_and_a_folder_that_does_not_sync(self):
        if strace_missing():
            self.skipTest(strace_missing())
        with tempfile.TemporaryDirectory() as root:
            target = self.target(root)
            self.assertEqual(self.traced(root, target, "fsync:error=ENOSPC:when=1"),
                             (b"", 2, ("bussiaeg-gtfs: %s: ei saa kirjutada: No space left on device\n"
                                       % target).encode()))
            with open(target, "rb") as f:
                self.assertEqual(f.read(), OLD)
            self.assertEqual(beside(root), [])
            out, rc, err = self.traced(root, target, "fsync:error=EIO:when=2")
            self.assertEqual((out, rc), (b"", 0))
            self.assertEqual(err.decode(), "bussiaeg-gtfs: hoiatus: %s/: kausta ei saa kettale kirjutada: "
                             "Input/output error; uus fail on kohal, kuid ei pruugi olla kettal\n" % root)
            with open(target, "rb") as f:
                self.assertEqual(f.read(), expected("alus"))
            # A file system without locks: the folder's is the first, the
            # temporary file's the second, which the warning names by the
            # file it becomes.
            for when, what in ((1, root + "/: kausta"), (2, target + ": faili")):
                out, rc, err = self.traced(root, target, "flock:error=ENOLCK:when=%d" % when, call="flock")
                self.assertEqual((out, rc, err.decode()),
                                 (b"", 0, "bussiaeg-gtfs: hoiatus: %s ei saa lukustada: No locks available; kaks samal "
                                          "ajal kirjutavat käivitust võivad teineteist segada\n" % what))
                self.assertEqual(beside(root), [])

    def signalled(self, root, target, sig, fsync=1, feed=None, call="fsync", delay="delay_enter"):
        """Sends sig to the importer while strace holds its fsync number
        fsync for a while (1: the temporary file's, before the rename; 2:
        its folder's, after it), or the call's of that number, at its entry
        or, with delay_exit, its return; the importer's exit status, as
        strace passes it on."""
        env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
        marker = os.path.join(root, "trace")
        p = subprocess.Popen(["strace", "-qqq", "-o", marker, "-e", "trace=" + call,
                              "-e", "inject=%s:%s=1000000:when=%d" % (call, delay, fsync), GTFS, feed or lay(root),
                              "S1", DAY, "-o", target], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, env=env)
        deadline = time.monotonic() + 30
        child = None
        while time.monotonic() < deadline and p.poll() is None:
            # The call has begun once the trace names it.
            with open(marker, "a+") as f:
                f.seek(0)
                if f.read().count(call + "(") >= fsync:
                    child = tracee(p.pid)
                    break
            time.sleep(0.01)
        self.assertIsNotNone(child, "the importer never reached its fsync")
        os.kill(child, sig)
        p.wait(timeout=30)
        os.remove(marker)
        return p.returncode

    def test_a_signal_while_writing(self):
        if strace_missing():
            self.skipTest(strace_missing())
        # Every signal that ends a process and can wait, while the file is
        # written, and after it is in place while its folder is flushed.
        # Either way the run is done once the file is in place: it says so,
        # and nothing is left beside the file.
        ending = [signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGPWR, signal.SIGIO, signal.SIGSTKFLT,
                  signal.SIGSYS, signal.SIGTRAP, signal.SIGXCPU, signal.SIGRTMIN + 3, signal.SIGRTMAX]
        # Past the rename and the folder's flush, the signals that came are
        # let go unseen; one that comes later still, as the last of them is
        # looked for, waits until the exit.
        after = {"call": "rt_sigtimedwait", "delay": "delay_exit"}
        for fsync, signals, how in ((1, ending, {}), (2, [signal.SIGTERM, signal.SIGUSR1, signal.SIGRTMIN], {}),
                                    (1, [signal.SIGTERM, signal.SIGHUP], after)):
            for sig in signals:
                with self.subTest(signal.Signals(sig).name if sig in signal.Signals.__members__.values()
                                  else int(sig), fsync=fsync, **how), tempfile.TemporaryDirectory() as root:
                    target = self.target(root)
                    self.assertEqual(self.signalled(root, target, sig, fsync, **how), 0)
                    with open(target, "rb") as f:
                        self.assertEqual(f.read(), expected("alus"))
                    self.assertEqual(beside(root), [])

    def test_what_sigkill_leaves_the_next_run_removes(self):
        if strace_missing():
            self.skipTest(strace_missing())
        with tempfile.TemporaryDirectory() as root:
            target = self.target(root)
            self.assertEqual(self.signalled(root, target, signal.SIGKILL), -signal.SIGKILL)
            with open(target, "rb") as f:
                self.assertEqual(f.read(), OLD)
            left = beside(root)
            self.assertEqual(len(left), 1, left)
            self.assertRegex(left[0], r"^\.Sulvak11\.txt\.bussiaeg-gtfs-\w{6}\.uus$")
            # Files a keeper or another program made, of names alike, stay;
            # and so does one of the program's own that a run holds.
            own = [".Sulvak11.txt.my-bak.uus", ".Sulvak11.txt.abcdef.uus", ".Sulvak11.txt.bussiaeg-gtfs-abc.uus",
                   ".Sulvak11.txt.bussiaeg-gtfs-abcdef.uus.bak", "Sulvak11.txt.bussiaeg-gtfs-abcdef.uus"]
            for name in own:
                with open(os.path.join(root, name), "wb") as f:
                    f.write(b"mine\n")
            # One of the program's own names that is another file's second
            # link is the other file's too: it stays.
            linked = os.path.join(root, ".Sulvak11.txt.bussiaeg-gtfs-LINKED.uus")
            with open(os.path.join(root, "mine.bak"), "wb") as f:
                f.write(b"mine\n")
            os.link(os.path.join(root, "mine.bak"), linked)
            own += ["mine.bak", os.path.basename(linked)]
            held = os.path.join(root, ".Sulvak11.txt.bussiaeg-gtfs-ABC123.uus")
            with open(held, "wb") as f:
                fcntl.flock(f, fcntl.LOCK_EX)
                # A run that fails removes what SIGKILL left all the same.
                broken = lay(os.path.join(root, "broken"), changes={"stops.txt": None})
                self.assertEqual(run([broken, "S1", DAY, "-o", target])[:2], (b"", 2))
                self.assertEqual(beside(root), sorted(own + ["broken", os.path.basename(held)]))
                self.assertEqual(run([os.path.join(root, "feed"), "S1", DAY, "-o", target]), (b"", 0, b""))
            os.remove(held)
            with open(target, "rb") as f:
                self.assertEqual(f.read(), expected("alus"))
            for name in own:
                with open(os.path.join(root, name), "rb") as f:
                    self.assertEqual(f.read(), b"mine\n")

    def test_runs_at_once(self):
        # Runs to one file that overlap each succeed, each leaving the whole
        # file, and nothing is left beside it: twenty at a time, again and
        # again, so that a gap between a file and its lock would show.
        with tempfile.TemporaryDirectory() as root:
            feed = lay(root)
            target = self.target(root)
            for _ in range(5):
                runs = [subprocess.Popen([GTFS, feed, "S1", DAY, "-o", target], stdin=subprocess.DEVNULL,
                                         stdout=subprocess.PIPE, stderr=subprocess.PIPE) for _ in range(20)]
                for p in runs:
                    out, err = p.communicate(timeout=120)
                    self.assertEqual((p.returncode, out, err), (0, b"", b""))
                with open(target, "rb") as f:
                    self.assertEqual(f.read(), expected("alus"))
                self.assertEqual(beside(root), [])

    def test_a_name_as_long_as_a_folder_takes(self):
        with tempfile.TemporaryDirectory() as root:
            target = os.path.join(root, "S" * 251 + ".txt")
            self.assertEqual(run([lay(root), "S1", DAY, "-o", target]), (b"", 0, b""))
            with open(target, "rb") as f:
                self.assertEqual(f.read(), expected("alus"))
            self.assertEqual(sorted(os.listdir(root)), sorted(["feed", os.path.basename(target)]))


# Many stops from one read of the feed.

def own_run(feed, query, date, routes=()):
    """The file the stop's own run writes."""
    args = [feed, query, date]
    for r in routes:
        args += ["--liin", r]
    out, rc, err = run(args)
    return out if rc == 0 else None


def koik_files(root):
    return sorted(os.listdir(root))


# Feeds whose every stop's file --koik writes, as its own run would: the
# base with each rule's files over it, on a day of its rule.
EVERY = [(None, DAY), ("peatused", DAY), ("sagedus", DAY), ("vahepealsed", DAY), ("kalender", DAY),
         ("jarjestus", DAY), ("oopaev", DAY), ("sarnased", DAY), ("peale", DAY), ("ajad", DAY),
         ("kellakeeramine", "2026-03-29"), ("kellakeeramine", "2026-10-25")]
# A list, its queries and routes, on the stops of "peatused".
LIST = [("S1", "s1.txt", ""), ("stop_id:S2", "out/s2.txt", "11"), ("1002", "kood.txt", "11  R11"),
        ("balti jaam", "jaam.txt", ""), ("JA", "perroon.txt", "11"), ("stop_code:3001", "k1.txt", ""),
        ("K2", "k2.txt", "11\tR11")]


# Lists whose lines have no answer, or whose answers warn, beside good
# ones: a line's messages begin with it and name its stop_id; a file
# without its answer is left as it was, the others written; no warning is
# given of a file left as it was, nor anything of a list that goes well.
# Each: name, the feed's overlay and changes, the rows, the error stream
# (FEED and LIST for the paths), the status, the files that are folders.
TWIN_S1 = {"stops.txt": fixture("stops.txt") + "S1,1009,Teine Sõlna,59.41,24.67,0,,\n".encode()}
SIXTEEN = {"stops.txt": fixture("stops.txt") + b"".join(b"P%d,,Peatus %d,59.4,24.7,0,,\n" % (i, i)
                                                        for i in range(13))}
REFUSED_23 = {"stop_times.txt": fixture("stop_times.txt").replace(b"T3,07:05:10,07:05:10", b"T3,07.05.10,07.05.10")}
LISTS = [
    ("stops without an answer among good ones", "peatused", None,
     [("S1", "s1.txt", ""), ("Narva", "narva.txt", ""), ("solna", "solna.txt", ""), ("S2", "s2.txt", "999"),
      ("K1", "k1.txt", "")],
     "bussiaeg-gtfs: LIST:3: FEED/stops.txt: peatust „Narva“ ei ole: ei stop_id, stop_code ega nimena\n"
     "bussiaeg-gtfs: LIST:4: FEED/stops.txt: „solna“ sobib mitmele peatusele; vali üks stop_id või stop_code järgi:\n"
     "  stop_id S1, stop_code 1001, „Sõlna tee“: 11 → Mustamäe; 1 väljumine\n"
     "  stop_id S2, stop_code 1002, „Sõlna tee (lõuna)“: 11 → Mustamäe; 1 väljumine\n"
     "bussiaeg-gtfs: LIST:5: stop_id „S2“: FEED/routes.txt: liini „999“ ei ole: ei route_short_name ega route_id\n"
     "bussiaeg-gtfs: kirjutatud 2 faili, endiseks jäi 3\n", 1, ()),
    # B, where trips end, has no buses: said of the file written, not of
    # the one that is a folder.
    ("a day without buses, its file written or not", None, None,
     [("S1", "s1.txt", ""), ("B", "b.txt", ""), ("B", "b2.txt", "")],
     "bussiaeg-gtfs: LIST:3: stop_id „B“: ROOT/b.txt: ei ole tavaline fail\n"
     "LIST:4: hoiatus: stop_id „B“: kuupäeval 2026-12-21 ei välju peatusest „Mustamäe“ ühtki bussi: failis on "
     "ainult kommentaarid\n"
     "bussiaeg-gtfs: kirjutatud 2 faili, endiseks jäi 1\n", 2, ("b.txt",)),
    ("a route number of two routes", None, TWO_ELEVENS,
     [("S1", "s1.txt", "11"), ("S1", "r11.txt", "route_id:R11"), ("S1", "koik.txt", "")],
     "LIST:2: hoiatus: stop_id „S1“: liin „11“ on siin mitu liini: route_id R11 (buss), R23 (trollibuss); failis on "
     "kõigi väljumised, ühe liini annab route_id:R11\n", 0, ()),
    # Of two lines of one stop, one of a route whose rows there are all
    # refused, that one's file stays and its status counts, whichever
    # comes first.
    ("a line of a route whose rows are all refused, after one of every route", None, REFUSED_23,
     [("S1", "koik.txt", ""), ("S1", "23.txt", "23")],
     "FEED/stop_times.txt:9: hoiatus: aeg „07.05.10“ ei ole kujul H:MM:SS; rida jäetakse vahele\n"
     "bussiaeg-gtfs: LIST:3: stop_id „S1“: FEED/stop_times.txt: peatuse „Sõlna tee“ (stop_id S1) ridadest ei saa "
     "ühtki kasutada: kõik 1 jäeti vahele (aeg „07.05.10“ ei ole kujul H:MM:SS)\n"
     "bussiaeg-gtfs: kirjutatud 1 fail, endiseks jäi 1\n", 2, ()),
    ("the same line before", None, REFUSED_23, [("S1", "23.txt", "23"), ("S1", "koik.txt", "")],
     "FEED/stop_times.txt:9: hoiatus: aeg „07.05.10“ ei ole kujul H:MM:SS; rida jäetakse vahele\n"
     "bussiaeg-gtfs: LIST:2: stop_id „S1“: FEED/stop_times.txt: peatuse „Sõlna tee“ (stop_id S1) ridadest ei saa "
     "ühtki kasutada: kõik 1 jäeti vahele (aeg „07.05.10“ ei ole kujul H:MM:SS)\n"
     "bussiaeg-gtfs: kirjutatud 1 fail, endiseks jäi 1\n", 2, ()),
    # Four stops asked for are looked up one by one, the fifth in a table:
    # of two stops of one stop_id it finds the first, as the stop's own
    # run does; and of sixteen stops, the table has room for one unknown.
    ("two stops of one stop_id, the fifth line", None, TWIN_S1,
     [("stop_id:A", "a1.txt", ""), ("A", "a2.txt", ""), ("900", "a3.txt", ""), ("stop_id:A", "a4.txt", "11"),
      ("stop_id:S1", "s1.txt", "")], "", 0, ()),
    ("sixteen stops, the fifth line of none", None, SIXTEEN,
     [("stop_id:A", "a1.txt", ""), ("A", "a2.txt", ""), ("900", "a3.txt", ""), ("stop_id:A", "a4.txt", "11"),
      ("stop_id:X", "x.txt", "")],
     "bussiaeg-gtfs: LIST:6: FEED/stops.txt: peatust, mille stop_id on „X“, ei ole\n"
     "bussiaeg-gtfs: kirjutatud 4 faili, endiseks jäi 1\n", 1, ()),
]


def list_csv(rows, header="peatus,fail,liinid"):
    return (header + "\n" + "".join(",".join(r) + "\n" for r in rows)).encode()


def until(what, seconds=30):
    """What what gives, once it is true, asked again and again for some
    seconds; or None."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        got = what()
        if got:
            return got
        time.sleep(0.005)
    return None


def holds_back(pid, sig):
    """Whether the process pid holds back the signal sig, as a run does
    while its files are made."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("SigBlk:"):
                    return int(line.split()[1], 16) >> (sig - 1) & 1 == 1
    except FileNotFoundError:
        pass
    return False


def state(pid):
    """The process pid's state, as /proc tells it: R, S, D, T, ..."""
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()[0]




def old_files_listed(root, names):
    """The base feed laid in root, and a list root/list.csv of stop S1 into
    each of names, files beside it that hold OLD: the feed and the list."""
    feed = lay(root)
    for name in names:
        with open(os.path.join(root, name), "wb") as f:
            f.write(OLD)
    lst = os.path.join(root, "list.csv")
    with open(lst, "wb") as f:
        f.write(list_csv([("S1", n, "") for n in names]))
    return feed, lst


def temporaries(folder):
    return sum(1 for n in os.listdir(folder) if n.endswith(".uus"))


def replaced(folder, new):
    """How many of the files new (names to their bytes) folder holds."""
    got = 0
    for name, data in new.items():
        with open(os.path.join(folder, name), "rb") as f:
            got += f.read() == data
    return got


class Many(unittest.TestCase):
    def test_every_file_is_its_stops_own(self):
        # --koik on feed after feed, and a list: byte for byte each stop's
        # own run, and status 0; the count of files only when asked for.
        for overlay, date in EVERY:
            with self.subTest(overlay, date=date), tempfile.TemporaryDirectory() as root:
                feed = lay(root, overlay)
                folder = os.path.join(root, "koik")
                out, rc, err = run([feed, date, "--koik", folder, "--kokkuvote"])
                self.assertEqual((out, rc), (b"", 0), err)
                with open(os.path.join(feed, "stops.txt"), newline="") as f:
                    stops = [r["stop_id"] for r in csv.DictReader(f) if r.get("location_type", "") in ("", "0")]
                self.assertEqual(koik_files(folder), sorted(s + ".txt" for s in stops))
                for s in stops:
                    with open(os.path.join(folder, s + ".txt"), "rb") as f:
                        self.assertEqual(f.read(), own_run(feed, "stop_id:" + s, date), s)
                self.assertTrue(err.endswith(("bussiaeg-gtfs: kirjutatud %d faili, endiseks jäi 0\n" % len(stops))
                                             .encode()), err)
        # A list with some hundreds of stops no bus leaves from, as many as
        # make the pass read a trip's rows before it is found to stop where
        # asked, and every other stop of the feed: the files of those the
        # same.
        for overlay, date in EVERY:
            with self.subTest(overlay, date=date, padded=True), tempfile.TemporaryDirectory() as root:
                feed = lay(root, overlay)
                with open(os.path.join(feed, "stops.txt"), newline="", encoding="utf-8-sig") as f:
                    rows = list(csv.DictReader(f))
                    header = list(rows[0].keys())
                stops = [r["stop_id"] for r in rows if r.get("location_type", "") in ("", "0")]
                with open(os.path.join(feed, "stops.txt"), "a", newline="", encoding="utf-8") as f:
                    csv.DictWriter(f, header, lineterminator="\n").writerows(
                        {**dict.fromkeys(header, ""), "stop_id": "TYHI%03d" % i, "stop_name": "Tühi %d" % i}
                        for i in range(300))
                stops = stops[1::2]
                with open(os.path.join(root, "list.csv"), "wb") as f:
                    f.write(list_csv([("stop_id:" + s, s + ".txt", "") for s in stops] +
                                     [("stop_id:TYHI%03d" % i, "tyhi%d.txt" % i, "") for i in range(300)]))
                out, rc, err = run([feed, date, "--nimekiri", os.path.join(root, "list.csv")])
                self.assertEqual((out, rc), (b"", 0), err)
                for s in stops:
                    with open(os.path.join(root, s + ".txt"), "rb") as f:
                        self.assertEqual(f.read(), own_run(feed, "stop_id:" + s, date), s)
        with tempfile.TemporaryDirectory() as root:
            feed = lay(root, "peatused")
            os.mkdir(os.path.join(root, "out"))
            with open(os.path.join(root, "list.csv"), "wb") as f:
                f.write(b"\xef\xbb\xbf" + list_csv(LIST))
            out, rc, err = run([feed, DAY, "--nimekiri", os.path.join(root, "list.csv")])
            self.assertEqual((out, rc, err.decode()), (b"", 0, ""))
            for query, name, routes in LIST:
                with open(os.path.join(root, name), "rb") as f:
                    self.assertEqual(f.read(), own_run(feed, query, DAY, routes.split()), query)

    def test_what_each_line_says(self):
        for name, overlay, changes, rows, err, status, folders in LISTS:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                feed = lay(root, overlay, changes)
                for _, n, _ in rows:
                    if n in folders:
                        os.mkdir(os.path.join(root, n))
                    else:
                        with open(os.path.join(root, n), "wb") as f:
                            f.write(OLD)
                lst = os.path.join(root, "list.csv")
                with open(lst, "wb") as f:
                    f.write(list_csv(rows))
                out, rc, got = run([feed, DAY, "--nimekiri", lst], timeout=30)
                self.assertEqual((out, rc, got.decode().replace(feed, "FEED").replace(lst, "LIST").replace(root, "ROOT")),
                                 (b"", status, err))
                for query, n, routes in rows:
                    if n not in folders:
                        with open(os.path.join(root, n), "rb") as f:
                            self.assertEqual(f.read(), own_run(feed, query, DAY, routes.split()) or OLD, query)

    def test_a_stop_refused_by_a_bound_fails_alone(self):
        # A trip of more rows than are kept, at S2 and B: their lines fail
        # with the bound, the others are written as their own runs write
        # them; with a few stops asked for, and with hundreds of stops no
        # bus leaves from beside them, which read trips ahead.
        long_trip = b"T3,07:30:00,07:30:00,S2,1\n" + b"".join(b"T3,07:31:00,07:31:00,B,%d\n" % i
                                                             for i in range(2, 1000002))
        rows = [("S1", "s1.txt", ""), ("S2", "s2.txt", ""), ("K1", "k1.txt", ""), ("B", "b.txt", "")]
        bound = "FEED/stop_times.txt: matkal „T3“, mis siit läbi sõidab, on üle 1000000 rea: nii palju ridu mälus ei hoita\n"
        for empty in (0, 300):
            with self.subTest(empty=empty), tempfile.TemporaryDirectory() as root:
                feed = lay(root, "peatused")
                with open(os.path.join(feed, "stop_times.txt"), "ab") as f:
                    f.write(long_trip)
                with open(os.path.join(feed, "stops.txt"), "ab") as f:
                    f.write(b"".join(b"TYHI%03d,,T\xc3\xbchi %d,0,,\n" % (i, i) for i in range(empty)))
                for _, name, _ in rows:
                    with open(os.path.join(root, name), "wb") as f:
                        f.write(OLD)
                lst = os.path.join(root, "list.csv")
                with open(lst, "wb") as f:
                    f.write(list_csv(rows + [("TYHI%03d" % i, "t%d.txt" % i, "") for i in range(empty)]))
                out, rc, err = run([feed, DAY, "--nimekiri", lst])
                self.assertEqual((out, rc), (b"", 2))
                said = "".join(line for line in err.decode().replace(feed, "FEED").replace(lst, "LIST")
                               .splitlines(True) if ": hoiatus: " not in line)  # the empty stops' days
                self.assertEqual(said, "bussiaeg-gtfs: LIST:3: stop_id „S2“: " + bound +
                                 "bussiaeg-gtfs: LIST:5: stop_id „B“: " + bound +
                                 "bussiaeg-gtfs: kirjutatud %d faili, endiseks jäi 2\n" % (2 + empty))
                for query, name, _ in rows:
                    with open(os.path.join(root, name), "rb") as f:
                        self.assertEqual(f.read(), own_run(feed, query, DAY) or OLD, query)
                # The stop's own run fails by the same bound.
                self.assertEqual(run([feed, "S2", DAY]), (b"", 2, ("bussiaeg-gtfs: " + bound.replace("FEED", feed))
                                                         .encode()))

    def test_what_is_no_list(self):
        # Nothing written, status 2, before the feed is read: the feed here
        # is not there at all.
        ok = ("S1", "s1.txt", "")
        cases = [
            ("a column missing", list_csv([("S1", "s1.txt")], "peatus,fail"), "LIST:1: veerg liinid puudub"),
            ("a column misspelt", list_csv([ok], "peatus,fial,liinid"),
             "LIST:1: veerg „fial“ ei ole nimekirja veerg: päis on peatus,fail,liinid ja soovi korral märkus"),
            ("a column of its own", "peatus,fail,liinid,kommentaar\nS1,s1.txt,,x\n".encode(),
             "LIST:1: veerg „kommentaar“ ei ole nimekirja veerg: päis on peatus,fail,liinid ja soovi korral märkus"),
            ("a column twice", b"peatus,fail,fail,liinid\nS1,s1.txt,x,\n", "LIST:1: veerg fail on päises mitu korda"),
            ("a row of the wrong width", list_csv([ok]) + b"S2,s2.txt\n", "LIST:3: reas on 2 välja, päises 3"),
            ("an empty file name", list_csv([ok, ("S2", "", "")]), "LIST:3: failinimi on tühi"),
            ("an empty stop", list_csv([("", "s1.txt", "")]), "LIST:2: peatus on tühi"),
            ("an empty stop_id", list_csv([("stop_id:", "s1.txt", "")]), "LIST:2: „stop_id:“: stop_id on tühi"),
            ("one file twice", list_csv([ok, ("S2", "./s1.txt", "")]),
             "LIST:3: fail „./s1.txt“ on nimekirjas kaks korda, ka real 2"),
            # One file by any spelling, there or not yet: a link to it, a
            # dangling link and what it names, a path through a link to its
            # folder, ".." of a folder not there yet.
            ("a file and a link to it", list_csv([("S1", "x.txt", ""), ("S2", "lx.txt", "")]),
             "LIST:3: fail „lx.txt“ on nimekirjas kaks korda, ka real 2", {"x.txt": None, "lx.txt": "x.txt"}),
            ("a second hard link", list_csv([("S1", "x.txt", ""), ("S2", "kova.txt", "")]),
             "LIST:3: fail „kova.txt“ on nimekirjas kaks korda, ka real 2", {"x.txt": None, "kova.txt": ("x.txt",)}),
            ("a dangling link and what it names", list_csv([("S1", "dl.txt", ""), ("S2", "t.txt", "")]),
             "LIST:3: fail „t.txt“ on nimekirjas kaks korda, ka real 2", {"dl.txt": "t.txt"}),
            ("through a link to the folder", list_csv([("S1", "d/x.txt", ""), ("S2", "ld/x.txt", "")]),
             "LIST:3: fail „ld/x.txt“ on nimekirjas kaks korda, ka real 2", {"d/": None, "ld": "d"}),
            ("a folder not there yet and its ..", list_csv([("S1", "uus/../x.txt", ""), ("S2", "x.txt", "")]),
             "LIST:3: fail „x.txt“ on nimekirjas kaks korda, ka real 2"),
            # What the run reads or keeps, by any spelling or link.
            ("the feed", list_csv([ok, ("S2", "none", "")]),
             "LIST:3: fail „none“ on ROOT/none, mida käivitus loeb või hoiab; plaani sinna ei kirjutata"),
            ("the list itself", list_csv([("S1", "./d/../list.csv", "")]),
             "LIST:2: fail „./d/../list.csv“ on LIST, mida käivitus loeb või hoiab; plaani sinna ei kirjutata",
             {"d/": None}),
            ("what the refresh keeps", list_csv([("S1", "none.allikas", "")]),
             "LIST:2: fail „none.allikas“ on ROOT/none.allikas, mida käivitus loeb või hoiab; plaani sinna ei "
             "kirjutata"),
            ("a new feed kept, through a link to its folder", list_csv([("S1", "l/none.uus.2", "")]),
             "LIST:2: fail „l/none.uus.2“ on ROOT/none.uus.2, mida käivitus loeb või hoiab; plaani sinna ei "
             "kirjutata",
             {"l": "."}),
            ("what is kept of it, by a link", list_csv([("S1", "v.txt", "")]),
             "LIST:2: fail „v.txt“ on ROOT/none.uus.allikas, mida käivitus loeb või hoiab; plaani sinna ei "
             "kirjutata", {"v.txt": "none.uus.allikas"}),
            ("a file of a feed that is a folder", list_csv([("S1", "none/stops.txt", "")]),
             "LIST:2: fail „none/stops.txt“ on ROOT/none/stops.txt, mida käivitus loeb või hoiab; plaani sinna ei "
             "kirjutata", {"none/": None}),
            ("an empty list", b"", "LIST: nimekiri on tühi: päist peatus,fail,liinid ei ole"),
            ("a quote left open", list_csv([ok]) + b'"S2,s2.txt,\n', "LIST:3: " + ACROSS.rstrip("\n")),
            ("a folder", None, "LIST: ei saa lugeda: Is a directory"),
            # Of another code than UTF-8, by the first byte that is none,
            # on its line; lone CRs and CR LF end lines as the reader's do.
            ("Windows-1257", b"peatus,fail,liinid\r\nS1,s1.txt,\rK\xf5rts,k.txt,\r\n",
             "LIST:3: nimekiri ei ole UTF-8, vaid ilmselt Windows-1257 („ANSI“), kus bait 0xF5 on „õ“: salvesta see "
             "tabelarvutusest kujul „CSV UTF-8“"),
            ("UTF-16", "peatus,fail,liinid\nSõlna,s.txt,\n".encode("utf-16"),
             "LIST: nimekiri on UTF-16 kodeeringus, mitte UTF-8: salvesta see tabelarvutusest kujul „CSV UTF-8“"),
            ("a row of the wrong width, by semicolons", b"peatus;fail;liinid\nS1;s1,x.txt\n",
             "LIST:2: reas on 2 välja, päises 3"),
            ("a column with no name before a named one", b"peatus,fail,,liinid\nS1,s1.txt,,\n",
             "LIST:1: veerg „“ ei ole nimekirja veerg: päis on peatus,fail,liinid ja soovi korral märkus"),
            ("an empty route_id", list_csv([("S1", "s1.txt", "11 route_id:")]), "LIST:2: „route_id:“: route_id on tühi"),
            # A list is far less than 64 MiB: one more is none, and is not
            # read whole.
            ("past 64 MiB", list_csv([ok]) + b"\n" * ((64 << 20) - len(list_csv([ok])) + 1),
             "LIST: nimekiri on suurem kui 64 MiB: see ei ole peatuste nimekiri"),
        ]
        for name, data, err, *made in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                lst = os.path.join(root, "list.csv")
                if data is None:
                    os.mkdir(lst)
                else:
                    with open(lst, "wb") as f:
                        f.write(data)
                # Files (None), folders (a name ending in /), links to what
                # is named, and hard links (a name in a tuple), there before
                # the run.
                for there, to in (made[0] if made else {}).items():
                    if there.endswith("/"):
                        os.mkdir(os.path.join(root, there))
                    elif to is None:
                        open(os.path.join(root, there), "wb").close()
                    elif isinstance(to, tuple):
                        os.link(os.path.join(root, to[0]), os.path.join(root, there))
                    else:
                        os.symlink(to, os.path.join(root, there))
                before = beside(root)
                out, rc, got = run([os.path.join(root, "none"), DAY, "--nimekiri", lst])
                self.assertEqual((out, rc, got.decode().replace(lst, "LIST").replace(root, "ROOT")),
                                 (b"", 2, "bussiaeg-gtfs: %s\n" % err))
                self.assertEqual(beside(root), before)
        # At 64 MiB it is a list, and the feed is read.
        with tempfile.TemporaryDirectory() as root:
            lst = os.path.join(root, "list.csv")
            with open(lst, "wb") as f:
                f.write(list_csv([ok]) + b"\n" * ((64 << 20) - len(list_csv([ok]))))
            feed = os.path.join(root, "none")
            self.assertEqual(run([feed, DAY, "--nimekiri", lst])[1:],
                             (2, ("bussiaeg-gtfs: %s: sellist faili ega kausta ei ole\n"
                                  "bussiaeg-gtfs: kirjutatud 0 faili, endiseks jäi 1\n" % feed).encode()))
        # A folder for every stop that cannot be made, or is none, or holds
        # a file of the run's own by a name a stop's file could have.
        with tempfile.TemporaryDirectory() as root:
            os.mkdir(os.path.join(root, "nofeed"))
            for where, err in (("none/k", "kausta ei saa teha: No such file or directory"), ("file", "ei ole kaust"),
                               ("nofeed", "kaustas on %s/nofeed/agency.txt, mida käivitus loeb või hoiab, peatuse faili "
                                          "nimega; plaane sinna ei kirjutata" % root)):
                with self.subTest(where):
                    open(os.path.join(root, "file"), "w").close()
                    folder = os.path.join(root, where)
                    self.assertEqual(run([os.path.join(root, "nofeed"), DAY, "--koik", folder]),
                                     (b"", 2, ("bussiaeg-gtfs: %s: %s\n" % (folder, err)).encode()))
            self.assertEqual(sorted(os.listdir(root)), ["file", "nofeed"])
            self.assertEqual(os.listdir(os.path.join(root, "nofeed")), [])

    def test_a_list_as_a_spreadsheet_saves_it(self):
        # The same stops and files in the forms a spreadsheet saves: fields
        # parted by ';' as a Baltic locale's, which then hold commas as they
        # are; the keeper's words in märkus; and its leftovers, empty rows
        # and columns with no name at the end, passed over.
        rows = [("S1", "s1.txt", "", "Sõlna tee, põhja pool"), ("stop_id:S2", "out/s2,lõuna.txt", "11\tR11", ""),
                ("balti jaam", "jaam;1.txt", "", "")]
        def semicolons(r):
            return ";".join(('"%s"' % f) if ";" in f else f for f in r)
        forms = [
            ("commas", "peatus,fail,liinid,märkus\n" + "".join(",".join('"%s"' % f for f in r) + "\n" for r in rows)),
            ("semicolons, CR LF and leftovers", "\ufeffpeatus;fail;liinid;märkus;;\r\n;;;Kesklinn;;\r\n" +
             "".join(semicolons(r) + ";;\r\n;;;;;\r\n" for r in rows)),
            ("semicolons, columns in another order, quoted fields", "liinid;peatus;fail\n;\"stop_code:1001\";s1.txt\n"
             "\"11  R11\";stop_id:S2;\"out/s2,lõuna.txt\"\n;balti jaam;\"jaam;1.txt\"\n"),
        ]
        for name, text in forms:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                feed = lay(root, "peatused")
                os.mkdir(os.path.join(root, "out"))
                lst = os.path.join(root, "list.csv")
                with open(lst, "wb") as f:
                    f.write(text.encode())
                self.assertEqual(run([feed, DAY, "--nimekiri", lst]), (b"", 0, b""))
                self.assertEqual(sorted(os.listdir(root)), ["feed", "jaam;1.txt", "list.csv", "out", "s1.txt"])
                for query, n, routes, _ in rows:
                    with open(os.path.join(root, n), "rb") as f:
                        self.assertEqual(f.read(), own_run(feed, query, DAY, routes.split()), query)

    def test_finding_the_stops_for_a_list(self):
        # The rows --peatused gives, each given a file, read back as a
        # list: each file its stop's own; of B, where trips end, the
        # warning by its line.
        with tempfile.TemporaryDirectory() as root:
            feed = lay(root, "peatused")
            out, rc, err = run([feed, "--peatused"])
            self.assertEqual((rc, err), (0, b""))
            lines = out.decode().splitlines(True)
            filled = [lines[0]] + [re.sub(r"^(stop_id:(\w+)),,", r"\1,\2.txt,", l) for l in lines[1:]]
            lst = os.path.join(root, "list.csv")
            with open(lst, "w") as f:
                f.writelines(filled)
            out, rc, err = run([feed, DAY, "--nimekiri", lst])
            self.assertEqual((out, rc, err.decode().replace(lst, "LIST")),
                             (b"", 0, "LIST:5: hoiatus: stop_id „B“: kuupäeval 2026-12-21 ei välju peatusest „Mustamäe“ "
                                      "ühtki bussi: failis on ainult kommentaarid\n"))
            stops = [r["stop_id"] for r in read_table(feed, "stops.txt") if r["location_type"] in ("", "0")]
            self.assertEqual(len(lines), len(stops) + 1)
            for s in stops:
                with open(os.path.join(root, s + ".txt"), "rb") as f:
                    self.assertEqual(f.read(), own_run(feed, "stop_id:" + s, DAY), s)

    def test_ids_that_would_leave_or_hide(self):
        ids = ["../x", "a/b", ".x", "..", ".", "S\xf5", "a b", "%41", "A", "a"]
        stops = ("stop_id,stop_name\n" + "".join("\"%s\",Peatus %d\n" % (s, i) for i, s in enumerate(ids))).encode()
        with tempfile.TemporaryDirectory() as root:
            feed = lay(root, changes={"stops.txt": stops})
            folder = os.path.join(root, "k")
            # Quiet, though no bus leaves these stops: of every stop of the
            # feed, that is no news.
            self.assertEqual(run([feed, DAY, "--koik", folder]), (b"", 0, b""))
            names = ["%2E%2E%2Fx.txt", "a%2Fb.txt", "%2Ex.txt", "%2E%2E.txt", "%2E.txt", "S%C3%B5.txt", "a%20b.txt",
                     "%2541.txt", "A.txt", "a.txt"]
            self.assertEqual(koik_files(folder), sorted(names))
            self.assertEqual(sorted(os.listdir(root)), ["feed", "k"])
            for s, n in zip(ids, names):
                with open(os.path.join(folder, n), "rb") as f:
                    self.assertEqual(f.read(), own_run(feed, "stop_id:" + s, DAY), s)

    def test_one_request_for_the_whole_list(self):
        server = Server()
        self.addCleanup(server.close)
        env = {k: v for k, v in os.environ.items() if not k.lower().endswith("_proxy")}
        env["BUSSIAEG_GTFS_NYYD"] = at(DAY)
        lines = [("S1", "s1.txt", ""), ("stop_id:S1", "s1-11.txt", "11"), ("A", "a.txt", "")]
        # A new feed that answers every stop takes the copy's place; one
        # that answers fewer than the copy is not kept, and the files come
        # from the copy.
        for name, body, answered in (("a newer feed", NEWER, True), ("a new feed without a stop of the list", NO_STOP,
                                                                      False)):
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                server.behave = conditional(body, '"v9"')
                server.requests.clear()
                feed = os.path.join(root, "gtfs.zip")
                with open(feed, "wb") as f:
                    f.write(COPY)
                lst = os.path.join(root, "list.csv")
                with open(lst, "wb") as f:
                    f.write(list_csv(lines))
                out, rc, err = run([feed, DAY, "--nimekiri", lst, "--allikas", server.url()], env=env)
                self.assertEqual((out, rc), (b"", 0), err)
                self.assertEqual(len(server.requests), 1)
                with open(feed, "rb") as f:
                    self.assertEqual(f.read(), body if answered else COPY)
                apart = os.path.join(root, "apart.zip")
                with open(apart, "wb") as f:
                    f.write(body if answered else COPY)
                for query, n, routes in lines:
                    with open(os.path.join(root, n), "rb") as f:
                        self.assertEqual(f.read(), own_run(apart, query, DAY, routes.split()).replace(b"apart.zip",
                                                                                                     b"gtfs.zip"))
                self.assertEqual(sorted(os.listdir(root)), sorted(["gtfs.zip", "gtfs.zip.allikas", "list.csv",
                                                                   "apart.zip", *(n for _, n, _ in lines)]))
                # Quiet when it goes well; else what became of the new feed,
                # and each stop it lacks by its line.
                self.assertEqual(err.decode().replace(root, "ROOT").replace(server.url(), "URL"), "" if answered else
                                 "bussiaeg-gtfs: hoiatus: uus feed aadressilt URL, mis kehtib 2026-01-01 kuni "
                                 "2026-12-31, vastab 1 peatusele 3-st, vähematele kui olemasolev feed; seda ei hoita "
                                 "alles; plaan on tehtud olemasolevast koopiast, mis kehtib 2026-01-01 kuni 2026-12-31\n"
                                 "ROOT/list.csv:2: hoiatus: stops.txt: peatust „S1“ ei ole: ei stop_id, stop_code ega "
                                 "nimena\n"
                                 "ROOT/list.csv:3: hoiatus: stops.txt: peatust, mille stop_id on „S1“, ei ole\n")
        # When the new feed and the copy answer as many of the stops, the
        # files are the newer one's, which takes the copy's place.
        with tempfile.TemporaryDirectory() as root:
            server.behave = conditional(NEWER, '"v9"')
            feed = os.path.join(root, "gtfs.zip")
            with open(feed, "wb") as f:
                f.write(COPY)
            lst = os.path.join(root, "list.csv")
            with open(lst, "wb") as f:
                f.write(list_csv([("S1", "s1.txt", ""), ("X9", "x9.txt", "")]))
            with open(os.path.join(root, "x9.txt"), "wb") as f:
                f.write(OLD)
            out, rc, err = run([feed, DAY, "--nimekiri", lst, "--allikas", server.url()], env=env)
            self.assertEqual((out, rc), (b"", 1), err)
            self.assertTrue(err.decode().endswith("bussiaeg-gtfs: kirjutatud 1 fail, endiseks jäi 1\n"), err)
            with open(os.path.join(root, "s1.txt"), "rb") as f:
                self.assertEqual(rows(f.read()), NEWER_ROWS)
            with open(os.path.join(root, "x9.txt"), "rb") as f:
                self.assertEqual(f.read(), OLD)
            with open(feed, "rb") as f:
                self.assertEqual(f.read(), NEWER)
            self.assertEqual(sorted(os.listdir(root)), ["gtfs.zip", "gtfs.zip.allikas", "list.csv", "s1.txt", "x9.txt"])

    def test_a_run_killed_midway(self):
        # SIGKILL at any moment of a run over thousands of stops leaves each
        # file old or whole; the next run leaves nothing beside them.
        n = 3000
        stops = b"".join(b"P%04d,,Peatus %d,,,0,,\n" % (i, i) for i in range(n))
        with tempfile.TemporaryDirectory() as root:
            feed = lay(root, changes={"stops.txt": STOP_NAMED("Sõlna tee") + stops})
            whole = os.path.join(root, "whole")
            start = time.monotonic()
            self.assertEqual(run([feed, DAY, "--koik", whole])[1], 0)
            took = time.monotonic() - start
            names = koik_files(whole)
            self.assertEqual(len(names), n + 3)
            new = {}
            for name in names:
                with open(os.path.join(whole, name), "rb") as f:
                    new[name] = f.read()
            folder = os.path.join(root, "k")
            os.mkdir(folder)
            for name in names:
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(OLD)
            def old_or_whole():
                for name in names:
                    with open(os.path.join(folder, name), "rb") as f:
                        self.assertIn(f.read(), (OLD, new[name]), name)
            # Held by strace as every file's bytes reach the disk, and at the
            # renames, then killed. The renames are made on a few threads,
            # each held from the when-th on (strace counts them for each
            # thread): however the files fall to them, at most half are
            # renamed before every thread is held.
            if not strace_missing():
                env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
                for call, when in (("syncfs", 1), ("renameat", n // 8)):
                    trace = root + "-trace"
                    p = subprocess.Popen(["strace", "-f", "-qqq", "-o", trace, "-e", "trace=" + call, "-e",
                                          "inject=%s:delay_enter=2000000:when=%d+" % (call, when), GTFS, feed, DAY,
                                          "--koik", folder], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL, env=env)
                    deadline = time.monotonic() + 60
                    child = None
                    while time.monotonic() < deadline and p.poll() is None:
                        # The renames before it are in the folder; strace's
                        # trace of them may not be on the disk yet.
                        held = os.path.exists(trace) and "syncfs(" in open(trace).read() if call == "syncfs" else \
                            sum(open(os.path.join(folder, name), "rb").read() == new[name] for name in names) >= when - 1
                        if held:
                            child = tracee(p.pid)
                            break
                        time.sleep(0.05)
                    self.assertIsNotNone(child, "the run never reached its %s" % call)
                    os.kill(child, signal.SIGKILL)
                    p.wait()
                    os.remove(trace)
                    old_or_whole()
                    replaced = sum(open(os.path.join(folder, name), "rb").read() == new[name] for name in names)
                    if call == "syncfs":
                        self.assertEqual(replaced, 0)
                    else:
                        self.assertTrue(when - 1 <= replaced < len(names), replaced)
            rnd = random.Random(1)
            for kill in range(12):
                p = subprocess.Popen([GTFS, feed, DAY, "--koik", folder], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                time.sleep(rnd.uniform(0, took))
                p.kill()
                p.wait()
                old_or_whole()
            self.assertEqual(run([feed, DAY, "--koik", folder])[1], 0)
            self.assertEqual(koik_files(folder), names)
            for name in names:
                with open(os.path.join(folder, name), "rb") as f:
                    self.assertEqual(f.read(), new[name], name)

    def test_each_file_as_its_own_run_writes_it(self):
        # What -o does to its one file, a batch does to each of its own: a
        # name as long as a folder takes, a file's own mode and owner kept,
        # a link followed and kept, dangling or not, and the folders that
        # are not there yet made as a shell makes them.
        long = "S" * 251 + ".txt"
        rows = [("S1", long, ""), ("S1", "oma.txt", ""), ("S1", "link.txt", ""), ("S1", "rippuv.txt", ""),
                ("S1", "uus/ka/s.txt", ""), ("S1", "uus/../juur.txt", "")]
        with tempfile.TemporaryDirectory() as root:
            feed = lay(root)
            with open(os.path.join(root, "oma.txt"), "wb") as f:
                f.write(OLD)
            os.chmod(os.path.join(root, "oma.txt"), 0o600)
            owner = (1234, 1234) if os.geteuid() == 0 else None
            if owner:
                os.chown(os.path.join(root, "oma.txt"), *owner)
            os.mkdir(os.path.join(root, "real"))
            with open(os.path.join(root, "real", "plan.txt"), "wb") as f:
                f.write(OLD)
            os.symlink("real/plan.txt", os.path.join(root, "link.txt"))
            os.symlink("real/uus.txt", os.path.join(root, "rippuv.txt"))
            lst = os.path.join(root, "list.csv")
            with open(lst, "wb") as f:
                f.write(list_csv(rows))
            self.assertEqual(run([feed, DAY, "--nimekiri", lst], umask=0o027), (b"", 0, b""))
            for name in (long, "oma.txt", "real/plan.txt", "real/uus.txt", "uus/ka/s.txt", "juur.txt"):
                with open(os.path.join(root, name), "rb") as f:
                    self.assertEqual(f.read(), expected("alus"), name)
            st = os.stat(os.path.join(root, "oma.txt"))
            self.assertEqual(stat.S_IMODE(st.st_mode), 0o600)
            if owner:
                self.assertEqual((st.st_uid, st.st_gid), owner)
            self.assertEqual(stat.S_IMODE(os.stat(os.path.join(root, "juur.txt")).st_mode), 0o640)
            for folder in ("uus", "uus/ka"):
                self.assertEqual(stat.S_IMODE(os.stat(os.path.join(root, folder)).st_mode), 0o750, folder)
            self.assertEqual((os.readlink(os.path.join(root, "link.txt")), os.readlink(os.path.join(root, "rippuv.txt"))),
                             ("real/plan.txt", "real/uus.txt"))
            self.assertEqual(beside(root), sorted([long, "juur.txt", "link.txt", "list.csv", "oma.txt", "real",
                                                   "rippuv.txt", "uus"]))
            self.assertEqual(sorted(os.listdir(os.path.join(root, "real"))), ["plan.txt", "uus.txt"])
            self.assertEqual(os.listdir(os.path.join(root, "uus")), ["ka"])
            self.assertEqual(os.listdir(os.path.join(root, "uus", "ka")), ["s.txt"])
            # A stop's file of --koik that is a link: the file it names.
            os.mkdir(os.path.join(root, "koik"))
            os.symlink("../real/plan.txt", os.path.join(root, "koik", "S1.txt"))
            with open(os.path.join(root, "real", "plan.txt"), "wb") as f:
                f.write(OLD)
            self.assertEqual(run([feed, DAY, "--koik", os.path.join(root, "koik")])[:2], (b"", 0))
            self.assertEqual(os.readlink(os.path.join(root, "koik", "S1.txt")), "../real/plan.txt")
            with open(os.path.join(root, "real", "plan.txt"), "rb") as f:
                self.assertEqual(f.read(), expected("alus"))
            self.assertEqual(sorted(os.listdir(os.path.join(root, "koik"))), ["A.txt", "B.txt", "S1.txt"])
            self.assertEqual(sorted(os.listdir(os.path.join(root, "real"))), ["plan.txt", "uus.txt"])

    def test_a_folder_that_cannot_be_written(self):
        # Said once, before the feed is read, with the lines whose files it
        # leaves as they were; the others are written, and the status is 2.
        # As root, whom no mode stops, the run is another user's.
        user = 65534 if os.geteuid() == 0 else None
        rows = [("S1", "ro/a.txt", ""), ("S1", "ok/b.txt", ""), ("S1", "ro/c.txt", ""), ("S1", "fail/d.txt", "")]
        said = ("bussiaeg-gtfs: ROOT/ro/: ei saa kirjutada kausta: Permission denied; selle kausta 2 faili jäävad "
                "endiseks (read 2, 4)\n"
                "bussiaeg-gtfs: ROOT/fail/: kausta ei saa teha: Not a directory; selle kausta fail jääb endiseks "
                "(rida 5)\n")
        with tempfile.TemporaryDirectory() as root:
            os.chmod(root, 0o755)
            feed = lay(root)
            for folder, mode in (("ro", 0o555), ("ok", 0o777)):
                os.mkdir(os.path.join(root, folder))
                os.chmod(os.path.join(root, folder), mode)
            open(os.path.join(root, "fail"), "w").close()
            lst = os.path.join(root, "list.csv")
            with open(lst, "wb") as f:
                f.write(list_csv(rows))
            out, rc, err = run([os.path.join(root, "none"), DAY, "--nimekiri", lst], user=user)
            self.assertEqual((out, rc, err.decode().replace(root, "ROOT")),
                             (b"", 2, said + "bussiaeg-gtfs: ROOT/none: sellist faili ega kausta ei ole\n"
                                             "bussiaeg-gtfs: kirjutatud 0 faili, endiseks jäi 4\n"))
            out, rc, err = run([feed, DAY, "--nimekiri", lst], user=user)
            self.assertEqual((out, rc, err.decode().replace(root, "ROOT")),
                             (b"", 2, said + "bussiaeg-gtfs: kirjutatud 1 fail, endiseks jäi 3\n"))
            with open(os.path.join(root, "ok", "b.txt"), "rb") as f:
                self.assertEqual(f.read(), expected("alus"))
            self.assertEqual((os.listdir(os.path.join(root, "ro")), os.listdir(os.path.join(root, "ok"))), ([], ["b.txt"]))
            # Every stop's folder: once, and nothing else is done.
            out, rc, err = run([os.path.join(root, "none"), DAY, "--koik", os.path.join(root, "ro")], user=user)
            self.assertEqual((out, rc, err.decode().replace(root, "ROOT")),
                             (b"", 2, "bussiaeg-gtfs: ROOT/ro/: ei saa kirjutada kausta: Permission denied; selle "
                                      "kausta failid jäävad endiseks\n"))

    def test_a_folder_for_every_screen(self):
        # As many folders as a town has screens, far more than the
        # descriptors a process may hold at once.
        n = 10000
        with tempfile.TemporaryDirectory() as root:
            feed = lay(root)
            lst = os.path.join(root, "list.csv")
            with open(lst, "wb") as f:
                f.write(list_csv([("S1", "ekraanid/%05d/Sulvak11.txt" % i, "") for i in range(n)]))
            self.assertEqual(run([feed, DAY, "--nimekiri", lst], descriptors=1024), (b"", 0, b""))
            for i in range(n):
                folder = os.path.join(root, "ekraanid", "%05d" % i)
                self.assertEqual(os.listdir(folder), ["Sulvak11.txt"])
                with open(os.path.join(folder, "Sulvak11.txt"), "rb") as f:
                    self.assertEqual(f.read(), expected("alus"))

    def test_a_folder_another_process_holds(self):
        # Its lock is waited for as long as the bound says, to a fraction of
        # a second, on a clock no one sets; then that folder's files stay as
        # they were, said once, and the others are written.
        rows = [("S1", "kinni/a.txt", ""), ("S1", "vaba/b.txt", ""), ("S1", "kinni/c.txt", "")]
        with tempfile.TemporaryDirectory() as root:
            feed = lay(root)
            os.mkdir(os.path.join(root, "kinni"))
            lst = os.path.join(root, "list.csv")
            with open(lst, "wb") as f:
                f.write(list_csv(rows))
            held = os.open(os.path.join(root, "kinni"), os.O_RDONLY)
            try:
                fcntl.flock(held, fcntl.LOCK_EX)
                for bound in ("1", "0.5"):
                    with self.subTest(bound=bound):
                        start = time.monotonic()
                        out, rc, err = run([feed, DAY, "--nimekiri", lst],
                                           env=dict(os.environ, BUSSIAEG_GTFS_LUKK=bound))
                        took = time.monotonic() - start
                        self.assertEqual((out, rc, err.decode().replace(root, "ROOT")),
                                         (b"", 2, "bussiaeg-gtfs: ROOT/kinni/: lukku hoiab teine protsess kauem kui %s "
                                                  "sekundit; selle kausta 2 faili jäävad endiseks (read 2, 4)\n"
                                                  "bussiaeg-gtfs: kirjutatud 1 fail, endiseks jäi 2\n" % bound))
                        self.assertGreaterEqual(took, float(bound))
                        self.assertLess(took, float(bound) + 0.75)
            finally:
                os.close(held)
            self.assertEqual(os.listdir(os.path.join(root, "kinni")), [])

    def test_faults_as_the_files_take_their_places(self):
        # The disk that cannot take the files' bytes: none is renamed in,
        # and that is said once. A rename that fails: that file is left as
        # it was, and counted so.
        if strace_missing():
            self.skipTest(strace_missing())
        names = ["s1.txt", "s2.txt", "s3.txt"]
        env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
        for inject, err in (("syncfs:error=EIO:when=1",
                             "bussiaeg-gtfs: ROOT/: faile ei saa kettale kirjutada: Input/output error; kõik 3 faili "
                             "jäävad endiseks\nbussiaeg-gtfs: kirjutatud 0 faili, endiseks jäi 3\n"),
                            ("renameat:error=EIO:when=2",
                             "bussiaeg-gtfs: ROOT/list.csv:[234]: stop_id „S1“: ROOT/(s[123].txt): ei saa kirjutada: "
                             "Input/output error\nbussiaeg-gtfs: kirjutatud 2 faili, endiseks jäi 1\n")):
            with self.subTest(inject), tempfile.TemporaryDirectory() as root:
                feed, lst = old_files_listed(root, names)
                out, rc, got = run([feed, DAY, "--nimekiri", lst], env=env,
                                   prefix=["strace", "-qqq", "-o", "/dev/null", "-e", "trace=" + inject.split(":")[0],
                                           "-e", "inject=" + inject])
                self.assertEqual((out, rc), (b"", 2))
                left = re.fullmatch(re.escape(err).replace(r"\(s\[123\]\.txt\)", r"(s[123]\.txt)")
                                    .replace(r"\[234\]", "[234]"), got.decode().replace(root, "ROOT"))
                self.assertIsNotNone(left, got.decode())
                for name in names:
                    with open(os.path.join(root, name), "rb") as f:
                        self.assertEqual(f.read(), OLD if not left.groups() or left.group(1) == name
                                         else expected("alus"), name)
                self.assertEqual(beside(root), sorted(names + ["list.csv"]))
        # Of a hundred, renamed on a few threads: the first rename of each
        # thread fails, so one to four of them; those are named, each by its
        # line, in the list's order, and left as they were, and the rest
        # are in place.
        with tempfile.TemporaryDirectory() as root:
            many = ["s%03d.txt" % i for i in range(100)]
            feed, lst = old_files_listed(root, many)
            out, rc, got = run([feed, DAY, "--nimekiri", lst], env=env,
                               prefix=["strace", "-f", "-qqq", "-o", "/dev/null", "-e", "trace=renameat", "-e",
                                       "inject=renameat:error=EIO:when=1"])
            self.assertEqual((out, rc), (b"", 2))
            lines = got.decode().replace(root, "ROOT").splitlines()
            failed = [re.fullmatch(r"bussiaeg-gtfs: ROOT/list\.csv:(\d+): stop_id „S1“: ROOT/(s\d{3}\.txt): ei saa "
                                   r"kirjutada: Input/output error", line) for line in lines[:-1]]
            self.assertTrue(all(failed) and 1 <= len(failed) <= 4, got.decode())
            left = [m.group(2) for m in failed]
            self.assertEqual([int(m.group(1)) for m in failed], [many.index(n) + 2 for n in left])
            self.assertEqual(left, sorted(left))
            self.assertEqual(lines[-1], "bussiaeg-gtfs: kirjutatud %d faili, endiseks jäi %d" % (100 - len(left), len(left)))
            for name in many:
                with open(os.path.join(root, name), "rb") as f:
                    self.assertEqual(f.read(), OLD if name in left else expected("alus"), name)
            self.assertEqual(beside(root), sorted(many + ["list.csv"]))

    def test_a_stop_no_longer_in_the_feed(self):
        # Its file in the folder of every stop stays as it was, and is named:
        # its screen keeps an old day. What is not a stop's file is not.
        with tempfile.TemporaryDirectory() as root:
            feed = lay(root)
            folder = os.path.join(root, "koik")
            os.mkdir(folder)
            for name in ("GONE.txt", "S%C3%B5.txt", "S1.txt", "%41.txt", "notes.md", ".hidden.txt"):
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(OLD)
            os.mkdir(os.path.join(folder, "kaust.txt"))
            out, rc, err = run([feed, DAY, "--koik", folder])
            gone = ("ROOT/koik/: hoiatus: fail %s on peatuse stop_id „%s“ oma, keda feedis ei ole; see jääb endiseks ja "
                    "selle ekraan näitab vana päeva\n")
            self.assertEqual((out, rc, err.decode().replace(root, "ROOT")),
                             (b"", 0, gone % ("GONE.txt", "GONE") + gone % ("S%C3%B5.txt", "Sõ")))
            for name in ("GONE.txt", "S%C3%B5.txt", "%41.txt", "notes.md", ".hidden.txt"):
                with open(os.path.join(folder, name), "rb") as f:
                    self.assertEqual(f.read(), OLD, name)

    def test_signals_that_end_nothing(self):
        # A terminal resized, a child ended, urgent data, SIGCONT, SIGTSTP
        # and then fg, a SIGHUP that nohup has the run ignore and a SIGINT
        # that a shell has a job it starts with & ignore: none ends a run of
        # any kind, while the signals that would end it are held back. The
        # run is held there by a folder's lock, or by a download that waits.
        server = Server()
        self.addCleanup(server.close)
        env = {k: v for k, v in os.environ.items() if not k.lower().endswith("_proxy")}
        env["BUSSIAEG_GTFS_NYYD"] = at(DAY)
        cases = [("a list", "lock", [DAY, "--nimekiri", "list.csv"]), ("every stop", "lock", [DAY, "--koik", "koik"]),
                 ("a list, refreshed", "server", [DAY, "--nimekiri", "list.csv"]),
                 ("every stop, refreshed", "server", [DAY, "--koik", "koik"]),
                 ("one stop, refreshed", "server", ["S1", DAY, "-o", "Sulvak11.txt"])]
        for name, hold, how in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                release = threading.Event()
                server.behave = send(NEWER, then=lambda h: release.wait(30))
                server.requests.clear()
                feed = lay(root)
                if hold == "server":
                    feed = os.path.join(root, "gtfs.zip")
                    with open(feed, "wb") as f:
                        f.write(COPY)
                    how = how + ["--allikas", server.url()]
                with open(os.path.join(root, "list.csv"), "wb") as f:
                    f.write(list_csv([("S1", "s1.txt", ""), ("stop_id:S1", "k/s1-11.txt", "11")]))
                os.mkdir(os.path.join(root, "koik"))
                held = os.open(os.path.join(root, "koik" if "koik" in how else "."), os.O_RDONLY)
                if hold == "lock":
                    fcntl.flock(held, fcntl.LOCK_EX)
                args = [feed] + how
                r, w = os.pipe()
                # A group of its own, whose parent, this test, is in another
                # group of the session: the kernel drops SIGTSTP for a group
                # that is orphaned, as the test's own may be where it runs
                # (under setsid, or a runner whose parent has gone).
                p = subprocess.Popen(["sh", "-c", 'nohup "$@" %d>&- & echo $! >&%d; exec %d>&-; wait $!' % (w, w, w),
                                      "sh", GTFS, *args],
                                     cwd=root, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE, pass_fds=(w,), process_group=0)
                os.close(w)
                with os.fdopen(r) as f:
                    pid = int(f.readline())
                try:
                    self.assertTrue(until(lambda: holds_back(pid, signal.SIGTERM) and
                                          (hold == "lock" or server.requests)), "never held")
                    for sig in (signal.SIGWINCH, signal.SIGCHLD, signal.SIGURG, signal.SIGCONT, signal.SIGHUP,
                                signal.SIGINT):
                        os.kill(pid, sig)
                    os.kill(pid, signal.SIGTSTP)
                    stopped = until(lambda: state(pid) == "T", 5)
                    os.kill(pid, signal.SIGCONT)
                    self.assertTrue(stopped, "SIGTSTP did not stop it")
                finally:
                    release.set()
                    os.close(held)
                    _, err = p.communicate(timeout=60)
                self.assertEqual((p.returncode, err), (0, b""))
                with open(os.path.join(root, "Sulvak11.txt" if "S1" in how else
                                       "koik/S1.txt" if "--koik" in how else "k/s1-11.txt"), "rb") as f:
                    self.assertEqual(rows(f.read()), NEWER_ROWS if hold == "server" else COPY_ROWS)

    def test_sigterm_in_every_phase(self):
        # Heard within a second, and the run ends by it, each file old or
        # whole: while it waits for a folder's lock, downloads, makes the
        # plans and their files, renames them into place, and as it removes
        # what it made, which it gives half a second; the next run removes
        # what is left, and nothing else.
        if strace_missing():
            self.skipTest(strace_missing())
        server = Server()
        self.addCleanup(server.close)
        env = {k: v for k, v in os.environ.items() if not k.lower().endswith("_proxy")}
        env["ASAN_OPTIONS"] = "detect_leaks=0"
        env["BUSSIAEG_GTFS_NYYD"] = at(DAY)
        n = 3000
        stops = b"".join(b"P%04d,,Peatus %d,,,0,,\n" % (i, i) for i in range(n))

        # On every thread: the renames are made on a few.
        def delayed(*calls):
            return ["strace", "-f", "-qqq", "-o", "/dev/null", "-e", "trace=" + ",".join(c for c, _ in calls)] + \
                [a for c, us in calls for a in ("-e", "inject=%s:delay_exit=%d" % (c, us))]
        # What holds the run in the phase, and when it is there.
        cases = [("a folder's lock", [], "lock", lambda folder, new: True),
                 ("the download", [], "server", lambda folder, new: server.requests),
                 ("the plans", delayed(("rt_sigpending", 1000)), None,
                  lambda folder, new: temporaries(folder) >= 200),
                 ("the renames", delayed(("renameat", 2000)), None, lambda folder, new: replaced(folder, new) >= 200),
                 ("what it made removed", delayed(("rt_sigpending", 1000), ("unlinkat", 5000)), None,
                  lambda folder, new: temporaries(folder) >= 500)]
        with tempfile.TemporaryDirectory() as root:
            feed = lay(root, changes={"stops.txt": STOP_NAMED("Sõlna tee") + stops})
            whole = os.path.join(root, "whole")
            self.assertEqual(run([feed, DAY, "--koik", whole])[1], 0)
            new = {}
            for name in os.listdir(whole):
                with open(os.path.join(whole, name), "rb") as f:
                    new[name] = f.read()
            copy = os.path.join(root, "gtfs.zip")
            with open(copy, "wb") as f:
                f.write(COPY)
            for name, prefix, hold, ready in cases:
                with self.subTest(name):
                    folder = os.path.join(root, "k")
                    shutil.rmtree(folder, ignore_errors=True)
                    os.mkdir(folder)
                    for n in new:
                        with open(os.path.join(folder, n), "wb") as f:
                            f.write(OLD)
                    server.behave = send(COPY, then=lambda h: time.sleep(10))
                    server.requests.clear()
                    args = [copy, DAY, "--koik", folder, "--allikas", server.url()] if hold == "server" else \
                        [feed, DAY, "--koik", folder]
                    held = os.open(folder, os.O_RDONLY)
                    if hold == "lock":
                        fcntl.flock(held, fcntl.LOCK_EX)
                    p = subprocess.Popen([*prefix, GTFS, *args], env=env, stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                    try:
                        pid = until(lambda: tracee(p.pid) if prefix else p.pid)
                        self.assertTrue(until(lambda: holds_back(pid, signal.SIGTERM) and ready(folder, new), 60),
                                        "never reached")
                        start = time.monotonic()
                        os.kill(pid, signal.SIGTERM)
                        _, err = p.communicate(timeout=60)
                        took = time.monotonic() - start
                    finally:
                        os.close(held)
                    self.assertEqual((p.returncode, err), (-signal.SIGTERM, b""))
                    self.assertLess(took, 1.0)
                    for n, data in new.items():
                        with open(os.path.join(folder, n), "rb") as f:
                            self.assertIn(f.read(), (OLD, data), n)
                    with open(copy, "rb") as f:
                        self.assertEqual(f.read(), COPY)
                    self.assertEqual(run([feed, DAY, "--koik", folder])[1], 0)
                    self.assertEqual(sorted(os.listdir(folder)), sorted(new))


# The refresh of a feed from its address, against a server on 127.0.0.1
# that misbehaves on demand.

def zip_bytes(changes=None):
    """The base feed with changes, as the bytes of a zip."""
    with tempfile.TemporaryDirectory() as root:
        path = os.path.join(root, "feed.zip")
        zip_feed(lay(root, changes=changes), path)
        with open(path, "rb") as f:
            return f.read()


def with_changes(changes):
    """The base feed with changes, as the bytes of a zip: a new body."""
    return zip_bytes(changes)


def bad_crc(data, name=b"stop_times.txt"):
    """The zip with the CRC-32 of its member name wrong, in both headers."""
    data = bytearray(data)
    for at, offset in ((header(data, b"PK\x01\x02", 46, 28, name), 16), (header(data, b"PK\x03\x04", 30, 26, name), 14)):
        data[at + offset] ^= 1
    return bytes(data)


# The copy on disk, and a newer feed whose first bus leaves at 06:15.
COPY = zip_bytes()
NEWER_STOP_TIMES = stop_times("T1,06:10:00,06:10:00,A,1", "T1,06:15:00,06:15:00,S1,2", "T1,06:20:00,06:20:00,B,3")
NEWER = zip_bytes({"stop_times.txt": NEWER_STOP_TIMES})
NEWER_ROWS = ["06:15"]
COPY_ROWS = ["06:05", "07:05"]
ETAG = '"v2"'
LAST_MODIFIED = "Sun, 20 Dec 2026 10:00:00 GMT"


class Server:
    """An HTTP server on 127.0.0.1 whose every answer is what behave(handler)
    does; it keeps the headers of each request."""

    def __init__(self, tls=None):
        import http.server
        import threading
        server = self
        self.requests = []
        self.behave = None

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                server.requests.append((self.path, {k.lower(): v for k, v in self.headers.items()}))
                server.behave(self)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        # A handler that stalls on purpose is not waited for.
        self.httpd.daemon_threads = True
        self.httpd.block_on_close = False
        if tls:
            self.httpd.socket = tls.wrap_socket(self.httpd.socket, server_side=True)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path="/gtfs.zip", scheme="http", user=""):
        return "%s://%s127.0.0.1:%d%s" % (scheme, user, self.port, path)

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def send(body, status=200, headers=(), length=None, then=None):
    """A behaviour: answer status with body, headers and a Content-Length
    (length, or the body's), and then (a callable) before closing."""
    def behave(h):
        h.send_response(status)
        for k, v in headers:
            h.send_header(k, v)
        h.send_header("Content-Length", str(len(body) if length is None else length))
        h.send_header("Connection", "close")
        h.end_headers()
        if then:
            then(h)
        h.wfile.write(body)
        h.wfile.flush()
        h.close_connection = True
    return behave


def fresh(h):
    """200 with both validators, or 304 to a request that names them."""
    if h.headers.get("If-None-Match") == ETAG or h.headers.get("If-Modified-Since") == LAST_MODIFIED:
        h.send_response(304)
        h.send_header("ETag", ETAG)
        h.send_header("Content-Length", "0")
        h.end_headers()
        return
    send(NEWER, headers=(("ETag", ETAG), ("Last-Modified", LAST_MODIFIED)))(h)


def cut(h, at=None):
    h.send_response(200)
    h.send_header("Content-Length", str(len(NEWER)))
    h.send_header("Connection", "close")
    h.end_headers()
    h.wfile.write(NEWER[:len(NEWER) // 2 if at is None else at])
    h.wfile.flush()
    h.close_connection = True


def redirect(location):
    def behave(h):
        if h.path == "/gtfs.zip":
            h.send_response(302)
            h.send_header("Location", location)
            h.send_header("Content-Length", "0")
            h.end_headers()
        else:
            fresh(h)
    return behave


VALIDATORS = ("# bussiaeg-gtfs: mida server ütles viimati feedist {feed}, et küsida ainult uuemat\nURL {url}\n"
              "Fail {footprint}\n")
GONE = "; plaan on tehtud olemasolevast koopiast, mis kehtib 2026-01-01 kuni 2026-12-31\n"


def at(date, clock="12:00", tz="Europe/Tallinn"):
    """The moment of clock on date on the stop's clock, as the importer
    takes BUSSIAEG_GTFS_NYYD: the run's now, for a night of a test."""
    moment = datetime.datetime.fromisoformat("%sT%s" % (date, clock)).replace(tzinfo=zoneinfo.ZoneInfo(tz))
    return str(int(moment.timestamp()))


def footprint(path):
    """The size and time of change of the file, as its validators name it."""
    st = os.stat(path)
    return "%d %d.%d" % (st.st_size, st.st_mtime_ns // 10 ** 9, st.st_mtime_ns % 10 ** 9)


def validators(feed, url, etag=ETAG, modified=LAST_MODIFIED, body=None, plain=None):
    """What the file beside feed holds of what the server said of the body
    (by default the feed itself), and the day it was last asked plainly."""
    return (VALIDATORS.format(feed=feed, url=url, footprint=footprint(body or feed))
            + ("ETag %s\n" % etag if etag else "") + ("Last-Modified %s\n" % modified if modified else "")
            + ("Tingimusteta %s\n" % plain if plain else ""))


def conditional(body, etag):
    """304 to a request that names etag, else 200 with body and it."""
    def behave(h):
        if h.headers.get("If-None-Match") == etag:
            h.send_response(304)
            h.send_header("ETag", etag)
            h.send_header("Content-Length", "0")
            h.end_headers()
        else:
            send(body, headers=(("ETag", etag),))(h)
    return behave


def always_304(body):
    """304 to any request with a condition, as some servers answer; 200 with
    body to one without."""
    def behave(h):
        if "If-None-Match" in h.headers or "If-Modified-Since" in h.headers:
            h.send_response(304)
            h.send_header("Content-Length", "0")
            h.end_headers()
        else:
            send(body, headers=(("ETag", ETAG),))(h)
    return behave


def bomb():
    """A feed with one more member, shapes.txt, of 64 MiB that zips to a
    hundred KiB or so."""
    with tempfile.TemporaryDirectory() as root:
        path = os.path.join(root, "feed.zip")
        zip_feed(lay(root), path)
        with zipfile.ZipFile(path, "a", zipfile.ZIP_DEFLATED) as z, z.open("shapes.txt", "w", force_zip64=True) as w:
            for _ in range(64):
                w.write(b"0" * (1 << 20))
        with open(path, "rb") as f:
            return f.read()


# New feeds that check out but cannot answer the question, and hollow ones.
NO_STOP = zip_bytes({"stops.txt": b"stop_id,stop_name\nA,Kadaka\nB,Mustam\xc3\xa4e\n"})
NO_ROUTE = zip_bytes({"routes.txt": b"route_id,route_short_name\nR11,11A\nR23,23\n"})
UNREADABLE = zip_bytes({"stop_times.txt": stop_times(*TRIP) + b'T2,07:00:00,"07:00:00,A,1\n'})
BOMB = bomb()


def padded(changes=None):
    """The base feed with changes, every member stored, after a stored
    shapes.txt of 80 KiB: two such zips of members as long are alike but
    for the bytes of the members that differ, past their first 64 KiB."""
    with tempfile.TemporaryDirectory() as root:
        feed = lay(root, changes=changes)
        buf = io.BytesIO()
        with zipfile.ZipFile(buf, "w", zipfile.ZIP_STORED) as z:
            z.writestr(zipfile.ZipInfo("shapes.txt", (2026, 1, 1, 0, 0, 0)), bytes(range(256)) * 320)
            for n in sorted(os.listdir(feed)):
                with open(os.path.join(feed, n), "rb") as f:
                    z.writestr(zipfile.ZipInfo(n, (2026, 1, 1, 0, 0, 0)), f.read())
        return buf.getvalue()


def inflating_to(extra):
    """A zip of the newer feed and a shapes.txt of zeros whose members
    inflate to exactly 64 times the zip's bytes, and extra bytes more: a
    comment fills the zip out to the size that makes it so."""
    with tempfile.TemporaryDirectory() as root:
        feed = lay(root, changes={"stop_times.txt": NEWER_STOP_TIMES})
        names = sorted(os.listdir(feed))
        files = {n: open(os.path.join(feed, n), "rb").read() for n in names}
        base = sum(len(d) for d in files.values())

        def build(zeros, comment):
            buf = io.BytesIO()
            with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
                for n in names:
                    z.writestr(zipfile.ZipInfo(n, (2026, 1, 1, 0, 0, 0)), files[n], zipfile.ZIP_DEFLATED)
                z.writestr(zipfile.ZipInfo("shapes.txt", (2026, 1, 1, 0, 0, 0)), b"0" * zeros, zipfile.ZIP_DEFLATED)
                z.comment = b"x" * comment
            return buf.getvalue()
        zeros = 300000
        while (base + zeros - extra) % 64:
            zeros += 1
        bare = len(build(zeros, 0))
        data = build(zeros, (base + zeros - extra) // 64 - bare)
        assert base + zeros == 64 * len(data) + extra, (base + zeros, len(data))
        return data


PADDED_COPY = padded()
with open(os.path.join(HERE, "alus", "stop_times.txt"), "rb") as _f:
    PADDED_NEWER = padded({"stop_times.txt": _f.read().replace(b"06:05:00,06:05:00", b"06:06:00,06:06:00")})
assert len(PADDED_COPY) == len(PADDED_NEWER) and PADDED_COPY[:1 << 16] == PADDED_NEWER[:1 << 16]
DATES_ADDED = with_changes({"calendar.txt": None, "stop_times.txt": NEWER_STOP_TIMES, "calendar_dates.txt":
                            b"service_id,date,exception_type\nTA,20261221,1\nLP,20261226,1\n"})
SUNDAYS = with_changes({"calendar.txt": ALUS_CALENDAR.replace(b"TA,1,1,1,1,1,0,0", b"TA,0,0,0,0,0,0,1"),
                        "stop_times.txt": NEWER_STOP_TIMES})
INFLATES_64 = inflating_to(0)
# A newer feed with the files that only some runs read, or none: each one's
# CRC wrong in turn.
NEWER_WHOLE = zip_bytes({"stop_times.txt": NEWER_STOP_TIMES,
                         "frequencies.txt": b"trip_id,start_time,end_time,headway_secs\nT9,06:00:00,07:00:00,600\n",
                         "calendar_dates.txt": b"service_id,date,exception_type\nTA,20261225,2\n"})
# What the warning of a new feed not kept says, for the copy's period; URL
# for the server's address.
NOT_KEPT = ("uus feed aadressilt URL, mis kehtib 2026-01-01 kuni 2026-12-31, ei anna vastust (%s); seda ei hoita alles"
            + GONE)


def redirects(n):
    """A behaviour: n redirects in a row, then the newer feed."""
    def behave(h):
        step = n if h.path == "/gtfs.zip" else int(h.path.rsplit("/", 1)[1]) if h.path.startswith("/r/") else 0
        if step > 0:
            h.send_response(302)
            h.send_header("Location", "/r/%d" % (step - 1))
            h.send_header("Content-Length", "0")
            h.end_headers()
        else:
            send(NEWER)(h)
    return behave


# Bodies that check out as zips but can answer no day, each refused as a
# damaged one is.
HOLLOW = [
    ("trips.txt of its header alone", {"trips.txt": b"route_id,service_id,trip_id,trip_headsign,direction_id\n"},
     "trips.txt: failis ei ole ühtki rida"),
    ("routes.txt of its header alone", {"routes.txt": b"route_id,agency_id,route_short_name,route_long_name,route_type\n"},
     "routes.txt: failis ei ole ühtki rida"),
    ("agency.txt of its header alone", {"agency.txt": b"agency_id,agency_name,agency_url,agency_timezone\n"},
     "agency.txt: failis ei ole ühtki rida"),
    ("every trip's service in no calendar", {"trips.txt": b"route_id,service_id,trip_id\nR11,XX,T1\nR11,XX,T2\n"
                                                          b"R23,XX,T3\nR11,XX,T4\n"},
     "trips.txt: ühtki reisi ei ole routes.txt-i liinil teenusega, mis sõidab"),
    ("trips of stop_times.txt in no trips.txt", {"stop_times.txt": stop_times("T8,06:00:00,06:00:00,A,1",
                                                                              "T8,06:05:00,06:05:00,S1,2")},
     "stop_times.txt: ajaga ridu on ainult reisidel, mida trips.txt ei anna või mis ei sõida"),
    ("calendars all outside feed_info's period", {"calendar.txt": ALUS_CALENDAR.replace(b"20260101,20261231",
                                                                                       b"20250101,20251231")},
     "calendar.txt ja calendar_dates.txt ei anna ühelegi teenusele sõidupäeva feed_info.txt-i perioodil 2026-01-01 "
     "kuni 2026-12-31"),
    ("a calendar of its header alone", {"calendar.txt": ALUS_CALENDAR.splitlines(True)[0]},
     "calendar.txt ja calendar_dates.txt ei anna ühelegi teenusele ühtki sõidupäeva"),
    ("calendar_dates.txt alone, every day removed", {"calendar.txt": None, "calendar_dates.txt":
                                                     b"service_id,date,exception_type\nTA,20261221,2\nLP,20261226,2\n"},
     "calendar.txt ja calendar_dates.txt ei anna ühelegi teenusele ühtki sõidupäeva"),
    ("no times in stop_times.txt", {"stop_times.txt": b"trip_id,stop_id,stop_sequence\nT1,A,1\nT1,S1,2\nT1,B,3\n"},
     "stop_times.txt: ühelgi real ei ole aega"),
]

# name, the server's behaviour, whether a copy (and its validators, or its
# damage) lie there before, the arguments after the stop, the status, a
# piece of the error stream (FEED for the copy's path), the feed afterwards
# (None: none), the rows of the -o file (None: it stays as it was), what
# the requests carried ("" none of the conditions, or the ETag they named:
# of the first, or a list of each), and what else lies beside them (None for
# any bytes).
FETCH = [
    ("200 with ETag and Last-Modified", fresh, None, [DAY], 0, "", NEWER, NEWER_ROWS, "", {}),
    ("304 to the validators kept", fresh, "validators", [DAY], 0, "", COPY, COPY_ROWS, ETAG, {}),
    ("always 304, while the copy ends within a week", send(b"", 304), "validators", ["2026-12-28"], 0,
     "HTTP 304, kuigi päring ei esitanud tingimusi", COPY, ["06:05", "07:05"], "", {}),
    ("a copy that ends within a week is asked for anew", fresh, "validators", ["2026-12-28"], 0, "", NEWER,
     NEWER_ROWS, "", {}),
    ("no validators at all, the same bytes", send(COPY), "copy", [DAY], 0, "", COPY, COPY_ROWS, "", {}),
    ("500", send(b"oops", 500), "copy", [DAY], 0, ": HTTP 500" + GONE, COPY, COPY_ROWS, "", {}),
    ("404 with an HTML page", send(b"<html><body>Not here</body></html>", 404, (("Content-Type", "text/html"),)),
     "copy", [DAY], 0, ": HTTP 404" + GONE, COPY, COPY_ROWS, "", {}),
    ("a body cut off mid-transfer", cut, "copy", [DAY], 0, ": Transferred a partial file", COPY, COPY_ROWS, "", {}),
    ("a Content-Length longer than the body", send(NEWER, length=len(NEWER) + 1000), "copy", [DAY], 0,
     ": Transferred a partial file (transfer closed with 1000 bytes remaining to read)" + GONE, COPY, COPY_ROWS, "",
     {}),
    ("a body that is no zip", send(b"<html>maintenance</html>", headers=(("Content-Type", "text/html"),)), "copy",
     [DAY], 0, "/gtfs.zip: ei ole zip-fail" + GONE, COPY, COPY_ROWS, "", {}),
    ("a truncated zip", send(NEWER[:len(NEWER) - 30]), "copy", [DAY], 0, "/gtfs.zip: ei ole zip-fail" + GONE, COPY,
     COPY_ROWS, "", {}),
    ("a zip with a bad CRC", send(bad_crc(NEWER)), "copy", [DAY], 0,
     "/gtfs.zip: stop_times.txt: CRC-32 ei klapi: fail on rikutud" + GONE, COPY, COPY_ROWS, "", {}),
    ("a stall after the headers", send(NEWER, then=lambda h: time.sleep(8)), "copy", [DAY], 0,
     ": Timeout was reached (Operation too slow.", COPY, COPY_ROWS, "", {}),
    ("a redirect to another path", redirect("/uus/gtfs.zip"), None, [DAY], 0, "", NEWER, NEWER_ROWS, "", {}),
    ("a redirect to file:///etc/passwd", redirect("file:///etc/passwd"), "copy", [DAY], 0,
     ': Unsupported protocol (Protocol "file" not supported or disabled in libcurl)' + GONE, COPY, COPY_ROWS, "", {}),
    # Conditions while the copy ends a week after the date or later, not
    # within it; and only the validators of the address asked.
    ("a copy that ends in 7 days is asked for by its validators", fresh, "validators", ["2026-12-24"], 0, "", COPY,
     COPY_ROWS, ETAG, {}),
    ("a copy that ends in 6 days is asked for anew", fresh, "validators", ["2026-12-25"], 0, "", NEWER, NEWER_ROWS, "",
     {}),
    ("validators kept for another address", fresh, "validators of another address", [DAY], 0, "", NEWER, NEWER_ROWS,
     "", {}),
    # A member no run reads, or only some: checked all the same.
    *(("a bad CRC in %s" % name, send(bad_crc(NEWER_WHOLE, name.encode())), "copy", [DAY], 0,
       "/gtfs.zip: %s: CRC-32 ei klapi: fail on rikutud" % name + GONE, COPY, COPY_ROWS, "", {})
      for name in ("feed_info.txt", "frequencies.txt", "calendar_dates.txt")),
    # The size bound at its exact value: what is announced past it is
    # refused before a byte; at it, the body may still be short.
    ("a Content-Length of 2 GiB and one byte", send(NEWER, length=(2 << 30) + 1), "copy", [DAY], 0,
     ": Maximum file size exceeded (Maximum file size exceeded)" + GONE, COPY, COPY_ROWS, "", {}),
    ("a Content-Length of 2 GiB", send(NEWER, length=2 << 30), "copy", [DAY], 0,
     ": Transferred a partial file", COPY, COPY_ROWS, "", {}),
    ("no copy, and 500", send(b"oops", 500), None, [DAY], 2,
     ": HTTP 500; koopiat ei ole\n", None, None, "", {}),
    ("a copy that does not cover the date, and 500", send(b"oops", 500), "copy", ["2027-02-01"], 1,
     "on väljaspool andmete kehtivust", COPY, None, "", {}),
    # A new feed that checks out but answers no day: the copy that does
    # stays, and makes the day's file; the new one is not kept, and what
    # the server gave is asked for by its validators after.
    ("a new feed without the stop", conditional(NO_STOP, '"v9"'), "validators", [DAY], 0,
     NOT_KEPT % "stops.txt: peatust „S1“ ei ole: ei stop_id, stop_code ega nimena", COPY, COPY_ROWS, ETAG, {}),
    ("a new feed without the route", conditional(NO_ROUTE, '"v9"'), "copy", [DAY, "--liin", "11"], 0,
     NOT_KEPT % "routes.txt: liini „11“ ei ole: ei route_short_name ega route_id" + "  „11“: lähimad nimed „11A“\n",
     COPY, COPY_ROWS, "", {}),
    ("a new feed that cannot be read", conditional(UNREADABLE, '"v9"'), "copy", [DAY], 0,
     NOT_KEPT % ("stop_times.txt:5: " + ACROSS.rstrip("\n")), COPY, COPY_ROWS, "", {}),
    ("a new feed without the stop, and no copy", conditional(NO_STOP, '"v9"'), None, [DAY], 1,
     "bussiaeg-gtfs: FEED: koopiat ei ole, ja feed aadressilt URL ei anna vastust: stops.txt: peatust „S1“ ei ole",
     None, None, "", {}),
    ("a new feed whose stop has no bus on any day", conditional(with_changes({"stop_times.txt": stop_times(
        "T1,06:00:00,06:00:00,A,1", "T1,06:10:00,06:10:00,B,2")}), '"v9"'), "copy", [DAY], 0,
     NOT_KEPT % "stop_times.txt: peatusest „S1“ ühelgi päeval ei välju ühtki bussi", COPY, COPY_ROWS, "", {}),
    # Hollow feeds are no feeds, with a route asked for or not.
    *(("%s%s" % (name, routes and ", --liin 11"), send(with_changes(changes)), "copy", [DAY, *routes], 0,
       "/gtfs.zip: " + why + GONE, COPY, COPY_ROWS, "", {})
      for name, changes, why in HOLLOW for routes in ([], ["--liin", "11"])),
    # Service days of calendar_dates.txt alone, and of Sundays alone, are
    # service days.
    ("calendar_dates.txt alone, every day added", send(DATES_ADDED), "copy", [DAY], 0, "", DATES_ADDED, NEWER_ROWS,
     "", {}),
    ("a service of Sundays alone", send(SUNDAYS), "copy", ["2026-12-20"], 0, "", SUNDAYS, NEWER_ROWS, "", {}),
    # A body that differs only past its first 64 KiB is a new one.
    ("a new body alike for its first 64 KiB", send(PADDED_NEWER), "padded", [DAY], 0, "", PADDED_NEWER,
     ["06:06", "07:05"], "", {}),
    # Redirects: 5 followed, a sixth refused.
    ("5 redirects", redirects(5), "copy", [DAY], 0, "", NEWER, NEWER_ROWS, "", {}),
    ("6 redirects", redirects(6), "copy", [DAY], 0,
     ": Number of redirects hit maximum amount (Maximum (5) redirects followed)" + GONE, COPY, COPY_ROWS, "", {}),
    # The bound on what members inflate to, at its value and one byte past.
    ("members that inflate to 64 times the zip", send(INFLATES_64), "copy", [DAY], 0, "", INFLATES_64, NEWER_ROWS,
     "", {}),
    ("members that inflate to 64 times the zip and a byte", send(inflating_to(1)), "copy", [DAY], 0,
     "/gtfs.zip: zip-faili failid on lahtipakituna ", COPY, COPY_ROWS, "", {}),
    # A copy that cannot be read behind a 304 is fetched again, plainly.
    ("a damaged copy behind a server that answers 304 to any condition", always_304(COPY), "damaged", [DAY], 0, "",
     COPY, COPY_ROWS, [ETAG, ""], {}),
    # What a body's members inflate to is bounded before they are read.
    ("a zip bomb", send(BOMB), "copy", [DAY], 0, "/gtfs.zip: zip-faili failid on lahtipakituna 67110", COPY,
     COPY_ROWS, "", {}),
]


def period_feed(minute, start, end, changes=None):
    """A feed of one trip every day from start to end (YYYYMMDD), whose bus
    leaves S1 at 06:MM: the minute tells which feed a file came from."""
    return zip_bytes({
        "feed_info.txt": b"feed_publisher_name,feed_version,feed_start_date,feed_end_date\nX,%d,%s,%s\n" % (
            minute, start, end),
        "calendar.txt": b"service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
                        b"TA,1,1,1,1,1,1,1,%s,%s\n" % (start, end),
        "trips.txt": b"route_id,service_id,trip_id,trip_headsign,direction_id\nR11,TA,T1,Mustam\xc3\xa4e,0\n",
        "stop_times.txt": stop_times("T1,06:00:00,06:00:00,A,1", "T1,06:%02d:00,06:%02d:00,S1,2" % (minute, minute),
                                     "T1,06:59:00,06:59:00,B,3"),
        **(changes or {})})


# The feeds of the nights, by the minute their bus leaves S1 at: the copy to
# the 25th; published ahead from the 26th, the 30th, Jan 5 and Jan 10; a
# feed from Dec 1 for all of them; one long over; one without the stop;
# another operator's, whose S1 lies 160 km away.
PERIODS = {
    5: period_feed(5, b"20260101", b"20261225"),
    6: period_feed(6, b"20260101", b"20261231"),
    15: period_feed(15, b"20261226", b"20270331"),
    25: period_feed(25, b"20261230", b"20270630"),
    35: period_feed(35, b"20270105", b"20270930"),
    40: period_feed(40, b"20270110", b"20271231"),
    45: period_feed(45, b"20261201", b"20270331"),
    50: period_feed(50, b"20250101", b"20251231"),
    55: period_feed(55, b"20261226", b"20270331", {"stops.txt": b"stop_id,stop_name\nA,Kadaka\nB,Mustam\xc3\xa4e\n"}),
    58: period_feed(58, b"20261201", b"20270331", {"stops.txt": b"stop_id,stop_name,stop_lat,stop_lon\n"
                                                              b"A,Ropka,58.36,26.70\nS1,Tartu,58.38,26.72\n"
                                                              b"B,Annelinn,58.39,26.76\n"}),
}


def served(minute, etag=None, modified=None, status=200):
    """A behaviour: the feed of the minute with its validators, 304 to a
    request that names them; or status alone."""
    if status != 200:
        return send(b"oops", status)
    etag = '"%d"' % minute if etag is None else etag
    headers = tuple(h for h in (("ETag", etag), ("Last-Modified", modified)) if h[1])

    def behave(h):
        if (h.headers.get("If-None-Match") or "-") == etag or \
                (h.headers.get("If-Modified-Since") or "-") == modified:
            h.send_response(304)
            h.send_header("Content-Length", "0")
            h.end_headers()
        else:
            send(PERIODS[minute], headers=headers)(h)
    return behave


# A night: the moment it runs (the date, and the stop's clock), what the
# server does, the DATE argument (none: today), and what must hold after:
# the status, the minute of the feed the file's bus comes from (None: the
# old file stays), a piece (or pieces) of the error stream, "" for nothing
# at all, the feeds on disk by the minute of each, and the conditions each
# request carried (an ETag, "since:" and a date, "" for none; None: not
# checked).
Night = collections.namedtuple("Night", "date serve status minute err feeds asked day clock",
                               defaults=(None, None, "00:01"))
KEPT_15 = "FEED.uus: uus feed, mis kehtib 2026-12-26 kuni 2027-03-31, jääb kõrvale ja annab plaani alates 2026-12-26"
COPY_5 = "; plaan on tehtud olemasolevast koopiast, mis kehtib 2026-01-01 kuni 2026-12-25"

# name, the feeds before (name: minute, in the order they came; a minute
# below 0 for one damaged), and the nights.
NIGHTS = [
    ("a feed published ahead waits for its day, asked for by its own validators", {"gtfs.zip": 5}, [
        Night("2026-12-21", served(15), 0, 5, KEPT_15 + COPY_5, {"gtfs.zip": 5, "gtfs.zip.uus": 15}, [""]),
        Night("2026-12-22", served(15), 0, 5, "", {"gtfs.zip": 5, "gtfs.zip.uus": 15}, ['"15"']),
        Night("2026-12-25", served(15), 0, 5, "", {"gtfs.zip": 5, "gtfs.zip.uus": 15}, ['"15"']),
        Night("2026-12-26", served(15), 0, 15, "", {"gtfs.zip": 15}, ['"15"']),
        Night("2026-12-27", served(15), 0, 15, "", {"gtfs.zip": 15}, ['"15"']),
    ]),
    ("a feed long over, then one without the stop, displace nothing", {"gtfs.zip": 5, "gtfs.zip.uus": 15}, [
        Night("2026-12-24", served(50), 0, 5, "uus feed aadressilt URL kehtib 2025-01-01 kuni 2025-12-31, mis on möödas; "
              "seda ei hoita alles" + COPY_5, {"gtfs.zip": 5, "gtfs.zip.uus": 15}, ['"15"']),
        Night("2026-12-25", served(55), 0, 5, "uus feed aadressilt URL, mis kehtib 2026-12-26 kuni 2027-03-31, ei anna "
              "vastust (stops.txt: peatust „S1“ ei ole", {"gtfs.zip": 5, "gtfs.zip.uus": 15}, ['"50"']),
        Night("2026-12-25", served(55), 0, 5, "", {"gtfs.zip": 5, "gtfs.zip.uus": 15}, ['"55"'], clock="12:00"),
        Night("2026-12-26", served(15), 0, 15, "", {"gtfs.zip": 15}, ['"55"']),
    ]),
    ("two feeds published ahead each have their days", {"gtfs.zip": 5}, [
        Night("2026-12-21", served(15), 0, 5, KEPT_15, {"gtfs.zip": 5, "gtfs.zip.uus": 15}),
        Night("2026-12-22", served(25), 0, 5, "FEED.uus.2: uus feed, mis kehtib 2026-12-30 kuni 2027-06-30, jääb kõrvale",
              {"gtfs.zip": 5, "gtfs.zip.uus": 15, "gtfs.zip.uus.2": 25}, ['"15"']),
        Night("2026-12-26", served(25), 0, 15, "", {"gtfs.zip": 15, "gtfs.zip.uus.2": 25}, ['"25"']),
        Night("2026-12-29", served(25), 0, 15, "", {"gtfs.zip": 15, "gtfs.zip.uus.2": 25}),
        Night("2026-12-30", served(25), 0, 25, "", {"gtfs.zip": 25}),
    ]),
    ("a preview of another date changes no copy", {"gtfs.zip": 5}, [
        Night("2026-12-21", served(15), 0, 15, KEPT_15, {"gtfs.zip": 5, "gtfs.zip.uus": 15}, day="2026-12-28"),
        Night("2026-12-21", served(15), 0, 15, "", {"gtfs.zip": 5, "gtfs.zip.uus": 15}, day="2026-12-27",
              clock="12:00"),
        Night("2026-12-22", served(15), 0, 5, "", {"gtfs.zip": 5, "gtfs.zip.uus": 15}),
        Night("2026-12-22", served(45), 0, 45, "FEED.uus: uus feed, mis kehtib 2026-12-01 kuni 2027-03-31, jääb "
              "kõrvale", {"gtfs.zip": 5, "gtfs.zip.uus": 45}, day="2026-12-20", clock="12:00"),
        Night("2026-12-22", served(45), 0, 45, "", {"gtfs.zip": 45}, ['"45"'], clock="13:00"),
    ]),
    ("a kept feed damaged on disk is fetched again plainly", {"gtfs.zip": 5, "gtfs.zip.uus": -15}, [
        Night("2026-12-26", served(15), 0, 15, "FEED.uus: kõrvale hoitud feed on rikutud", {"gtfs.zip": 15},
              ['"15"', ""]),
    ]),
    ("no copy, and a kept feed that starts later", {"gtfs.zip.uus": 15}, [
        Night("2026-12-21", served(15), 1, None, "bussiaeg-gtfs: FEED: koopiat ei ole, ja kõrvale hoitud FEED.uus, mis "
              "kehtib 2026-12-26 kuni 2027-03-31, ei anna vastust: FEED.uus/feed_info.txt: kuupäev 2026-12-21 on "
              "väljaspool andmete kehtivust", {"gtfs.zip.uus": 15}, [""]),
        Night("2026-12-26", served(15), 0, 15, "", {"gtfs.zip": 15}, ['"15"']),
    ]),
    ("no copy before the first day of the first feed", {}, [
        Night("2026-12-21", served(15), 1, None, ["FEED: koopiat ei ole, ja kõrvale hoitud FEED.uus", KEPT_15],
              {"gtfs.zip.uus": 15}, [""]),
    ]),
    ("a newer copy removes a kept feed whose days it answers", {"gtfs.zip": 6, "gtfs.zip.uus": 15}, [
        Night("2026-12-21", served(45), 0, 45, "", {"gtfs.zip": 45}, ['"15"']),
        Night("2026-12-28", served(0, status=500), 0, 45, "HTTP 500; plaan on tehtud olemasolevast koopiast, mis kehtib "
              "2026-12-01 kuni 2027-03-31", {"gtfs.zip": 45}),
    ]),
    ("a failed download is told once a day, also when a kept feed answers", {"gtfs.zip": 5, "gtfs.zip.uus": 15}, [
        Night("2026-12-26", served(0, status=500), 0, 15, "FEED: feedi ei saa aadressilt URL: HTTP 500; plaan on tehtud "
              "kõrvale hoitud feedist, mis on nüüd koopia ja kehtib 2026-12-26 kuni 2027-03-31", {"gtfs.zip": 15}),
        Night("2026-12-26", served(0, status=500), 0, 15, "", {"gtfs.zip": 15}, clock="12:00"),
        Night("2026-12-26", served(0, status=404), 0, 15, "HTTP 404", {"gtfs.zip": 15}, clock="13:00"),
        Night("2026-12-27", served(0, status=404), 0, 15, "HTTP 404", {"gtfs.zip": 15}),
    ]),
    ("a server of Last-Modified alone is asked by it", {"gtfs.zip": 5}, [
        Night("2026-12-21", served(45, etag='', modified=LAST_MODIFIED), 0, 45, "", {"gtfs.zip": 45}, [""]),
        Night("2026-12-22", served(45, etag='', modified=LAST_MODIFIED), 0, 45, "", {"gtfs.zip": 45},
              ["since:" + LAST_MODIFIED]),
    ]),
    ("three kept feeds at most, the oldest going first", {"gtfs.zip": 5}, [
        Night("2026-12-21", served(15), 0, 5, KEPT_15, {"gtfs.zip": 5, "gtfs.zip.uus": 15}),
        Night("2026-12-22", served(25), 0, 5, "FEED.uus.2: uus feed", {"gtfs.zip": 5, "gtfs.zip.uus": 15,
                                                                        "gtfs.zip.uus.2": 25}),
        Night("2026-12-23", served(35), 0, 5, "FEED.uus.3: uus feed", {"gtfs.zip": 5, "gtfs.zip.uus": 15,
                                                                        "gtfs.zip.uus.2": 25, "gtfs.zip.uus.3": 35}),
        Night("2026-12-24", served(40), 0, 5, ["FEED.uus: kõrvale hoitud feed, mis kehtib 2026-12-26 kuni 2027-03-31, on "
                                               "eemaldatud: uuemaid hoitakse juba 3", "FEED.uus: uus feed, mis kehtib "
                                               "2027-01-10 kuni 2027-12-31, jääb kõrvale"],
              {"gtfs.zip": 5, "gtfs.zip.uus": 40, "gtfs.zip.uus.2": 25, "gtfs.zip.uus.3": 35}),
    ]),
    ("another operator's stop of the same stop_id is taken, with a warning", {"gtfs.zip": 6}, [
        Night("2026-12-21", served(58), 0, 58, "FEED: uues feedis on peatus teine kui koopias (stop_id „S1“: koopias "
              "„Sõlna tee“ (59.41000, 24.67000), uues „Tartu“ (58.38000, 26.72000), 164 km eemal); uus feed on võetud",
              {"gtfs.zip": 58}),
    ]),
    ("in the copy's last week, one plain request and one word of its end a day", {"gtfs.zip": 5}, [
        Night("2026-12-18", served(5), 0, 5, "", {"gtfs.zip": 5}, ['"5"'], clock="12:00"),
        *(Night(date, served(5), 0, 5, "FEED: andmed kehtivad kuni 2026-12-25, ja aadressil URL ei ole avaldatud "
                "feedi, mis kehtiks kuupäeval 2026-12-26" if clock == "00:01" else "", {"gtfs.zip": 5},
                ["" if clock == "00:01" else '"5"'], clock=clock)
          for date in ("2026-12-19", "2026-12-20") for clock in ("00:01", "06:01", "12:01", "23:01")),
    ]),
]


class Fetch(unittest.TestCase):
    def setUp(self):
        self.server = Server()
        self.addCleanup(self.server.close)
        # Nothing between the importer and 127.0.0.1; a stall given up soon.
        self.env = {k: v for k, v in os.environ.items() if not k.lower().endswith("_proxy")}
        self.env["BUSSIAEG_GTFS_OOTUS"] = "2"
        self.env["BUSSIAEG_GTFS_NYYD"] = at(DAY)

    def lay_copy(self, root, how):
        feed = os.path.join(root, "gtfs.zip")
        if how:
            with open(feed, "wb") as f:
                f.write({"damaged": bad_crc(COPY), "padded": PADDED_COPY}.get(how, COPY))
        if how in ("validators", "damaged"):
            with open(feed + ".allikas", "w") as f:
                f.write(validators(feed, self.server.url()))
        if how == "validators of another address":
            with open(feed, "wb") as f:
                f.write(COPY)
            with open(feed + ".allikas", "w") as f:
                f.write(validators(feed, self.server.url("/vana/gtfs.zip")))
        return feed

    def check_requests(self, asked):
        """What each request carried: the conditions asked, and who asks."""
        self.assertTrue(self.server.requests)
        for i, want in enumerate(asked if isinstance(asked, list) else [asked]):
            got = self.server.requests[i][1]
            self.assertEqual(got.get("if-none-match", ""), want)
            self.assertEqual("if-modified-since" in got, bool(want))
            self.assertTrue(got["user-agent"].startswith("bussiaeg-gtfs/"), got)
        if isinstance(asked, list):
            self.assertEqual(len(self.server.requests), len(asked))

    def test_cases(self):
        for name, behave, before, args, status, err, feed_after, rows_after, asked, besides in FETCH:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                self.server.behave = behave
                self.server.requests.clear()
                feed = self.lay_copy(root, before)
                target = os.path.join(root, "Sulvak11.txt")
                with open(target, "wb") as f:
                    f.write(OLD)
                # What a run killed before left beside the file goes, whatever
                # becomes of this one.
                with open(os.path.join(root, ".Sulvak11.txt.bussiaeg-gtfs-ABC123.uus"), "wb") as f:
                    f.write(b"left\n")
                out, rc, got = run([feed, "S1", *args, "--allikas", self.server.url(), "-o", target],
                                   env=dict(self.env, BUSSIAEG_GTFS_NYYD=at(args[0])))
                got = got.decode().replace(feed, "FEED")
                self.assertEqual((out, rc), (b"", status), got)
                self.assertIn(err.replace("URL", self.server.url()), got)
                if status == 0 and not err:
                    self.assertTrue(got == "" or " hoiatus: " in got, got)
                if feed_after is None:
                    self.assertFalse(os.path.exists(feed))
                else:
                    with open(feed, "rb") as f:
                        self.assertEqual(f.read(), feed_after)
                with open(target, "rb") as f:
                    written = f.read()
                self.assertEqual(written if rows_after is None else rows(written), OLD if rows_after is None
                                 else rows_after)
                self.assertEqual(sorted(n for n in os.listdir(root) if n not in ("gtfs.zip", "gtfs.zip.allikas")),
                                 sorted(["Sulvak11.txt", *besides]))
                for n, data in besides.items():
                    if data is not None:
                        with open(os.path.join(root, n), "rb") as f:
                            self.assertEqual(f.read(), data, n)
                self.check_requests(asked)

    def test_nights(self):
        for name, before, nights in NIGHTS:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                self.lay_nights(root, before)
                for i, n in enumerate(nights):
                    with self.subTest(night=i, date=n.date, clock=n.clock):
                        self.night(root, n)

    def lay_nights(self, root, before):
        """The feeds of before (name: minute) with times of change in the
        order given, the server's word of the last, and an old timetable."""
        for i, (name, minute) in enumerate(before.items()):
            path = os.path.join(root, name)
            with open(path, "wb") as f:
                f.write(bad_crc(PERIODS[abs(minute)]) if minute < 0 else PERIODS[minute])
            os.utime(path, ns=(10 ** 18 + i * 10 ** 9,) * 2)
        if before:
            last = os.path.join(root, list(before)[-1])
            with open(os.path.join(root, "gtfs.zip.allikas"), "w") as f:
                f.write(validators(os.path.join(root, "gtfs.zip"), self.server.url(), etag='"%d"' % abs(before[list(
                    before)[-1]]), modified=None, body=last))
        with open(os.path.join(root, "Sulvak11.txt"), "wb") as f:
            f.write(OLD)

    def night(self, root, n):
        feed, target = os.path.join(root, "gtfs.zip"), os.path.join(root, "Sulvak11.txt")
        with open(target, "rb") as f:
            old = f.read()
        self.server.behave = n.serve
        self.server.requests.clear()
        out, rc, err = run([feed, "S1", *([n.day] if n.day else []), "--allikas", self.server.url(), "-o", target],
                           env=dict(self.env, BUSSIAEG_GTFS_NYYD=at(n.date, n.clock)))
        err = err.decode().replace(feed, "FEED")
        self.assertEqual((out, rc), (b"", n.status), err)
        for piece in [n.err] if isinstance(n.err, str) else n.err:
            if piece:
                self.assertIn(piece.replace("URL", self.server.url()), err)
            else:
                self.assertEqual(err, "")
        with open(target, "rb") as f:
            self.assertEqual(rows(f.read()) if n.minute else f.read(), ["06:%02d" % n.minute] if n.minute else old)
        on_hand = {}
        for name in sorted(os.listdir(root)):
            if name not in ("Sulvak11.txt", "gtfs.zip.allikas"):
                with open(os.path.join(root, name), "rb") as f:
                    data = f.read()
                on_hand[name] = next((m for m, d in PERIODS.items() if d == data), name)
        self.assertEqual(on_hand, n.feeds)
        if n.asked is not None:
            self.assertEqual([r[1].get("if-none-match") or ("since:" + r[1]["if-modified-since"] if
                                                             "if-modified-since" in r[1] else "")
                              for r in self.server.requests], n.asked)

    def test_a_trickle_and_a_run_beside_it(self):
        # A server that sends 2 KiB/s, faster than a stall, is given up at
        # the refresh's deadline; meanwhile a plain run into the same
        # folder is not held up.
        padded = zip_bytes({"shapes.txt": os.urandom(64 << 10)})

        def trickle(h):
            h.send_response(200)
            h.send_header("Content-Length", str(len(padded)))
            h.end_headers()
            try:
                for i in range(0, len(padded), 256):
                    h.wfile.write(padded[i:i + 256])
                    h.wfile.flush()
                    time.sleep(0.125)
            except OSError:
                pass
            h.close_connection = True

        self.server.behave = trickle
        env = dict(self.env, BUSSIAEG_GTFS_TAHTAEG="3")
        with tempfile.TemporaryDirectory() as root:
            feed = self.lay_copy(root, "copy")
            plain = lay(os.path.join(root, "plain"))
            start = time.monotonic()
            refresh = subprocess.Popen([GTFS, feed, "S1", DAY, "--allikas", self.server.url(), "-o",
                                        os.path.join(root, "Sulvak11.txt")], env=env, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            while not self.server.requests and time.monotonic() - start < 10:
                time.sleep(0.01)
            time.sleep(0.5)
            beside = time.monotonic()
            self.assertEqual(run([plain, "S1", DAY, "-o", os.path.join(root, "other.txt")]), (b"", 0, b""))
            beside = time.monotonic() - beside
            _, err = refresh.communicate(timeout=60)
            took = time.monotonic() - start
            self.assertEqual(refresh.returncode, 0, err)
            self.assertIn(": uuendus ei jõudnud oma tähtajaks lõpule" + GONE, err.decode())
            # The refresh took its deadline; the plain run a small part of it.
            self.assertGreater(took, 3)
            self.assertLess(beside, took / 3)
            with open(feed, "rb") as f:
                self.assertEqual(f.read(), COPY)
            self.assertEqual(sorted(os.listdir(root)), ["Sulvak11.txt", "gtfs.zip", "gtfs.zip.allikas", "other.txt",
                                                        "plain"])

    def test_what_is_kept_of_the_server(self):
        # The validators the server gave, for its address without the user
        # and password, which no message shows either.
        with tempfile.TemporaryDirectory() as root:
            self.server.behave = fresh
            feed = self.lay_copy(root, None)
            url = self.server.url(user="keeper:s3cret@")
            self.assertEqual(run([feed, "S1", DAY, "--allikas", url], env=self.env)[1:], (0, b""))
            with open(feed + ".allikas") as f:
                self.assertEqual(f.read(), validators(feed, self.server.url(), plain=DAY))
            self.server.behave = send(b"", 500)
            _, rc, err = run([feed, "S1", DAY, "--allikas", url], env=self.env)
            self.assertEqual(rc, 0)
            self.assertIn(self.server.url(), err.decode())
            self.assertNotIn("s3cret", err.decode())
            # A redirect's validators are not the body's: the body here has
            # none.
            os.remove(feed + ".allikas")

            def moved(h):
                if h.path == "/gtfs.zip":
                    h.send_response(302)
                    h.send_header("Location", "/uus/gtfs.zip")
                    h.send_header("ETag", '"suunamine"')
                    h.send_header("Content-Length", "0")
                    h.end_headers()
                else:
                    send(COPY)(h)
            self.server.behave = moved
            self.assertEqual(run([feed, "S1", DAY, "--allikas", self.server.url()], env=self.env)[1:], (0, b""))
            with open(feed + ".allikas") as f:
                self.assertEqual(f.read(), validators(feed, self.server.url(), etag=None, modified=None, plain=DAY))
        # A ETag too long to keep whole is not kept at all.
        with tempfile.TemporaryDirectory() as root:
            self.server.behave = send(NEWER, headers=(("ETag", '"%s"' % ("x" * 2000)),))
            feed = self.lay_copy(root, None)
            self.assertEqual(run([feed, "S1", DAY, "--allikas", self.server.url()], env=self.env)[1:], (0, b""))
            with open(feed + ".allikas") as f:
                self.assertEqual(f.read(), validators(feed, self.server.url(), etag=None, modified=None, plain=DAY))

    def test_no_part_of_a_password(self):
        # Addresses whose user part cannot be told from the host, and
        # proxies libcurl would refuse: no part of the user or the password
        # shown, nothing asked of the server or of any resolver, and the
        # day's file made from the copy.
        secrets = ("keeper", "Pa", "w0rd", "corp", "s3", "cret", "tail")
        odd = ("me@corp.ee:s3cret@", "keeper:s3/cret@", "keeper:s3cret@tail@", "keeper:Pa#w0rd@", "keeper:Pa?w0rd@",
               "keeper:Pa@w0rd?@", "keeper:12#w0rd@")
        proxies = [(var, value) for var in ("http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY")
                   for value in ("socks9://keeper:Pa55w0rd@127.0.0.1:1", "http://keeper:Pa#w0rd@127.0.0.1:1",
                                 "http://keeper:Pa/w0rd@127.0.0.1:1", "http://keeper:Pa w0rd@127.0.0.1:1",
                                 "http://keeper:Pa55w0rd@127.0.0.1:99999", "http://keeper:Pa55w0rd@[::1:1")]
        traced = not strace_missing() and not SANITIZED
        with tempfile.TemporaryDirectory() as root:
            feed = self.lay_copy(root, "copy")
            self.server.behave = fresh
            for user, env, why in [
                    *((u, {}, "aadressi kasutajat ja salasõna ei saa hostist lahutada") for u in odd),
                    *(("", {var: value}, "keskkonnamuutuja %s ei ole puhverserveri aadress, mida saab kasutada" % var)
                      for var, value in proxies)]:
                with self.subTest(user=user, env=env):
                    self.server.requests.clear()
                    # A failure is told once a day: each is this one's first.
                    if os.path.exists(feed + ".allikas"):
                        os.remove(feed + ".allikas")
                    trace = os.path.join(root, "trace")
                    prefix = ["strace", "-f", "-qqq", "-o", trace, "-e", "trace=openat,connect"] if traced else []
                    _, rc, err = run([feed, "S1", DAY, "--allikas", self.server.url(user=user)],
                                     env=dict(self.env, **env), prefix=prefix)
                    err = err.decode()
                    self.assertEqual(rc, 0, err)
                    self.assertIn(": feedi ei saa aadressilt %s: %s" % (self.server.url(), why), err)
                    self.assertTrue(err.endswith(GONE), err)
                    for secret in secrets:
                        self.assertNotIn(secret, err.replace(root, "ROOT"))
                    self.assertEqual(self.server.requests, [])
                    if traced:
                        with open(trace) as f:
                            calls = f.read()
                        self.assertNotIn("connect(", calls)
                        for resolver in ("/etc/hosts", "/etc/resolv.conf", "/etc/nsswitch.conf", "/etc/gai.conf"):
                            self.assertNotIn(resolver, calls)
            # The upper-case HTTP_PROXY libcurl never reads: it stops nothing.
            _, rc, err = run([feed, "S1", DAY, "--allikas", self.server.url()],
                             env=dict(self.env, HTTP_PROXY="http://keeper:Pa#w0rd@127.0.0.1:1"))
            self.assertEqual((rc, err), (0, b""))
            with open(feed, "rb") as f:
                self.assertEqual(f.read(), NEWER)

    def test_a_file_beside_the_copy_that_cannot_be_kept(self):
        # What the server said cannot be read or kept: a warning, a request
        # without conditions, and the run goes on as the feeds decide. What
        # is no regular file is never opened where it could hold the run,
        # nor written through.
        self.server.behave = fresh
        elsewhere = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, elsewhere)
        kept = os.path.join(elsewhere, "kept")
        odd = "FEED.allikas: ei ole tavaline fail: seda ei loeta ega kirjutata, ja iga päring on tingimusteta"
        for how, name, warnings in (
                ("a folder", "gtfs.zip", [odd]),
                ("a FIFO", "gtfs.zip", [odd]),
                ("a link to a file elsewhere", "gtfs.zip", [odd]),
                ("a link to a device", "gtfs.zip", [odd]),
                ("a FIFO left by an earlier version for a new feed", "gtfs.zip", []),
                ("a name too long", "g" * 247 + ".zip", ["FEED.allikas: ei saa lugeda: File name too long; päring on "
                                                         "tingimusteta", "; järgmine päring on tingimusteta"])):
            for before in (None, "copy"):
                with self.subTest(how, copy=before), tempfile.TemporaryDirectory() as root:
                    feed = os.path.join(root, name)
                    if before:
                        with open(feed, "wb") as f:
                            f.write(COPY)
                    with open(kept, "w") as f:
                        f.write("URL %s\nETag %s\n" % (self.server.url(), ETAG))
                    side = feed + (".uus.allikas" if "earlier version" in how else ".allikas")
                    if how == "a folder":
                        os.mkdir(side)
                    elif "FIFO" in how:
                        os.mkfifo(side)
                    elif how == "a link to a file elsewhere":
                        os.symlink(kept, side)
                    elif how == "a link to a device":
                        os.symlink("/dev/zero", side)
                    self.server.requests.clear()
                    out, rc, err = run([feed, "S1", DAY, "--allikas", self.server.url()], env=self.env)
                    err = err.decode().replace(feed, "FEED")
                    self.assertEqual(rc, 0, err)
                    self.assertEqual(rows(out), NEWER_ROWS)
                    with open(feed, "rb") as f:
                        self.assertEqual(f.read(), NEWER)
                    for w in warnings:
                        self.assertIn(w, err)
                    self.assertTrue(all(" hoiatus: FEED.allikas: " in line for line in err.splitlines()), err)
                    if not warnings:
                        self.assertEqual(err, "")
                    self.check_requests("")
                    with open(kept) as f:
                        self.assertEqual(f.read(), "URL %s\nETag %s\n" % (self.server.url(), ETAG))
                    if how != "a name too long":
                        self.assertEqual(os.path.islink(side), "link" in how)
                        self.assertEqual(stat.S_ISFIFO(os.lstat(side).st_mode), "FIFO" in how)

    def test_faults_during_the_refresh(self):
        if strace_missing():
            self.skipTest(strace_missing())
        env = dict(self.env, ASAN_OPTIONS="detect_leaks=0")
        # A full disk for the body's first write: a warning, the copy whole
        # and read, nothing beside it. A rename that fails: the new feed
        # answered, and the day's file is its, but the copy stays.
        for call, error, made in (("write", "ENOSPC", COPY_ROWS), ("rename", "EIO", NEWER_ROWS)):
            # A sanitizer's checks write to a pipe of their own first, which
            # would take the fault; the body's file has a name made as it
            # opens, which strace cannot be told.
            if SANITIZED and call == "write":
                continue
            with self.subTest(call), tempfile.TemporaryDirectory() as root:
                self.server.behave = fresh
                feed = self.lay_copy(root, "copy")
                out, rc, got = run([feed, "S1", DAY, "--allikas", self.server.url()], env=env,
                                   prefix=["strace", "-qqq", "-o", "/dev/null", "-e", "trace=" + call,
                                           "-e", "inject=%s:error=%s:when=1" % (call, error)])
                err = {"ENOSPC": "No space left on device", "EIO": "Input/output error"}[error]
                self.assertEqual(rc, 0, got)
                self.assertIn(err + GONE if call == "write" else
                              "FEED: uus feed andis plaani, kuid ei saa koopiaks: ei saa kirjutada: " + err,
                              got.decode().replace(feed, "FEED"))
                self.assertEqual(rows(out), made)
                with open(feed, "rb") as f:
                    self.assertEqual(f.read(), COPY)
                self.assertEqual(sorted(os.listdir(root)), ["gtfs.zip", "gtfs.zip.allikas"])
        # A signal while the body is on its way, and one while it is checked:
        # the run ends by it, the copy whole, nothing beside it. The check is
        # made to wait by holding the body's fsync, which comes between the
        # two, for the signal to come.
        for when in ("download", "check"):
            with self.subTest(when), tempfile.TemporaryDirectory() as root:
                if when == "download":
                    self.server.behave = send(NEWER, then=lambda h: time.sleep(5))
                    prefix = []
                else:
                    self.server.behave = fresh
                    trace = os.path.join(root, "..", os.path.basename(root) + ".trace")
                    prefix = ["strace", "-qqq", "-o", trace, "-e", "trace=fsync",
                              "-e", "inject=fsync:delay_enter=1000000:when=1"]
                feed = self.lay_copy(root, "copy")
                p = subprocess.Popen([*prefix, GTFS, feed, "S1", DAY, "--allikas", self.server.url()], env=env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                deadline = time.monotonic() + 10
                child = p.pid
                while time.monotonic() < deadline:
                    if when == "download" and self.server.requests:
                        break
                    if when == "check" and os.path.exists(trace) and "fsync(" in open(trace).read():
                        child = tracee(p.pid)
                        break
                    time.sleep(0.01)
                time.sleep(0.3 if when == "download" else 0.1)
                self.server.requests.clear()
                os.kill(child, signal.SIGTERM)
                _, err = p.communicate(timeout=30)
                self.assertEqual((p.returncode, err), (-signal.SIGTERM, b""))
                with open(feed, "rb") as f:
                    self.assertEqual(f.read(), COPY)
                self.assertEqual(sorted(os.listdir(root)), ["gtfs.zip", "gtfs.zip.allikas"])
                if when == "check":
                    os.remove(trace)

    def test_a_deadline_past_any_sense(self):
        # The most seconds a number holds is no deadline, not a sum that
        # overflows into one long past.
        self.server.behave = fresh
        with tempfile.TemporaryDirectory() as root:
            feed = self.lay_copy(root, "copy")
            out, rc, err = run([feed, "S1", DAY, "--allikas", self.server.url()],
                               env=dict(self.env, BUSSIAEG_GTFS_TAHTAEG=str(2**63 - 1)))
            self.assertEqual((rc, err), (0, b""))
            with open(feed, "rb") as f:
                self.assertEqual(f.read(), NEWER)

    def test_the_deadline_after_the_download(self):
        # A body that arrives in time, but whose check, or whose plan, ends
        # past the deadline: given up, the copy stays, and the warning says
        # why. The deadline is made to pass by holding the body's flush to
        # the disk, the last step of the download, or the plan's opening of
        # the body, found in a first run of the same command.
        if strace_missing():
            self.skipTest(strace_missing())
        self.server.behave = fresh
        env = dict(self.env, BUSSIAEG_GTFS_TAHTAEG="2", ASAN_OPTIONS="detect_leaks=0")
        with tempfile.TemporaryDirectory() as root:
            feed = self.lay_copy(root, "copy")
            trace = os.path.join(root, "..", os.path.basename(root) + ".trace")
            self.addCleanup(lambda: os.path.exists(trace) and os.remove(trace))
            # Counted with the deadline far, so that a slow machine opens
            # all that a run opens.
            run([feed, "S1", DAY, "--allikas", self.server.url()], env=dict(env, BUSSIAEG_GTFS_TAHTAEG="600"),
                prefix=["strace", "-qqq", "-o", trace, "-e", "trace=openat"])
            with open(trace) as f:
                opened = [line for line in f if "openat(" in line]
            # The body is opened for its check, for its period, then for its plan.
            body = [i for i, line in enumerate(opened) if ".gtfs.zip.bussiaeg-gtfs-" in line]
            for how, inject in (("the check", "fsync:delay_enter=3000000:when=1"),
                                ("the plan", "openat:delay_exit=3000000:when=%d" % (body[2] + 1))):
                with self.subTest(how):
                    self.lay_copy(root, "copy")
                    for name in os.listdir(root):
                        if name != "gtfs.zip":
                            os.remove(os.path.join(root, name))
                    out, rc, err = run([feed, "S1", DAY, "--allikas", self.server.url()], env=env,
                                       prefix=["strace", "-qqq", "-o", "/dev/null", "-e",
                                               "trace=" + inject.split(":")[0], "-e", "inject=" + inject])
                    self.assertEqual(rc, 0, err)
                    self.assertTrue(err.decode().endswith(": uuendus ei jõudnud oma tähtajaks lõpule" + GONE), err)
                    self.assertEqual(rows(out), COPY_ROWS)
                    with open(feed, "rb") as f:
                        self.assertEqual(f.read(), COPY)
                    self.assertEqual(sorted(os.listdir(root)), ["gtfs.zip", "gtfs.zip.allikas"])

    def test_a_feed_behind_a_link(self):
        # FEED a link into another folder: what the refresh keeps lies
        # beside the file it names, found there, and left nowhere else.
        self.server.behave = served(15)
        with tempfile.TemporaryDirectory() as root:
            here, there = os.path.join(root, "here"), os.path.join(root, "there")
            os.mkdir(here)
            os.mkdir(there)
            with open(os.path.join(there, "gtfs.zip"), "wb") as f:
                f.write(PERIODS[5])
            feed = os.path.join(here, "gtfs.zip")
            os.symlink(os.path.join("..", "there", "gtfs.zip"), feed)
            target = os.path.join(here, "Sulvak11.txt")
            for date, minute, beside in (("2026-12-21", 5, ["gtfs.zip", "gtfs.zip.allikas", "gtfs.zip.uus"]),
                                         ("2026-12-22", 5, ["gtfs.zip", "gtfs.zip.allikas", "gtfs.zip.uus"]),
                                         ("2026-12-26", 15, ["gtfs.zip", "gtfs.zip.allikas"])):
                with self.subTest(date):
                    self.server.requests.clear()
                    out, rc, err = run([feed, "S1", "--allikas", self.server.url(), "-o", target],
                                       env=dict(self.env, BUSSIAEG_GTFS_NYYD=at(date, "00:01")))
                    self.assertEqual((out, rc), (b"", 0), err)
                    with open(target, "rb") as f:
                        self.assertEqual(rows(f.read()), ["06:%02d" % minute])
                    self.assertEqual(sorted(os.listdir(here)), ["Sulvak11.txt", "gtfs.zip"])
                    self.assertTrue(os.path.islink(feed))
                    self.assertEqual(sorted(os.listdir(there)), beside)
                    with open(os.path.join(there, "gtfs.zip"), "rb") as f:
                        self.assertEqual(f.read(), PERIODS[minute])
                    self.assertEqual([r[1].get("if-none-match", "") for r in self.server.requests],
                                     ["" if date == "2026-12-21" else '"15"'])
                    if date == "2026-12-21":
                        self.assertIn(os.path.join(here, "..", "there", "gtfs.zip.uus") + ": uus feed", err.decode())

    def test_a_takeover_cut_short(self):
        # A run killed between the two renames of a takeover (the copy kept
        # by a second name, the kept feed not yet over it) leaves one feed
        # by two names; the next run keeps it by one, and what each says of
        # a file is of one that is there. A file beside the copy left by an
        # earlier version goes too.
        if strace_missing():
            self.skipTest(strace_missing())
        short = period_feed(16, b"20261226", b"20261228")
        with tempfile.TemporaryDirectory() as root:
            feed, target = os.path.join(root, "gtfs.zip"), os.path.join(root, "Sulvak11.txt")
            for name, data in (("gtfs.zip", PERIODS[6]), ("gtfs.zip.uus", short)):
                with open(os.path.join(root, name), "wb") as f:
                    f.write(data)
            with open(feed + ".uus.allikas", "w") as f:
                f.write("URL %s\nETag \"16\"\n" % self.server.url())
            self.server.behave = send(b"", 500)
            args = [feed, "S1", "--allikas", self.server.url(), "-o", target]
            env = dict(self.env, BUSSIAEG_GTFS_NYYD=at("2026-12-26", "00:01"), ASAN_OPTIONS="detect_leaks=0")
            _, rc, _ = run(args, env=env, prefix=["strace", "-qqq", "-o", "/dev/null", "-e",
                                                   "trace=rename,renameat,renameat2", "-e",
                                                   "inject=rename,renameat,renameat2:signal=SIGKILL:when=1"])
            self.assertEqual(rc, -signal.SIGKILL)
            self.assertEqual(os.stat(feed).st_ino, os.stat(feed + ".uus.2").st_ino)
            for date, minute, on_hand in (("2026-12-26", 16, {"gtfs.zip": short, "gtfs.zip.uus.2": PERIODS[6]}),
                                          ("2026-12-29", 6, {"gtfs.zip": PERIODS[6]})):
                with self.subTest(date):
                    out, rc, err = run(args, env=dict(env, BUSSIAEG_GTFS_NYYD=at(date, "00:01")))
                    self.assertEqual((out, rc), (b"", 0), err)
                    with open(target, "rb") as f:
                        self.assertEqual(rows(f.read()), ["06:%02d" % minute])
                    for word in err.decode().split():
                        if word.startswith(root):
                            self.assertTrue(os.path.exists(word.rstrip(":,;")), (word, err))
                    names = sorted(os.listdir(root))
                    self.assertEqual(names, sorted(["Sulvak11.txt", "gtfs.zip.allikas", *on_hand]))
                    for name, data in on_hand.items():
                        with open(os.path.join(root, name), "rb") as f:
                            self.assertEqual(f.read(), data, name)

    def test_runs_at_once(self):
        # Twenty runs of one job at once take their turns: one download,
        # nineteen requests by its validators, one feed kept, and no message
        # that names a file that is not there.
        self.server.behave = served(15)
        with tempfile.TemporaryDirectory() as root:
            with open(os.path.join(root, "gtfs.zip"), "wb") as f:
                f.write(PERIODS[5])
            env = dict(self.env, BUSSIAEG_GTFS_NYYD=at("2026-12-21", "00:01"))
            runs = [subprocess.Popen([GTFS, os.path.join(root, "gtfs.zip"), "S1", "--allikas", self.server.url(),
                                      "-o", os.path.join(root, "Sulvak11.txt")], env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE) for _ in range(20)]
            said = []
            for p in runs:
                _, err = p.communicate(timeout=120)
                self.assertEqual(p.returncode, 0, err)
                said.append(err.decode())
            self.assertEqual(sorted(r[1].get("if-none-match", "") for r in self.server.requests), [""] + ['"15"'] * 19)
            self.assertEqual(sorted(os.listdir(root)), ["Sulvak11.txt", "gtfs.zip", "gtfs.zip.allikas", "gtfs.zip.uus"])
            self.assertEqual([s for s in said if s], [" hoiatus: ".join(["bussiaeg-gtfs:", KEPT_15.replace(
                "FEED", os.path.join(root, "gtfs.zip")) + COPY_5 + "\n"])])

    def test_the_nightly_recipe_in_every_zone(self):
        # The crontab line of the README and the man page makes the stop's
        # new day's file within a minute of its midnight whatever zone the
        # machine keeps, on the days the clocks change too; a run at that
        # moment writes the new day's file.
        lines = []
        for name in ("README.md", os.path.join("man", "bussiaeg-gtfs.1")):
            with open(os.path.join(os.path.dirname(HERE), "..", name)) as f:
                lines += [line for line in f if "* * * *" in line and "--allikas" in line.replace("\\-", "-")]
        self.assertGreaterEqual(len(lines), 3, lines)
        minutes = set()
        for line in lines:
            field = line.split()[0]
            self.assertEqual(line.split()[1:5], ["*"] * 4, line)
            minutes.add(frozenset(int(m) for m in field.split(",")))
        self.assertEqual(len(minutes), 1, lines)
        minutes = next(iter(minutes))
        stop = zoneinfo.ZoneInfo("Europe/Tallinn")
        with tempfile.TemporaryDirectory() as root:
            feed = lay(root)
            for machine in ("UTC", "Europe/Tallinn", "America/New_York", "Asia/Kolkata", "Asia/Kathmandu",
                            "America/St_Johns", "Australia/Eucla", "Pacific/Chatham"):
                for day in ("2026-03-29", "2026-03-30", "2026-10-25", "2026-12-21"):
                    with self.subTest(machine=machine, day=day):
                        midnight = datetime.datetime.fromisoformat(day).replace(tzinfo=stop)
                        first = midnight
                        while first.astimezone(zoneinfo.ZoneInfo(machine)).minute not in minutes:
                            first += datetime.timedelta(minutes=1)
                        self.assertLessEqual(first - midnight, datetime.timedelta(minutes=1))
                        out, rc, err = run([feed, "S1"], env=dict(self.env, BUSSIAEG_GTFS_NYYD=str(int(
                            first.timestamp()))))
                        self.assertEqual(rc, 0, err)
                        self.assertIn(day.encode(), out.split(b"\n")[0] + out.split(b"\n")[1])

    def test_https(self):
        if shutil.which("openssl") is None:
            self.skipTest("no openssl to make a certificate with")
        import ssl
        with tempfile.TemporaryDirectory() as root:
            cert, key = os.path.join(root, "cert.pem"), os.path.join(root, "key.pem")
            subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                            "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"],
                           check=True, capture_output=True)
            tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            tls.load_cert_chain(cert, key)
            server = Server(tls)
            self.addCleanup(server.close)
            server.behave = fresh
            feed = os.path.join(root, "gtfs.zip")
            url = server.url(scheme="https")
            # Refused without the CA that signed it: no copy, status 2.
            _, rc, err = run([feed, "S1", DAY, "--allikas", url], env=self.env)
            self.assertEqual(rc, 2, err)
            self.assertIn("koopiat ei ole", err.decode())
            self.assertFalse(os.path.exists(feed))
            # Accepted with it.
            trusted = dict(self.env, CURL_CA_BUNDLE=cert)
            out, rc, err = run([feed, "S1", DAY, "--allikas", url], env=trusted)
            self.assertEqual((rc, err), (0, b""))
            self.assertEqual(rows(out), NEWER_ROWS)
            # Sent on to plain HTTP, where anyone could give another: not
            # followed, and the copy is read.
            os.remove(feed + ".allikas")
            server.behave = redirect(self.server.url())
            out, rc, err = run([feed, "S1", DAY, "--allikas", url], env=trusted)
            self.assertEqual(rc, 0, err)
            self.assertIn("Unsupported protocol (Protocol \"http\" not supported", err.decode())
            self.assertEqual(rows(out), NEWER_ROWS)
            self.assertEqual(self.server.requests, [])


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    GTFS, KONTROLL, BUSSIAEG = (os.path.abspath(a) for a in sys.argv[1:4])
    rest = sys.argv[4:]
    if "--sanitized" in rest:
        rest.remove("--sanitized")
        SANITIZED = True
    unittest.main(argv=sys.argv[:1] + rest, verbosity=2)
