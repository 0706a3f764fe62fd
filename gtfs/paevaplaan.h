// One stop's departures on one date, read from a GTFS feed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "aeg.h"
#include "feed.h"
#include "teated.h"
#include "viga.h"

// What is asked for.
struct Paring {
    std::string peatus;               // a stop_id, a stop_code or a name
    std::optional<Paev> paev;         // by default today on the stop's clock
    std::vector<std::string> liinid;  // only these routes (route_short_name or route_id); empty: all
    Hetk nyyd = 0;                    // the moment that "today" means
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
};

// Makes the plan for p from the feed f.
//
// The small files are read whole: agency.txt and feed_info.txt (the zone
// and the period), stops.txt (the stop, its station and their zones),
// calendar.txt and calendar_dates.txt (the services of the days that can
// reach the date), routes.txt, trips.txt and frequencies.txt (the trips of
// those services on the routes asked for). stop_times.txt, tens of millions
// of rows in a national feed, is streamed once: each trip's rows are kept
// while they pass, and a trip that stops where asked has its untimed stops
// interpolated from them. It is read a second time only for the trips whose
// rows are not together, and a warning says how many. Memory grows with the
// trips of the services that matter and with the rows at the stop, never
// with stop_times.txt.
//
// Warnings go to t: rows skipped (the wrong count of fields, a time or a
// number that is none), times that cannot be interpolated, a day without
// buses, a period that ends within a week, a day the clocks change, the
// feed's own contradictions.
//
// The failure is Rike::vastuseta when the feed has no answer: no stop of that
// name (with the nearest names), several places (with each one's routes and
// departures), a date outside the feed's period, a route it lacks.
// Rike::vigane when the feed cannot be read or lacks what GTFS requires.
Tulemus<Paevaplaan> koosta(const Feed& f, const Paring& p, Teated& t);
