// A run of many stops: the stops of a list, or every stop and platform of
// the feed into a folder, each stop's timetable into its own file, from one
// read of the feed (and, with --allikas, one refresh of it).
//
// Every file written is byte for byte the one a run for its stop alone
// writes. A stop that has no answer, or whose file cannot be written, is
// reported by the list's line (or its stop_id) and its file left as it was;
// the others are written all the same, together (asendus.h: Kogum). What
// a stop's file holds is warned of by its line too, and only once the file
// is in place; each such message of a line names its place's stop_id. With
// --allikas, the files come from the feed that answers the most stops, the
// newest of those alike (allikas.h); what is told of a new feed names the
// lines it has no answer for.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "nimekiri.h"
#include "sonavara.h"
#include "teated.h"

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
