// What the pass over stop_times.txt finds: the departures, kept by the
// stop they are at, and read again by question: eight bytes each, in
// blocks of a pool, with no list of one place's made, however many stops
// it has; and what became of the rows at each question's stops (Kohal).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "koht.h"
#include "matkad.h"
#include "sonavara.h"
#include "teated.h"

// A departure of a trip from a stop asked for, on its service day's time,
// in eight bytes: every stop of a national feed may be asked for, and its
// departures are kept with the stop's (Peatumised).
struct Peatumine {
    uint32_t matk;
    uint32_t aeg : 30;     // seconds into the service day: no time reaches 2^30
    uint32_t allikas : 2;  // an Allikas: aeg or vahepealne

    static Peatumine uus(uint32_t matk, Allikas allikas, int32_t aeg) {
        return {matk, static_cast<uint32_t>(aeg) & 0x3fffffffu, static_cast<uint32_t>(allikas) & 3u};
    }
    int32_t sekund() const { return static_cast<int32_t>(aeg); }
};

// What became of the rows at one question's stops, of the trips of its
// routes: whether one gave what it should (a departure, the trip's end, a
// stop nobody boards at), how many were skipped with a warning, and the
// first few reasons.
struct Kohal {
    bool hea = false;
    long jaetud = 0;
    std::vector<Lause> pohjused;
    std::string liigaPikk;  // the trip_id of a trip at its stops of more rows than are kept: then no answer
};

// A departure of one question's, and the stop of its place it is at.
struct Lahkumine {
    Peatumine p;
    const Siht* siht;
};

// The departures found, by the stop of kohad they are at, each stop's in
// the order found: eight bytes each, in blocks of a pool, so that none is
// moved as they grow nor held twice, and a stop's are read together. Of a
// stop of a place of several (Kohad::Peatus::jarjest), each also holds its
// place in the order of all, by which the place's stops are merged.
class Peatumised {
public:
    explicit Peatumised(const Kohad& kohad);

    // Adds departure p at stop g.
    void lisa(uint32_t g, Peatumine p);
    // Drops the departures of the trips for which jata(matk) is true.
    template <typename F>
    void jata(F&& jata);
    std::size_t size() const { return arv_; }

    // Calls f(Lahkumine) for each departure of question q, whose place is
    // koht, of the trips of its routes, in the order found: its stops'
    // merged, with no list of them made, which for a busy station would
    // hold as many as all.
    template <typename F>
    void kysimusele(uint32_t q, const Koht& koht, const Matkad& m, F&& f) const;

private:
    static constexpr uint32_t kPole = UINT32_MAX;
    // A block: the number of the stop's next, then its departures; 256
    // bytes, read whole as they come.
    static constexpr uint32_t kTykis = 32;        // slots of a block, the first its link
    static constexpr uint32_t kTykke = 1u << 11;  // blocks of a slab
    static constexpr uint32_t kJata = UINT32_MAX; // the trip of a departure dropped
    // A slot: a departure, its trip in the low half; or, after one of a
    // stop that keeps the order, its place in it.
    static uint64_t pakki(Peatumine p) {
        return uint64_t{p.aeg} << 32 | uint64_t{p.allikas} << 62 | p.matk;
    }
    static Peatumine paki(uint64_t s) {
        return {static_cast<uint32_t>(s), static_cast<uint32_t>(s >> 32) & 0x3fffffffu,
                static_cast<uint32_t>(s >> 62) & 3u};
    }
    struct Peatusel {
        uint32_t esimene = kPole, viimane = kPole;  // its first and last block
        uint32_t taidetud = kTykis;                 // slots filled of the last
        uint32_t samm = 1;                          // slots a departure: 2 where the order is kept
    };
    uint64_t* tykk(uint32_t t) { return slabid_[t / kTykke].get() + std::size_t{t % kTykke} * kTykis; }
    const uint64_t* tykk(uint32_t t) const { return slabid_[t / kTykke].get() + std::size_t{t % kTykke} * kTykis; }
    static uint32_t jargmine(const uint64_t* tykk) { return static_cast<uint32_t>(tykk[0]); }
    uint32_t uusTykk();

    // Where a stop's departures are read from, in the order found.
    struct Kursor {
        uint32_t tykk, i, viimane, taidetud, samm;
    };
    Kursor kursor(uint32_t g) const {
        const Peatusel& s = peatused_[g];
        return {s.esimene, 1, s.viimane, s.taidetud, s.samm};
    }
    // The slot of the departure at k, or from it on the first not dropped;
    // none at the end.
    const uint64_t* siin(Kursor& k) const {
        while (k.tykk != kPole) {
            const uint64_t* const t = tykk(k.tykk);
            if (k.i >= (k.tykk == k.viimane ? k.taidetud : kTykis)) {
                k.tykk = jargmine(t);
                k.i = 1;
                continue;
            }
            if (static_cast<uint32_t>(t[k.i]) != kJata) return t + k.i;
            k.i += k.samm;
        }
        return nullptr;
    }

    const Kohad& kohad_;
    std::vector<Peatusel> peatused_;
    std::vector<std::unique_ptr<uint64_t[]>> slabid_;
    uint32_t tykke_ = 0;  // blocks made
    std::size_t arv_ = 0;
    uint64_t jarjekord_ = 0;  // departures added
};

inline void Peatumised::lisa(uint32_t g, Peatumine p) {
    Peatusel& s = peatused_[g];
    if (s.taidetud + s.samm > kTykis) {
        const uint32_t t = uusTykk();
        if (s.viimane == kPole) {
            s.esimene = t;
        } else {
            tykk(s.viimane)[0] = t;
        }
        s.viimane = t;
        s.taidetud = 1;
    }
    uint64_t* const q = tykk(s.viimane) + s.taidetud;
    q[0] = pakki(p);
    if (s.samm == 2) q[1] = jarjekord_;
    s.taidetud += s.samm;
    ++arv_;
    ++jarjekord_;
}

template <typename F>
void Peatumised::jata(F&& jata) {
    for (Peatusel& s : peatused_) {
        for (uint32_t t = s.esimene; t != kPole;) {
            uint64_t* const q = tykk(t);
            const uint32_t n = t == s.viimane ? s.taidetud : kTykis;
            for (uint32_t i = 1; i < n; i += s.samm) {
                if (static_cast<uint32_t>(q[i]) != kJata && jata(static_cast<uint32_t>(q[i]))) {
                    q[i] = q[i] >> 32 << 32 | kJata;
                    --arv_;
                }
            }
            t = jargmine(q);
        }
    }
}

template <typename F>
void Peatumised::kysimusele(uint32_t q, const Koht& koht, const Matkad& m, F&& f) const {
    const std::vector<bool>& lubatud = m.kysimused[q].lubatud;
    const auto anna = [&](Peatumine p, const Siht* siht) {
        if (lubatud.empty() || lubatud[m.matkad[p.matk].liin]) f(Lahkumine{p, siht});
    };
    if (koht.sihid.size() == 1) {
        const uint32_t g = kohad_.leia(koht.sihid.front().id);
        if (g == Kohad::kPole) return;
        const Siht* const siht = &koht.sihid.front();
        // A stop's blocks, and the trips of its departures, lie far apart
        // among a national feed's: the next block fetched as one is begun,
        // and each departure's trip a few departures ahead, not waited for.
        const Peatusel& s = peatused_[g];
        for (uint32_t t = s.esimene; t != kPole;) {
            const uint64_t* const r = tykk(t);
            const uint32_t n = t == s.viimane ? s.taidetud : kTykis;
            const uint32_t jargmineTykk = t == s.viimane ? kPole : jargmine(r);
            if (jargmineTykk != kPole) {
                const uint64_t* const j = tykk(jargmineTykk);
                for (uint32_t rida = 0; rida < kTykis; rida += 8) __builtin_prefetch(j + rida);
            }
            for (uint32_t i = 1; i < n; i += s.samm) {
                if (i + 8 * s.samm < n && static_cast<uint32_t>(r[i + 8 * s.samm]) != kJata) {
                    __builtin_prefetch(&m.matkad[static_cast<uint32_t>(r[i + 8 * s.samm])]);
                }
                if (static_cast<uint32_t>(r[i]) != kJata) anna(paki(r[i]), siht);
            }
            t = jargmineTykk;
        }
        return;
    }
    // Of each of its stops, the departures with their places in the order
    // of all, merged by them: a station's stops are a handful.
    struct Jada {
        Kursor k;
        const Siht* siht;
    };
    std::vector<Jada> jadad;
    for (const Siht& s : koht.sihid) {
        const uint32_t g = kohad_.leia(s.id);
        if (g != Kohad::kPole) jadad.push_back({kursor(g), &s});
    }
    for (;;) {
        Jada* parim = nullptr;
        const uint64_t* parimSiin = nullptr;
        for (Jada& j : jadad) {
            const uint64_t* const r = siin(j.k);
            if (r != nullptr && (parim == nullptr || r[1] < parimSiin[1])) {
                parim = &j;
                parimSiin = r;
            }
        }
        if (parim == nullptr) return;
        parim->k.i += parim->k.samm;
        anna(paki(*parimSiin), parim->siht);
    }
}
