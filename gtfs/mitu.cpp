#include "mitu.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <any>
#include <cctype>
#include <cerrno>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "allikas.h"
#include "kogum.h"
#include "feed.h"
#include "hoiul.h"
#include "keel.h"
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

// Where a stop's file goes: its folder, opened for the batch (Kaustad),
// and its name there.
struct Siht {
    std::size_t kaust = 0;
    std::string nimi;
};

// Where the files of the run go, found before the feed is read: of the
// list, each line's, none where its folder failed; of --koik, the folder.
struct Sihid {
    std::vector<std::optional<Siht>> read;  // of the list, by its lines
    std::optional<std::size_t> koik;        // of --koik, its folder
    std::vector<Viga> vead;                 // the folders that failed, each once
};

// What one feed made of the stops: its files waiting to take their places,
// and what became of each question, by its place.
struct Partii {
    std::unique_ptr<Kogum> kogum;
    std::vector<Siht> sihid;          // each question's file
    std::vector<std::string> failid;  // the same, as messages name it
    std::vector<Kus> kus;             // how messages name each question
    std::vector<Vastus> vastused;
    std::size_t vastatud = 0;
};

// A stop as a message names it, by its stop_id.
std::string peatuseNimi(std::string_view id) {
    return tolgi("stop_id „{1}“", kuvatav(id));
}

// What begins a message of a line of the list after its place: the stop_id
// of the place its query found, where it found one.
std::string kelle(const Kus& k, std::string_view id) {
    return k.nimekiri.empty() || id.empty() ? "" : peatuseNimi(id) + ": ";
}

// The failure v of question k, whose place is id, as the run reports it.
Viga kusViga(const Kus& k, std::string_view id, const Viga& v) {
    Viga r = v;
    r.mis = k.nimekiri.empty() ? peatuseNimi(k.id) : k.nimekiri;
    r.rida = k.nimekiri.empty() ? 0 : k.rida;
    r.pohjus = kelle(k, id) + Teated::kirjeldus(v);
    return r;
}

// A warning of question k, whose place is id: by the list's line, as a
// warning of a file's line, else by its stop.
void hoiata(Teated& t, const Kus& k, std::string_view id, const std::string& tekst) {
    if (k.nimekiri.empty()) {
        t.hoiatus(peatuseNimi(k.id) + ": " + tekst);
    } else {
        t.hoiatus(k.nimekiri, k.rida, kelle(k, id) + tekst);
    }
}

// Of a feed that left some of the questions without an answer, a line for
// each, as a warning of its line: a new feed so is kept aside, and the
// keeper told which stops it lacks.
std::vector<std::string> puudu(const Partii& p) {
    std::vector<std::string> r;
    for (std::size_t i = 0; i < p.vastused.size(); ++i) {
        const Vastus& v = p.vastused[i];
        if (!v.viga || !v.plaanist) continue;
        const Kus& k = p.kus[i];
        const std::string miks = Teated::kirjeldus(*v.viga);
        r.push_back(k.nimekiri.empty()
                        ? Teated::hoiatusRida("bussiaeg-gtfs", peatuseNimi(k.id) + ": " + miks)
                        : Teated::hoiatusRida(k.nimekiri + ":" + std::to_string(k.rida), kelle(k, v.id) + miks));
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

// The stop_id whose file of --koik is named nimi, or none for a name
// koigeFail gives no stop.
std::optional<std::string> koigeId(std::string_view nimi) {
    constexpr std::string_view kTxt = ".txt";
    if (nimi.size() <= kTxt.size() || nimi.substr(nimi.size() - kTxt.size()) != kTxt) return std::nullopt;
    const std::string_view tyvi = nimi.substr(0, nimi.size() - kTxt.size());
    const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    std::string id;
    for (std::size_t i = 0; i < tyvi.size(); ++i) {
        if (tyvi[i] != '%') {
            id += tyvi[i];
        } else if (i + 2 < tyvi.size() && hex(tyvi[i + 1]) && hex(tyvi[i + 2])) {
            id += static_cast<char>(std::stoi(std::string(tyvi.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            return std::nullopt;
        }
    }
    // Only the name koigeFail gives: "%41.txt" is no stop A's.
    if (koigeFail(id) != nimi) return std::nullopt;
    return id;
}

// The folder of --koik as messages name a file in it, with its '/'.
std::string koigeKaust(const std::string& kaust) {
    return kaust + (kaust.back() == '/' ? "" : "/");
}

// Each file of the list resolved, and none of them one the run reads or
// keeps; then their folders, made where they are not there yet, each
// failure said once, with the lines whose files it leaves as they were.
Tulemus<> nimekirjaSihid(const Mitu& m, const Kaitstud& omad, Kaustad& kaustad, Sihid& s) {
    std::vector<Tee> teed;
    for (const Loendis& e : m.nimekiri) {
        teed.push_back(lahenda(e.fail));
        if (const std::optional<std::string> oma = omad.kes(teed.back())) {
            return vigane(m.nimekirjaTee,
                          tolgi("fail „{1}“ on {2}, mida käivitus loeb või hoiab; plaani sinna ei kirjutata",
                                kuvatav(e.fail.substr(kaustaOsa(m.nimekirjaTee).size())), *oma),
                          e.rida);
        }
    }
    // By the folder: its failure, and the lines it leaves as they were.
    std::map<std::string, std::pair<std::size_t, std::vector<std::string>>> vigased;
    for (std::size_t i = 0; i < teed.size(); ++i) {
        Tulemus<std::size_t> k = kaustad.ava(teed[i].kaust, !teed[i].kaustOn());
        if (kaustad.katkestatud()) return vigane(m.nimekirjaTee, tolgi("katkestatud"));
        if (k) {
            s.read.push_back(Siht{*k, teed[i].nimi});
            continue;
        }
        s.read.emplace_back();
        const auto [j, uus] = vigased.emplace(teed[i].kaust, std::make_pair(s.vead.size(), std::vector<std::string>()));
        if (uus) s.vead.push_back(k.viga());
        j->second.second.push_back(std::to_string(m.nimekiri[i].rida));
    }
    for (const auto& [_, v] : vigased) {
        const std::vector<std::string>& read = v.second;
        std::string& pohjus = s.vead[v.first].pohjus;
        pohjus = tolgiN("{1}; selle kausta fail jääb endiseks (rida {3})",
                        "{1}; selle kausta {2} faili jäävad endiseks (read {3})", read.size(), pohjus,
                        std::to_string(read.size()), komaga(read));
    }
    return korras;
}

// The folder of --koik, made where it is not there (not the folders above
// it), and none of the run's own files in it by a name a stop's file has.
Tulemus<> koigeSiht(const std::string& kaust, const Kaitstud& omad, Kaustad& kaustad, Sihid& s) {
    const auto sobib = [](std::string_view n) { return koigeId(n).has_value(); };
    if (const std::optional<std::string> oma = omad.kaustas(lahenda(kaust + "/"), sobib)) {
        return vigane(kaust, tolgi("kaustas on {1}, mida käivitus loeb või hoiab, peatuse faili nimega; plaane sinna ei "
                                   "kirjutata",
                                   *oma));
    }
    if (::mkdir(kaust.c_str(), 0777) != 0 && errno != EEXIST) {
        return vigane(kaust, tolgi("kausta ei saa teha: {1}", susteemiPohjus(errno)));
    }
    struct stat st;
    if (::stat(kaust.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return vigane(kaust, tolgi("ei ole kaust"));
    Tulemus<std::size_t> k = kaustad.ava(koigeKaust(kaust), false);
    if (!k) {
        k.viga().pohjus = tolgi("{1}; selle kausta failid jäävad endiseks", k.viga().pohjus);
        return k.viga();
    }
    s.koik = *k;
    return korras;
}

// The questions of m for the feed f, each one's file, and how messages
// name it: every stop of --koik, or the list's lines whose folders opened.
Tulemus<> kysimused(const Feed& f, const Mitu& m, const Sihid& s, Teated& t, Paring& pr, Partii& p) {
    if (!m.koik) {
        for (std::size_t i = 0; i < m.nimekiri.size(); ++i) {
            if (!s.read[i]) continue;
            const Loendis& e = m.nimekiri[i];
            pr.kysimused.push_back(e.kysimus);
            p.sihid.push_back(*s.read[i]);
            p.failid.push_back(e.fail);
            p.kus.push_back({m.nimekirjaTee, e.rida, ""});
        }
        return korras;
    }
    Tulemus<std::vector<std::string>> idd = koikPeatused(f, t);
    if (!idd) return idd.viga();
    for (const std::string& id : *idd) {
        pr.kysimused.push_back({"stop_id:" + id, {}});
        p.sihid.push_back({*s.koik, koigeFail(id)});
        p.failid.push_back(koigeKaust(*m.koik) + p.sihid.back().nimi);
        p.kus.push_back({"", 0, id});
    }
    return korras;
}

// The files of p that could not take their places (vead, each named by
// its file), each its question's failure; those of no question's file, as
// the disk's that took none, to be said as they are.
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
    }
    return muud;
}

// What the feed f makes of m's questions, asked as paring asks them: each
// file waiting in a Kogum, or the failure of its question; the failure of
// the feed.
Tulemus<std::unique_ptr<Partii>> partii(const Feed& f, const Mitu& m, const Paring& paring, const Sihid& s,
                                        const Kaitstud& omad, Kaustad& kaustad, Teated& t) {
    auto p = std::make_unique<Partii>();
    p->kogum = std::make_unique<Kogum>(kaustad, [&omad](const Tee& tee) -> std::optional<std::string> {
        if (const std::optional<std::string> oma = omad.kes(tee)) return omaFailiPohjus(*oma);
        return std::nullopt;
    });
    Paring pr = paring;
    if (Tulemus<> k = kysimused(f, m, s, t, pr, *p); !k) return k.viga();
    p->vastused.resize(pr.kysimused.size());
    Tulemus<> r = koostaKoik(f, pr, t, [&](std::size_t i, Tulemus<Paevaplaan> plaan, std::string_view id) {
        // A signal that came: what is made is let go.
        if (kaustad.katkestatud()) return;
        Vastus& v = p->vastused[i];
        v.id = id;
        if (!plaan) {
            v.viga = std::move(plaan.viga());
            v.plaanist = true;
        } else if (Tulemus<> k = p->kogum->lisa(p->sihid[i].kaust, p->sihid[i].nimi, p->failid[i], plaaniTekst(*plaan));
                   !k) {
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
// warnings. The exit status, and how many are in place.
std::pair<int, std::size_t> paigalda(Partii& p, Teated& t) {
    Kogum::Paigutus paigas = p.kogum->paigalda();
    const std::vector<Viga> muud = paigutamata(p, std::move(paigas.vead));
    int olek = 0;
    for (std::size_t i = 0; i < p.vastused.size(); ++i) {
        const Vastus& v = p.vastused[i];
        if (!v.viga) {
            // Not in place, when the disk took none.
            if (muud.empty()) {
                for (const std::string& h : v.hoiatused) hoiata(t, p.kus[i], v.id, h);
            }
            continue;
        }
        t.viga(kusViga(p.kus[i], v.id, *v.viga));
        olek = std::max(olek, v.viga->liik == Rike::vastuseta ? 1 : 2);
    }
    for (const Viga& v : muud) {
        t.viga(v);
        olek = 2;
    }
    return {olek, paigas.paigas};
}

// Of --koik, a file in its folder of a stop the feed no longer has: its
// screen keeps an old day, which the keeper is told.
void koigeVanad(const std::string& kaust, const Partii& p, Teated& t) {
    DIR* const d = ::opendir(kaust.c_str());
    if (d == nullptr) return;
    std::unordered_set<std::string_view> nimed;
    for (const Siht& s : p.sihid) nimed.insert(s.nimi);
    std::vector<std::string> vanad;
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.' || nimed.count(e->d_name) != 0) continue;
        if (e->d_type != DT_REG && e->d_type != DT_UNKNOWN) continue;
        if (koigeId(e->d_name)) vanad.emplace_back(e->d_name);
    }
    ::closedir(d);
    std::sort(vanad.begin(), vanad.end());
    for (const std::string& n : vanad) {
        t.hoiatus(koigeKaust(kaust), 0,
                  tolgi("fail {1} on peatuse stop_id „{2}“ oma, keda feedis ei ole; see jääb endiseks ja selle ekraan "
                        "näitab vana päeva",
                        n, kuvatav(*koigeId(n))));
    }
}

// How many files were written, and how many left as they were: of a run
// that goes well, only when m asks.
void kokkuvote(Teated& t, const Mitu& m, std::size_t kirjutatud, std::size_t kysitud, int olek) {
    t.kokkuvote();
    if (!m.kokkuvote && olek == 0) return;
    t.rida("bussiaeg-gtfs: " + tolgiN("kirjutatud {1} fail, endiseks jäi {2}", "kirjutatud {1} faili, endiseks jäi {2}",
                                      kirjutatud, std::to_string(kirjutatud), std::to_string(kysitud - kirjutatud)));
}

}  // namespace

Kaitstud omadFailid(const std::string& feed, const std::string& nimekiri) {
    Kaitstud k;
    k.lisa(feed);
    // What the refresh keeps beside the copy, there and where its links
    // lead (hoiul.h).
    const Tee siht = lahenda(feed);
    for (const auto& [kaust, oma] : {std::make_pair(kaustaOsa(feed), feed.substr(kaustaOsa(feed).size())),
                                     std::make_pair(siht.kaust, siht.nimi)}) {
        k.lisa(kaust, [oma = oma](std::string_view n) { return uuenduseNimi(n, oma); });
    }
    struct stat st;
    if (::stat(feed.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        for (const std::string_view n : kGtfsFailid) k.lisa(feed + "/" + std::string(n));
    }
    if (!nimekiri.empty()) k.lisa(nimekiri);
    return k;
}

std::string omaFailiPohjus(const std::string& oma) {
    return tolgi("on {1}, mida käivitus loeb või hoiab; plaani sinna ei kirjutata", oma);
}

int teeMitu(const std::string& feed, const std::string& url, const Mitu& m, const Paring& paring, Teated& t) {
    const Kaitstud omad = omadFailid(feed, m.nimekirjaTee);
    Kaustad kaustad(t);
    // Where the files go, before the feed is read.
    Sihid sihid;
    const Tulemus<> s = m.koik ? koigeSiht(*m.koik, omad, kaustad, sihid) : nimekirjaSihid(m, omad, kaustad, sihid);
    if (kaustad.katkestatud()) return 2;  // the signal ends the run as Kaustad ends
    if (!s) {
        t.viga(s.viga());
        return 2;
    }
    for (const Viga& v : sihid.vead) t.viga(v);
    const int kaustaOlek = sihid.vead.empty() ? 0 : 2;
    if (!m.koik && std::none_of(sihid.read.begin(), sihid.read.end(), [](const auto& r) { return r.has_value(); })) {
        kokkuvote(t, m, 0, m.nimekiri.size(), 2);
        return 2;
    }
    const Koostaja koosta = [&](Feed& f, std::optional<Paev> paev, Teated& teated) -> Tulemus<Vastused> {
        // A signal that came stops the reading, the refresh's reasons too.
        f.katkesta = [eel = std::move(f.katkesta), &kaustad]() -> std::string {
            if (kaustad.katkestatud()) return tolgi("katkestatud");
            return eel ? eel() : std::string();
        };
        Paring pr = paring;
        pr.paev = paev;
        Tulemus<std::unique_ptr<Partii>> p = partii(f, m, pr, sihid, omad, kaustad, teated);
        if (kaustad.katkestatud()) return vigane(f.tee, tolgi("katkestatud"));
        if (!p) return p.viga();
        // Which feed's files are written is the refresh's to say, by how
        // many of the stops each answers (allikas.h).
        Vastused v;
        v.vastatud = (*p)->vastatud;
        v.kysitud = (*p)->vastused.size();
        for (const Vastus& x : (*p)->vastused) {
            if (!x.viga) v.peatused.push_back(x.id);
        }
        if (v.vastatud < v.kysitud) v.puudu = puudu(**p);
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
    Partii& p = *std::any_cast<std::shared_ptr<Partii>>(u->tehtud);
    // Of a list, each of its lines, those of folders that failed too.
    const std::size_t kysitud = m.koik ? p.vastused.size() : m.nimekiri.size();
    const auto [olek, kirjutatud] = paigalda(p, t);
    if (kaustad.katkestatud()) return 2;
    if (m.koik) koigeVanad(*m.koik, p, t);
    kokkuvote(t, m, kirjutatud, kysitud, std::max(olek, kaustaOlek));
    return std::max(olek, kaustaOlek);
}
