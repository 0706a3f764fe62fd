// The departures of the trips, as the minutes of the date's file: each
// result's departures by their minute on the stop's clock, of which the
// best source counts; the warnings of a day the clocks change; and the plan
// or the candidates they make.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "aeg.h"
#include "agentuur.h"
#include "koht.h"
#include "matkad.h"
#include "peatumised.h"
#include "sonavara.h"
#include "teated.h"

// The largest minute a file can hold: hour 999 of a day after its date.
constexpr int64_t kViimaneMinut = 1000 * 60 + 2 * 1440;

// The departures of one result, by their minute of the file: where each
// comes from and the instant it leaves.
struct Tulem {
    struct Koht {
        Hetk hetk = 0;
        int8_t allikas = -1;  // an Allikas, or -1 for no departure
    };
    std::vector<Koht> minutid;
    std::size_t valjumisi = 0;  // minutes with a departure
    // The routes, each with where its trips go: gathered as they come,
    // then sorted, each once (valjumised does).
    std::vector<std::pair<uint32_t, uint32_t>> suunad;
    std::size_t koondatud = 0;  // of suunad, how many were each once when they were last made so

    // Adds a route's direction; of a busy station's thousands of trips,
    // each is kept once, or twice at most while they come.
    void lisaSuund(std::pair<uint32_t, uint32_t> s) {
        suunad.push_back(s);
        if (suunad.size() < 2 * koondatud + 1024) return;
        std::sort(suunad.begin(), suunad.end());
        suunad.erase(std::unique(suunad.begin(), suunad.end()), suunad.end());
        koondatud = suunad.size();
    }
    // For each source, a departure of which may not take a minute taken by
    // one as good: where to look on past such a minute. Made when the
    // frequencies first ask.
    std::array<std::vector<int32_t>, 3> edasi;

    // Adds a departure at minute m of the file; true when the minute was
    // taken before, by a departure of another instant.
    bool lisa(int64_t m, Hetk h, Allikas allikas) {
        if (minutid.size() <= static_cast<size_t>(m)) minutid.resize(static_cast<size_t>(m) + 1);
        Koht& k = minutid[static_cast<size_t>(m)];
        const auto a = static_cast<int8_t>(allikas);
        bool kordus = false;
        if (k.allikas < 0) {
            k = {h, a};
            ++valjumisi;
        } else {
            kordus = h - k.hetk >= 60 || k.hetk - h >= 60;
            if (a >= k.allikas) return kordus;
            k.allikas = a;
        }
        for (int l = a; l < 3; ++l) {
            if (!edasi[static_cast<size_t>(l)].empty()) edasi[static_cast<size_t>(l)][static_cast<size_t>(m)] = static_cast<int32_t>(m + 1);
        }
        return kordus;
    }

    // The first minute from m on that a departure from allikas can take, or
    // one past the last the file holds.
    int64_t vaba(Allikas allikas, int64_t m) {
        std::vector<int32_t>& e = edasi[static_cast<size_t>(allikas)];
        if (e.empty()) {
            e.resize(kViimaneMinut + 2);
            for (size_t j = 0; j < e.size(); ++j) {
                const bool votnud = j < minutid.size() && minutid[j].allikas >= 0 &&
                                    minutid[j].allikas <= static_cast<int8_t>(allikas);
                e[j] = static_cast<int32_t>(votnud ? j + 1 : j);
            }
        }
        if (m > kViimaneMinut) return kViimaneMinut + 1;
        auto j = static_cast<size_t>(m);
        while (static_cast<size_t>(e[j]) != j) {
            e[j] = e[static_cast<size_t>(e[j])];  // halving the path
            j = static_cast<size_t>(e[j]);
        }
        return static_cast<int64_t>(j);
    }
};

// The departures of question q of jaotus, of the trips m on date d, into a
// Tulem for each of koht's results; warns of departures the day's change of
// the clocks moves and of minutes the clock shows twice.
std::vector<Tulem> valjumised(Teated& t, const Andmed& a, const Matkad& m, Koht& koht, Paev d, const Jaotus& jaotus,
                              uint32_t q);

// What each result of a name that fits several places has, for the list of
// candidates.
std::vector<Kandidaat> kandidaatideks(const Peatused& pp, const Matkad& m, const std::vector<Tulem>& tulemused);

// Of the routes question q asks for, those that have no departure in tu:
// whether they stop at the place on any other day is to be asked.
std::vector<std::string> tanaPole(const Matkad& m, std::size_t q, const Tulem& tu);

// Warns of each route question q asks for by a name that is several routes
// leaving the place in tu, as a bus 13 and a trolleybus 13 are: each by its
// route_id and kind, for the file holds the departures of them all, which
// a passenger waiting for one of them does not expect.
void mituLiini(Teated& t, const Matkad& m, std::size_t q, const Tulem& tu);

// The failure, Rike::vastuseta, of question q (k) when a route of tana, its
// routes without a departure that day, stops at the place on no day either,
// as a route misnamed does, naming the routes that do: peatuvad says, by
// route, which stop there. A route that stops there on other days has a
// true day without buses.
Tulemus<> liinidPeatuvad(const Feed& f, const Kysimus& k, const Matkad& m, std::size_t q, const Koht& koht,
                         const std::vector<std::string>& tana, const std::vector<bool>& peatuvad);

// The plan of date d of the one place found, from its result tu, but for
// what the feed says of itself; warns of a day without buses.
Paevaplaan paevaplaaniks(Teated& t, const Koht& koht, const Matkad& m, const Tulem& tu, Paev d);
