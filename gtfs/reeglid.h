// The rules by which a feed's trips become one stop's departures on one date,
// as plain functions over small structs, each a table of cases in its test.
//
// A service day is not a calendar day: a trip of day D may leave at 25:10,
// which is 01:10 on D + 1. The departures of date D are therefore those of
// D's own services, with their times past midnight kept as the hours 24,
// 25, ... at the end of the timetable, and those of the services of D - 1
// and D - 2 whose times reach past 24:00:00 (48:00:00), shifted back a day
// (two). A set of days is a mask: bit k for D - k.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "aeg.h"

inline constexpr int kPaevi = 3;           // D, D - 1 and D - 2
inline constexpr int32_t kOopaev = 86400;  // seconds

// A row of calendar.txt: the days from algus to lopp, both included, on the
// weekdays whose bits nadal has (bit 0 Monday, ..., bit 6 Sunday).
struct Kalender {
    Paev algus, lopp;
    uint8_t nadal;
};

// calendar_dates.txt's exception_type for a service and a day.
enum class Erand { pole, lisatud = 1, eemaldatud = 2 };

// Whether a service runs on day e: added that day, or not removed and within
// its calendar row (k, when it has one) on one of its weekdays.
bool soidab(const Kalender* k, Erand erand, Paev e);

// The minutes of D's timetable at which a departure aeg seconds into its
// service day leaves, for a trip that runs on the days of paevad: for each
// D - k among them, (aeg - k days) / 60 rounded down, where that is not
// before D began. Written to minutid in order of k; returns how many.
int paevaMinutid(int32_t aeg, uint8_t paevad, int32_t (&minutid)[kPaevi]);

// A row of frequencies.txt: the trip leaves at algus, algus + samm, ...
// while earlier than lopp.
struct Sagedus {
    int32_t algus, lopp, samm;
};

// Calls aeg(t) for each time at which a trip run from the frequencies in
// sagedused leaves a stop that its stop_times.txt template reaches at
// malliAeg, the template starting at esimene: T + (malliAeg - esimene) for
// each start T. A headway that is not positive gives no runs.
template <typename F>
void sagedusAjad(const std::vector<Sagedus>& sagedused, int32_t malliAeg, int32_t esimene, F&& aeg) {
    for (const Sagedus& s : sagedused) {
        if (s.samm <= 0) continue;
        for (int64_t t = s.algus; t < s.lopp; t += s.samm) aeg(static_cast<int32_t>(t + malliAeg - esimene));
    }
}

// A stop of a trip as interpolation sees it.
struct Punkt {
    int32_t jrk;                   // stop_sequence
    std::optional<int32_t> aeg;    // departure_time, else arrival_time
    std::optional<double> kaugus;  // shape_dist_traveled
};

// The time of the untimed stop punktid[i], the trip's stops in stop_sequence
// order: between the nearest timed stops before and after it, in proportion
// to the distance travelled where the three all have one (and it grows
// between them), otherwise in equal steps by position. Rounded down;
// nothing when either side has no timed stop.
std::optional<int32_t> vahepealneAeg(const std::vector<Punkt>& punktid, std::size_t i);

// A row of stops.txt.
struct Peatus {
    std::string id, kood, nimi, perroon, vanem;  // stop_id, stop_code, stop_name, platform_code, parent_station
    int liik = 0;                                // location_type: 0 a stop, 1 a station
    std::string vordlus;                         // vordlusnimi(nimi)
};

// The stops that otsitav names: the stop whose stop_id it is; else those whose
// stop_code it is; else those whose name is it, compared as vordlusnimi
// compares; else those whose name holds it. Stops and stations only, by
// code and name; in file order.
std::vector<std::size_t> otsiPeatust(const std::vector<Peatus>& peatused, std::string_view otsitav);

// Whether the stops found are one place: one stop, or stops of one station
// with or without the station itself.
bool uksKoht(const std::vector<Peatus>& peatused, const std::vector<std::size_t>& leitud);

// The stops whose departures a stop found stands for: a station's child
// stops, or the stop itself.
std::vector<std::size_t> lapsed(const std::vector<Peatus>& peatused, std::size_t leitud);
