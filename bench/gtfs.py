#!/usr/bin/env python3
"""Benchmark of bussiaeg-gtfs on feeds of national size, beside its floors.

Generates (once each, into the temporary folder) zipped GTFS feeds of ROWS
stop_times rows, in two shapes, each with every row timed and with a third of
the rows at the stop asked for untimed, to be interpolated:

- the benchmark's own: 8 columns, LF line ends, every trip on a service
  of the week;
- shaped like a real operator's: 10 columns (an empty stop_headsign,
  shape_dist_traveled with four decimals, timepoint), CR LF, numeric
  stop_ids, trip_ids like c3_357821862, about 48 rows a trip, and three
  quarters of the trips on services that do not reach the date.

On each it times, side by side and alternately, bussiaeg-gtfs making the
stop's timetable, `unzip -p FEED stop_times.txt > /dev/null`, and a plain
ISA-L inflate of the same member (bussiaeg_inflate, the floor of any reader
of it). It prints the best wall time of several runs of each as ratios,
measured in the same run, which unlike seconds compare across machines: the
importer's to ISA-L inflate and to `unzip -p`, and unzip's to ISA-L; and the
importer's peak memory (from GNU time).

With --stored it also times the importer on the same feed stored without
compression, as a ratio to ISA-L inflating the deflated member: the parse
thread's own speed, apart from inflating. With --many it times, beside one
stop's run, a list of 1,000 of the feed's stops (--nimekiri) and every stop
(--koik, its files written to a folder on the temporary folder's disk), and
their peak memory. With --cpus LIST every command it times runs pinned to
those CPUs (taskset -c), as on the smallest machine the importer must run on.

usage: gtfs.py BUSSIAEG_GTFS BUSSIAEG_INFLATE [--rows N] [--runs N] [--only SHAPE] [--stored] [--many]
               [--cpus LIST]
"""
import argparse
import os
import random
import shutil
import subprocess
import tempfile
import time
import zipfile

STOPS = 20000
STOPS_PER_TRIP = 25
STOP = "S00042"


def generate(path, rows, untimed=False):
    """A feed of rows stop_times rows: trips of 25 stops over 20 000 stops,
    on weekday, Saturday and Sunday services, grouped by trip as feeds
    usually are. The stop S00042 lies on some thousands of them; with
    untimed, every third of its rows has no time."""
    r = random.Random(42)
    trips = rows // STOPS_PER_TRIP
    tmp = path + ".part"
    at_stop = 0
    with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        z.writestr("agency.txt", "agency_id,agency_name,agency_url,agency_timezone\n"
                                 "A,Riiklik,https://example.ee,Europe/Tallinn\n")
        z.writestr("feed_info.txt", "feed_publisher_name,feed_publisher_url,feed_lang,feed_version\n"
                                    "Transpordiamet,https://example.ee,et,bench\n")
        z.writestr("stops.txt", "stop_id,stop_code,stop_name,stop_lat,stop_lon\n" + "".join(
            "S%05d,%d,Peatus %d,59.%05d,24.%05d\n" % (i, 10000 + i, i, i, i) for i in range(STOPS)))
        z.writestr("routes.txt", "route_id,agency_id,route_short_name,route_long_name,route_type\n" + "".join(
            "R%d,A,%d,Liin %d,3\n" % (i, i, i) for i in range(400)))
        z.writestr("calendar.txt", "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,"
                                   "start_date,end_date\n"
                                   "TA,1,1,1,1,1,0,0,20260101,20271231\n"
                                   "L,0,0,0,0,0,1,0,20260101,20271231\n"
                                   "P,0,0,0,0,0,0,1,20260101,20271231\n")
        z.writestr("calendar_dates.txt", "service_id,date,exception_type\nTA,20261224,2\nP,20261224,1\n")
        services = ["TA"] * 5 + ["L", "P"]
        z.writestr("trips.txt", "route_id,service_id,trip_id,trip_headsign,direction_id,shape_id\n" + "".join(
            "R%d,%s,T%07d,Suund,%d,SH%d\n" % (t % 400, services[t % 7], t, t % 2, t % 400) for t in range(trips)))
        with z.open("stop_times.txt", "w", force_zip64=True) as f:
            f.write(b"trip_id,arrival_time,departure_time,stop_id,stop_sequence,pickup_type,drop_off_type,"
                    b"shape_dist_traveled\n")
            for t in range(trips):
                start = r.randrange(5 * 3600, 25 * 3600)
                first = r.randrange(STOPS - STOPS_PER_TRIP * 3)
                lines = []
                for s in range(STOPS_PER_TRIP):
                    tm = start + s * 95
                    clock = b"%02d:%02d:%02d" % (tm // 3600, tm // 60 % 60, tm % 60)
                    stop = first + 3 * s
                    if untimed and stop == 42 and 0 < s < STOPS_PER_TRIP - 1:
                        at_stop += 1
                        if at_stop % 3 == 0:
                            clock = b""
                    lines.append(b"T%07d,%s,%s,S%05d,%d,0,0,%.1f\n"
                                 % (t, clock, clock, stop, s + 1, s * 412.5))
                f.write(b"".join(lines))
    os.replace(tmp, path)


REAL_STOP = "6675"


def generate_real(path, rows, untimed=False):
    """A feed shaped like a real operator's (see the top of the file), of
    rows stop_times rows in trip order."""
    r = random.Random(7)
    per_trip = 48
    trips = rows // per_trip
    stops = 9000
    tmp = path + ".part"
    at_stop = 0
    with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        z.writestr("agency.txt", "agency_id,agency_name,agency_url,agency_timezone\r\n"
                                 "1,Operator,https://example.ee,Europe/Tallinn\r\n")
        z.writestr("feed_info.txt", "feed_publisher_name,feed_publisher_url,feed_lang,feed_version,"
                                    "feed_start_date,feed_end_date\r\nOperator,https://example.ee,et,real,"
                                    "20260101,20271231\r\n")
        z.writestr("stops.txt", "stop_id,stop_code,stop_name,stop_lat,stop_lon,location_type,parent_station\r\n"
                   + "".join("%d,%d,Stop %d,59.%05d,24.%05d,0,\r\n" % (i, i, i, i, i) for i in range(stops)))
        z.writestr("routes.txt", "route_id,agency_id,route_short_name,route_long_name,route_type\r\n" + "".join(
            "%d,1,%d,Route %d,3\r\n" % (i, i, i) for i in range(600)))
        # Of every four services, one runs in the weeks around the date; the
        # others in a period far from it.
        services = []
        cal = "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\r\n"
        for i in range(400):
            near = i % 4 == 0
            cal += "%d,1,1,1,1,1,%d,%d,%s\r\n" % (i, i % 3 == 0, i % 5 == 0,
                                                  "20261101,20270131" if near else "20270601,20270831")
            services.append(i)
        z.writestr("calendar.txt", cal)
        trip_ids = ["c3_%d" % (357000000 + 7 * t) for t in range(trips)]
        z.writestr("trips.txt", "route_id,service_id,trip_id,trip_headsign,direction_id,shape_id\r\n" + "".join(
            "%d,%d,%s,,%d,s%d\r\n" % (t % 600, services[t % 400], trip_ids[t], t % 2, t % 600) for t in range(trips)))
        with z.open("stop_times.txt", "w", force_zip64=True) as f:
            f.write(b"trip_id,arrival_time,departure_time,stop_id,stop_sequence,stop_headsign,pickup_type,"
                    b"drop_off_type,shape_dist_traveled,timepoint\r\n")
            for t in range(trips):
                start = r.randrange(4 * 3600, 26 * 3600)
                first = r.randrange(stops - per_trip * 2)
                tid = trip_ids[t].encode()
                lines = []
                dist = 0.0
                for s in range(per_trip):
                    tm = start + s * 71
                    clock = b"%02d:%02d:%02d" % (tm // 3600, tm // 60 % 60, tm % 60)
                    stop = first + 2 * s if s != 20 or t % 25 else int(REAL_STOP)
                    if untimed and stop == int(REAL_STOP):
                        at_stop += 1
                        if at_stop % 3 == 0:
                            clock = b""
                    dist += 0.3921
                    lines.append(b"%s,%s,%s,%d,%d,,0,0,%.4f,%d\r\n" % (tid, clock, clock, stop, s + 1, dist, 1))
                f.write(b"".join(lines))
    os.replace(tmp, path)


def stored(feed):
    """The feed beside feed, every member stored: made once."""
    path = feed[:-4] + "-stored.zip"
    if not os.path.exists(path):
        with zipfile.ZipFile(feed) as src, zipfile.ZipFile(path + ".part", "w", zipfile.ZIP_STORED) as dst:
            for info in src.infolist():
                with src.open(info) as r, dst.open(info.filename, "w", force_zip64=True) as w:
                    shutil.copyfileobj(r, w, 1 << 20)
        os.replace(path + ".part", path)
    return path


def measure(command, pin=()):
    """Wall seconds and peak resident KiB of one run, its output thrown away."""
    with tempfile.TemporaryFile() as err:
        start = time.perf_counter()
        subprocess.run(["/usr/bin/time", "-f", "%M", *pin, "sh", "-c", 'exec "$@" > /dev/null 2>/dev/null', "sh",
                        *command], stderr=err, check=False)
        seconds = time.perf_counter() - start
        err.seek(0)
        return seconds, int(err.read().split()[-1])


def best_of(programs, runs, pin):
    """The best seconds and the peak KiB of each command, run alternately."""
    best = [float("inf")] * len(programs)
    peak = [0] * len(programs)
    for _ in range(runs):
        for k, command in enumerate(programs):
            s, kib = measure(command, pin)
            best[k] = min(best[k], s)
            peak[k] = max(peak[k], kib)
    return best, peak


def stop_ids(feed):
    with zipfile.ZipFile(feed) as z, z.open("stops.txt") as f:
        lines = f.read().decode().splitlines()
    return [line.split(",")[0] for line in lines[1:] if line]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("gtfs")
    ap.add_argument("inflate")
    ap.add_argument("--rows", type=int, default=10_000_000)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--only", choices=("bench", "real"))
    ap.add_argument("--stored", action="store_true")
    ap.add_argument("--many", action="store_true")
    ap.add_argument("--cpus")
    a = ap.parse_args()
    pin = ["taskset", "-c", a.cpus] if a.cpus else []
    gtfs = os.path.abspath(a.gtfs)
    print("| workload (%d rows) | bussiaeg-gtfs to ISA-L inflate | bussiaeg-gtfs to `unzip -p` | `unzip -p` to ISA-L "
          "|%s bussiaeg-gtfs MiB |" % (a.rows, " stored, to ISA-L inflate |" if a.stored else ""))
    print("|---|---:|---:|---:|%s---:|" % ("---:|" if a.stored else ""))
    shapes = [("bench", STOP, generate, "8 columns, LF"), ("real", REAL_STOP, generate_real, "10 columns, CR LF")]
    many = []
    for shape, stop, make, what in shapes:
        if a.only and shape != a.only:
            continue
        for untimed in (False, True):
            feed = os.path.join(tempfile.gettempdir(), "bussiaeg-gtfs-%s-%d%s.zip"
                                % (shape, a.rows, "-untimed" if untimed else ""))
            if not os.path.exists(feed):
                make(feed, a.rows, untimed)
            programs = [[gtfs, feed, stop, "2026-12-21"],
                        ["unzip", "-p", feed, "stop_times.txt"],
                        [os.path.abspath(a.inflate), feed, "stop_times.txt"]]
            if a.stored:
                programs.append([gtfs, stored(feed), stop, "2026-12-21"])
            best, peak = best_of(programs, a.runs, pin)
            name = "%s, %s" % (what, "a third of the stop's rows untimed" if untimed else "every row timed")
            print("| %s | %.2f | %.2f | %.2f |%s %.1f |" % (name, best[0] / best[2], best[0] / best[1], best[1] / best[2],
                                                         " %.2f |" % (best[3] / best[2]) if a.stored else "",
                                                         peak[0] / 1024))
            if a.many and not untimed:
                many.append((what, feed, stop))
    if not many:
        return
    print()
    print("| workload (%d rows) | stops | 1,000 stops (`--nimekiri`) to one | every stop (`--koik`) to one "
          "| one stop MiB | 1,000 stops MiB | every stop MiB |" % a.rows)
    print("|---|---:|---:|---:|---:|---:|---:|")
    for what, feed, stop in many:
        with tempfile.TemporaryDirectory() as root:
            ids = stop_ids(feed)
            step = max(1, len(ids) // 1000)
            lst = os.path.join(root, "list.csv")
            with open(lst, "w") as f:
                f.write("peatus,fail,liinid\n" + "".join("stop_id:%s,l/%s.txt,\n" % (i, i) for i in ids[::step][:1000]))
            os.mkdir(os.path.join(root, "l"))
            programs = [[gtfs, feed, stop, "2026-12-21"], [gtfs, feed, "2026-12-21", "--nimekiri", lst],
                        [gtfs, feed, "2026-12-21", "--koik", os.path.join(root, "koik")]]
            best, peak = best_of(programs, a.runs, pin)
            print("| %s | %d | %.2f | %.2f | %.1f | %.1f | %.1f |" % (what, len(ids), best[1] / best[0], best[2] / best[0],
                                                                    peak[0] / 1024, peak[1] / 1024, peak[2] / 1024))


if __name__ == "__main__":
    main()
