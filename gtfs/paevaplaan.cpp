#include "paevaplaan.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agentuur.h"
#include "koht.h"
#include "matkad.h"
#include "peatumised.h"
#include "peatused.h"
#include "teenused.h"
#include "valjumised.h"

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
        const Kohad koik(siht);
        Peatumised siin;
        std::vector<Kohal> kohal;
        if (Tulemus<> s = peatumised(f, t, m, koik, siin, kohal); !s) return s.viga();
        const Jaotus jaotus(koik, siin);

        // A route asked for without a departure that day is asked after,
        // for all such questions at once, whether it stops there at all.
        struct Ootel {
            std::size_t q;
            std::vector<std::string> tana;
            Paevaplaan plaan;
        };
        std::vector<Ootel> ootel;
        for (std::size_t q = 0; q < kysitud.size(); ++q) {
            if (siht[q] == nullptr) continue;
            // Thousands of plans take seconds: a reason to stop reading
            // stops them too.
            if (f.katkesta) {
                if (std::string miks = f.katkesta(); !miks.empty()) return vigane(f.tee, std::move(miks));
            }
            const std::size_t i = kysitud[q];
            Koht& koht = *kohad[i];
            if (koht.uks) {
                if (Tulemus<> s = kasutatavad(f, koht, kohal[q]); !s) {
                    anna(i, s.viga());
                    continue;
                }
            }
            // The one place's warnings go with its plan; those of the
            // file it is written to, after, are the file's own.
            std::vector<std::string> omad;
            std::optional<Kogutud> kogutud;
            if (koht.uks) kogutud.emplace(t, &omad);
            const std::vector<Tulem> tulemused = valjumised(t, *a, m, koht, d, jaotus, static_cast<uint32_t>(q));
            if (!koht.uks) {
                const std::vector<Kandidaat> kandidaadid = kandidaatideks(pp, m, tulemused);
                anna(i, mitmele(f, pp, koht, p.kysimused[i].peatus, &kandidaadid));
                continue;
            }
            mituLiini(t, m, q, tulemused.front());
            Paevaplaan r = paevaplaaniks(t, koht, m, tulemused.front(), d);
            kogutud.reset();
            r.hoiatused = std::move(omad);
            r.agentuurid = a->agentuurid;
            r.versioon = a->versioon;
            r.feed = feediNimi(f);
            r.kehtib = *kehtib;
            std::vector<std::string> tana = tanaPole(m, q, tulemused.front());
            if (tana.empty()) {
                anna(i, std::move(r));
            } else {
                ootel.push_back({q, std::move(tana), std::move(r)});
            }
        }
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
