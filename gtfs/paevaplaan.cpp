#include "paevaplaan.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agentuur.h"
#include "kahekesi.h"
#include "koht.h"
#include "matkad.h"
#include "peatumised.h"
#include "peatused.h"
#include "teenused.h"
#include "valjumised.h"

namespace {

// What one date's questions' plans are made of, once stop_times.txt is read.
struct Paeval {
    const Feed& f;
    const Paring& p;
    const Andmed& a;
    const Peatused& pp;
    const Matkad& m;
    const Peatumised& siin;
    const std::vector<Kohal>& kohal;
    Paev d;
    const Periood& kehtib;
};

// What the last step made of one question: its outcome, or its plan when a
// route it asks for has no departure that day (tana), whether the route
// stops there at all to be asked of all such at once; and the warnings it
// gave of no file, of a name that fits several places, to be given as it
// is handed over (those of the one place go with its plan).
struct Vastus {
    std::optional<Tulemus<Paevaplaan>> tulemus;
    std::vector<std::string> tana;
    Paevaplaan plaan;
    std::vector<std::string> hoiatused;
};

// The plan of question q of the date, the i-th of the Paring, whose place
// is koht, as its departures make it, or the candidates of a name that
// fits several places. It warns through a Teated of its own, as t would
// (vait), and of no file: it may be made on another thread.
Vastus vastus(const Paeval& e, Koht& koht, std::size_t q, std::size_t i, bool vait) {
    Vastus v;
    if (koht.uks) {
        if (Tulemus<> s = kasutatavad(e.f, koht, e.kohal[q]); !s) {
            v.tulemus.emplace(s.viga());
            return v;
        }
    }
    std::string muu;  // of a file: none is warned of
    Teated t{tekstiKirjutaja(muu), {}};
    t.vait = vait;
    t.omad = &v.hoiatused;
    const std::vector<Tulem> tulemused = valjumised(t, e.a, e.m, koht, e.d, e.siin, static_cast<uint32_t>(q));
    if (!koht.uks) {
        const std::vector<Kandidaat> kandidaadid = kandidaatideks(e.pp, e.m, tulemused);
        v.tulemus.emplace(mitmele(e.f, e.pp, koht, e.p.kysimused[i].peatus, &kandidaadid));
        return v;
    }
    mituLiini(t, e.m, q, tulemused.front());
    Paevaplaan r = paevaplaaniks(t, koht, e.m, tulemused.front(), e.d);
    // The one place's warnings go with its plan; those of the file it is
    // written to, after, are the file's own.
    r.hoiatused = std::move(v.hoiatused);
    v.hoiatused.clear();
    r.agentuurid = e.a.agentuurid;
    r.versioon = e.a.versioon;
    r.feed = feediNimi(e.f);
    r.kehtib = e.kehtib;
    v.tana = tanaPole(e.m, q, tulemused.front());
    if (v.tana.empty()) {
        v.tulemus.emplace(std::move(r));
    } else {
        v.plaan = std::move(r);
    }
    return v;
}

// The plans of a few stops' questions at a time that wait to be handed
// over, while the file of the first of them is written.
constexpr std::size_t kOotel = 64;

}  // namespace

// The steps in the order they need each other: what each makes, the next
// takes. A question that fails at a step is asked nothing more.
Tulemus<> koostaKoik(const Feed& f, const Paring& p, Teated& t, const Valmis& valmis) {
    Tulemus<Andmed> a = andmed(f, t, p.paev.has_value());
    if (!a) return a.viga();
    Peatused pp;
    if (Tulemus<> s = loePeatused(f, t, pp); !s) return s.viga();
    // Each question's place, and the questions by their date.
    std::vector<std::optional<Koht>> kohad(p.kysimused.size());
    // Each outcome with the stop_id of the one place its question found.
    const auto anna = [&](std::size_t i, Tulemus<Paevaplaan> plaan) {
        const bool uks = kohad[i] && kohad[i]->uks;
        valmis(i, std::move(plaan), uks ? std::string_view(kohad[i]->id) : std::string_view());
    };
    std::map<Paev, std::vector<std::size_t>> paevad;
    for (std::size_t i = 0; i < p.kysimused.size(); ++i) {
        Tulemus<Koht> koht = leiaKoht(f, t, pp, p.kysimused[i].peatus, a->kell);
        if (!koht) {
            anna(i, koht.viga());
            continue;
        }
        const Paev d = p.paev ? *p.paev : tana(koht->kellad.front(), p.nyyd);
        kohad[i] = std::move(*koht);
        paevad[d].push_back(i);
    }
    for (const auto& [d, kysitud] : paevad) {
        Tulemus<Teenused> teen = teenused(f, t, d);
        if (!teen) return teen.viga();
        Tulemus<Periood> kehtib = kehtivus(f, t, *a, *teen, d);
        if (!kehtib) {
            // Of a name that fits several places, the places first: which
            // one to ask for holds on any date.
            for (const std::size_t i : kysitud) {
                if (kohad[i]->uks) {
                    anna(i, kehtib.viga());
                    continue;
                }
                Viga v = mitmele(f, pp, *kohad[i], p.kysimused[i].peatus, nullptr);
                v.lisa.push_back(Teated::teade(kehtib.viga()));
                anna(i, std::move(v));
            }
            continue;
        }
        // Of the date's questions, by their place among them: those still
        // asked have their place in siht.
        std::vector<const Kysimus*> kysimused;
        for (const std::size_t i : kysitud) kysimused.push_back(&p.kysimused[i]);
        Matkad m;
        std::vector<std::optional<Viga>> vead(kysitud.size());
        if (Tulemus<> s = matkadeks(f, t, kysimused, *teen, m, vead); !s) return s.viga();
        std::vector<const Koht*> siht(kysitud.size());
        for (std::size_t q = 0; q < kysitud.size(); ++q) {
            if (vead[q]) {
                anna(kysitud[q], std::move(*vead[q]));
            } else {
                siht[q] = &*kohad[kysitud[q]];
            }
        }
        std::vector<std::optional<Viga>>().swap(vead);  // of every stop, megabytes beside the departures
        const Kohad koik(siht);
        Peatumised siin(koik);
        std::vector<Kohal> kohal;
        if (Tulemus<> s = peatumised(f, t, m, koik, siin, kohal); !s) return s.viga();

        // Each question's plan, on two threads, handed over in order. A
        // route asked for without a departure that day is asked after,
        // for all such questions at once, whether it stops there at all.
        struct Ootel {
            std::size_t q;
            std::vector<std::string> tana;
            Paevaplaan plaan;
        };
        std::vector<Ootel> ootel;
        std::vector<std::size_t> kysitavad;  // by q, of those still asked
        for (std::size_t q = 0; q < kysitud.size(); ++q) {
            if (siht[q] != nullptr) kysitavad.push_back(q);
        }
        const Paeval e{f, p, *a, pp, m, siin, kohal, d, *kehtib};
        std::string katkestatud;  // why the reading is to stop
        kahekesi<Vastus>(
            kysitavad.size(), kOotel,
            [&](std::size_t j) { return vastus(e, *kohad[kysitud[kysitavad[j]]], kysitavad[j], kysitud[kysitavad[j]], t.vait); },
            [&](std::size_t j, Vastus&& v) {
                // Thousands of plans take seconds: a reason to stop reading
                // stops them too.
                if (f.katkesta && !(katkestatud = f.katkesta()).empty()) return false;
                const std::size_t q = kysitavad[j];
                for (const std::string& h : v.hoiatused) t.hoiatus(h);
                if (v.tulemus) {
                    anna(kysitud[q], std::move(*v.tulemus));
                } else {
                    ootel.push_back({q, std::move(v.tana), std::move(v.plaan)});
                }
                return true;
            });
        if (!katkestatud.empty()) return vigane(f.tee, std::move(katkestatud));
        if (ootel.empty()) continue;
        std::vector<const Koht*> neist;
        for (const Ootel& o : ootel) neist.push_back(siht[o.q]);
        Tulemus<std::vector<std::vector<bool>>> peatuvad = peatuvadLiinid(f, t, m, neist);
        if (!peatuvad) return peatuvad.viga();
        for (std::size_t j = 0; j < ootel.size(); ++j) {
            Ootel& o = ootel[j];
            const std::size_t i = kysitud[o.q];
            Tulemus<> s = liinidPeatuvad(f, p.kysimused[i], m, o.q, *siht[o.q], o.tana, (*peatuvad)[j]);
            if (s) {
                anna(i, std::move(o.plaan));
            } else {
                anna(i, s.viga());
            }
        }
    }
    return korras;
}

Tulemus<Paevaplaan> koosta(const Feed& f, const Paring& p, Teated& t) {
    std::optional<Tulemus<Paevaplaan>> r;
    Tulemus<> s = koostaKoik(f, p, t, [&](std::size_t, Tulemus<Paevaplaan> plaan, std::string_view) {
        r = std::move(plaan);
    });
    if (!s) return s.viga();
    return std::move(*r);
}
