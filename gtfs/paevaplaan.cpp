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

// What the steps for many stops share: the feed, the questions, the small
// files read once for all of them, each question's place as it is found,
// and where each outcome goes.
struct Koik {
    const Feed& f;
    const Paring& p;
    Teated& t;
    const Valmis& valmis;
    const Andmed& a;
    Peatused& pp;
    std::vector<std::optional<Koht>> kohad;  // by question

    // Hands over the outcome of question i, with the stop_id of the one
    // place it found.
    void anna(std::size_t i, Tulemus<Paevaplaan> plaan) const {
        const bool uks = kohad[i] && kohad[i]->uks;
        valmis(i, std::move(plaan), uks ? std::string_view(kohad[i]->id) : std::string_view());
    }
};

// A plan made whose question has a route asked for without a departure
// that day (tana): it waits to be asked whether the route stops there at
// all.
struct Ootel {
    std::size_t q;
    std::vector<std::string> tana;
    Paevaplaan plaan;
};

// Each question's place, into k.kohad, and the questions by their date; a
// question whose place is not found has its failure handed over.
std::map<Paev, std::vector<std::size_t>> kohtadeks(Koik& k) {
    std::map<Paev, std::vector<std::size_t>> paevad;
    for (std::size_t i = 0; i < k.p.kysimused.size(); ++i) {
        Tulemus<Koht> koht = leiaKoht(k.f, k.t, k.pp, k.p.kysimused[i].peatus, k.a.kell);
        if (!koht) {
            k.anna(i, koht.viga());
            continue;
        }
        const Paev d = k.p.paev ? *k.p.paev : tana(koht->kellad.front(), k.p.nyyd);
        k.kohad[i] = std::move(*koht);
        paevad[d].push_back(i);
    }
    return paevad;
}

// Hands over the failure v, of a date outside the feed's period, to each of
// the date's questions (kysitud). Of a name that fits several places, the
// places first: which one to ask for holds on any date.
void valjaspool(const Koik& k, const std::vector<std::size_t>& kysitud, const Viga& v) {
    for (const std::size_t i : kysitud) {
        if (k.kohad[i]->uks) {
            k.anna(i, v);
            continue;
        }
        Viga mitu = mitmele(k.f, k.pp, *k.kohad[i], k.p.kysimused[i].peatus, nullptr);
        mitu.lisa.push_back(Teated::teade(v));
        k.anna(i, std::move(mitu));
    }
}

// The trips of the date's questions (kysitud) into m, and the places of
// those still asked into siht, by their place among them: a question that
// asks for a route the feed lacks has its failure handed over, and a null
// place.
Tulemus<> kysitudMatkad(const Koik& k, const std::vector<std::size_t>& kysitud, const Teenused& teenused, Matkad& m,
                        std::vector<const Koht*>& siht) {
    std::vector<const Kysimus*> kysimused;
    for (const std::size_t i : kysitud) kysimused.push_back(&k.p.kysimused[i]);
    // Of every stop, megabytes beside the departures: gone before they are read.
    std::vector<std::optional<Viga>> vead(kysitud.size());
    if (Tulemus<> s = matkadeks(k.f, k.t, kysimused, teenused, m, vead); !s) return s.viga();
    siht.assign(kysitud.size(), nullptr);
    for (std::size_t q = 0; q < kysitud.size(); ++q) {
        if (vead[q]) {
            k.anna(kysitud[q], std::move(*vead[q]));
        } else {
            siht[q] = &*k.kohad[kysitud[q]];
        }
    }
    return korras;
}

// Each question's plan, on two threads, handed over in order; those that
// wait on a route without a departure that day, into ootel. Fails when the
// reading is to stop: thousands of plans take seconds.
Tulemus<> plaanideks(Koik& k, const Paeval& e, const std::vector<std::size_t>& kysitud,
                     const std::vector<const Koht*>& siht, std::vector<Ootel>& ootel) {
    std::vector<std::size_t> kysitavad;  // by q, of those still asked
    for (std::size_t q = 0; q < kysitud.size(); ++q) {
        if (siht[q] != nullptr) kysitavad.push_back(q);
    }
    std::string katkestatud;  // why the reading is to stop
    kahekesi<Vastus>(
        kysitavad.size(), kOotel,
        [&](std::size_t j) { return vastus(e, *k.kohad[kysitud[kysitavad[j]]], kysitavad[j], kysitud[kysitavad[j]], k.t.vait); },
        [&](std::size_t j, Vastus&& v) {
            if (k.f.katkesta && !(katkestatud = k.f.katkesta()).empty()) return false;
            const std::size_t q = kysitavad[j];
            for (const std::string& h : v.hoiatused) k.t.hoiatus(h);
            if (v.tulemus) {
                k.anna(kysitud[q], std::move(*v.tulemus));
            } else {
                ootel.push_back({q, std::move(v.tana), std::move(v.plaan)});
            }
            return true;
        });
    if (!katkestatud.empty()) return vigane(k.f.tee, std::move(katkestatud));
    return korras;
}

// Asks, for all the plans in ootel at once, whether the routes without a
// departure that day stop at their places at all, and hands each over, or
// its failure.
Tulemus<> ootelPlaanid(const Koik& k, const Matkad& m, const std::vector<std::size_t>& kysitud,
                       const std::vector<const Koht*>& siht, std::vector<Ootel>& ootel) {
    if (ootel.empty()) return korras;
    std::vector<const Koht*> neist;
    for (const Ootel& o : ootel) neist.push_back(siht[o.q]);
    Tulemus<std::vector<std::vector<bool>>> peatuvad = peatuvadLiinid(k.f, k.t, m, neist);
    if (!peatuvad) return peatuvad.viga();
    for (std::size_t j = 0; j < ootel.size(); ++j) {
        Ootel& o = ootel[j];
        const std::size_t i = kysitud[o.q];
        Tulemus<> s = liinidPeatuvad(k.f, k.p.kysimused[i], m, o.q, *siht[o.q], o.tana, (*peatuvad)[j]);
        if (s) {
            k.anna(i, std::move(o.plaan));
        } else {
            k.anna(i, s.viga());
        }
    }
    return korras;
}

// The plans of the questions (kysitud) of date d, in the order the steps
// need each other.
Tulemus<> koostaPaeval(Koik& k, Paev d, const std::vector<std::size_t>& kysitud) {
    Tulemus<Teenused> teen = teenused(k.f, k.t, d);
    if (!teen) return teen.viga();
    Tulemus<Periood> kehtib = kehtivus(k.f, k.t, k.a, *teen, d);
    if (!kehtib) {
        valjaspool(k, kysitud, kehtib.viga());
        return korras;
    }
    Matkad m;
    std::vector<const Koht*> siht;
    if (Tulemus<> s = kysitudMatkad(k, kysitud, *teen, m, siht); !s) return s.viga();
    const Kohad koik(siht);
    Peatumised siin(koik);
    std::vector<Kohal> kohal;
    if (Tulemus<> s = peatumised(k.f, k.t, m, koik, siin, kohal); !s) return s.viga();
    const Paeval e{k.f, k.p, k.a, k.pp, m, siin, kohal, d, *kehtib};
    std::vector<Ootel> ootel;
    if (Tulemus<> s = plaanideks(k, e, kysitud, siht, ootel); !s) return s.viga();
    return ootelPlaanid(k, m, kysitud, siht, ootel);
}

}  // namespace

// The steps in the order they need each other: what each makes, the next
// takes. A question that fails at a step is asked nothing more.
Tulemus<> koostaKoik(const Feed& f, const Paring& p, Teated& t, const Valmis& valmis) {
    Tulemus<Andmed> a = andmed(f, t, p.paev.has_value());
    if (!a) return a.viga();
    Peatused pp;
    if (Tulemus<> s = loePeatused(f, t, pp); !s) return s.viga();
    Koik k{f, p, t, valmis, *a, pp, std::vector<std::optional<Koht>>(p.kysimused.size())};
    for (const auto& [d, kysitud] : kohtadeks(k)) {
        if (Tulemus<> s = koostaPaeval(k, d, kysitud); !s) return s.viga();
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
