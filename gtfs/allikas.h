// The local copy of a feed, refreshed from the address its operator
// publishes it at, so that the nightly job is one command, and a night that
// goes wrong in any way leaves the feeds that answer in place.
//
// A run of the refresh, in its steps:
//   - what is on hand: the copy and the feeds kept beside it (hoiul.h),
//     under a lock that runs refreshing the same feed take in turns;
//   - the download (tomme.h), asking only for what is newer than the
//     newest body the server gave (kulg.h), unless the feeds on hand end
//     within a week and none was asked for plainly today, or that body is
//     gone;
//   - the check of a body (keha.h): sound, and able to answer some day;
//   - the candidates, newest first, each tried through one function: the
//     day's answer is the newest feed's that answers the most of the
//     questions, a feed that answers all of them ending the search; a new
//     body that starts later is tried on its first day, to know whether
//     it is to be kept;
//   - the takeover: on a run for today, the feed that answered becomes the
//     copy; the others stay or go as hoiul.h says; a run for another date
//     changes no copy;
//   - what the keeper is told: each thing once, a failed download and the
//     end of the data once a day while the day is answered.
//
// Bounded: the lock, the download, the check and the tries of the new body
// within 30 minutes (BUSSIAEG_GTFS_TAHTAEG, in seconds, for the tests); a
// signal that ends the process ends the run at the next read, with each
// file old or whole and nothing left beside them. The folder is locked
// only for the moments its files are cleaned up and made (asendus.h), never
// during a download or a check, so a plain run beside a refresh is not held
// up.
#pragma once

#include <any>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "aeg.h"
#include "feed.h"
#include "sonavara.h"
#include "teated.h"
#include "viga.h"

// What a feed made of the run's questions: how many of them it answered,
// of how many; the questions answered without a departure, each by its
// stop's stop_id, for the check that such a stop has a bus on some day;
// the stop_ids of the answers, to compare them with the copy's; lines that
// name the questions it had no answer for, said after what is told of a
// new feed; and what it made, which the caller takes back from the
// Vastused that counts.
struct Vastused {
    std::size_t vastatud = 0, kysitud = 0;
    std::vector<Kysimus> tyhjad;
    std::vector<std::string> peatused;
    std::vector<std::string> puudu;
    std::any tehtud;
};

// What the feed f makes of the run's questions on the day paev (none:
// today on each stop's clock): its Vastused, or the failure when it answers
// none of them. It may add to the feed's katkesta a reason of its own to
// stop reading.
using Koostaja = std::function<Tulemus<Vastused>(Feed& f, std::optional<Paev> paev, Teated& t)>;

// Refreshes the copy at feed from url and has koosta answer from the feed
// that answers, for the date paev (by default today at nyyd on each stop's
// clock), as the contract above says; called before any thread is started.
// The Vastused that counts; else the failure to report: the copy's, or, with
// no copy, that of the feed kept or downloaded, or the download's; a signal
// that ends the process ends it, once nothing is left behind.
Tulemus<Vastused> uuenda(const std::string& feed, const std::string& url, std::optional<Paev> paev, Hetk nyyd,
                       Teated& t, const Koostaja& koosta);

// koosta's answer from the feed at feed, refreshed first from url (uuenda)
// where url is not empty.
Tulemus<Vastused> koostaFeedist(const std::string& feed, const std::string& url, std::optional<Paev> paev, Hetk nyyd,
                              Teated& t, const Koostaja& koosta);
