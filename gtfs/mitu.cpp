#include "mitu.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <map>
#include <memory>
#include <set>
#include <unordered_set>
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
// and the stops that had no answer, or no file, by their place in the list
// or the feed.
struct Partii {
    std::unique_ptr<Kogum> kogum;
    std::vector<std::pair<std::size_t, Viga>> vead;
    std::size_t vastatud = 0;
    std::size_t kysitud = 0;  // the stops asked for
    std::unordered_set<std::string> nimed;  // of --koik: every stop's file's name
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

// Where a stop's file goes: its folder, opened for the batch, and its name
// there; a folder that failed, said once, asks nothing of its stops.
struct Siht {
    std::size_t kaust = 0;
    std::string nimi;
    bool kaustVigane = false;
};

// A run of many stops, step by step.
class Jooks {
public:
    Jooks(const std::string& feed, const Mitu& m, const Paring& paring, Teated& t)
        : m_(m), paring_(paring), t_(t), omad_(omadFailid(feed, m.nimekirjaTee)), kaustad_(t) {}

    // The folders and the files of the list or of --koik, before the feed
    // is read: a failure refuses the run.
    Tulemus<> sihtideks();
    // The plans of the feed f, each into its temporary file.
    Tulemus<> koosta(Feed& f, Teated& teated);
    // The files in place, and what the run says: its status.
    int lopeta(const Tulemus<>& u);

    bool katkestatud() const { return kaustad_.katkestatud(); }
    // The folders that failed, each said once; whether every file is in
    // one of them.
    const std::vector<Viga>& kaustaVead() const { return kaustaVead_; }
    bool koikVigased() const { return !m_.koik && vigaseid_ == m_.nimekiri.size(); }
    void kokkuvote(std::size_t kirjutatud);

private:
    struct Kysitud {
        Paring pr;
        std::vector<std::size_t> kelle;   // of each question, its line of the list
        std::vector<std::string> failid;  // of each stop of --koik, its file's name
        std::vector<Viga> kus;            // how messages name each
    };
    Tulemus<Kysitud> kysimused(const Feed& f, Teated& teated, Partii& p);
    void valmis(Partii& p, const Kysitud& k, std::size_t i, Tulemus<Paevaplaan> plaan);
    Tulemus<> nimekirjaSihid();
    Tulemus<> koigeSiht();
    void koigeVanad();
    std::string koigeKaust() const { return *m_.koik + (m_.koik->back() == '/' ? "" : "/"); }

    const Mitu& m_;
    const Paring& paring_;
    Teated& t_;
    const Kaitstud omad_;
    Kaustad kaustad_;
    std::vector<Siht> sihid_;          // of the list, by its lines
    std::vector<Viga> kaustaVead_;     // the folders that failed, once each
    std::size_t vigaseid_ = 0;         // the list's files in them
    std::unique_ptr<Partii> parim_;
};

Tulemus<> Jooks::sihtideks() {
    return m_.koik ? koigeSiht() : nimekirjaSihid();
}

// Each file of the list resolved, and none of them one the run reads or
// keeps; then their folders, made where they are not there yet, each
// failure said once, with the lines whose files it leaves as they were.
Tulemus<> Jooks::nimekirjaSihid() {
    std::vector<Tee> teed;
    for (const Loendis& e : m_.nimekiri) {
        teed.push_back(lahenda(e.fail));
        if (const std::optional<std::string> oma = omad_.kes(teed.back())) {
            return vigane(m_.nimekirjaTee, "fail " + jutus(e.fail.substr(kaustaOsa(m_.nimekirjaTee).size())) + " " +
                                               omaFailiPohjus(*oma),
                          e.rida);
        }
    }
    std::map<std::string, std::pair<std::size_t, std::vector<std::string>>> vigased;  // by the folder: its failure, its lines
    for (std::size_t i = 0; i < teed.size(); ++i) {
        Siht s;
        s.nimi = teed[i].nimi;
        Tulemus<std::size_t> k = kaustad_.ava(teed[i].kaust, !teed[i].kaustOn());
        if (kaustad_.katkestatud()) return vigane(m_.nimekirjaTee, "katkestatud");
        if (k) {
            s.kaust = *k;
        } else {
            s.kaustVigane = true;
            ++vigaseid_;
            const auto [j, uus] = vigased.emplace(teed[i].kaust, std::make_pair(kaustaVead_.size(), std::vector<std::string>()));
            if (uus) kaustaVead_.push_back(k.viga());
            j->second.second.push_back(std::to_string(m_.nimekiri[i].rida));
        }
        sihid_.push_back(std::move(s));
    }
    for (const auto& [_, v] : vigased) {
        const std::vector<std::string>& read = v.second;
        kaustaVead_[v.first].pohjus += "; " +
                                       (read.size() == 1 ? std::string("selle kausta fail jääb endiseks (rida ")
                                                         : "selle kausta " + std::to_string(read.size()) +
                                                               " faili jäävad endiseks (read ") +
                                       komaga(read) + ")";
    }
    return korras;
}

// The folder of --koik, made where it is not there (not the folders above
// it), and none of the run's own files in it by a name a stop's file has.
Tulemus<> Jooks::koigeSiht() {
    const std::string& kaust = *m_.koik;
    if (const std::optional<std::string> oma = omad_.kaustas(lahenda(kaust + "/"), [](std::string_view n) { return koigeId(n).has_value(); })) {
        return vigane(kaust, "kaustas on " + *oma + ", mida käivitus loeb või hoiab, peatuse faili nimega; plaane sinna ei kirjutata");
    }
    if (::mkdir(kaust.c_str(), 0777) != 0 && errno != EEXIST) return vigane(kaust, susteemiViga("kausta ei saa teha", errno));
    struct stat st;
    if (::stat(kaust.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return vigane(kaust, "ei ole kaust");
    Tulemus<std::size_t> k = kaustad_.ava(koigeKaust(), false);
    if (!k) {
        k.viga().pohjus += "; selle kausta failid jäävad endiseks";
        return k.viga();
    }
    sihid_.push_back({*k, "", false});
    return korras;
}

// The questions of the feed f, each one's file and how messages name it:
// every stop of --koik, or the list's lines whose folders opened.
Tulemus<Jooks::Kysitud> Jooks::kysimused(const Feed& f, Teated& teated, Partii& p) {
    Kysitud k;
    k.pr = paring_;
    if (m_.koik) {
        Tulemus<std::vector<std::string>> idd = koikPeatused(f, teated);
        if (!idd) return idd.viga();
        for (const std::string& id : *idd) {
            k.pr.kysimused.push_back({"stop_id:" + id, {}});
            p.nimed.insert(koigeFail(id));
            k.failid.push_back(koigeFail(id));
            k.kus.push_back(vigane("stop_id " + jutus(id), ""));
        }
    } else {
        for (std::size_t i = 0; i < m_.nimekiri.size(); ++i) {
            if (sihid_[i].kaustVigane) continue;
            k.pr.kysimused.push_back(m_.nimekiri[i].kysimus);
            k.kelle.push_back(i);
            k.kus.push_back(vigane(m_.nimekirjaTee, "", m_.nimekiri[i].rida));
        }
    }
    p.kysitud = k.pr.kysimused.size();
    return k;
}

// The plan of the question i, or its failure, to its temporary file.
void Jooks::valmis(Partii& p, const Kysitud& k, std::size_t i, Tulemus<Paevaplaan> plaan) {
    // A signal that came: what is made is let go.
    if (kaustad_.katkestatud()) return;
    // The stops by their places in the list.
    const std::size_t koht = m_.koik ? i : k.kelle[i];
    if (!plaan) {
        Viga v = k.kus[i];
        v.liik = plaan.viga().liik;
        v.pohjus = Teated::kirjeldus(plaan.viga());
        v.lisa = plaan.viga().lisa;
        p.vead.emplace_back(koht, std::move(v));
        return;
    }
    const Siht& s = m_.koik ? sihid_.front() : sihid_[koht];
    const std::string& nimi = m_.koik ? k.failid[i] : s.nimi;
    const std::string tee = m_.koik ? koigeKaust() + nimi : m_.nimekiri[koht].fail;
    if (Tulemus<> r = p.kogum->lisa(s.kaust, nimi, tee, plaaniTekst(*plaan)); !r) {
        p.vead.emplace_back(koht, r.viga());
        return;
    }
    ++p.vastatud;
}

Tulemus<> Jooks::koosta(Feed& f, Teated& teated) {
    // A signal that came stops the reading, the refresh's reasons too.
    f.katkesta = [eel = std::move(f.katkesta), this]() -> std::string {
        if (kaustad_.katkestatud()) return "katkestatud";
        return eel ? eel() : std::string();
    };
    auto p = std::make_unique<Partii>();
    p->kogum = std::make_unique<Kogum>(kaustad_, [this](const Tee& t) -> std::optional<std::string> {
        if (const std::optional<std::string> oma = omad_.kes(t)) return omaFailiPohjus(*oma);
        return std::nullopt;
    });
    Tulemus<Kysitud> k = kysimused(f, teated, *p);
    if (!k) return k.viga();
    const Tulemus<> r = koostaKoik(f, k->pr, teated, [&](std::size_t i, Tulemus<Paevaplaan> plaan) {
        valmis(*p, *k, i, std::move(plaan));
    });
    if (kaustad_.katkestatud()) return vigane(f.tee, "katkestatud");
    if (!r) return r.viga();
    const std::size_t vastuseta = p->kysitud - p->vastatud;
    // Of two feeds, the files of the one that answers more; the newer,
    // tried first, of two alike.
    if (!parim_ || p->vastatud > parim_->vastatud) parim_ = std::move(p);
    if (vastuseta == 0) return korras;
    return ::vastuseta(f.tee, std::to_string(vastuseta) + " peatusel " + std::to_string(parim_->kysitud) +
                                  "-st ei ole vastust");
}

void Jooks::kokkuvote(std::size_t kirjutatud) {
    // Of a list, each of its lines, those of folders that failed too.
    const std::size_t kysitud = !m_.koik ? m_.nimekiri.size() : parim_ ? parim_->kysitud : 0;
    t_.kokkuvote();
    t_.rida("bussiaeg-gtfs: kirjutatud " + arvuga(kirjutatud, "fail", "faili") + ", endiseks jäi " +
            std::to_string(kysitud - kirjutatud));
}

int Jooks::lopeta(const Tulemus<>& u) {
    if (!parim_) {
        t_.viga(u.viga());
        kokkuvote(0);
        return 2;
    }
    std::vector<std::pair<std::size_t, Viga>> vead = std::move(parim_->vead);
    const Kogum::Paigutus paigas = parim_->kogum->paigalda();
    if (kaustad_.katkestatud()) return 2;  // the signal ends the run as Kaustad ends
    std::stable_sort(vead.begin(), vead.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    int olek = kaustaVead_.empty() ? 0 : 2;
    for (const auto& [_, v] : vead) {
        t_.viga(v);
        olek = std::max(olek, v.liik == Rike::vastuseta ? 1 : 2);
    }
    for (const Viga& v : paigas.vead) {
        t_.viga(v);
        olek = 2;
    }
    if (m_.koik) koigeVanad();
    kokkuvote(paigas.paigas);
    return olek;
}

// Of --koik, a file in its folder of a stop the feed no longer has: its
// screen keeps an old day, which the keeper is told.
void Jooks::koigeVanad() {
    DIR* const d = ::opendir(m_.koik->c_str());
    if (d == nullptr) return;
    std::vector<std::string> vanad;
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.' || parim_->nimed.count(e->d_name) != 0) continue;
        if (e->d_type != DT_REG && e->d_type != DT_UNKNOWN) continue;
        if (koigeId(e->d_name)) vanad.emplace_back(e->d_name);
    }
    ::closedir(d);
    std::sort(vanad.begin(), vanad.end());
    const std::string kaust = koigeKaust();
    for (const std::string& n : vanad) {
        t_.hoiatus(kaust, 0,
                   "fail " + n + " on peatuse stop_id " + jutus(*koigeId(n)) +
                       " oma, keda feedis ei ole; see jääb endiseks ja selle ekraan näitab vana päeva");
    }
}

}  // namespace

Kaitstud omadFailid(const std::string& feed, const std::string& nimekiri) {
    Kaitstud k;
    for (const std::string& f : uuenduseFailid(feed)) k.lisa(f);
    struct stat st;
    if (::stat(feed.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        for (const std::string_view n : kGtfsFailid) k.lisa(feed + "/" + std::string(n));
    }
    if (!nimekiri.empty()) k.lisa(nimekiri);
    return k;
}

std::string omaFailiPohjus(const std::string& oma) {
    return "on " + oma + ", mida käivitus loeb või hoiab; plaani sinna ei kirjutata";
}

int teeMitu(const std::string& feed, const std::string& url, const Mitu& m, const Paring& paring, Teated& t) {
    Jooks j(feed, m, paring, t);
    if (Tulemus<> s = j.sihtideks(); !s) {
        if (j.katkestatud()) return 2;  // the signal ends the run
        t.viga(s.viga());
        return 2;
    }
    for (const Viga& v : j.kaustaVead()) t.viga(v);
    if (j.koikVigased()) {
        j.kokkuvote(0);
        return 2;
    }
    const Koostaja koosta = [&](Feed& f, Teated& teated) { return j.koosta(f, teated); };
    const Tulemus<> u = koostaFeedist(feed, url, paring.paev, paring.nyyd, t, koosta);
    if (j.katkestatud()) return 2;  // the signal ends the run as Kaustad ends
    return j.lopeta(u);
}
