// The times, dates and time zones of a GTFS feed. A time counts seconds
// from the start of its service day and may pass 24:00:00; a date counts days
// from 1970-01-01, so that a day before is one less; an instant counts
// seconds from 1970-01-01 00:00 UTC. Zones and civil dates come from the
// time-zone library on the system's zone database, never from the process's
// TZ.
#pragma once

#include <date/tz.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A time "H:MM:SS", with 1 to 3 hour digits and spaces around it allowed, in
// seconds; also "H:MM" without its seconds, which sets *lyhike. Nothing for
// any other text: times are never compared as text. *pikk is set for a time
// of that form but for an hour of more than three digits: past 999:59:59,
// which no day's file can reach.
std::optional<int32_t> sekundid(std::string_view aeg, bool* lyhike = nullptr, bool* pikk = nullptr);

using Paev = int32_t;
using Hetk = int64_t;

inline constexpr int32_t kOopaev = 86400;  // seconds

// Why a text is no date.
enum class KuupaevaViga {
    kuju,     // not of the form YYYYMMDD or YYYY-MM-DD
    olematu,  // of the form, but no such day: 2025-02-30
};

// A date written "YYYYMMDD", as the feed writes it, or "YYYY-MM-DD"; nothing,
// and why in *miks, for another form or a day that does not exist.
std::optional<Paev> kuupaev(std::string_view s, KuupaevaViga* miks = nullptr);

// 0 for Monday to 6 for Sunday.
int nadalapaev(Paev p);

// "YYYY-MM-DD".
std::string iso(Paev p);

// The zone the zone database has by the name nimi ("Europe/Tallinn"), or
// none. Only names the database lists are found, never a path.
const date::time_zone* voond(std::string_view nimi);

// A zone's wall clock, read for instants that mostly lie close together: its
// offset is looked up again only when an instant leaves the span of the last.
// With no zone it is UTC's: a clock that never changes.
class Kell {
public:
    explicit Kell(const date::time_zone* z) : z_(z) {}

    // The wall clock at instant t, as seconds from 1970-01-01 00:00 on it.
    int64_t kohalik(Hetk t);
    // The instant the wall clock shows l; of a time the clock skips, the
    // instant it skips at, and of one it shows twice, the first.
    Hetk hetk(int64_t l) const;
    const date::time_zone* voond() const { return z_; }

private:
    const date::time_zone* z_;
    Hetk algus_ = 1, lopp_ = 0;  // the span whose offset is nihe_: none yet
    int64_t nihe_ = 0;
};

// The date on the clock at instant nyyd.
Paev tana(Kell& kell, Hetk nyyd);

// The instant now: the system's, or the one BUSSIAEG_GTFS_NYYD gives in
// seconds from 1970-01-01 00:00 UTC, so that the tests can run a keeper's
// nights in a moment.
Hetk hetkNyyd();

// Floor division, for times and days before an epoch.
inline int64_t jagaAlla(int64_t a, int64_t b) {
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}
