// The times and dates of a GTFS feed. A time counts seconds from the start of
// its service day, which may pass 24:00:00; a date counts days from
// 1970-01-01, so that a day before is one less.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

// A time "H:MM:SS", with 1 to 3 hour digits and spaces around it allowed, in
// seconds; also "H:MM" without its seconds, which sets *lyhike. Nothing for
// any other text: times are never compared as text.
std::optional<int32_t> sekundid(std::string_view aeg, bool* lyhike = nullptr);

using Paev = int32_t;

// A date written "YYYYMMDD", as the feed writes it, or "YYYY-MM-DD"; nothing
// for another form or a day that does not exist.
std::optional<Paev> kuupaev(std::string_view s);

// 0 for Monday to 6 for Sunday.
int nadalapaev(Paev p);

// "YYYY-MM-DD".
std::string iso(Paev p);

// The date at the moment nyyd in the time zone named voond ("Europe/Tallinn"),
// as the machine's zone database has it; nothing for a name that is no zone
// there.
std::optional<Paev> tana(std::string_view voond, std::time_t nyyd);
