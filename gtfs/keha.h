// A body the refresh downloaded, weighed before any plan is made from it:
// whether it is a feed at all, sound and not hollow, so that a damaged
// zip, a zip bomb or a feed that can answer no day never takes the place of
// one that answers.
//
// A feed counts when its zip's headers agree with its directory, its
// members inflate to at most 64 times its size and 16 GiB in all, each
// member's CRC-32 and size are right, the files GTFS requires are there
// with their required columns, and a trip of routes.txt's routes, of a
// service that runs on some day of the feed's period, has a time in
// stop_times.txt. What is asked of it (a stop, a route) is weighed too,
// where a plan from it had no departure: a stop that no trip of the feed
// ever leaves is no answer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "feed.h"
#include "viga.h"

// Why a body is no feed to read: what is wrong with it, or with which of
// its files, named without the body's path; and whether it is whole, a
// sound zip of what GTFS requires that can answer no day, which is what
// the server has, not a fault on the way.
struct Puudus {
    std::string miks;
    bool terve = false;
};

// Why the body at tee, of baite bytes, is no feed to read, or nothing.
// katkesta is asked at every read (a signal that came, the deadline).
std::optional<Puudus> feediViga(const std::string& tee, uint64_t baite, const std::function<std::string()>& katkesta);

// A departure looked for: from the stop peatus (its stop_id, a station's
// platforms included), on a route of liinid (route_short_name or route_id,
// whatever their case) or any; anywhere on any route when peatus is empty.
struct Soit {
    std::string peatus;
    std::vector<std::string> liinid;
};

// Why the feed f has no departure as s looks for on any day of its period,
// or nothing when it has one; a failure when it cannot be read. Of a stop,
// the reason names it: "peatusest „S1“ ühelgi päeval ei välju ühtki bussi".
Tulemus<std::optional<std::string>> soiduta(const Feed& f, const Soit& s);

// The stops of idd (stop_ids) that the feed uus gives another name than
// the feed vana does, or a place more than 3 km from vana's, each as a
// text that names both; a stop that either lacks is none of them.
std::vector<std::string> teisedPeatused(const Feed& uus, const Feed& vana, const std::vector<std::string>& idd);
