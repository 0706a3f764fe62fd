// The place a query names, found in stops.txt: the stops whose rows count,
// the clock each keeps, and how the timetable names the place; and, when a
// name fits several places, the lines that tell them apart.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "aeg.h"
#include "feed.h"
#include "indeks.h"
#include "peatused.h"
#include "rasi.h"
#include "reeglid.h"
#include "teated.h"
#include "tekst.h"
#include "viga.h"

// A stop whose rows count, and the results they count for: one when what
// was found is one place, else one for each stop found, for the list of
// candidates.
struct Siht {
    std::string_view id;
    std::vector<uint32_t> tulemused;
    std::size_t kell = 0;  // its clock among Koht::kellad
};

// A name that fits more places than this lists this many, and counts the
// rest.
inline constexpr std::size_t kEnimKandidaate = 30;

// The place the query names.
struct Koht {
    Otsing::Kuidas kuidas = Otsing::Kuidas::id;
    std::vector<std::size_t> leitud;  // in stops.txt: the places, of several at most kEnimKandidaate
    std::size_t veel = 0;             // the places found past those
    bool uks = false;                 // one place
    std::vector<Siht> sihid;
    std::size_t tulemusi = 0;
    std::string nimi, perroon, id;
    std::vector<Kell> kellad;  // the stops' clocks: one, but where a station's stops differ
    // A quick test that rejects most stop_ids that are none of sihid.
    uint64_t pikkused = 0;
    // sihid by stop_id, where they are too many to compare each: a short
    // name can fit a thousand stops. Only then made: a table's key costs a
    // system call, and a run of every stop asks for thousands of places.
    std::optional<std::unordered_map<std::string_view, std::size_t, Rasi>> kaart;

    const Siht* leia(std::string_view peatus) const {
        peatus = puhasId(peatus);
        if ((pikkused >> std::min<size_t>(peatus.size(), 63) & 1) == 0) return nullptr;
        if (kaart) {
            const auto j = kaart->find(peatus);
            return j == kaart->end() ? nullptr : &sihid[j->second];
        }
        for (const Siht& s : sihid) {
            if (samad(s.id, peatus)) return &s;
        }
        return nullptr;
    }
};

// The stops of the places of all the questions asked, each once, as the
// rows of stop_times.txt name them: for each, the questions whose place it
// is one of, with its place among that question's Koht::sihid.
class Kohad {
public:
    struct Peatus {
        std::string_view id;
        std::vector<std::pair<uint32_t, uint32_t>> kysimused;  // (question, its Koht::sihid's place)
        bool jarjest = false;  // one of a place's several stops, whose departures are merged in order
    };
    static constexpr uint32_t kPole = UINT32_MAX;

    // The stops of the places kohad, of the questions 0, 1, ...; none for
    // a question no longer asked.
    explicit Kohad(const std::vector<const Koht*>& kohad);

    // The number of the stop of this stop_id, or kPole: a row of a
    // national feed asks it, when every stop is asked for.
    uint32_t leia(std::string_view id) const {
        id = puhasId(id);
        if ((pikkused_ >> std::min<size_t>(id.size(), 63) & 1) == 0) return kPole;
        if (sildid_.empty()) {
            for (uint32_t i = 0; i < peatused.size(); ++i) {
                if (samad(peatused[i].id, id)) return i;
            }
            return kPole;
        }
        const uint64_t h = otsteRasi(id);
        if (const auto b = static_cast<uint32_t>(h >> (64 - kSildiBitte)); (sildid_[b >> 6] >> (b & 63) & 1) == 0) {
            return kPole;
        }
        // Found in a few slots that lie together, by their first bytes.
        uint64_t alku = 0;
        std::memcpy(&alku, id.data(), std::min<std::size_t>(id.size(), 8));
        for (std::size_t j = h >> pesaNihe_, k = 0; k < kProove; ++k, j = (j + 1) & (pesad_.size() - 1)) {
            const Pesa& c = pesad_[j];
            if (c.pikkus == kTyhi) break;
            if (c.pikkus == id.size() && c.alku == alku &&
                (id.size() <= 8 || std::memcmp(peatused[c.nr].id.data() + 8, id.data() + 8, id.size() - 8) == 0)) {
                return c.nr;
            }
        }
        return idd_.leia(id).value_or(kPole);
    }

    std::vector<Peatus> peatused;

private:
    uint64_t pikkused_ = 0;        // as Koht::pikkused
    // A bit for each stop asked for, at a few bits of its id, in a few KiB
    // that stay in the cache: with a thousand stops asked for of a
    // national feed's tens of thousands, most rows' stops are none of
    // them, and are told so without the table's miss. Ids that share the
    // bits cost only the table's look-up, which is keyed.
    static constexpr uint32_t kSildiBitte = 16;
    static uint32_t silt(std::string_view id) { return static_cast<uint32_t>(otsteRasi(id) >> (64 - kSildiBitte)); }
    std::vector<uint64_t> sildid_;  // where they are too many to compare each
    Indeks idd_;                    // the stops' numbers by their ids
    // The stops again, each in one of the kProove slots from a place of a
    // hash of its id that is not keyed, with its first eight bytes: a row's
    // stop found in a load or two, where the table's keyed hash and the
    // id's bytes elsewhere cost a miss of the cache each. A stop whose
    // slots are all taken, as ids written to share them are, is found by
    // the table alone.
    struct Pesa {
        uint64_t alku = 0;        // the id's first eight bytes, zeros after a shorter one
        uint32_t nr = 0;
        uint32_t pikkus = kTyhi;  // of the id
    };
    static constexpr uint32_t kTyhi = UINT32_MAX;
    static constexpr std::size_t kProove = 4;
    std::vector<Pesa> pesad_;
    unsigned pesaNihe_ = 64;  // of a hash, to its first slot
};

// The place otsitav names (as otsi finds it), with its stops' clocks
// (agentuur's where a stop has none of its own). The failure,
// Rike::vastuseta, when no stop fits, with the nearest names; or when a
// stop_id names what no bus leaves from, with the place to ask for.
Tulemus<Koht> leiaKoht(const Feed& f, Teated& t, Peatused& pp, const std::string& otsitav, const Kell& agentuur);

// The stops and platforms the query otsitav fits (as otsi finds them, a
// station by its stops), each once, in stops.txt's order; the failure as
// leiaKoht's, when it fits none.
Tulemus<std::vector<std::size_t>> peatusedParingule(const Feed& f, Peatused& pp, const std::string& otsitav);

// What one of the places a name fits has on the date, for the list that
// tells them apart.
struct Kandidaat {
    std::size_t valjumisi = 0;
    // Each route, in the order people count them, with where its trips go.
    std::vector<std::pair<std::string, std::vector<std::string_view>>> liinid;
};

// The failure, Rike::vastuseta, of a name otsitav that fits several places,
// with the lines that tell them apart: each stop found with its stop_id,
// code, platform and stop_desc where it has them, its routes that day and
// where they go, and its departures; those without any last. tulemused
// holds a Kandidaat for each of koht.leitud, or is none for a day whose
// departures were not looked for.
Viga mitmele(const Feed& f, const Peatused& pp, const Koht& koht, std::string_view otsitav,
             const std::vector<Kandidaat>* tulemused);
