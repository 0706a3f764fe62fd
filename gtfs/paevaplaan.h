// One stop's departures on one date, read from a GTFS feed. The small files
// are read whole; stop_times.txt, which in a national feed holds tens of
// millions of rows, is streamed once, and a second time only for the trips
// whose times at the stop must be interpolated. Memory grows with the trips
// of the three service days that matter and with the stop's own rows, never
// with the file.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "aeg.h"
#include "feed.h"
#include "reeglid.h"
#include "teated.h"

// What is asked for.
struct Paring {
    std::string peatus;               // a stop_id, a stop_code or a name
    std::optional<Paev> paev;         // by default today in the feed's agency_timezone
    std::vector<std::string> liinid;  // only these routes (route_short_name or route_id); empty: all
    std::time_t nyyd = 0;             // the moment that "today" means
};

// Where a minute of the timetable comes from; of several, the first counts.
enum class Allikas : uint8_t {
    aeg,         // a time the feed gives
    sagedus,     // generated from frequencies.txt
    vahepealne,  // interpolated between the trip's timed stops
};

struct Paevaplaan {
    int seis = 0;  // the exit status: 0 made, 1 no such stop or no one stop, 2 the feed failed
    Paev paev = 0;
    std::string nimi;  // the stop's, or the station's, name, platform and id
    std::string perroon;
    std::string id;
    std::vector<std::string> agentuurid;       // agency_name
    std::string versioon;                      // feed_version
    std::optional<Paev> alates, kuni;          // feed_start_date, feed_end_date
    std::map<int32_t, Allikas> minutid;        // minute of the date's timetable, 0 at its midnight
    std::vector<std::string> liinid;           // the routes of the departures kept, in order
    std::vector<Peatus> leitud;                // the stops that the query named
    std::vector<std::size_t> leitudValjumisi;  // the departures of each, when they are not one place
};

Paevaplaan koosta(const Feed& f, const Paring& p, Teated& t);
