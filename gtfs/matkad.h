// routes.txt, trips.txt and frequencies.txt: the trips of the services
// that run on the days that can reach the date, on the routes asked for.
#pragma once

#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "feed.h"
#include "indeks.h"
#include "koht.h"
#include "reeglid.h"
#include "sonavara.h"
#include "teated.h"
#include "teenused.h"
#include "viga.h"

// A trip of a service that runs on a day that can reach the date, in the
// 24 bytes that let a national feed's millions of trips be kept.
struct Matk {
    Matk() : paevad(0), jookse(0), labib(false), uuesti(false), pikk(false), hoiatatud(false), ootel(false) {}

    uint64_t paevad : kPaevi;   // its service days, a Paevad
    uint64_t jookse : 15;       // runs of its rows in stop_times.txt, as far as they count
    uint64_t labib : 1;         // a run of it stops where asked
    uint64_t uuesti : 1;        // its rows are read again: they are not together, or too long to keep
    uint64_t pikk : 1;          // it has more rows than are kept: the questions it stops for fail
    uint64_t hoiatatud : 1;     // its first run was read in the first pass, and warned of
    uint64_t ootel : 1;         // its rows apart are read from the runs kept of them, not the file again
    uint32_t liin = 0;           // its route's place in Matkad::liiniNimed
    uint32_t suund = 0;          // its trip_headsign in Matkad::suunad, or kPole
    uint32_t viimane = kPole;    // its last stop's stop_id, in Matkad::lopud
    int32_t esimene = kPoleAeg;  // the time at its first stop, for frequencies

    std::optional<int32_t> esimeneAeg() const {
        return esimene == kPoleAeg ? std::nullopt : std::optional<int32_t>(esimene);
    }
    static constexpr uint32_t kPole = std::numeric_limits<uint32_t>::max();
    static constexpr int32_t kPoleAeg = std::numeric_limits<int32_t>::min();
    static constexpr uint16_t kEnimJookse = (1u << 15) - 1;
};
static_assert(sizeof(Matk) == 24, "a trip in 24 bytes");

// The routes one question asks for, as the feed names them.
struct Liinisoov {
    // Each route asked for, with the routes it names: by route_short_name or
    // route_id, whatever their case.
    std::map<std::string, std::vector<uint32_t>> soovid;
    std::vector<bool> lubatud;  // by route, whether its trips are the question's; empty: every route's
};

struct Matkad {
    Indeks idd;  // trip_id: the number is the place in matkad
    std::deque<Matk> matkad;  // not moved as it grows, nor held twice
    Indeks liiniIdd;                      // route_id: the number is the place in liiniNimed
    Nimistu liiniNimed;                   // route_short_name, else route_id
    std::vector<int32_t> liiniLiigid;     // route_type, or -1 where it is none
    std::vector<Liinisoov> kysimused;     // of each question asked
    Indeks suunad;                        // trip_headsign
    Indeks lopud;                         // the stop_ids where trips end, for those without one
    std::unordered_map<uint32_t, std::vector<Sagedus>> sagedused;

    // Whether trip matk is one of the question's.
    bool lubab(std::size_t kysimus, uint32_t matk) const {
        const std::vector<bool>& l = kysimused[kysimus].lubatud;
        return l.empty() || l[matkad[matk].liin];
    }
};

// Reads them into m, the trips of the routes any of the questions asks
// for, and of each question what it asks (m.kysimused). A question that
// names a route the feed lacks has the failure, Rike::vastuseta, in
// vead[its place], with the nearest names; it is then asked nothing more.
Tulemus<> matkadeks(const Feed& f, Teated& t, const std::vector<const Kysimus*>& kysimused, const Teenused& teenused,
                    Matkad& m, std::vector<std::optional<Viga>>& vead);

// Which routes, by their place in m.liiniNimed, have a trip on any day that
// stops at a stop of each of kohad: trips.txt and stop_times.txt read
// again, whatever the services, without warning again.
Tulemus<std::vector<std::vector<bool>>> peatuvadLiinid(const Feed& f, Teated& t, const Matkad& m,
                                                       const std::vector<const Koht*>& kohad);

// Route names in the order people count them: 2 before 11, then as text.
bool liiniJargi(const std::string& a, const std::string& b);

// A route asked for as "route_id:X" is the route of that route_id alone;
// any other text is a route_short_name or route_id, whatever its case.
inline constexpr std::string_view kLiiniId = "route_id:";

// Why liin is no route to ask for, before any feed is read: it is empty,
// or "route_id:" with nothing after it; nothing for a route.
std::optional<std::string> liiniViga(std::string_view liin);

// The kind of vehicle of route_type liik, as a message names it: "buss",
// "trollibuss"; "route_type N" for one GTFS does not know.
std::string liigiNimi(int32_t liik);
