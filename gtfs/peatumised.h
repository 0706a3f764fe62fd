// stop_times.txt: the departures of the trips that stop where asked.
//
// The file, tens of millions of rows in a national feed, is streamed once:
// each trip's rows are kept while they pass, and a trip that stops where
// asked has its first and last stop found and its untimed stops
// interpolated from them. It is read a second time only for the trips whose
// rows are not together, and a warning says how many.
#pragma once

#include <string>
#include <vector>

#include "feed.h"
#include "koht.h"
#include "matkad.h"
#include "peatustel.h"
#include "sonavara.h"
#include "teated.h"
#include "viga.h"

// Appends to siin the departures of m's trips from the stops of kohad, on
// each trip's service day's time, and counts in kohal, one for each
// question, what became of the rows at its stops. Sets each trip's first
// time and last stop (Matk::esimene, Matk::viimane) for the frequencies
// and the candidates. The failure, Rike::vigane, of a file that cannot be
// read, or whose rows all have the wrong count of fields.
Tulemus<> peatumised(const Feed& f, Teated& t, Matkad& m, const Kohad& kohad, Peatumised& siin,
                     std::vector<Kohal>& kohal);

// The failure, Rike::vigane, of the one place koht found when rows at it
// were read and all skipped: a day without buses made of them would stand
// in for a timetable lost; or when a trip at it has more rows than are
// kept, which fails this question and no other.
Tulemus<> kasutatavad(const Feed& f, const Koht& koht, const Kohal& kohal);

