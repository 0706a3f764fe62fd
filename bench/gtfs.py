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
rows, as a ratio to ISA-L inflating that member. With --many it times
instead, on the bus network of ROWS rows and on a network of 50,000 stops
(feeds.NETWORK), each timed and with a third of its rows untimed, one
stop's run, a list of 1,000 of the feed's stops (--nimekiri) and every
stop (--koik, its files written to a folder on the temporary folder's
disk, over those of the run before), and their peak memory, beside three
floors measured in turn with them: the files written again as durably
together by the least that takes (bussiaeg_kogum --pohi), ISA-L inflating
stop_times.txt, and every row's stop_id and departure_time read, hashed
and kept (bussiaeg_rivid); every stop's run is also given as a ratio to
the larger of the last two, which two threads can overlap, and the first.
With --cpus LIST every command it times runs pinned to those CPUs
(taskset -c), as on the smallest machine the importer must run on.

usage: gtfs.py BUSSIAEG_GTFS BUSSIAEG_INFLATE [--rows N] [--runs N] [--only SHAPE,...] [--levels 6,9]
               [--stored] [--tables] [--many] [--cpus LIST] [--dir DIR] [--copies N] [--make]
"""
import argparse
import os
import re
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
    """Wall seconds and peak resident KiB of one run, its output thrown away,
    on a disk that has written what the run before left it."""
    os.sync()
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


def many_shapes(a):
    """The shapes --many times, each timed and untimed, with their rows:
    the bus network of ROWS rows and the network of 50,000 stops."""
    bus = next(s for s in feeds.SHAPES if s.name == "bus")
    shapes = []
    for shape, rows in ((bus, a.rows), (feeds.NETWORK, feeds.NETWORK.rows)):
        if not a.only or shape.name in a.only:
            shapes += [(shape, rows), (feeds.untimed(shape), rows)]
    return shapes


def files_floor(kogum, folder, work, pin):
    """The seconds of writing the files of folder into work, over those of
    the run before, durably together, by the least that takes
    (bussiaeg_kogum --pohi), on their disk."""
    os.sync()
    out = subprocess.run([*pin, kogum, folder, work, "--pohi"], stdout=subprocess.PIPE, text=True, check=True).stdout
    return float(re.search(r"floor ([0-9.]+) s", out).group(1))


def many_table(a, gtfs, inflate, pin):
    here = os.path.dirname(inflate)
    rivid, kogum = os.path.join(here, "bussiaeg_rivid"), os.path.join(here, "bussiaeg_kogum")
    print("| shape | rows | stops | departures | one stop s | 1,000 stops to one | every stop to one | floor: files s "
          "| floor: ISA-L of `stop_times.txt` s | floor: every row read s | every stop to its floor "
          "| one stop MiB | 1,000 stops MiB | every stop MiB | bytes a departure past one stop |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for shape, rows in many_shapes(a):
        feed = feeds.feeds(shape, a.dir, rows, [6])[6]
        if a.make:
            continue
        st = [n for n in members(feed) if n.endswith("stop_times.txt")]
        with tempfile.TemporaryDirectory() as root:
            ids = stop_ids(feed)
            step = max(1, len(ids) // 1000)
            lst = os.path.join(root, "list.csv")
            with open(lst, "w") as f:
                f.write("peatus,fail,liinid\n" + "".join("stop_id:%s,l/%s.txt,\n" % (i, i)
                                                         for i in ids[::step][:1000]))
            os.mkdir(os.path.join(root, "l"))
            koik = os.path.join(root, "koik")
            programs = [[gtfs, feed, feeds.BUSY, feeds.DAY], [gtfs, feed, feeds.DAY, "--nimekiri", lst],
                        [gtfs, feed, feeds.DAY, "--koik", koik], [inflate, feed, *st], [rivid, feed]]
            # Each file of a timed run replaces one of the run before, as
            # on every night but the first, which is not timed; the floor
            # of the files is timed in turn with the runs, after each, as
            # the run before leaves the disk.
            for command in programs[1:3]:
                measure(command, pin)
            best, peak, files = [float("inf")] * len(programs), [0] * len(programs), float("inf")
            for _ in range(a.runs):
                b, p = best_of(programs, 1, pin)
                best, peak = [min(x, y) for x, y in zip(best, b)], [max(x, y) for x, y in zip(peak, p)]
                files = min(files, files_floor(kogum, koik, os.path.join(root, "pohi"), pin))
        # With two threads, the least every stop takes: the pass or the
        # inflating of it, whichever is longer, and then the files.
        floor = max(best[3], best[4]) + files
        departures = feeds.departures(shape, rows)
        print("| %s | %d | %d | %d | %.3f | %.2f | %.2f | %.3f | %.3f | %.3f | %.2f | %.1f | %.1f | %.1f | %.1f |" % (
            shape.what, rows, len(ids), departures, best[0], best[1] / best[0], best[2] / best[0], files, best[3],
            best[4], best[2] / floor, peak[0] / 1024, peak[1] / 1024, peak[2] / 1024,
            (peak[2] - peak[0]) * 1024 / departures), flush=True)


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
    if a.many:
        many_table(a, gtfs, inflate, pin)
        return
    shapes_table(a, gtfs, inflate, pin)


if __name__ == "__main__":
    main()
