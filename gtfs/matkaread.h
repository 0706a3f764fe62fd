// The rows of one trip of stop_times.txt as the pass and the readings
// again keep them: each row read whole where it is at a stop asked for, in
// part (its stop_sequence alone) where it is not; what became of the rows
// at each question's stops (Loetud); and the rule that makes a trip's rows
// its departures (kasitleMatk). A row is read here once for every row of
// the file that is kept: what is read of each is inline.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "csvlugeja.h"
#include "feed.h"
#include "koht.h"
#include "matkad.h"
#include "peatustel.h"
#include "reeglid.h"
#include "tabel.h"
#include "teated.h"
#include "tekst.h"
#include "viga.h"

constexpr int32_t kPole = std::numeric_limits<int32_t>::min();  // of a time: none
constexpr int64_t kPoleJrk = std::numeric_limits<int64_t>::min();  // of a stop_sequence: none
constexpr uint32_t kPoleKohta = std::numeric_limits<uint32_t>::max();

// A row of stop_times.txt of a trip that stops where asked, read whole, in
// the few bytes that let a long trip's rows all be kept.
struct Rida {
    int64_t rida = 0;
    double kaugus = std::numeric_limits<double>::quiet_NaN();  // shape_dist_traveled, NaN for none
    int64_t jrk = kPoleJrk;       // stop_sequence, kPoleJrk for one that is no number
    int32_t aeg = kPole;          // departure_time, else arrival_time, in seconds; kPole for none
    uint32_t siht = kPoleKohta;   // the stop asked for it is at, in Kohad::peatused
    uint32_t tekst = kPoleKohta;  // the text of a number or time that warns, in Tekstid
    bool pealeEi = false;         // pickup_type 1: nobody boards
    bool vigane = false;          // a time or stop_sequence that is none
    bool lyhike = false;          // a time without its seconds
    bool pikk = false;            // a time past 999:59:59
    bool hoiata = true;           // its warnings are yet to be given
};

// The texts the warnings of rows quote. A row's text is only kept for a
// warning, which shows some of it, and a file shows twenty: so a few of
// their first bytes are kept, and past a number of them none.
struct Tekstid {
    std::vector<std::string> tekstid;

    uint32_t lisa(std::string_view s) {
        if (tekstid.size() >= 1000) return kPoleKohta;
        tekstid.emplace_back(s.substr(0, 200));
        if (s.size() > 200) tekstid.back() += "...";
        return static_cast<uint32_t>(tekstid.size() - 1);
    }
    std::string_view operator[](uint32_t i) const {
        if (i == kPoleKohta) return "...";
        return tekstid[i];
    }
};

// The rows a trip, or all trips read again, may keep at most: a trip longer
// than a national feed's longest a thousand times over is no trip.
constexpr std::size_t kEnimRidu = 1000000;

// The stops asked for from which a trip's rows are read ahead, before it is
// found to stop at one of them: with a thousand of a national feed's ten
// thousand, all but a few trips in a thousand do.
struct StopTime {
    std::string_view trip_id, stop_id, stop_sequence, arrival_time, departure_time, pickup_type, shape_dist_traveled;
};
constexpr Veerg<StopTime> kStopTimes[] = {
    {"trip_id", &StopTime::trip_id, kNoutud},
    {"stop_id", &StopTime::stop_id, kNoutud},
    {"stop_sequence", &StopTime::stop_sequence, kNoutud},
    {"arrival_time", &StopTime::arrival_time},
    {"departure_time", &StopTime::departure_time},
    {"pickup_type", &StopTime::pickup_type},
    {"shape_dist_traveled", &StopTime::shape_dist_traveled},
};

// A row's columns, as valja(c) gives the c-th.
template <typename Valja>
StopTime stopTime(const Valja& valja) {
    StopTime r;
    for (std::size_t i = 0; i < std::size(kStopTimes); ++i) r.*kStopTimes[i].kuhu = valja(i);
    return r;
}

// What the pass reads of every row: its trip, and whether it is at the stop.
constexpr std::size_t kTrip = veerg(kStopTimes, &StopTime::trip_id);
constexpr std::size_t kStop = veerg(kStopTimes, &StopTime::stop_id);
constexpr std::size_t kJrk = veerg(kStopTimes, &StopTime::stop_sequence);

// The rows of one trip, and the stop of the last of them: of a trip's stops
// only its last is named in the plan (where it goes, for want of a
// headsign), so the others are not looked up. A row at a stop not asked
// for is read in part (osaline) where it can be: its stop_sequence alone,
// which orders the trip and finds its ends. Its times are wanted only to
// interpolate, or for a trip of frequencies, and then the trip is read
// again whole.
struct MatkaRead {
    std::vector<Rida> read;
    int64_t viimaneJrk = kPoleJrk;
    std::string viimane;  // the stop_id of the row of the greatest stop_sequence, the later of two
    bool osaline = false;  // some rows are read in part
    bool ajata = false;    // a row at a stop asked for has no time

    void clear() {
        read.clear();
        viimaneJrk = kPoleJrk;
        viimane.clear();
        osaline = ajata = false;
    }
};

// The row's stop_sequence into r, and the trip's last stop; false for one
// that is no number, with its text kept to warn.
inline bool loeJrk(std::string_view jrkTekst, std::string_view peatus, Tekstid& tekstid, MatkaRead& matk, Rida& r) {
    const auto jrk = taisarv64(jrkTekst);
    if (!jrk || *jrk == kPoleJrk) {
        r.vigane = true;
        r.tekst = tekstid.lisa(jrkTekst);
        return false;
    }
    r.jrk = *jrk;
    if (r.jrk >= matk.viimaneJrk) {
        matk.viimaneJrk = r.jrk;
        matk.viimane.assign(puhasId(peatus));
    }
    return true;
}

inline Rida loeRida(const StopTime& k, long nr, uint32_t siht, Tekstid& tekstid, MatkaRead& matk) {
    Rida r;
    r.rida = nr;
    r.siht = siht;
    if (!loeJrk(k.stop_sequence, k.stop_id, tekstid, matk, r)) return r;
    const std::string_view s = k.departure_time.empty() ? k.arrival_time : k.departure_time;
    if (!s.empty()) {
        const std::optional<int32_t> aeg = sekundid(s, &r.lyhike, &r.pikk);
        r.vigane = !aeg;
        if (aeg) r.aeg = *aeg;
        if (r.vigane || r.lyhike) r.tekst = tekstid.lisa(s);
    }
    r.kaugus = murdarv(k.shape_dist_traveled).value_or(std::numeric_limits<double>::quiet_NaN());
    r.pealeEi = k.pickup_type == "1";
    if (siht != kPoleKohta && !r.vigane && r.aeg == kPole) matk.ajata = true;
    return r;
}

// A row at a stop not asked for, read in part.
inline void lisaOsa(std::string_view peatus, std::string_view jrk, long rida, Tekstid& tekstid, MatkaRead& matk) {
    Rida r;
    r.rida = rida;
    loeJrk(jrk, peatus, tekstid, matk, r);
    matk.read.push_back(r);
    matk.osaline = true;
}

// The record k, read by l with its trip and stop, into the rows of its trip:
// whole where it is at a stop asked for or koik says so, else in part.
inline void lisaRida(CsvLugeja& l, Kirje& k, bool koik, const Kohad& kohad, Tekstid& tekstid, MatkaRead& matk) {
    const uint32_t siht = kohad.leia(k[kStop]);
    if (koik || siht != Kohad::kPole) {
        l.lisaVeerud(k, CsvLugeja::kKoik);
        StopTime r;
        reaks(k, kStopTimes, r);
        matk.read.push_back(loeRida(r, k.rida, siht, tekstid, matk));
        return;
    }
    l.lisaVeerud(k, CsvLugeja::ainult(kJrk));
    lisaOsa(k[kStop], k[kJrk], k.rida, tekstid, matk);
}

// What became of the rows at the stops asked for, for each question
// (Kohal); but that a row gave what it should is kept by its stop, in a bit,
// where no question of the stop asks for routes, and given to the
// questions once the pass ends: a row's questions lie far apart in memory,
// its stop's bit does not.
class Loetud {
public:
    Loetud(std::vector<Kohal>& kohal, const Kohad& kohad, const Matkad& m)
        : kohal_(kohal), kohad_(kohad), m_(m), hea_(kohad.peatused.size()), kysimustel_(kohad.peatused.size()) {
        for (std::size_t g = 0; g < kysimustel_.size(); ++g) {
            for (const auto& [q, _] : kohad.peatused[g].kysimused) {
                if (!m.kysimused[q].lubatud.empty()) kysimustel_[g] = true;
            }
        }
    }
    Kohal& operator[](std::size_t q) { return kohal_[q]; }

    // A row at stop g, of trip matk, that gave what it should.
    void hea(uint32_t g, uint32_t matk) {
        if (!kysimustel_[g]) {
            hea_[g] = true;
            return;
        }
        for (const auto& [q, _] : kohad_.peatused[g].kysimused) {
            if (m_.lubab(q, matk)) kohal_[q].hea = true;
        }
    }
    // What the stops' bits say given to their questions.
    void lopeta() {
        for (std::size_t g = 0; g < hea_.size(); ++g) {
            if (!hea_[g]) continue;
            for (const auto& [q, _] : kohad_.peatused[g].kysimused) kohal_[q].hea = true;
        }
    }

private:
    std::vector<Kohal>& kohal_;
    const Kohad& kohad_;
    const Matkad& m_;
    std::vector<bool> hea_;         // by stop, of those whose questions ask for every route
    std::vector<bool> kysimustel_;  // by stop: a question of it asks for routes, and is told by each row
};

// What a row read in part lacks is wanted: an untimed stop to interpolate,
// or the first stop's time of a trip of frequencies.
// The number of the trip of a run of rows, trip_id id, or none for one not
// kept: looked for first where feeds mostly have it, after the trip found
// before, leitud, which it sets.
inline std::optional<uint32_t> leiaMatk(const Matkad& m, int64_t& leitud, std::string_view id) {
    const auto arvatav = static_cast<uint32_t>(leitud + 1);
    const std::optional<uint32_t> i =
        arvatav < m.idd.size() && m.idd[arvatav] == id ? std::optional<uint32_t>(arvatav) : m.idd.leia(id);
    if (i) leitud = *i;
    return i;
}

// Of a trip too long to keep, the stops asked for it passes, each once.
inline void lisaSiht(std::vector<uint32_t>& sihid, uint32_t siht) {
    if (siht != Kohad::kPole && std::find(sihid.begin(), sihid.end(), siht) == sihid.end()) sihid.push_back(siht);
}

// What a row read in part lacks is wanted: an untimed stop to interpolate,
// or the first stop's time of a trip of frequencies.
inline bool vajabKoiki(const MatkaRead& matk, bool sagedusest) { return matk.osaline && (matk.ajata || sagedusest); }

// Opens stop_times.txt, which must be there.
Tulemus<AvatudTabel> avaPeatumised(const Feed& f);

// The rows of stop_times.txt kept by l from hoitud(), read again.
// The reader made for it the first time is kept in lugeja for the next.
void hoitudRead(const CsvLugeja& l, std::unique_ptr<CsvLugeja>& lugeja, bool koik, const Kohad& kohad,
                Tekstid& tekstid, MatkaRead& read);

// Trip matk, of more rows than are kept, fails the questions whose stops
// sihid it passes: theirs alone, not the run.
void liigaPikk(const Kohad& kohad, Matkad& m, uint32_t matk, const std::vector<uint32_t>& sihid, Loetud& kohal);

// The rows of one trip, all of them, into its departures from the stops
// asked for: each trip's first and last stop, the untimed stops interpolated.
// The last stop of a trip, and a stop where nobody boards, is no departure;
// a trip that starts and ends at one stop keeps its start. What becomes of
// each row at a stop asked for is counted in kohal.
void kasitleMatk(const std::string& fail, Teated& t, const Kohad& kohad, Matkad& m, uint32_t matk,
                 MatkaRead& matkaRead, const Tekstid& tekstid, Peatumised& siin, Loetud& kohal);

// The reader of the bytes baidid, from line rida, with l's columns: the one
// in lugeja, made for it the first time and kept for the next.
CsvLugeja& lugejaUuesti(std::unique_ptr<CsvLugeja>& lugeja, std::string_view baidid, const CsvLugeja& l, long rida);
