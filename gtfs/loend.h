// --peatused: the stops and platforms a query fits, or every one of the
// feed, as rows of a list (nimekiri.h) for the keeper to fill in with each
// one's file: its query, stop_id:X, which no spreadsheet takes for a
// number, and in the column märkus what tells it apart from the others of
// its name: its name, stop_code, platform_code and stop_desc, and the
// routes that leave it on any day, each with where its trips go (their
// trip_headsign, else the name of their last stop): of a hub the first 40
// routes met, each with its first three places, and "..." for more, so
// that time and memory grow with the stops, never with the rows.
#pragma once

#include <optional>
#include <string>

#include "feed.h"
#include "teated.h"
#include "viga.h"

// The list's header and a row for each stop and platform paring fits, or
// of the feed without one, in stops.txt's order. The failure, as
// leiaKoht's, Rike::vastuseta, of a query that fits none; Rike::vigane of a
// feed that cannot be read. routes.txt, trips.txt and stop_times.txt are
// read without warnings: what they lack is the timetables' to say.
Tulemus<std::string> peatusteLoend(const Feed& f, Teated& t, const std::optional<std::string>& paring);
