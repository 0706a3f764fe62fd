#!/usr/bin/env python3
"""Benchmark of bussiaeg-gtfs on feeds of national size, beside its floor.

Generates (once each, into --dir, by default build/bench-feeds beside this
tree) the seven shapes of feed of bench/feeds.py, of ROWS stop_times.txt
rows, each zipped at level 6 and with `zip -9`. On each it times, side by
side and alternately, bussiaeg-gtfs making the timetable of each of the
feed's three stops (BUSY, QUIET and UNTIMED), and the floor: ISA-L
inflating every member the importer reads, one after another, each checked
against its CRC (bussiaeg_inflate), the least any reader of them does. It
prints the best wall time of several runs of each as a ratio to the floor,
measured in the same run, which unlike seconds compares across machines,
beside the floor of stop_times.txt alone; and the importer's peak memory
(from GNU time).

With --stored it also times the importer on the same feed with every
member stored, not deflated, as a ratio to the same floor: the parse
thread's own speed. With --tables it times instead feeds whose one table
(calendar.txt, routes.txt, stops.txt, trips.txt) is grown to 10^6 and 10^7
rows, as a ratio to ISA-L inflating that member. With --many it times,
beside one stop's run, a list of 1,000 of the feed's stops (--nimekiri)
and every stop (--koik, its files written to a folder on the temporary
folder's disk), and their peak memory. With --cpus LIST every command it
times runs pinned to those CPUs (taskset -c), as on the smallest machine
the importer must run on.

usage: gtfs.py BUSSIAEG_GTFS BUSSIAEG_INFLATE [--rows N] [--runs N] [--only SHAPE,...] [--levels 6,9]
               [--stored] [--tables] [--many] [--cpus LIST] [--dir DIR] [--copies N] [--make]
"""
import argparse
import os
import shutil
import subprocess
import tempfile
import time
import zipfile

import feeds

# The files the importer reads, when the feed has them.
READ = ("agency.txt", "calendar.txt", "calendar_dates.txt", "feed_info.txt", "frequencies.txt", "routes.txt",
        "stop_times.txt", "stops.txt", "trips.txt")


def members(feed):
    """The members of feed that the importer reads, with their folder."""
    with zipfile.ZipFile(feed) as z:
        return [n for n in z.namelist() if n.rsplit("/", 1)[-1] in READ]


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
    with zipfile.ZipFile(feed) as z:
        name = next(n for n in z.namelist() if n.endswith("stops.txt"))
        lines = z.read(name).decode().splitlines()
    return [line.split(",")[0].strip() for line in lines[1:] if line]


def shapes_table(a, gtfs, inflate, pin):
    print("| shape | zip | floor s | ISA-L of stop_times.txt to floor | busy to floor | quiet to floor "
          "| untimed to floor |%s busy MiB | quiet MiB | untimed MiB |" % (" stored busy to floor |" if a.stored else ""))
    print("|---|---|---:|---:|---:|---:|---:|%s---:|---:|---:|" % ("---:|" if a.stored else ""))
    many = []
    for shape in feeds.SHAPES:
        if a.only and shape.name not in a.only:
            continue
        if a.copies and shape.split:
            shape.copies = a.copies
        paths = feeds.feeds(shape, a.dir, a.rows, a.levels)
        if a.make:
            continue
        for level in a.levels:
            feed = paths[level]
            read = members(feed)
            st = [n for n in read if n.endswith("stop_times.txt")]
            programs = [[inflate, feed, *read], [inflate, feed, *st]]
            programs += [[gtfs, feed, stop, feeds.DAY] for stop in (feeds.BUSY, feeds.QUIET, feeds.UNTIMED)]
            if a.stored:
                programs.append([gtfs, stored(feed), feeds.BUSY, feeds.DAY])
            best, peak = best_of(programs, a.runs, pin)
            floor = best[0]
            print("| %s | %s | %.3f | %.2f | %.2f | %.2f | %.2f |%s %.1f | %.1f | %.1f |" % (
                shape.what, "level 6" if level == 6 else "`zip -9`", floor, best[1] / floor, best[2] / floor,
                best[3] / floor, best[4] / floor, " %.2f |" % (best[5] / floor) if a.stored else "",
                peak[2] / 1024, peak[3] / 1024, peak[4] / 1024), flush=True)
            if a.many and level == a.levels[0]:
                many.append((shape.what, feed))
    return many


def tables_table(a, gtfs, inflate, pin):
    print("| table grown | rows | importer to ISA-L of the member | importer MiB | MiB past 64, a row |")
    print("|---|---:|---:|---:|---:|")
    for table in ("calendar.txt", "routes.txt", "stops.txt", "trips.txt"):
        for n in (10 ** 6, 10 ** 7):
            if n > a.rows:
                continue
            feed = feeds.grown_feed(a.dir, table, n)
            programs = [[inflate, feed, table], [gtfs, feed, "0", feeds.DAY]]
            best, peak = best_of(programs, a.runs, pin)
            mib = peak[1] / 1024
            print("| `%s` | %d | %.2f | %.1f | %.1f bytes |" % (table, n, best[1] / best[0], mib,
                                                             max(0.0, mib - 64) * (1 << 20) / n), flush=True)


def many_table(a, gtfs, many, pin):
    print()
    print("| workload (%d rows) | stops | 1,000 stops (`--nimekiri`) to one | every stop (`--koik`) to one "
          "| one stop MiB | 1,000 stops MiB | every stop MiB |" % a.rows)
    print("|---|---:|---:|---:|---:|---:|---:|")
    for what, feed in many:
        with tempfile.TemporaryDirectory() as root:
            ids = stop_ids(feed)
            step = max(1, len(ids) // 1000)
            lst = os.path.join(root, "list.csv")
            with open(lst, "w") as f:
                f.write("peatus,fail,liinid\n" + "".join("stop_id:%s,l/%s.txt,\n" % (i, i)
                                                         for i in ids[::step][:1000]))
            os.mkdir(os.path.join(root, "l"))
            programs = [[gtfs, feed, feeds.BUSY, feeds.DAY], [gtfs, feed, feeds.DAY, "--nimekiri", lst],
                        [gtfs, feed, feeds.DAY, "--koik", os.path.join(root, "koik")]]
            best, peak = best_of(programs, a.runs, pin)
            print("| %s | %d | %.2f | %.2f | %.1f | %.1f | %.1f |" % (what, len(ids), best[1] / best[0], best[2] / best[0],
                                                                    peak[0] / 1024, peak[1] / 1024, peak[2] / 1024),
                  flush=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("gtfs")
    ap.add_argument("inflate")
    ap.add_argument("--rows", type=int, default=10_000_000)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--only", type=lambda s: s.split(","))
    ap.add_argument("--levels", type=lambda s: [int(x) for x in s.split(",")], default=[6, 9])
    ap.add_argument("--stored", action="store_true")
    ap.add_argument("--tables", action="store_true")
    ap.add_argument("--many", action="store_true")
    ap.add_argument("--cpus")
    ap.add_argument("--copies", type=int)
    ap.add_argument("--make", action="store_true", help="only make the feeds")
    ap.add_argument("--dir", default=os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                                  "build", "bench-feeds"))
    a = ap.parse_args()
    os.makedirs(a.dir, exist_ok=True)
    pin = ["taskset", "-c", a.cpus] if a.cpus else []
    gtfs, inflate = os.path.abspath(a.gtfs), os.path.abspath(a.inflate)
    if a.tables:
        tables_table(a, gtfs, inflate, pin)
        return
    many = shapes_table(a, gtfs, inflate, pin)
    if many:
        many_table(a, gtfs, many, pin)


if __name__ == "__main__":
    main()
