#!/usr/bin/env python3
"""Whole-process benchmark of bussiaeg beside the floor yardstick.

Runs both binaries on each workload, alternately, and prints the best wall
time of several runs, their ratio, and each one's peak memory (from GNU time).
With --callgrind it also counts bussiaeg's instructions per query with
valgrind, which repeats exactly on a noisy machine.

usage: process.py BUSSIAEG FLOOR [--runs N] [--callgrind]
"""
import argparse
import os
import random
import subprocess
import tempfile
import time


def weekday():
    """About 230 departures, dense at the rush hours."""
    rows = [b"-- Sulvak, liin 11\n"]
    for h in range(5, 24):
        step = 3 if h in (7, 8, 16, 17) else 4 if h in (6, 9, 15, 18) else 6 if h < 20 else 12
        rows.append(b"%02d: " % h + b"".join(b"%02d " % m for m in range(2, 60, step)) + b"\n")
    return b"".join(rows)


def queries(n, lo, hi, seed):
    r = random.Random(seed)
    return b"".join(b"%d:%02d\n" % divmod(r.randrange(lo, hi), 60) for _ in range(n))


def workloads():
    many = b"".join(b"%02d: %02d \n" % divmod(i * 1440 // 1000000, 60) for i in range(1000000))
    return [
        ("weekday, 100000 queries", weekday(), queries(100000, 0, 1440, 1)),
        ("1e6 rows, 20000 late queries", many, queries(20000, 1320, 1440, 2)),
        ("one row of 300000 entries", b"06: " + b"05 " * 300000 + b"\n", queries(1000, 0, 1440, 3)),
        ("tiny file, one query", b"06: 05 \n", b"06:00\n"),
    ]


def measure(binary, cwd, stdin_path):
    """Wall seconds and peak resident KiB of one run."""
    with open(stdin_path, "rb") as i, tempfile.TemporaryFile() as err:
        start = time.perf_counter()
        subprocess.run(["/usr/bin/time", "-f", "%M", binary], cwd=cwd, stdin=i,
                       stdout=subprocess.DEVNULL, stderr=err, check=True)
        seconds = time.perf_counter() - start
        err.seek(0)
        return seconds, int(err.read().split()[-1])


def instructions(binary, cwd, stdin_path):
    with tempfile.TemporaryDirectory() as d, open(stdin_path, "rb") as i:
        out = os.path.join(d, "cg")
        subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, binary],
                       cwd=cwd, stdin=i, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=True)
        with open(out) as f:
            for line in f:
                if line.startswith("summary:"):
                    return int(line.split()[1])
    raise RuntimeError("no callgrind summary")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("bussiaeg")
    ap.add_argument("floor")
    ap.add_argument("--runs", type=int, default=10)
    ap.add_argument("--callgrind", action="store_true")
    a = ap.parse_args()
    programs = [os.path.abspath(a.bussiaeg), os.path.abspath(a.floor)]

    print("| workload | bussiaeg s | floor s | ratio | bussiaeg MiB | floor MiB |")
    print("|---|---:|---:|---:|---:|---:|")
    with tempfile.TemporaryDirectory() as root:
        cwd = os.path.join(root, "a", "b")
        os.makedirs(cwd)
        stdin_path = os.path.join(root, "stdin")
        for name, timetable, stdin in workloads():
            with open(os.path.join(root, "Sulvak11.txt"), "wb") as f:
                f.write(timetable)
            with open(stdin_path, "wb") as f:
                f.write(stdin)
            best = [float("inf")] * 2
            peak = [0] * 2
            for _ in range(a.runs):
                for k, p in enumerate(programs):
                    s, kib = measure(p, cwd, stdin_path)
                    best[k] = min(best[k], s)
                    peak[k] = max(peak[k], kib)
            print("| %s | %.4f | %.4f | %.2f | %.1f | %.1f |"
                  % (name, best[0], best[1], best[0] / best[1], peak[0] / 1024, peak[1] / 1024))
            if a.callgrind and stdin.count(b"\n") > 1:
                with open(stdin_path, "wb") as f:
                    f.write(b"")
                base = instructions(programs[0], cwd, stdin_path)
                with open(stdin_path, "wb") as f:
                    f.write(stdin)
                total = instructions(programs[0], cwd, stdin_path)
                print("|   instructions per query | %d | | | | |" % ((total - base) // stdin.count(b"\n")))


if __name__ == "__main__":
    main()
