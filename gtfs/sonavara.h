// The plan's vocabulary: what is asked of a feed, and what the steps that
// read it make. Every step may use it; it uses none of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "aeg.h"

// One stop asked for: a query as the command line takes it, and its routes.
struct Kysimus {
    std::string peatus;               // a stop_id, a stop_code or a name
    std::vector<std::string> liinid;  // only these routes (route_short_name or route_id); empty: all
};

// What is asked for: a stop, or many from one read of the feed.
struct Paring {
    std::vector<Kysimus> kysimused;
    std::optional<Paev> paev;  // by default today on each stop's clock
    Hetk nyyd = 0;             // the moment that "today" means
};

// Where a minute of the timetable comes from; of several, the first counts.
enum class Allikas : uint8_t {
    aeg,         // a time the feed gives (frequencies.txt with exact_times 1 too)
    sagedus,     // estimated from a headway of frequencies.txt
    vahepealne,  // interpolated between the trip's timed stops
};

struct Minut {
    int32_t minut;  // from the midnight of the date on the stop's clock
    Allikas allikas;
};

// The days a feed says it is valid for, each end with the file that gives
// it: feed_info.txt, calendar.txt or calendar_dates.txt.
struct Periood {
    std::optional<Paev> alates, kuni;
    std::string alatesKust, kuniKust;
};

struct Paevaplaan {
    Paev paev = 0;
    std::string nimi;     // the stop's, or the station's, name
    std::string perroon;  // its platform_code, for one stop
    std::string id;
    std::vector<std::string> agentuurid;  // agency_name
    std::string versioon;                 // feed_version
    std::string feed;                     // the feed's file name
    Periood kehtib;
    std::vector<Minut> minutid;       // in time order, each minute once
    std::vector<std::string> liinid;  // the routes of the departures, in the order people count them
    // What its own stop's departures warned of (a day without buses, a day
    // the clocks change), to be said with the file it is written to.
    std::vector<std::string> hoiatused;
};
