#include "mitu.h"

#include <sys/stat.h>

#include <algorithm>
#include <any>
#include <cerrno>
#include <memory>
#include <set>
#include <utility>

#include "allikas.h"
#include "asendus.h"
#include "feed.h"
#include "paevaplaan.h"
#include "peatused.h"
#include "tekst.h"
#include "valjund.h"

namespace {

// What one feed made of the stops: its files waiting to take their places,
// and the stops that had no answer, or no file, by their place.
struct Partii {
    std::unique_ptr<Kogum> kogum;
    std::vector<std::pair<std::size_t, Viga>> vead;
    std::size_t vastatud = 0;
    std::size_t kysitud = 0;
};

// The stops of the feed f that --koik writes, each once: every stop and
// platform (location_type 0 or empty) with an id, in stops.txt's order.
Tulemus<std::vector<std::string>> koikPeatused(const Feed& f, Teated& t) {
    // stops.txt is read again by the plans: its warnings are theirs.
    const bool vait = t.vait;
    t.vait = true;
    Peatused pp;
    Tulemus<> s = loePeatused(f, t, pp);
    t.vait = vait;
    if (!s) return s.viga();
    std::vector<std::string> idd;
    std::set<std::string_view> nahtud;
    for (const Peatus& p : pp.read) {
        if (p.liik == 0 && !p.id().empty() && nahtud.insert(p.id()).second) idd.emplace_back(p.id());
    }
    return idd;
}

}  // namespace

int teeMitu(const std::string& feed, const std::string& url, const Mitu& m, const Paring& paring, Teated& t) {
    std::size_t kysitud = m.nimekiri.size();  // files asked for, of the list or of the feed that counts
    const auto kokkuvote = [&](std::size_t kirjutatud) {
        t.kokkuvote();
        t.rida("bussiaeg-gtfs: kirjutatud " + arvuga(kirjutatud, "fail", "faili") + ", endiseks jäi " +
               std::to_string(kysitud - kirjutatud));
    };
    if (m.koik) {
        // The folder first: one that cannot be made stops the run before the
        // feed is read.
        if (::mkdir(m.koik->c_str(), 0777) != 0 && errno != EEXIST) {
            t.viga(vigane(*m.koik, susteemiViga("kausta ei saa teha", errno)));
            return 2;
        }
        struct stat st;
        if (::stat(m.koik->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            t.viga(vigane(*m.koik, "ei ole kaust"));
            return 2;
        }
    }
    const std::string kaust = m.koik ? *m.koik + (m.koik->back() == '/' ? "" : "/") : "";

    Kaustad kaustad(t);
    const Koostaja koosta = [&](const Feed& f, std::optional<Paev> paev, Teated& teated) -> Tulemus<Vastus> {
        auto p = std::make_shared<Partii>();
        p->kogum = std::make_unique<Kogum>(kaustad, teated);
        // The questions, each one's file, and how messages name it.
        Paring pr = paring;
        pr.paev = paev;
        std::vector<std::string> failid;
        std::vector<Viga> kus;
        if (m.koik) {
            Tulemus<std::vector<std::string>> idd = koikPeatused(f, teated);
            if (!idd) return idd.viga();
            for (const std::string& id : *idd) {
                pr.kysimused.push_back({"stop_id:" + id, {}});
                failid.push_back(kaust + koigeFail(id));
                kus.push_back(vigane("stop_id " + jutus(id), ""));
            }
        } else {
            for (const Loendis& e : m.nimekiri) {
                pr.kysimused.push_back(e.kysimus);
                failid.push_back(e.fail);
                kus.push_back(vigane(m.nimekirjaTee, "", e.rida));
            }
        }
        p->kysitud = pr.kysimused.size();
        Vastus vastus;
        Tulemus<> r = koostaKoik(f, pr, teated, [&](std::size_t i, Tulemus<Paevaplaan> plaan) {
            // A signal that came: what is made is let go, once the plans
            // end.
            if (kaustad.katkestatud()) return;
            if (!plaan) {
                Viga v = kus[i];
                v.liik = plaan.viga().liik;
                v.pohjus = Teated::kirjeldus(plaan.viga());
                v.lisa = plaan.viga().lisa;
                p->vead.emplace_back(i, std::move(v));
                return;
            }
            if (Tulemus<> k = p->kogum->lisa(failid[i], plaaniTekst(*plaan)); !k) {
                p->vead.emplace_back(i, k.viga());
                return;
            }
            ++p->vastatud;
            vastus.peatused.push_back(plaan->id);
        });
        if (!r) return r.viga();
        if (kaustad.katkestatud()) return vigane(f.tee, "katkestatud");
        // Which feed's files are written is the refresh's to say, by how
        // many of the stops each answers (allikas.h).
        vastus.vastatud = p->vastatud;
        vastus.kysitud = p->kysitud;
        vastus.tehtud = p;
        return vastus;
    };
    const Tulemus<Vastus> u = koostaFeedist(feed, url, paring.paev, paring.nyyd, t, koosta);
    if (kaustad.katkestatud()) return 2;  // the signal ends the run as Kaustad ends
    if (!u) {
        t.viga(u.viga());
        kokkuvote(0);
        return 2;
    }
    const std::shared_ptr<Partii> parim = std::any_cast<std::shared_ptr<Partii>>(u->tehtud);
    kysitud = parim->kysitud;
    std::vector<std::pair<std::size_t, Viga>> vead = std::move(parim->vead);
    const std::vector<Viga> paigutamata = parim->kogum->paigalda();
    // The stops in the order of the list.
    std::stable_sort(vead.begin(), vead.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    int olek = 0;
    for (const auto& [_, v] : vead) {
        t.viga(v);
        olek = std::max(olek, v.liik == Rike::vastuseta ? 1 : 2);
    }
    for (const Viga& v : paigutamata) {
        t.viga(v);
        olek = 2;
    }
    kokkuvote(parim->vastatud - paigutamata.size());
    return olek;
}
