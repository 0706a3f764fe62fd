// The rules by which a feed's trips become one stop's departures on one date,
// as plain functions over small structs, each a table of cases in its test.
//
// A service day is not a calendar day. Its times count from noon minus 12 h
// on the agency's clock, which is midnight but on the two days a year when
// the clocks change, and may pass 24:00:00: a trip of day S leaving at 25:10
// leaves at 01:10 on S + 1. A stop's file for its date D therefore holds, on
// the stop's own clock, every departure that falls on D, of whatever service
// day, and the departures of service days up to D that fall after it, as
// the hours 24, 25, ... at its end. Times reach 999:59:59, so the service
// days that can reach D run from D + 1 (a stop west of its agency, or a day
// the clocks go forward) back to D - 42. A set of them is a mask: bit i for
// D + 1 - i.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <string>
#include <string_view>
#include <vector>

#include "aeg.h"

inline constexpr int kPaevi = 44;  // D + 1, D, D - 1, ..., D - 42
using Paevad = uint64_t;
inline constexpr Paevad kKoikPaevad = (Paevad{1} << kPaevi) - 1;  // the bits a mask may have

// The service day that bit i of a mask stands for.
inline Paev teenusePaev(Paev d, int i) {
    return d + 1 - i;
}

// A row of calendar.txt: the days from algus to lopp, both included, on the
// weekdays whose bits nadal has (bit 0 Monday, ..., bit 6 Sunday).
struct Kalender {
    Paev algus, lopp;
    uint8_t nadal;
};

// calendar_dates.txt's exception_type for a service and a day.
enum class Erand : uint8_t { pole, lisatud = 1, eemaldatud = 2 };

// Whether a service runs on day e: added that day, or not removed and within
// its calendar row (k, when it has one) on one of its weekdays.
bool soidab(const Kalender* k, Erand erand, Paev e);

// The days of the window (bit i for D + 1 - i) on which a calendar row
// runs, whatever the exceptions say, as soidab tells them: its weekdays'
// days of the window, of those between its dates; in a few instructions,
// however many rows a calendar has.
class KalendriPaevad {
public:
    explicit KalendriPaevad(Paev d);

    Paevad operator()(const Kalender& c) const {
        Paevad mask = 0;
        for (int w = 0; w < 7; ++w) {
            if ((c.nadal >> w & 1) != 0) mask |= nadalas_[w];
        }
        // The bits of the days from c.algus to c.lopp: bit i is D + 1 - i.
        const int64_t esimene = std::max<int64_t>(0, int64_t{d_} + 1 - c.lopp);
        const int64_t viimane = std::min<int64_t>(kPaevi - 1, int64_t{d_} + 1 - c.algus);
        if (esimene > viimane) return 0;
        const Paevad vahemik = (~Paevad{0} >> (63 - viimane)) & (~Paevad{0} << esimene);
        return mask & vahemik;
    }

private:
    Paev d_;
    Paevad nadalas_[7] = {};  // by weekday from Monday, its days of the window
};

// Where the service days' times reach one stop's date D.
struct Aken {
    Paev d = 0;
    Hetk algus[kPaevi] = {};  // from when the times of bit i's day count
    Hetk paevAlgab = 0;       // D on the stop's clock: from this instant
    Hetk paevLopeb = 0;       // to this one, not included
};

// The window of D for a stop on the clock peatus, of a feed whose agency
// keeps the clock agentuur.
Aken aken(const Kell& agentuur, const Kell& peatus, Paev d);

// Calls f(i, hetk) for each day i of paevad whose departure aeg seconds into
// its service day belongs in D's file: it falls on D, or after D for a day up
// to D.
template <typename F>
void kohale(const Aken& a, Paevad paevad, int32_t aeg, F&& f) {
    for (; paevad != 0; paevad &= paevad - 1) {
        const int i = __builtin_ctzll(paevad);
        const Hetk h = a.algus[i] + aeg;
        if (h < a.paevAlgab || (i == 0 && h >= a.paevLopeb)) continue;
        f(i, h);
    }
}

// The minute of D's file at which the clock peatus shows instant h: minutes
// from D's midnight by the clock, so that the next day's 00:15 is 24:15.
int64_t failiMinut(Kell& peatus, Paev d, Hetk h);

// Whether instant h, aeg seconds into service day s, shows on the agency's
// clock otherwise than aeg reads: an hour later or earlier, since the clocks
// changed between noon minus 12 h and then.
bool kellaNihkes(Kell& agentuur, Paev s, int32_t aeg, Hetk h);

// A row of frequencies.txt: the trip leaves at algus, algus + samm, ...
// while earlier than lopp. Where exact_times is not 1 the times are
// estimates.
struct Sagedus {
    int32_t algus, lopp, samm;
    bool tapne;
};

// Calls f(i, hetk, tapne) for departures of a trip run from the frequencies in
// sagedused, from a stop its stop_times.txt template reaches nihe seconds
// after its first, that belong in D's file (as kohale says), on the days of
// paevad; f returns the first minute of the file it has no use for the runs
// before, and the runs before it are skipped. So the work is bounded by the
// minutes the file can hold, not by the headway: a caller that takes each
// minute once returns the minute after; one that knows a later minute is
// taken already returns a later one. Rows of one day whose runs fall at the
// same instants (one headway, in step) are taken as one. A headway that is
// not positive gives no runs.
template <typename F>
void sagedusAjad(const std::vector<Sagedus>& sagedused, int32_t nihe, Paevad paevad, const Aken& a, Kell& peatus,
                 F&& f) {
    struct Jada {
        int32_t samm;
        int64_t faas;  // the instants' place within a headway
        bool tapne;
        Hetk esimene, viimane;
    };
    std::vector<Jada> jadad;
    for (Paevad p = paevad; p != 0; p &= p - 1) {
        const int i = __builtin_ctzll(p);
        jadad.clear();
        for (const Sagedus& s : sagedused) {
            if (s.samm <= 0 || s.lopp <= s.algus) continue;
            const Hetk alus = a.algus[i] + nihe + s.algus;  // the instant of run 0
            const int64_t runs = (int64_t{s.lopp} - s.algus + s.samm - 1) / s.samm;  // n < runs
            // The first run not before D, and the last not after what D's
            // file can hold of this day.
            const int64_t n0 = alus >= a.paevAlgab ? 0 : (a.paevAlgab - alus + s.samm - 1) / s.samm;
            int64_t n1 = runs - 1;
            if (i == 0) n1 = std::min(n1, a.paevLopeb <= alus ? -1 : (a.paevLopeb - 1 - alus) / s.samm);
            if (n0 > n1) continue;
            jadad.push_back({s.samm, alus - jagaAlla(alus, s.samm) * s.samm, s.tapne, alus + n0 * s.samm,
                             alus + n1 * s.samm});
        }
        std::sort(jadad.begin(), jadad.end(), [](const Jada& x, const Jada& y) {
            return std::tie(x.samm, x.faas, x.tapne, x.esimene) < std::tie(y.samm, y.faas, y.tapne, y.esimene);
        });
        for (std::size_t j = 0; j < jadad.size();) {
            Jada koos = jadad[j];
            for (++j; j < jadad.size() && jadad[j].samm == koos.samm && jadad[j].faas == koos.faas &&
                      jadad[j].tapne == koos.tapne && jadad[j].esimene <= koos.viimane + koos.samm;
                 ++j) {
                koos.viimane = std::max(koos.viimane, jadad[j].viimane);
            }
            for (Hetk h = koos.esimene; h <= koos.viimane;) {
                const int64_t edasi = f(i, h, koos.tapne);
                // The first run at or after the minute f asks for.
                const Hetk algab = peatus.hetk(int64_t{a.d} * kOopaev + edasi * 60);
                const Hetk kust = std::max(algab, h + koos.samm);
                h = koos.esimene + (kust - koos.esimene + koos.samm - 1) / koos.samm * koos.samm;
            }
        }
    }
}

// A stop of a trip as interpolation sees it.
struct Punkt {
    int64_t jrk;                   // stop_sequence
    std::optional<int32_t> aeg;    // departure_time, else arrival_time
    std::optional<double> kaugus;  // shape_dist_traveled
};

// The times of a trip's untimed stops, punktid in stop_sequence order: each
// between the nearest timed stops before and after it, in proportion to the
// distance travelled where the three all have one and the distances are
// finite and grow between them, otherwise in equal steps by position.
// Rounded down; nothing when either side has no timed stop. Asked in order
// of the stops, as a trip is read, the whole trip costs linear time: the
// nearest timed stops are found by cursors that only move on.
class Vahepealsed {
public:
    explicit Vahepealsed(const std::vector<Punkt>& punktid) : p_(punktid) {}

    // The time of the untimed stop punktid[i].
    std::optional<int32_t> aeg(std::size_t i);

private:
    const std::vector<Punkt>& p_;
    std::size_t kus_ = 0;                // the points before it are looked through
    std::size_t enne_ = SIZE_MAX;        // of them, the last timed, or SIZE_MAX
    std::size_t parast_ = 0;             // the first timed past the one asked last, or the end
};

// The same for one stop alone.
inline std::optional<int32_t> vahepealneAeg(const std::vector<Punkt>& punktid, std::size_t i) {
    return Vahepealsed(punktid).aeg(i);
}
