// The stops' departures on one date, read from a GTFS feed: one stop, or
// many from one read of the feed.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "feed.h"
#include "sonavara.h"
#include "teated.h"
#include "viga.h"

// Takes the plan made for a question by its place in Paring::kysimused,
// or the failure of that question alone; id is the stop_id of the one
// place it found (Koht::id), or empty when it found none, or several.
using Valmis = std::function<void(std::size_t kysimus, Tulemus<Paevaplaan> plaan, std::string_view id)>;

// Makes the plan for each of p's questions from the feed f, and hands it to
// valmis as soon as it is made, each question once, in no promised order:
// memory holds the departures at the stops asked for, never a plan for
// every stop.
//
// The small files are read whole, once for all the questions: agency.txt
// and feed_info.txt (the zone and the period), stops.txt (the stops, their
// stations and their zones), calendar.txt and calendar_dates.txt (the
// services of the days that can reach the date), routes.txt, trips.txt and
// frequencies.txt (the trips of those services on the routes any question
// asks for). stop_times.txt, tens of millions of rows in a national feed,
// is streamed once for all the stops asked: each trip's rows are kept while
// they pass, and a trip that stops at any of them has its untimed stops
// interpolated from them, once, whichever stops it serves. It is read a
// second time only for the trips whose rows are not together, or too long
// to keep, and a warning says how many. Questions whose dates differ (stops
// of several zones around midnight) are made one date at a time. Memory
// grows with the trips of the services that matter and with the rows at
// the stops, never with stop_times.txt.
//
// Warnings go to t: rows skipped (the wrong count of fields, a time or a
// number that is none), times that cannot be interpolated, a day without
// buses, a period that ends within a week, a day the clocks change, the
// feed's own contradictions; but those of the departures of a question's
// one place (a day without buses, a day the clocks change) go with its plan,
// Paevaplaan::hoiatused, to be given once its file is written, and are
// never given when a later step fails it.
//
// A question's own failure, to valmis: Rike::vastuseta when the feed has no
// answer to it (no stop of that name, with the nearest names; several
// places, with each one's routes and departures; a date outside the feed's
// period; a route it lacks); Rike::vigane when every row at its stop was
// skipped. The failure returned, Rike::vigane, is the feed's: it cannot be
// read, or lacks what GTFS requires; valmis is then not called again.
Tulemus<> koostaKoik(const Feed& f, const Paring& p, Teated& t, const Valmis& valmis);

// The plan of a Paring of one question, or its failure, as koostaKoik
// makes it.
Tulemus<Paevaplaan> koosta(const Feed& f, const Paring& p, Teated& t);
