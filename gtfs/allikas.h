// The local copy of a feed, refreshed from the address its operator
// publishes it at, so that the nightly job is one command, and a night that
// goes wrong in any way leaves the feed that answers in place.
//
// What is asked for is only what changed: the request carries the ETag and
// Last-Modified the server gave for the newest body kept (FEED.allikas for
// the copy, FEED.uus.allikas for a new feed kept beside it, each with the
// size and time of change of the file it is for, never the file's own
// time), unless that body ends within a week of the date or cannot be read,
// when it carries none, so that a server that answers 304 to everything
// cannot keep a stale feed in place.
//
// A body counts only once it checks out: the transfer whole (tomme.h), a
// zip whose headers agree with its directory and whose members inflate to
// at most 64 times its size and 16 GiB in all, every member's CRC-32 and
// size, the files GTFS requires with their required columns, a service day
// in the calendars and a trip with times. Then the day's timetable is made
// from it first: when it answers, it replaces the copy. When it does not
// (the date outside its period, the stop or a route missing, a table that
// cannot be read), the copy stays, and the timetable is made from it with a
// warning that says what the new feed lacks; the new feed is kept as
// FEED.uus, which every later run tries first and which takes the copy's
// place on the first day it answers. A copy that cannot be read behind a
// 304 is fetched again without conditions.
//
// Bounded: the whole refresh, download and check, within 30 minutes
// (BUSSIAEG_GTFS_TAHTAEG, in seconds, for the tests); a signal that ends
// the process, during the download or the check, ends the run then, with
// the copy whole and nothing left beside it. The folder is locked only for
// the moments its files are cleaned up and made (valjund.h), never during
// a download or a check. A URL's user and password are never shown, nor
// kept. The files beside the copy that say what the server said are kept
// as well as they can be: when they cannot be read or written a warning
// says so, and the run goes on as the feeds decide.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "aeg.h"
#include "feed.h"
#include "teated.h"
#include "viga.h"

// What a feed makes of the run's question: korras when it answers; it keeps
// what it made, to be written once the refresh has said which feed counts.
// It may add to the feed's katkesta a reason of its own to stop reading.
using Koostaja = std::function<Tulemus<>(Feed& f, Teated& t)>;

// Refreshes the copy at feed from url, for the date paev (by default today
// at nyyd on the feed's clock), and has koosta answer from the feed that
// answers, as the contract above says; called before any thread is started.
// korras when a feed answered: the last call of koosta made what counts.
// Else the failure to report: the new feed's when there is one, else the
// copy's; Rike::vigane when there is neither, or when a signal that ends
// the process came (which then ends it, once nothing is left behind).
Tulemus<> uuenda(const std::string& feed, const std::string& url, std::optional<Paev> paev, Hetk nyyd, Teated& t,
                 const Koostaja& koosta);

// Every file the refresh of the copy at feed reads or keeps beside it, the
// copy first: no timetable may be written over one of them. The refresh
// names its files by the same functions, so a file it comes to keep is
// added here.
std::vector<std::string> uuenduseFailid(const std::string& feed);

// koosta's answer from the feed at feed, refreshed first from url (uuenda)
// where url is not empty.
Tulemus<> koostaFeedist(const std::string& feed, const std::string& url, std::optional<Paev> paev, Hetk nyyd,
                        Teated& t, const Koostaja& koosta);
