// stop_times.txt: the departures of the trips that stop where asked.
//
// The file, tens of millions of rows in a national feed, is streamed once:
// each trip's rows are kept while they pass, and a trip that stops where
// asked has its first and last stop found and its untimed stops
// interpolated from them. It is read a second time only for the trips whose
// rows are not together, and a warning says how many.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "feed.h"
#include "koht.h"
#include "matkad.h"
#include "sonavara.h"
#include "teated.h"
#include "viga.h"

// A departure of a trip from a stop asked for, on its service day's time,
// in twelve bytes: every stop of a national feed may be asked for.
struct Peatumine {
    uint32_t matk;
    uint32_t peatus : 30;  // in Kohad::peatused
    uint32_t allikas : 2;  // an Allikas: aeg or vahepealne
    int32_t aeg;

    static Peatumine uus(uint32_t matk, uint32_t peatus, Allikas allikas, int32_t aeg) {
        return {matk, peatus & 0x3fffffffu, static_cast<uint32_t>(allikas) & 3u, aeg};
    }
};

// The departures found, in the order found: not moved as they grow, nor
// held twice, for a stop at which every trip of a day leaves.
using Peatumised = std::deque<Peatumine>;

// What became of the rows at one question's stops, of the trips of its
// routes: how many gave what they should (a departure, the trip's end, a
// stop nobody boards at), how many were skipped with a warning, and the
// first few reasons.
struct Kohal {
    long head = 0;
    long jaetud = 0;
    std::vector<Lause> pohjused;
    std::string liigaPikk;  // the trip_id of a trip at its stops of more rows than are kept: then no answer
};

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

// A departure of one question's, and the stop of its place it is at.
struct Lahkumine {
    const Peatumine* p;
    const Siht* siht;
};

// The departures siin by the stop they are at, made once for all the
// questions: each question's are then found in the time of their number.
class Jaotus {
public:
    Jaotus(const Kohad& kohad, const Peatumised& siin);

    // Calls f(Lahkumine) for each departure of question q, whose place is
    // koht, of the trips of its routes, in the order of siin: with no list
    // of them made, which for a busy station would hold as many as siin.
    template <typename F>
    void kysimusele(uint32_t q, const Koht& koht, const Matkad& m, F&& f) const;

private:
    const Kohad& kohad_;
    const Peatumised& siin_;
    std::vector<uint32_t> algus_;    // of each stop, where its departures begin in jarjest_
    std::vector<uint32_t> jarjest_;  // the places in siin, stop by stop
};

template <typename F>
void Jaotus::kysimusele(uint32_t q, const Koht& koht, const Matkad& m, F&& f) const {
    // Of each of its stops, the departures in order, merged by their
    // places in siin: a station's stops are a handful.
    struct Jada {
        uint32_t kus, lopp;
        const Siht* siht;
    };
    std::vector<Jada> jadad;
    for (const Siht& s : koht.sihid) {
        const uint32_t g = kohad_.leia(s.id);
        if (g != Kohad::kPole) jadad.push_back({algus_[g], algus_[g + 1], &s});
    }
    for (;;) {
        Jada* parim = nullptr;
        for (Jada& j : jadad) {
            if (j.kus < j.lopp && (parim == nullptr || jarjest_[j.kus] < jarjest_[parim->kus])) parim = &j;
        }
        if (parim == nullptr) return;
        const Peatumine& p = siin_[jarjest_[parim->kus++]];
        if (m.lubab(q, p.matk)) f(Lahkumine{&p, parim->siht});
    }
}
