#include "allikas.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "aadress.h"
#include "asendus.h"
#include "hoiul.h"
#include "kanal.h"
#include "keel.h"
#include "keha.h"
#include "kulg.h"
#include "otsus.h"
#include "teenused.h"
#include "tekst.h"
#include "tomme.h"
#include "uuendus.h"

std::string nimeks(std::string s, std::string_view mis, std::string_view kuhu) {
    if (mis.empty()) return s;
    for (std::size_t i = 0; (i = s.find(mis, i)) != std::string::npos; i += kuhu.size()) s.replace(i, mis.size(), kuhu);
    return s;
}

void Puhver::edasi(Teated& kuhu, std::string_view mis, std::string_view kuhuNimi) {
    // The text is shown as it was made safe to show, and so is its path.
    (void)kuhu.err(nimeks(tekst, kuvatav(mis), kuvatav(kuhuNimi)));
    for (const auto& [fail, n] : t.hoiatusi) kuhu.hoiatusi[nimeks(fail, mis, kuhuNimi)] += n;
}

namespace {

// The seconds the whole refresh may take.
long tahtaegSekundid() {
    // Past a billion seconds (31 years) a deadline is none, and its
    // nanoseconds still fit the clock's.
    constexpr long kEnim = 1000000000L;
    const char* const s = std::getenv("BUSSIAEG_GTFS_TAHTAEG");
    return s != nullptr && *s != '\0' ? std::clamp(std::strtol(s, nullptr, 10), 1L, kEnim) : 30 * 60;
}

// Whether the two files hold the same bytes.
bool samadFailid(const std::string& a, const std::string& b) {
    const int x = ava(a.c_str());
    const int y = ava(b.c_str());
    bool samad = x >= 0 && y >= 0;
    const Lugeja lx = fdLugeja(x);
    const Lugeja ly = fdLugeja(y);
    std::vector<char> px(std::size_t{1} << 16), py(px.size());
    // A whole block: a regular file gives what is asked, but at its end.
    const auto plokk = [](const Lugeja& l, std::vector<char>& p) {
        std::size_t n = 0;
        for (std::ptrdiff_t r; n < p.size() && (r = l(p.data() + n, p.size() - n)) > 0;) n += static_cast<std::size_t>(r);
        return n;
    };
    while (samad) {
        const std::size_t nx = plokk(lx, px), ny = plokk(ly, py);
        samad = nx == ny && std::memcmp(px.data(), py.data(), nx) == 0;
        if (nx == 0) break;
    }
    if (x >= 0) sulge(x);
    if (y >= 0) sulge(y);
    return samad;
}

// Whether the zip at tee fails the check of its members.
bool rikki(const std::string& tee) {
    Tulemus<std::unique_ptr<Feed>> f = avaFeed(tee);
    return !f || !kontrolliLiikmed(**f);
}

// The name a timetable gives the feed at tee: the file's, without its
// folders.
std::string failinimi(std::string tee) {
    while (tee.size() > 1 && tee.back() == '/') tee.pop_back();
    const size_t kaldkriips = tee.rfind('/');
    return kaldkriips == std::string::npos ? tee : tee.substr(kaldkriips + 1);
}

// The failure that a signal ends the run with, once it is let go.
Viga signaaliga(const Uuendus& u) {
    return vigane(u.feed, tolgi("feedi ei saa aadressilt {1}: {2}{3}", u.nimi, tolgi("katkestatud"), ""));
}

bool katkestatud(const Uuendus& u) {
    return u.asendus && u.asendus->katkestatud();
}

// What is on hand: the body's temporary file, which names the copy's file
// with its links followed; the lock; the file beside the copy; the feeds.
Tulemus<> alusta(Uuendus& u) {
    u.alus = u.feed;
    Tulemus<std::unique_ptr<Asendus>> a = Asendus::alusta(u.feed, u.t);
    if (!a) {
        u.laadimisviga = a.viga().pohjus;
    } else {
        u.asendus = std::move(*a);
        u.alus = u.asendus->siht();
        const Lukk::Kuidas l = u.lukk.vota(u.alus, u.tahtaeg, [&] { return katkestatud(u); }, u.t);
        if (l == Lukk::Kuidas::katkestatud) return signaaliga(u);
        u.lukus = l == Lukk::Kuidas::voetud;
        if (!u.lukus) u.laadimisviga = tolgi("teine käivitus uuendab sama feedi kauem, kui uuendus võib kesta");
    }
    u.kulg = loeKulg(u.alus, u.t);
    for (Hoitav& h : kaes(u.alus, u.feed, u.nyyd, u.lukus, u.t)) u.kes.push_back(Taotleja(std::move(h)));
    Kell utc(nullptr);
    u.tana = tana(utc, u.nyyd);
    for (const Taotleja& k : u.kes) {
        if (periood(k.h.tee, u.nyyd, &u.tana)) break;
    }
    return korras;
}

// The conditions to ask with: those of the newest body the server gave,
// while that is on hand or was weighed and not kept; none while what is on
// hand ends within a week and none was asked for plainly today.
const Valideerijad* tingimused(const Uuendus& u, bool tingimusteta) {
    const Kulg& k = u.kulg;
    if (tingimusteta || k.v.url != u.nimi || (k.v.etag.empty() && k.v.muudetud.empty())) return nullptr;
    const bool kaes = k.fail == "-" || std::any_of(u.kes.begin(), u.kes.end(), [&](const Taotleja& c) {
                          return c.h.jalg == k.fail;
                      });
    if (!kaes) return nullptr;
    const std::optional<Paev> kuni = kaetudKuni(kaalud(u), std::vector<Saatus>(u.kes.size(), Saatus::hoitud), u.tana);
    if ((!kuni || *kuni - u.tana < 7) && k.tingimusteta != u.tana) return nullptr;
    return &k.v;
}

// Why the body is given up: a signal that came, the deadline passed.
std::string katkesta(const Uuendus& u) {
    if (katkestatud(u)) return tolgi("katkestatud");
    if (std::chrono::steady_clock::now() >= u.tahtaeg) return tolgi("uuendus ei jõudnud oma tähtajaks lõpule");
    return "";
}

// The body as the check found it: the new candidate, put first; the same
// bytes as a feed on hand; or why it is none.
void kontrolli(Uuendus& u) {
    const std::string tee = u.asendus->ajutine();
    const std::optional<Puudus> p = feediViga(tee, u.tomme.baite, [&] { return katkesta(u); });
    if (const std::string k = katkesta(u); p && !k.empty()) {
        u.laadimisviga = k;
        return;
    }
    if (p) {
        u.laadimisviga = p->miks;
        u.terveKeha = p->terve;
        return;
    }
    const std::string j = jalg(tee);
    for (std::size_t i = 0; i < u.kes.size(); ++i) {
        if (u.kes[i].h.jalg.substr(0, u.kes[i].h.jalg.find(' ')) == j.substr(0, j.find(' ')) &&
            samadFailid(tee, u.kes[i].h.tee)) {
            u.sama = i;
            return;
        }
    }
    Hoitav h;
    h.roll = Hoitav::Roll::uus;
    h.tee = h.nimi = tee;
    h.jalg = j;
    h.periood = periood(tee, u.nyyd, u.kes.empty() ? &u.tana : nullptr);
    u.uusTee = tee;
    u.kes.insert(u.kes.begin(), Taotleja(std::move(h)));
}

// The download, asking by the conditions unless plainly, and its check.
Tulemus<> lae(Uuendus& u, bool tingimusteta) {
    if (!u.asendus || !u.lukus) return korras;
    const Valideerijad* v = tingimused(u, tingimusteta);
    u.tingimustega = v != nullptr;
    u.tomme = laadi(u.url, v, *u.asendus, u.tahtaeg);
    if (u.tomme.kuidas == Tomme::Kuidas::signaal) return signaaliga(u);
    if (!u.tingimustega && u.tomme.kuidas != Tomme::Kuidas::viga) u.kulg.tingimusteta = u.tana;
    if (u.tomme.kuidas == Tomme::Kuidas::viga) u.laadimisviga = u.tomme.miks;
    if (u.tomme.kuidas != Tomme::Kuidas::keha) return korras;
    kontrolli(u);
    if (katkestatud(u)) return signaaliga(u);
    return korras;
}

// One candidate tried on the day paev (none: the run's): what it made and
// said. The body just downloaded ends, as its download does, by the
// deadline too.
Katse proovi(const Uuendus& u, const Hoitav& h, std::optional<Paev> paev) {
    Katse k;
    k.puhver->t.uuendab = true;
    Tulemus<std::unique_ptr<Feed>> f = avaFeed(h.tee);
    if (!f) {
        Viga v = f.viga();
        v.mis = nimeks(v.mis, h.tee, h.nimi);
        k.r = std::move(v);
        return k;
    }
    (*f)->tee = h.nimi;
    (*f)->nimi = failinimi(u.feed);
    const bool uus = h.roll == Hoitav::Roll::uus;
    (*f)->katkesta = [&u, uus] { return uus ? katkesta(u) : katkestatud(u) ? tolgi("katkestatud") : ""; };
    k.r = u.koosta(**f, paev, k.puhver->t);
    return k;
}

// What the try k of the candidate c on the day x says of c: that it
// answered, that it answers nothing on a day of its period, that it is
// damaged, or nothing, for a day outside its period.
Proov hinnang(const Taotleja& c, const Katse& k, Paev x) {
    const std::optional<Periood>& p = c.h.periood;
    if (k.r && k.r->vastatud > 0) return Proov::vastas;
    if (p && ((p->alates && x < *p->alates) || (p->kuni && x > *p->kuni))) return Proov::proovimata;
    if (!k.r && k.r.viga().liik == Rike::vigane && c.h.roll != Hoitav::Roll::uus && rikki(c.h.tee)) {
        return Proov::rikutud;
    }
    return Proov::ei;
}

// Of the body just downloaded that answered with no departure: whether its
// stop has a bus on some day; a try that did not, as one that failed.
void tyhi(const Uuendus& u, Katse& k, const Hoitav& h) {
    if (!k.r || k.r->kysitud != 1 || k.r->tyhjad.empty()) return;
    Tulemus<std::unique_ptr<Feed>> f = avaFeed(h.tee);
    if (!f) return;
    (*f)->tee = h.nimi;
    (*f)->katkesta = [&u] { return katkesta(u); };
    const Kysimus& q = k.r->tyhjad.front();
    const Tulemus<std::optional<std::string>> s = soiduta(**f, {q.peatus, q.liinid});
    if (s && *s) k.r = vastuseta(h.nimi + "/stop_times.txt", **s);
}

// Tries the candidate c for the run's day, unless it was: what it made,
// and what that says of it. The new body, given up at the deadline, is
// dropped.
Tulemus<> proovi(Uuendus& u, std::size_t i) {
    Taotleja& c = u.kes[i];
    if (c.katse) return korras;
    c.katse = proovi(u, c.h, u.paev);
    if (katkestatud(u)) return signaaliga(u);
    if (c.h.roll == Hoitav::Roll::uus) {
        if (const std::string k = katkesta(u); !k.empty()) {
            u.laadimisviga = k;
            u.kes.erase(u.kes.begin());
            return korras;
        }
        tyhi(u, *c.katse, c.h);
    }
    c.proov = hinnang(c, *c.katse, u.paev.value_or(u.tana));
    if (c.katse->r) c.vastatud = c.katse->r->vastatud, c.kysitud = c.katse->r->kysitud;
    return korras;
}

// What the tries that cannot count made let go, as soon as another counts
// more: of many stops, each holds a file written for each of them.
void laseLahti(Uuendus& u) {
    const std::optional<std::size_t> v = voitja(u);
    for (std::size_t i = 0; i < u.kes.size(); ++i) {
        if (i != v && u.kes[i].katse && u.kes[i].katse->r) u.kes[i].katse->r->tehtud.reset();
    }
}

// The candidates tried newest first until one answers every question.
Tulemus<> proovikoik(Uuendus& u) {
    for (std::size_t i = 0; i < u.kes.size(); ++i) {
        const std::size_t enne = u.kes.size();
        if (Tulemus<> r = proovi(u, i); !r) return r;
        if (u.kes.size() < enne) {
            --i;
            continue;
        }
        laseLahti(u);
        if (u.kes[i].vastatud && *u.kes[i].vastatud == u.kes[i].kysitud) break;
    }
    return korras;
}

// Whether to ask again plainly: after a 304, a feed on hand is damaged,
// which only the server's bytes heal.
bool uuesti(const Uuendus& u) {
    return u.tomme.kuidas == Tomme::Kuidas::muutmata &&
           std::any_of(u.kes.begin(), u.kes.end(), [](const Taotleja& c) { return c.proov == Proov::rikutud; });
}

// The body just downloaded, when the run's day did not say whether it
// answers a day from today on: tried on the first such day of its period.
Tulemus<> katsetaUut(Uuendus& u) {
    if (u.kes.empty() || u.kes[0].h.roll != Hoitav::Roll::uus) return korras;
    Taotleja& c = u.kes[0];
    const std::optional<Periood>& p = c.h.periood;
    if (c.proov != Proov::proovimata || !p || (p->kuni && *p->kuni < u.tana)) return korras;
    const Paev x = std::max(u.tana, p->alates.value_or(u.tana));
    Katse k = proovi(u, c.h, x);
    if (katkestatud(u)) return signaaliga(u);
    if (const std::string miks = katkesta(u); !miks.empty()) {
        u.laadimisviga = miks;
        u.kes.erase(u.kes.begin());
        return korras;
    }
    tyhi(u, k, c.h);
    c.proov = hinnang(c, k, x);
    if (k.r) {
        c.vastatud = k.r->vastatud, c.kysitud = k.r->kysitud;
        k.r->tehtud.reset();  // what the first day made counts for no file
    }
    c.proovitud = std::move(k);
    return korras;
}

}  // namespace

Tulemus<Vastused> uuenda(const std::string& feed, const std::string& url, std::optional<Paev> paev, Hetk nyyd, Teated& t,
                       const Koostaja& koosta) {
    // Here, not at every start: it sets up TLS, megabytes of it, and must
    // come before any thread, as it does here, before the feed is read.
    if (const CURLcode c = curl_global_init(CURL_GLOBAL_DEFAULT); c != CURLE_OK) {
        return vigane(feed, tolgi("libcurl ei käivitu: {1}", curl_easy_strerror(c)));
    }
    Uuendus u(feed, url, paev, nyyd, t, koosta);
    u.nimi = naidatav(url);
    u.tahtaeg = std::chrono::steady_clock::now() + std::chrono::seconds(tahtaegSekundid());
    if (Tulemus<> r = alusta(u); !r) return r.viga();
    // A feed on hand found damaged behind a 304 is asked for again,
    // plainly, once.
    for (int kord = 0;; ++kord) {
        if (Tulemus<> r = lae(u, kord > 0); !r) return r.viga();
        if (Tulemus<> r = proovikoik(u); !r) return r.viga();
        if (kord > 0 || !uuesti(u)) break;
    }
    if (Tulemus<> r = katsetaUut(u); !r) return r.viga();
    return lopeta(u);
}

Tulemus<Vastused> koostaFeedist(const std::string& feed, const std::string& url, std::optional<Paev> paev, Hetk nyyd,
                              Teated& t, const Koostaja& koosta) {
    if (!url.empty()) return uuenda(feed, url, paev, nyyd, t, koosta);
    Tulemus<std::unique_ptr<Feed>> f = avaFeed(feed);
    if (!f) return f.viga();
    return koosta(**f, paev, t);
}
