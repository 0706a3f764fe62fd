#include "matkad.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "keel.h"
#include "tabel.h"
#include "nimi.h"
#include "tekst.h"

std::optional<std::string> liiniViga(std::string_view liin) {
    if (liin.empty()) return tolgi("liin on tühi");
    if (liin == kLiiniId) return jutus(kLiiniId) + ": " + tolgi("route_id on tühi");
    return std::nullopt;
}

std::string liigiNimi(int32_t liik) {
    // The basic types, then the extended ones by their hundreds.
    // TRANSLATORS: the kinds of route of route_type, each the word a route
    // of it is named by: "route_id B13 (trollibuss)".
    static const char* const kPohi[] = {
        tolgiHiljem("tramm"), tolgiHiljem("metroo"), tolgiHiljem("rong"), tolgiHiljem("buss"), tolgiHiljem("praam"),
        tolgiHiljem("köistramm"), tolgiHiljem("köisraudtee"), tolgiHiljem("funikulöör"), "", "", "",
        tolgiHiljem("trollibuss"), tolgiHiljem("monorelss")};
    static const char* const kSajad[] = {
        "", tolgiHiljem("rong"), tolgiHiljem("kaugbuss"), "", tolgiHiljem("linnarong"), "", "", tolgiHiljem("buss"),
        tolgiHiljem("trollibuss"), tolgiHiljem("tramm"), tolgiHiljem("laev"), tolgiHiljem("lennuk"), tolgiHiljem("praam"),
        tolgiHiljem("köisraudtee"), tolgiHiljem("funikulöör"), tolgiHiljem("takso"), "", tolgiHiljem("muu")};
    const char* nimi = "";
    if (liik >= 0 && liik < static_cast<int32_t>(std::size(kPohi))) nimi = kPohi[liik];
    if (liik >= 100 && liik < 100 * static_cast<int32_t>(std::size(kSajad))) nimi = kSajad[liik / 100];
    return *nimi != '\0' ? tolgitud(nimi) : "route_type " + std::to_string(liik);
}

// Orders route names by their leading digits without converting them, so a long number cannot
// overflow. Names that start with a digit come first, then the shorter run of digits, then plain
// text order: "9" precedes "10" because one digit is fewer than two, and "10" precedes "10A"
// because their runs are equal and the text decides.
bool liiniJargi(const std::string& a, const std::string& b) {
    const auto arv = [](const std::string& s) {
        size_t n = 0;
        while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
        return n;
    };
    const size_t na = arv(a);
    const size_t nb = arv(b);
    if ((na > 0) != (nb > 0)) return na > 0;
    if (na != nb) return na < nb;
    return a < b;
}

namespace {

struct Route {
    std::string_view route_id, route_short_name, route_type;
};
constexpr Veerg<Route> kRoutes[] = {
    {"route_id", &Route::route_id, kNoutud},
    {"route_short_name", &Route::route_short_name},
    {"route_type", &Route::route_type},
};

struct Trip {
    std::string_view route_id, service_id, trip_id, trip_headsign;
};
constexpr Veerg<Trip> kTrips[] = {
    {"route_id", &Trip::route_id, kNoutud},
    {"service_id", &Trip::service_id, kNoutud},
    {"trip_id", &Trip::trip_id, kNoutud},
    {"trip_headsign", &Trip::trip_headsign},
};

struct Frequency {
    std::string_view trip_id, start_time, end_time, headway_secs, exact_times;
};
constexpr Veerg<Frequency> kFrequencies[] = {
    {"trip_id", &Frequency::trip_id, kNoutud},
    {"start_time", &Frequency::start_time, kNoutud},
    {"end_time", &Frequency::end_time, kNoutud},
    {"headway_secs", &Frequency::headway_secs, kNoutud},
    {"exact_times", &Frequency::exact_times},
};

// What a stop's routes are looked up by, however it was reached: the trip
// of a row of stop_times.txt, and its stop.
struct Labimine {
    std::string_view trip_id, stop_id;
};
constexpr Veerg<Labimine> kLabimised[] = {
    {"trip_id", &Labimine::trip_id, kNoutud},
    {"stop_id", &Labimine::stop_id, kNoutud},
};

// Up to five of the route names nimed nearest to soov (folded as
// tahesuuruseta folds it), by edit distance within a third of its length
// and at least 1, nearest first, each once.
template <typename Nimed>
std::vector<std::string> lahimadLiinid(const Nimed& nimed, const std::string& soov) {
    const std::size_t piir = std::max<std::size_t>(1, soov.size() / 3);
    std::vector<std::pair<std::size_t, std::string>> lahedal;
    for (std::size_t i = 0; i < nimed.size(); ++i) {
        const std::string_view nimi = nimed[i];
        const std::size_t k = kaugus(soov, tahesuuruseta(nimi), piir);
        if (k > piir) continue;
        const std::string naha = kuvatav(nimi);
        if (std::none_of(lahedal.begin(), lahedal.end(), [&](const auto& x) { return x.second == naha; })) {
            lahedal.emplace_back(k, naha);
        }
    }
    std::stable_sort(lahedal.begin(), lahedal.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> r;
    for (std::size_t i = 0; i < lahedal.size() && i < 5; ++i) r.push_back(jutus(lahedal[i].second));
    return r;
}

// A route asked for, as the rows of routes.txt are compared with it.
struct Soov {
    std::string tekst;  // the route_id, of "route_id:X"; else folded as tahesuuruseta folds it
    bool idga = false;

    static Soov uus(std::string_view soov) {
        if (soov.substr(0, kLiiniId.size()) == kLiiniId) return {std::string(puhasId(soov.substr(kLiiniId.size()))), true};
        return {tahesuuruseta(soov), false};
    }
    // Whether it is the route of route_id, whose route_id and
    // route_short_name folded are id and nimi.
    bool sobib(std::string_view route_id, const std::string& id, const std::string& nimi) const {
        if (idga) return puhasId(route_id) == tekst;
        return tekst == id || (!nimi.empty() && tekst == nimi);
    }
};

// The failure, Rike::vastuseta, of question q (k), when a route it asks
// for is none of the feed's: by name, else by route_id, with the nearest.
std::optional<Viga> puuduvadLiinid(const std::string& liiniFail, const Matkad& m, const Kysimus& k, std::size_t q) {
    std::vector<std::string> puudu, idd, lahedal;  // missing by name, by route_id, and the nearest names
    std::vector<std::string> routeIdd;
    for (const std::string& soov : k.liinid) {
        if (m.kysimused[q].soovid.count(soov) != 0) continue;
        const Soov s = Soov::uus(soov);
        std::vector<std::string>& kuhu = s.idga ? idd : puudu;
        if (std::find(kuhu.begin(), kuhu.end(), jutus(s.idga ? s.tekst : soov)) != kuhu.end()) continue;
        kuhu.push_back(jutus(s.idga ? s.tekst : soov));
        if (s.idga && routeIdd.empty()) {
            for (uint32_t i = 0; i < m.liiniIdd.size(); ++i) routeIdd.emplace_back(m.liiniIdd[i]);
        }
        const std::vector<std::string> nimed = s.idga ? lahimadLiinid(routeIdd, tahesuuruseta(s.tekst))
                                                      : lahimadLiinid(m.liiniNimed, tahesuuruseta(s.tekst));
        if (!nimed.empty()) lahedal.push_back("  " + tolgi("„{1}“: lähimad nimed {2}", kuvatav(soov), komaga(nimed)));
    }
    if (puudu.empty() && idd.empty()) return std::nullopt;
    std::string miks;
    if (!puudu.empty()) {
        miks = tolgiN("liini {1} ei ole: ei route_short_name ega route_id",
                      "liine {1} ei ole: ei route_short_name ega route_id", puudu.size(), komaga(puudu));
    }
    if (!idd.empty()) {
        const std::string id = tolgiN("liini, mille route_id on {1}, ei ole", "liine, mille route_id on {1}, ei ole",
                                      idd.size(), komaga(idd));
        // TRANSLATORS: two reasons a route asked for is not found, one after another.
        miks = miks.empty() ? id : tolgi("{1}; {2}", miks, id);
    }
    Viga v = vastuseta(liiniFail, miks);
    v.lisa = std::move(lahedal);
    return v;
}

// What a column's texts were found to be, for the last few of them: rows
// of trips.txt mostly share a service, a route and a headsign with a row
// not long before, of a few hundred of each, and each look-up hashes its
// text under the table's key. Here a text of the last ones costs a compare,
// found by a hash of its ends that is not keyed: texts written to share it
// cost a look-up each, as without it.
template <typename T>
class Eelmine {
public:
    template <typename Leia>
    T operator()(std::string_view tekst, Leia leia) {
        Koht& k = kohad_[koht(tekst)];
        if (!k.on || !samad(tekst, k.tekst)) {
            k.tekst.assign(tekst);
            k.leitud = leia(tekst);
            k.on = true;
        }
        return k.leitud;
    }

private:
    struct Koht {
        std::string tekst;
        T leitud{};
        bool on = false;
    };
    static std::size_t koht(std::string_view s) { return static_cast<std::size_t>(otsteRasi(s) >> 58); }
    Koht kohad_[64];
};

}  // namespace

// For each of kohad, marks by route number the routes with a trip that stops there, on whatever
// day. m must already hold the routes; its trips are not used, since matkadeks leaves out those of
// other services and routes.
Tulemus<std::vector<std::vector<bool>>> peatuvadLiinid(const Feed& f, Teated& t, const Matkad& m,
                                                       const std::vector<const Koht*>& kohad) {
    const bool vait = t.vait;
    t.vait = true;
    Indeks matkad;              // every trip_id
    std::vector<uint32_t> liin;  // each one's route, or Matk::kPole
    Vahele vaiksed(t, "");  // warned of in the first read, and t is quiet
    Tulemus<Tabel> r = loeTabel(f, "trips.txt", kTrips, vaiksed, [&](const Trip& k, long) {
        // A repeated trip_id adds nothing to liin, which keeps liin[i] the route of the trip
        // numbered i. For the same reason an unknown route is stored as kPole and not skipped.
        if (!matkad.lisa(k.trip_id).second) return true;
        liin.push_back(m.liiniIdd.leia(k.route_id).value_or(Matk::kPole));
        return true;
    });
    std::vector<std::vector<bool>> peatuvad(kohad.size(), std::vector<bool>(m.liiniNimed.size()));
    // When reading the trips failed, s takes over that failure and the stop times are not read, so
    // one check below covers both.
    Tulemus<Tabel> s = r ? loeTabel(f, "stop_times.txt", kLabimised, vaiksed, [&](const Labimine& k, long) {
        const std::optional<uint32_t> i = matkad.leia(k.trip_id);
        if (!i || liin[*i] == Matk::kPole) return true;
        // Goes on after a match, since one stop can belong to several of the places.
        for (std::size_t j = 0; j < kohad.size(); ++j) {
            if (kohad[j]->leia(k.stop_id) != nullptr) peatuvad[j][liin[*i]] = true;
        }
        return true;
    })
                         : r;
    t.vait = vait;
    if (!s) return s.viga();
    return peatuvad;
}

namespace {

// The routes the questions ask for, as the rows of routes.txt are compared
// with them, and the routes whose trips are kept: those any question asks
// for, or every route when a question asks for all.
struct Liinivalik {
    std::vector<std::vector<Soov>> soovid;  // each question's routes, as they are compared
    bool koik = false;                      // a question asks for every route
    bool nimetud = false;                   // a question names routes: each route's names are compared
    std::vector<bool> hoitud;               // by route, as routes.txt is read
};

Liinivalik liinivalik(const std::vector<const Kysimus*>& kysimused) {
    Liinivalik v;
    for (const Kysimus* k : kysimused) {
        v.koik = v.koik || k->liinid.empty();
        v.nimetud = v.nimetud || !k->liinid.empty();
        v.soovid.emplace_back();
        for (const std::string& soov : k->liinid) v.soovid.back().push_back(Soov::uus(soov));
    }
    return v;
}

// Whether the trips of route r, the i-th, are kept; of each question that
// names routes, whether it asks for this one, and by which of its names.
bool hoiaLiin(const Route& r, uint32_t i, const std::vector<const Kysimus*>& kysimused, const Liinivalik& v,
              Matkad& m) {
    const std::string id = tahesuuruseta(r.route_id);
    const std::string nimi = tahesuuruseta(r.route_short_name);
    bool hoia = v.koik;
    for (std::size_t q = 0; q < kysimused.size(); ++q) {
        bool tema = false;
        for (size_t j = 0; j < v.soovid[q].size(); ++j) {
            if (v.soovid[q][j].sobib(r.route_id, id, nimi)) {
                tema = true;
                m.kysimused[q].soovid[kysimused[q]->liinid[j]].push_back(i);
            }
        }
        if (!kysimused[q]->liinid.empty()) {
            m.kysimused[q].lubatud.push_back(tema);
            hoia = hoia || tema;
        }
    }
    return hoia;
}

// routes.txt into m, and which routes' trips are kept into v.hoitud.
Tulemus<> loeLiinid(const Feed& f, Teated& t, const std::vector<const Kysimus*>& kysimused, Liinivalik& v,
                    Matkad& m) {
    const std::string liiniFail = failiNimi(f, "routes.txt");
    Vahele liinidest(t, liiniFail);
    Tulemus<Tabel> l = loeTabel(f, "routes.txt", kRoutes, liinidest, [&](const Route& r, long) {
        const auto [i, uus] = m.liiniIdd.lisa(r.route_id);
        if (!uus) return true;  // a route_id twice: the first counts
        m.liiniNimed.push_back(r.route_short_name.empty() ? r.route_id : r.route_short_name);
        m.liiniLiigid.push_back(taisarv(r.route_type).value_or(-1));
        v.hoitud.push_back(!v.nimetud || hoiaLiin(r, i, kysimused, v, m));
        return true;
    });
    if (!l) return l.viga();
    if (*l != Tabel::olemas) return puuduvTabel(*l, liiniFail);
    return liinidest.kasutatav();
}

// trips.txt into m: the trips of the services of teenused on the routes
// hoitud keeps, a trip_id twice each time.
Tulemus<> loeReisid(const Feed& f, Teated& t, const Teenused& teenused, const std::vector<bool>& hoitud, Matkad& m) {
    const std::string reisiFail = failiNimi(f, "trips.txt");
    Vahele matkadest(t, reisiFail);
    Eelmine<std::optional<Paevad>> teenus;
    Eelmine<std::optional<uint32_t>> liin;
    Eelmine<uint32_t> suund;
    Tulemus<Tabel> r = loeTabel(f, "trips.txt", kTrips, matkadest, [&](const Trip& k, long) {
        const std::optional<Paevad> paevad = teenus(k.service_id, [&](std::string_view id) { return teenused.leia(id); });
        if (!paevad) return true;
        const std::optional<uint32_t> j = liin(k.route_id, [&](std::string_view id) { return m.liiniIdd.leia(id); });
        if (!j || !hoitud[*j]) return true;
        // Of a trip_id twice the first counts: the others are dropped by
        // jataKaksikud.
        m.idd.lisaHiljem(k.trip_id);
        Matk uus;
        uus.paevad = *paevad & kKoikPaevad;
        uus.liin = *j;
        uus.suund = k.trip_headsign.empty()
                        ? Matk::kPole
                        : suund(k.trip_headsign, [&](std::string_view s) { return m.suunad.lisa(s).first; });
        m.matkad.push_back(uus);
        return true;
    });
    if (!r) return r.viga();
    if (*r != Tabel::olemas) return puuduvTabel(*r, reisiFail);
    return matkadest.kasutatav();
}

// Drops the trips of a trip_id given before: the first counts.
void jataKaksikud(Matkad& m) {
    const std::vector<uint32_t> kaksikud = m.idd.koonda();
    std::size_t jaab = 0;
    for (std::size_t i = 0, k = 0; i < m.matkad.size(); ++i) {
        if (k < kaksikud.size() && kaksikud[k] == i) {
            ++k;
        } else {
            m.matkad[jaab++] = m.matkad[i];
        }
    }
    m.matkad.resize(jaab);
}

// frequencies.txt into m.sagedused, of the trips kept.
Tulemus<> loeSagedused(const Feed& f, Teated& t, Matkad& m) {
    const std::string sagedusFail = failiNimi(f, "frequencies.txt");
    Vahele sagedustest(t, sagedusFail);
    Tulemus<Tabel> s = loeTabel(f, "frequencies.txt", kFrequencies, sagedustest, [&](const Frequency& k, long rida) {
        const auto j = m.idd.leia(k.trip_id);
        if (!j) return true;
        const auto algus = sekundid(k.start_time);
        const auto lopp = sekundid(k.end_time);
        const auto samm = taisarv(k.headway_secs);
        if (!algus || !lopp || !samm || *samm <= 0) {
            sagedustest.jata(rida, lause("vigane aeg või headway_secs"));
            return true;
        }
        if (*lopp <= *algus) {
            t.hoiatus(sagedusFail, rida, [&] {
                return tolgi("end_time „{1}“ ei ole hilisem kui start_time „{2}“: sellest reast ei välju ühtki bussi; "
                             "üle südaöö sõitva akna lõpu kirjuta 24-st suurema tunniga, näiteks 23:00:00 kuni 25:00:00",
                             kuvatav(k.end_time), kuvatav(k.start_time));
            });
            return true;
        }
        m.sagedused[*j].push_back({*algus, *lopp, *samm, k.exact_times == "1"});
        return true;
    });
    if (!s) return s.viga();
    return korras;
}

}  // namespace

Tulemus<> matkadeks(const Feed& f, Teated& t, const std::vector<const Kysimus*>& kysimused, const Teenused& teenused,
                    Matkad& m, std::vector<std::optional<Viga>>& vead) {
    m.kysimused.assign(kysimused.size(), Liinisoov());
    Liinivalik valik = liinivalik(kysimused);
    if (Tulemus<> s = loeLiinid(f, t, kysimused, valik, m); !s) return s.viga();
    const std::string liiniFail = failiNimi(f, "routes.txt");
    for (std::size_t q = 0; q < kysimused.size(); ++q) {
        if (std::optional<Viga> v = puuduvadLiinid(liiniFail, m, *kysimused[q], q)) vead[q] = std::move(*v);
    }
    if (Tulemus<> s = loeReisid(f, t, teenused, valik.hoitud, m); !s) return s.viga();
    jataKaksikud(m);
    return loeSagedused(f, t, m);
}
