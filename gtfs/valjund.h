// The timetable file that the importer writes: comment lines that say what it
// holds, then one row an hour in the program's own format, and how it
// reaches its place.
#pragma once

#include <string>
#include <string_view>

#include "paevaplaan.h"

// The whole file, in Windows-1257: comments naming the stop, the date and its
// weekday, the routes, the feed and the count of departures, then a row for
// each hour that has departures, in time order, each minute once.
std::string plaaniTekst(const Paevaplaan& p);

// Writes tekst to the file tee so that a failure never leaves part of it
// there: to a temporary file beside it, flushed to the disk, then renamed
// over it; the old file stays until then. A link is followed, so that the
// file it names is the one replaced. False, and why in viga, on failure.
bool kirjutaAsemele(const std::string& tee, std::string_view tekst, std::string& viga);
