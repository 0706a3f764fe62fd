// One stop's departures on one date, read from a GTFS feed.
#pragma once

#include "feed.h"
#include "sonavara.h"
#include "teated.h"
#include "viga.h"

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
