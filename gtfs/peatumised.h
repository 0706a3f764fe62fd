// stop_times.txt: the departures of the trips that stop where asked.
//
// The file, tens of millions of rows in a national feed, is streamed once:
// each trip's rows are kept while they pass, and a trip that stops where
// asked has its first and last stop found and its untimed stops
// interpolated from them. It is read a second time only for the trips whose
// rows are not together, and a warning says how many.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "feed.h"
#include "koht.h"
#include "matkad.h"
#include "sonavara.h"
#include "teated.h"
#include "viga.h"

// A departure of a trip from a stop asked for, on its service day's time.
struct Peatumine {
    uint32_t matk;
    const Siht* siht;
    int32_t aeg;
    Allikas allikas;  // aeg or vahepealne
};

// What became of the rows at one stop asked for: how many gave what they
// should (a departure, the trip's end, a stop nobody boards at), how many
// were skipped with a warning, and the first few reasons.
struct Kohal {
    long head = 0;
    long jaetud = 0;
    std::vector<std::string> pohjused;
};

// Appends to siin the departures of m's trips from the stops of koht, on
// each trip's service day's time, and counts in kohal, one for each of
// koht.sihid, what became of the rows there. Sets each trip's first time
// and last stop (Matk::esimeneAeg, Matk::viimane) for the frequencies and
// the candidates. The failure, Rike::vigane, of a file that cannot be read,
// or whose rows all have the wrong count of fields.
Tulemus<> peatumised(const Feed& f, Teated& t, Matkad& m, const Koht& koht, std::vector<Peatumine>& siin,
                     std::vector<Kohal>& kohal);

// The failure, Rike::vigane, of the one place koht found when rows at it
// were read and all skipped: a day without buses made of them would stand
// in for a timetable lost.
Tulemus<> kasutatavad(const Feed& f, const Koht& koht, const std::vector<Kohal>& kohal);
