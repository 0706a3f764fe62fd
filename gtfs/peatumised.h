// stop_times.txt: the departures of the trips that stop where asked.
//
// The file, tens of millions of rows in a national feed, is streamed once:
// each trip's rows are kept while they pass, and a trip that stops where
// asked has its first and last stop found and its untimed stops
// interpolated from them. It is read a second time only for the trips whose
// rows are not together, and a warning says how many.
#pragma once

#include <cstdint>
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

// Appends to siin the departures of m's trips from the stops of koht, on
// each trip's service day's time. Sets each trip's first time and last stop
// (Matk::esimeneAeg, Matk::viimane) for the frequencies and the candidates.
Tulemus<> peatumised(const Feed& f, Teated& t, Matkad& m, const Koht& koht, std::vector<Peatumine>& siin);
