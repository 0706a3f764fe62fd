#include "mitu.h"

#include <sys/stat.h>

#include <algorithm>
#include <any>
#include <cerrno>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "allikas.h"
#include "asendus.h"
#include "feed.h"
#include "paevaplaan.h"
#include "peatused.h"
#include "tekst.h"
#include "valjund.h"

namespace {

// How messages name a question of the run: by the list's line, or, of
// --koik, by its stop's stop_id.
struct Kus {
    std::string nimekiri;  // the list; empty for a stop of --koik
    long rida = 0;
    std::string id;  // of --koik, the stop's
};

// What became of one question: its failure, or its file waiting in the
// Kogum with what its stop's own departures warned of.
struct Vastus {
    std::optional<Viga> viga;
    bool plaanist = false;  // the failure is the feed's answer, not the file's
    std::vector<std::string> hoiatused;
    std::string id;  // the stop_id of the one place its question found
};

// What one feed made of the stops: its files waiting to take their places,
// and what became of each question, by its place.
struct Partii {
    std::unique_ptr<Kogum> kogum;
    std::vector<std::string> failid;  // each question's file
    std::vector<Kus> kus;             // how messages name each question
    std::vector<Vastus> vastused;
    std::size_t vastatud = 0;
};

// What begins a message of a line of the list after its place: the stop_id
// of the place its query found, where it found one.
std::string kelle(const Kus& k, std::string_view id) {
    return k.nimekiri.empty() || id.empty() ? "" : "stop_id " + jutus(id) + ": ";
}

// The failure v of question k, whose place is id, as the run reports it.
Viga kusViga(const Kus& k, std::string_view id, const Viga& v) {
    Viga r = v;
    r.mis = k.nimekiri.empty() ? "stop_id " + jutus(k.id) : k.nimekiri;
    r.rida = k.nimekiri.empty() ? 0 : k.rida;
    r.pohjus = kelle(k, id) + Teated::kirjeldus(v);
    return r;
}

// A warning of question k, whose place is id: by the list's line, as a
// warning of a file's line, else by its stop.
void hoiata(Teated& t, const Kus& k, std::string_view id, const std::string& tekst) {
    if (k.nimekiri.empty()) {
        t.hoiatus("stop_id " + jutus(k.id) + ": " + tekst);
    } else {
        t.hoiatus(k.nimekiri, k.rida, kelle(k, id) + tekst);
    }
}

// The failure of a feed that left some of the questions without an answer,
// with a line for each, as a warning of its line: a new feed so is kept
// aside, and the keeper told which stops it lacks.
Viga vastuseta(const Feed& f, const Partii& p) {
    const std::size_t n = p.vastused.size() - p.vastatud;
    Viga r = ::vastuseta(f.tee, std::to_string(n) + " peatusel " + std::to_string(p.vastused.size()) +
                                     "-st ei ole vastust");
    for (std::size_t i = 0; i < p.vastused.size(); ++i) {
        const Vastus& v = p.vastused[i];
        if (!v.viga || !v.plaanist) continue;
        const Kus& k = p.kus[i];
        const std::string miks = Teated::kirjeldus(*v.viga);
        r.lisa.push_back(k.nimekiri.empty()
                             ? "bussiaeg-gtfs: hoiatus: stop_id " + jutus(k.id) + ": " + miks
                             : k.nimekiri + ":" + std::to_string(k.rida) + ": hoiatus: " + kelle(k, v.id) + miks);
    }
    return r;
}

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

// The folder of --koik, made when it is missing: one that cannot be made
// stops the run before the feed is read.
Tulemus<> teeKaust(const std::string& kaust) {
    if (::mkdir(kaust.c_str(), 0777) != 0 && errno != EEXIST) {
        return vigane(kaust, susteemiViga("kausta ei saa teha", errno));
    }
    struct stat st;
    if (::stat(kaust.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return vigane(kaust, "ei ole kaust");
    return korras;
}

// The questions of m for the feed f, each one's file, and how messages
// name it.
Tulemus<> kysimused(const Feed& f, const Mitu& m, Teated& t, Paring& pr, std::vector<std::string>& failid,
                    std::vector<Kus>& kus) {
    if (!m.koik) {
        for (const Loendis& e : m.nimekiri) {
            pr.kysimused.push_back(e.kysimus);
            failid.push_back(e.fail);
            kus.push_back({m.nimekirjaTee, e.rida, ""});
        }
        return korras;
    }
    const std::string kaust = *m.koik + (m.koik->back() == '/' ? "" : "/");
    Tulemus<std::vector<std::string>> idd = koikPeatused(f, t);
    if (!idd) return idd.viga();
    for (const std::string& id : *idd) {
        pr.kysimused.push_back({"stop_id:" + id, {}});
        failid.push_back(kaust + koigeFail(id));
        kus.push_back({"", 0, id});
    }
    return korras;
}

// The files of p that could not take their places (vead, each named by
// its file), each its question's failure; those of no question's file, as
// none is, to be said as they are.
std::vector<Viga> paigutamata(Partii& p, std::vector<Viga> vead) {
    std::map<std::string, std::size_t> kelle;
    for (std::size_t i = 0; i < p.failid.size(); ++i) kelle.emplace(p.failid[i], i);
    std::vector<Viga> muud;
    for (Viga& v : vead) {
        const auto j = kelle.find(v.mis);
        if (j != kelle.end() && !p.vastused[j->second].viga) {
            p.vastused[j->second].viga = std::move(v);
        } else {
            muud.push_back(std::move(v));
        }
        --p.vastatud;
    }
    return muud;
}

// What the feed f makes of m's questions, asked as paring asks them: each
// file waiting in a Kogum, or the failure of its question; the failure of
// the feed.
Tulemus<std::unique_ptr<Partii>> partii(const Feed& f, const Mitu& m, const Paring& paring, Kaustad& kaustad,
                                        Teated& t) {
    auto p = std::make_unique<Partii>();
    p->kogum = std::make_unique<Kogum>(kaustad, t);
    Paring pr = paring;
    if (Tulemus<> k = kysimused(f, m, t, pr, p->failid, p->kus); !k) return k.viga();
    p->vastused.resize(pr.kysimused.size());
    Tulemus<> r = koostaKoik(f, pr, t, [&](std::size_t i, Tulemus<Paevaplaan> plaan, std::string_view id) {
        // A signal that came: what is made is let go, once the plans end.
        if (kaustad.katkestatud()) return;
        Vastus& v = p->vastused[i];
        v.id = id;
        if (!plaan) {
            v.viga = std::move(plaan.viga());
            v.plaanist = true;
        } else if (Tulemus<> k = p->kogum->lisa(p->failid[i], plaaniTekst(*plaan)); !k) {
            v.viga = std::move(k.viga());
        } else {
            // Of every stop of the feed, one no bus leaves that day is no
            // news (its end, its other days), and its file says so; of a
            // list's stop, where a screen stands, it is.
            if (!m.koik || !plaan->minutid.empty()) v.hoiatused = std::move(plaan->hoiatused);
            ++p->vastatud;
        }
    });
    if (!r) return r.viga();
    return p;
}

// The files of p in their places, and what became of each stop said, in
// the order of the list: its failure, or once its file is in place, its
// warnings. The exit status.
int paigalda(Partii& p, Teated& t) {
    const std::vector<Viga> muud = paigutamata(p, p.kogum->paigalda());
    int olek = 0;
    for (std::size_t i = 0; i < p.vastused.size(); ++i) {
        const Vastus& v = p.vastused[i];
        if (!v.viga) {
            for (const std::string& h : v.hoiatused) hoiata(t, p.kus[i], v.id, h);
            continue;
        }
        t.viga(kusViga(p.kus[i], v.id, *v.viga));
        olek = std::max(olek, v.viga->liik == Rike::vastuseta ? 1 : 2);
    }
    for (const Viga& v : muud) {
        t.viga(v);
        olek = 2;
    }
    return olek;
}

// How many files were written, and how many left as they were: of a run
// that goes well, only when m asks.
void kokkuvote(Teated& t, const Mitu& m, std::size_t kirjutatud, std::size_t kysitud, int olek) {
    t.kokkuvote();
    if (!m.kokkuvote && olek == 0) return;
    t.rida("bussiaeg-gtfs: kirjutatud " + arvuga(kirjutatud, "fail", "faili") + ", endiseks jäi " +
           std::to_string(kysitud - kirjutatud));
}

}  // namespace

int teeMitu(const std::string& feed, const std::string& url, const Mitu& m, const Paring& paring, Teated& t) {
    if (m.koik) {
        if (Tulemus<> k = teeKaust(*m.koik); !k) {
            t.viga(k.viga());
            return 2;
        }
    }
    Kaustad kaustad(t);
    const Koostaja koosta = [&](const Feed& f, std::optional<Paev> paev, Teated& teated) -> Tulemus<Vastused> {
        Paring pr = paring;
        pr.paev = paev;
        Tulemus<std::unique_ptr<Partii>> p = partii(f, m, pr, kaustad, teated);
        if (!p) return p.viga();
        if (kaustad.katkestatud()) return vigane(f.tee, "katkestatud");
        // Which feed's files are written is the refresh's to say, by how
        // many of the stops each answers (allikas.h).
        Vastused v;
        v.vastatud = (*p)->vastatud;
        v.kysitud = (*p)->vastused.size();
        for (const Vastus& x : (*p)->vastused) {
            if (!x.viga) v.peatused.push_back(x.id);
        }
        if (v.vastatud < v.kysitud) v.puudu = vastuseta(f, **p).lisa;
        v.tehtud = std::shared_ptr<Partii>(std::move(*p));
        return v;
    };
    const Tulemus<Vastused> u = koostaFeedist(feed, url, paring.paev, paring.nyyd, t, koosta);
    if (kaustad.katkestatud()) return 2;  // the signal ends the run as Kaustad ends
    if (!u) {
        t.viga(u.viga());
        kokkuvote(t, m, 0, m.nimekiri.size(), 2);
        return 2;
    }
    Partii& parim = *std::any_cast<std::shared_ptr<Partii>>(u->tehtud);
    const int olek = paigalda(parim, t);
    kokkuvote(t, m, parim.vastatud, parim.vastused.size(), olek);
    return olek;
}
