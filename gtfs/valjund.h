// The timetable file that the importer writes: comment lines that say what it
// holds, then one row an hour in the program's own format.
#pragma once

#include <cstddef>
#include <string>

#include "sonavara.h"

// The longest comment line written, in bytes without its line end.
inline constexpr std::size_t kKommentaariPikkus = 80;

// The whole file, in Windows-1257: comments naming the stop, the date and its
// weekday, the routes, whose the feed is and its file and period, and what
// the departures are, then a row for each hour that has departures, in time
// order, each minute once. A comment longer than kKommentaariPikkus goes on
// in lines of its own.
std::string plaaniTekst(const Paevaplaan& p);
