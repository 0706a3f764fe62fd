// routes.txt, trips.txt and frequencies.txt: the trips of the services
// that run on the days that can reach the date, on the routes asked for.
#pragma once

#include <cstdint>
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

// A trip of a service that runs on a day that can reach the date.
struct Matk {
    Paevad paevad = 0;
    uint32_t liin = 0;           // its route's place in Matkad::liiniNimed
    uint32_t suund = 0;          // its trip_headsign in Matkad::suunad, or kPole
    uint16_t jookse = 0;         // runs of its rows in stop_times.txt, as far as they count
    bool labib = false;          // a run of it stops where asked
    bool uuesti = false;         // its rows are read again: they are not together, or too long to keep
    std::optional<int32_t> esimeneAeg;  // the time at its first stop, for frequencies
    uint32_t viimane = kPole;    // its last stop's stop_id, in Matkad::lopud
    static constexpr uint32_t kPole = std::numeric_limits<uint32_t>::max();
};

// The routes one question asks for, as the feed names them.
struct Liinisoov {
    // Each route asked for, with the routes it names: by route_short_name or
    // route_id, whatever their case.
    std::map<std::string, std::vector<uint32_t>> soovid;
    std::vector<bool> lubatud;  // by route, whether its trips are the question's; empty: every route's
};

struct Matkad {
    Indeks idd;  // trip_id: the number is the place in matkad
    std::vector<Matk> matkad;
    Indeks liiniIdd;                      // route_id: the number is the place in liiniNimed
    std::vector<std::string> liiniNimed;  // route_short_name, else route_id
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
