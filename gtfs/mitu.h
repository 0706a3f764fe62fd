// A run of many stops: the stops of a list, or every stop and platform of
// the feed into a folder, each stop's timetable into its own file, from one
// read of the feed (and, with --allikas, one refresh of it).
//
// Every file written is byte for byte the one a run for its stop alone
// writes. A stop that has no answer, or whose file cannot be written, is
// reported by the list's line (or its stop_id) and its file left as it was;
// the others are written all the same, together (kogum.h). What
// a stop's file holds is warned of by its line too, and only once the file
// is in place; each such message of a line names its place's stop_id. With
// --allikas, the files come from the feed that answers the most stops, the
// newest of those alike (allikas.h); what is told of a new feed names the
// lines it has no answer for.
//
// Before the feed is read: no file may be one the run reads or keeps
// (omadFailid), by whatever path, or the run is refused; the list's
// folders are made where they are not there yet (--koik's folder, not the
// folders above it), and each is opened for the batch: one that fails is
// said once, with the lines it leaves as they were. Of --koik, a file of a
// stop the feed no longer has is warned of. A signal that would end the
// run ends it within a second in any phase (kaustad.h), with nothing said.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "nimekiri.h"
#include "sonavara.h"
#include "teated.h"
#include "teed.h"

// What a run of many stops asks for.
struct Mitu {
    std::vector<Loendis> nimekiri;   // --nimekiri: the stops and their files
    std::string nimekirjaTee;        // the list, as messages name it
    std::optional<std::string> koik;  // --koik: the folder of every stop's file
    bool kokkuvote = false;           // --kokkuvote: the summary, on a run that goes well too
};

// Makes the files m asks for from the feed at feed, refreshed first from url
// unless it is empty, for the date and moment of paring (whose questions
// are m's), and says what went wrong: nothing of a run that goes well but,
// with m.kokkuvote, the summary line of the files written and those left as
// they were, which a run where one was left as it was always ends with. The
// exit status: 0 when every file was written; 1 when a stop had no answer
// and the rest were written; 2 when the feed, the folder or a file failed.
int teeMitu(const std::string& feed, const std::string& url, const Mitu& m, const Paring& paring, Teated& t);

// The files a run of the feed at feed (and of the list nimekiri, unless it
// is empty) reads or keeps, which no timetable may take the place of: the
// feed, and of a folder its GTFS files, the files its refresh keeps beside
// it (hoiul.h), and the list.
Kaitstud omadFailid(const std::string& feed, const std::string& nimekiri = "");

// Why no timetable goes to a file that is the run's own oma, as messages
// say it after the file.
std::string omaFailiPohjus(const std::string& oma);
