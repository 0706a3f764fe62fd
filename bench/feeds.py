"""The feeds bench/gtfs.py measures the importer on: seven shapes of national
size, each a small network replicated with fresh trip ids in every copy to
ROWS stop_times.txt rows, and tables grown one at a time.

Each feed holds three stops to ask for:

- BUSY, a stop on many of the trips;
- QUIET, a stop on a few;
- UNTIMED, a stop on some, a third of whose rows have no time.

A feed is written as a folder of its files, then zipped from it twice: at
zip's level 6 and with `zip -9`; every member stored, on demand.
"""
import os
import random
import shutil
import subprocess

DAY = "2026-12-21"  # a Monday
BUSY, QUIET, UNTIMED = "BUSY", "QUIET", "UNTIMED"

AGENCY = "agency_id,agency_name,agency_url,agency_timezone\n1,Operator,https://example.ee,Europe/Tallinn\n"
FEED_INFO = ("feed_publisher_name,feed_publisher_url,feed_lang,feed_version,feed_start_date,feed_end_date\n"
             "Operator,https://example.ee,et,bench,20260101,20271231\n")
NEAR = "20261101,20270131"  # a service's period that reaches the date
FAR = "20270601,20270831"   # one that does not


class Shape:
    """A network: trips of per_trip stops over stops stops, on services of
    which near_every-th reaches the date, in copies that each give fresh
    trip ids; written by the columns and line ends a feed of this kind
    has."""
    name = what = ""
    eol = "\n"
    per_trip = 25
    stops = 9000
    routes = 600
    services = 400
    near_every = 4
    copies = 10
    folder = ""          # the folder inside the zip that holds the files
    st_columns = ("trip_id", "arrival_time", "departure_time", "stop_id", "stop_sequence", "pickup_type",
                  "drop_off_type", "shape_dist_traveled")
    trip_columns = ("route_id", "service_id", "trip_id", "trip_headsign", "direction_id", "shape_id")
    busy_every = 5       # the trips that stop at BUSY
    quiet_every = 997
    untimed_every = 23
    quote_trips = False  # every field of trips.txt in quotes
    pad = 0              # every field of every file padded with spaces to this many bytes
    split = False        # half the trips' rows lie apart, in runs of a few
    trip_prefix = "c%d_"

    def stop_row(self, tid, clock, stop, seq, dist):
        # The columns after stop_sequence, as st_columns has them.
        rest = {"pickup_type": "0", "drop_off_type": "0", "shape_dist_traveled": "%.4f" % dist, "timepoint": "1"}
        base = {"trip_id": tid, "arrival_time": clock, "departure_time": clock, "stop_id": stop,
                "stop_sequence": str(seq)}
        return [base.get(c, rest.get(c, "")) for c in self.st_columns]

    def trip_row(self, t, tid):
        vals = {"route_id": "R%d" % (t % self.routes), "service_id": "V%d" % (t % self.services), "trip_id": tid,
                "trip_headsign": "", "direction_id": str(t % 2), "shape_id": "SH%d" % (t % self.routes)}
        return [vals.get(c, "") for c in self.trip_columns]

    def stop_at(self, t, s):
        """The stop of trip t's s-th row."""
        if s == self.per_trip // 2 and t % self.busy_every == 0:
            return BUSY
        if s == self.per_trip // 3 and t % self.quiet_every == 1:
            return QUIET
        if s == self.per_trip // 4 + 1 and t % self.untimed_every == 2:
            return UNTIMED
        return self.stop_id((t * 7 + 3 * s) % self.stops)

    def stop_id(self, i):
        return "%d" % i

    # The line of a file, its fields joined as the shape writes them.
    def line(self, fields, quoted=False):
        if quoted:
            fields = ['"%s"' % f.replace('"', '""') for f in fields]
        if self.pad:
            fields = [(" " + f).ljust(self.pad) for f in fields]
        return ",".join(fields) + self.eol

    def header(self, columns):
        return self.line(list(columns))

    def trips_per_copy(self, rows):
        return max(1, rows // self.copies // self.per_trip)


def write_tables(shape, d, trips_per_copy):
    """The files other than stop_times.txt and trips.txt."""
    def put(name, text):
        with open(os.path.join(d, name), "w", newline="") as f:
            f.write(text)
    put("agency.txt", "".join(shape.line(l.split(",")) for l in AGENCY.splitlines()))
    put("feed_info.txt", "".join(shape.line(l.split(",")) for l in FEED_INFO.splitlines()))
    special = [BUSY, QUIET, UNTIMED]
    put("stops.txt", shape.header(("stop_id", "stop_code", "stop_name", "stop_lat", "stop_lon", "location_type",
                                   "parent_station"))
        + "".join(shape.line([s, s, "Stop %s" % s, "59.%05d" % i, "24.%05d" % i, "0", ""])
                  for i, s in enumerate(special + [shape.stop_id(i) for i in range(shape.stops)])))
    put("routes.txt", shape.header(("route_id", "agency_id", "route_short_name", "route_long_name", "route_type"))
        + "".join(shape.line(["R%d" % i, "1", "%d" % i, "Route %d" % i, "3"]) for i in range(shape.routes)))
    cal = shape.header(("service_id", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday",
                        "start_date", "end_date"))
    for i in range(shape.services):
        near = i % shape.near_every == 0
        cal += shape.line(["V%d" % i, "1", "1", "1", "1", "1", "%d" % (i % 3 == 0), "%d" % (i % 5 == 0),
                           *(NEAR if near else FAR).split(",")])
    put("calendar.txt", cal)


def copy_rows(shape, trips, rng):
    """A copy's stop_times.txt and trips.txt, its trip ids holding \\0 where
    the copy's number goes."""
    st = []
    tr = []
    at_untimed = 0
    runs = []  # of each trip, its runs of rows, in the order they lie
    for t in range(trips):
        tid = shape.trip_prefix.replace("%d", "\0") + "%d" % t
        tr.append(shape.line(shape.trip_row(t, tid), shape.quote_trips))
        start = rng.randrange(4 * 3600, 24 * 3600)
        rows = []
        for s in range(shape.per_trip):
            tm = start + s * 83
            clock = "%02d:%02d:%02d" % (tm // 3600, tm // 60 % 60, tm % 60)
            stop = shape.stop_at(t, s)
            if stop == UNTIMED:
                at_untimed += 1
                if at_untimed % 3 == 0:
                    clock = ""
            rows.append(shape.line(shape.stop_row(tid, clock, stop, s + 1, s * 0.3921)))
        runs.append(rows)
    if not shape.split:
        for rows in runs:
            st.extend(rows)
        return "".join(st), "".join(tr)
    # Half the trips cut into runs of 3 to 6 rows, on every service alike;
    # the runs and the whole trips shuffled together over the copy.
    pieces = []
    for t, rows in enumerate(runs):
        if t // 4 % 2 == 0:
            pieces.append(rows)
            continue
        i = 0
        while i < len(rows):
            n = rng.choice((3, 4, 5, 5, 6))
            pieces.append(rows[i:i + n])
            i += n
    rng.shuffle(pieces)
    for rows in pieces:
        st.extend(rows)
    return "".join(st), "".join(tr)


def write_feed(shape, d, rows):
    """The feed of shape, of about rows stop_times.txt rows, into the folder d."""
    os.makedirs(os.path.join(d, shape.folder), exist_ok=True)
    d = os.path.join(d, shape.folder)
    rng = random.Random(shape.name)
    trips = shape.trips_per_copy(rows)
    write_tables(shape, d, trips)
    st, tr = copy_rows(shape, trips, rng)
    st_b, tr_b = st.encode(), tr.encode()
    with open(os.path.join(d, "stop_times.txt"), "wb") as f, open(os.path.join(d, "trips.txt"), "wb") as g:
        f.write(shape.header(shape.st_columns).encode())
        g.write(shape.header(shape.trip_columns).encode())
        for c in range(shape.copies):
            n = b"%d" % c
            f.write(st_b.replace(b"\0", n))
            g.write(tr_b.replace(b"\0", n))


def zip_folder(d, path, level):
    """The folder d zipped into path at level (0 stores)."""
    tmp = path + ".part"
    if os.path.exists(tmp):
        os.remove(tmp)
    subprocess.run(["zip", "-q", "-r", "-%d" % level, os.path.abspath(tmp), "."], cwd=d, check=True)
    os.replace(tmp, path)


def feeds(shape, root, rows, levels):
    """The feed of shape at each of levels, made once into root: their paths."""
    base = os.path.join(root, "%s-%d" % (shape.name, rows))
    paths = {level: "%s-%d.zip" % (base, level) for level in levels}
    missing = [level for level in levels if not os.path.exists(paths[level])]
    if missing:
        d = base + ".d"
        shutil.rmtree(d, ignore_errors=True)
        write_feed(shape, d, rows)
        for level in missing:
            zip_folder(d, paths[level], level)
        shutil.rmtree(d)
    return paths


# The seven shapes.
class Bus(Shape):
    name = "bus"
    what = "bus network, short trips, CR LF"
    eol = "\r\n"
    per_trip = 48
    st_columns = ("trip_id", "arrival_time", "departure_time", "stop_id", "stop_sequence", "stop_headsign",
                  "pickup_type", "drop_off_type", "shape_dist_traveled", "timepoint")


class Folder(Shape):
    name = "folder"
    what = "a gtfs/ folder inside the zip, short rows, every trip on the date"
    folder = "gtfs/"
    per_trip = 30
    near_every = 1
    trip_prefix = "trip-%d-"
    st_columns = ("trip_id", "arrival_time", "departure_time", "stop_id", "stop_sequence", "stop_headsign",
                  "pickup_type", "drop_off_type", "shape_dist_traveled", "timepoint")

    def stop_id(self, i):
        return "st%05d" % i


class Rail(Shape):
    name = "rail"
    what = "rail, 8,500 stops, 18 columns, a service of its own for each trip"
    stops = 8500
    per_trip = 12
    services = 50000
    near_every = 2
    routes = 300
    st_columns = ("trip_id", "arrival_time", "departure_time", "stop_id", "stop_sequence", "stop_headsign",
                  "pickup_type", "drop_off_type", "continuous_pickup", "continuous_drop_off", "shape_dist_traveled",
                  "timepoint", "local_zone_id", "pickup_booking_rule_id", "drop_off_booking_rule_id",
                  "start_pickup_drop_off_window", "end_pickup_drop_off_window", "stop_note")
    trip_columns = ("route_id", "service_id", "trip_id", "trip_headsign", "trip_short_name", "direction_id",
                    "block_id", "shape_id", "wheelchair_accessible", "bikes_allowed", "cars_allowed",
                    "trip_note", "train_number", "peak_offpeak", "brand", "operator", "seats", "trip_type")
    trip_prefix = "%d:"

    def trip_row(self, t, tid):
        return ["R%d" % (t % self.routes), "V%d" % (t * 7919 % self.services), tid, "Terminus %d" % (t % 40),
                "%d" % t, str(t % 2), "B%d" % (t // 4), "SH%d" % (t % self.routes), "1", "1", "0", "", "%d" % t,
                "0", "IC", "1", "300", "0"]


class Quoted(Shape):
    name = "quoted"
    what = "a quoted trips.txt, trips of 10 stops"
    per_trip = 10
    near_every = 2
    quote_trips = True

    def trip_row(self, t, tid):
        row = super().trip_row(t, tid)
        row[3] = "Terminus, %d" % (t % 50)
        return row


class Commuter(Shape):
    name = "commuter"
    what = "commuter rail, every trip through BUSY"
    per_trip = 15
    routes = 30
    services = 40
    near_every = 1
    busy_every = 1


class Padded(Shape):
    name = "padded"
    what = "every field padded with spaces, 351-byte rows"
    per_trip = 6
    pad = 43
    near_every = 2
    trip_columns = ("route_id", "service_id", "trip_id", "trip_headsign", "direction_id", "shape_id",
                    "block_id", "wheelchair_accessible")


class Split(Shape):
    name = "split"
    what = "a trip's rows apart: half the trips in runs of 3 to 6 rows, shuffled"
    copies = 77
    per_trip = 25
    split = True


SHAPES = [Bus(), Folder(), Rail(), Quoted(), Commuter(), Padded(), Split()]


# Tables grown one at a time: a small feed whose one member has n rows,
# the others a few.
def grown_feed(root, table, n):
    path = os.path.join(root, "grown2-%s-%d.zip" % (table, n))
    if os.path.exists(path):
        return path
    d = path[:-4] + ".d"
    shutil.rmtree(d, ignore_errors=True)
    shape = Shape()
    shape.name = "grown"
    shape.stops = 100
    shape.routes = 10
    shape.services = 4
    shape.copies = 1
    os.makedirs(d)
    write_tables(shape, d, 0)
    st, tr = copy_rows(shape, 200, random.Random(1))
    with open(os.path.join(d, "stop_times.txt"), "w") as f:
        f.write(shape.header(shape.st_columns) + st.replace("\0", "0"))
    with open(os.path.join(d, "trips.txt"), "w") as f:
        f.write(shape.header(shape.trip_columns) + tr.replace("\0", "0"))
    # Ids and values that vary from row to row as a national feed's do, so
    # that the member inflates as such a file does, not as a run of one
    # pattern.
    def h(i):
        return (i * 2654435761) % 4294967291

    grow = {
        # Services of their own, a quarter of them near the date.
        "calendar.txt": lambda i: "G%x,%d,%d,%d,%d,%d,%d,%d,%s\n" % (
            h(i), *((h(i) >> k) & 1 for k in range(7)),
            ("2026%02d%02d,2027%02d%02d" % (1 + h(i) % 11, 1 + h(i) % 28, 1 + h(i) % 12, 1 + h(i) % 28))
            if i % 4 == 0 else ("2027%02d%02d,2028%02d%02d" % (3 + h(i) % 9, 1 + h(i) % 28, 1 + h(i) % 12,
                                                                1 + h(i) % 28))),
        # Routes no trip runs on.
        "routes.txt": lambda i: "G%x,1,%d,Route %x,3\n" % (h(i), 1000 + i, h(i + 7)),
        # Stops no trip stops at.
        "stops.txt": lambda i: "G%x,%d,Stop %x,59.%05d,24.%05d,0,\n" % (h(i), 100000 + i, h(i + 3), h(i) % 100000,
                                                                        h(i + 1) % 99991),
        # Trips on the date's service without any stop_times.
        "trips.txt": lambda i: "R%d,V0,g%x,,%d,SH%d\n" % (i % 10, h(i), i % 2, h(i) % 7),
    }[table]
    with open(os.path.join(d, table), "a") as f:
        for start in range(0, n, 100000):
            f.write("".join(grow(i) for i in range(start, min(n, start + 100000))))
    zip_folder(d, path, 6)
    shutil.rmtree(d)
    return path
