#include "paevaplaan.h"

#include <vector>

#include "agentuur.h"
#include "koht.h"
#include "matkad.h"
#include "peatumised.h"
#include "peatused.h"
#include "teenused.h"
#include "valjumised.h"

// The steps in the order they need each other: what each makes, the next
// takes.
Tulemus<Paevaplaan> koosta(const Feed& f, const Paring& p, Teated& t) {
    Tulemus<Andmed> a = andmed(f, t, p.paev.has_value());
    if (!a) return a.viga();
    Peatused pp;
    if (Tulemus<> s = loePeatused(f, t, pp); !s) return s.viga();
    Tulemus<Koht> koht = leiaKoht(f, t, pp, p.peatus, a->kell);
    if (!koht) return koht.viga();
    const Paev d = p.paev ? *p.paev : tana(koht->kellad.front(), p.nyyd);

    Tulemus<Teenused> teen = teenused(f, t, d);
    if (!teen) return teen.viga();
    Tulemus<Periood> kehtib = kehtivus(f, t, *a, *teen, d);
    if (!kehtib) {
        // Of a name that fits several places, the places first: which one
        // to ask for holds on any date.
        if (koht->uks) return kehtib.viga();
        Viga v = mitmele(f, pp, *koht, p.peatus, nullptr);
        v.lisa.push_back(Teated::teade(kehtib.viga()));
        return v;
    }
    Matkad m;
    if (Tulemus<> s = matkadeks(f, t, p, *teen, m); !s) return s.viga();
    std::vector<Peatumine> siin;
    std::vector<Kohal> kohal;
    if (Tulemus<> s = peatumised(f, t, m, *koht, siin, kohal); !s) return s.viga();
    if (koht->uks) {
        if (Tulemus<> s = kasutatavad(f, *koht, kohal); !s) return s.viga();
    }

    const std::vector<Tulem> tulemused = valjumised(t, *a, m, *koht, d, siin);
    if (!koht->uks) {
        const std::vector<Kandidaat> kandidaadid = kandidaatideks(pp, m, tulemused);
        return mitmele(f, pp, *koht, p.peatus, &kandidaadid);
    }
    if (Tulemus<> s = liinidPeatuvad(f, t, p, m, *koht, tulemused.front()); !s) return s.viga();
    Paevaplaan r = paevaplaaniks(t, *koht, m, tulemused.front(), d);
    r.agentuurid = a->agentuurid;
    r.versioon = a->versioon;
    r.feed = feediNimi(f);
    r.kehtib = *kehtib;
    return r;
}
