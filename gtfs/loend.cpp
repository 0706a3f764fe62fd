#include "loend.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "indeks.h"
#include "keel.h"
#include "koht.h"
#include "matkad.h"
#include "peatused.h"
#include "tabel.h"
#include "tekst.h"

namespace {

struct Route {
    std::string_view route_id, route_short_name;
};
constexpr Veerg<Route> kRoutes[] = {
    {"route_id", &Route::route_id, kNoutud},
    {"route_short_name", &Route::route_short_name},
};

struct Trip {
    std::string_view trip_id, route_id, trip_headsign;
};
constexpr Veerg<Trip> kTrips[] = {
    {"trip_id", &Trip::trip_id, kNoutud},
    {"route_id", &Trip::route_id, kNoutud},
    {"trip_headsign", &Trip::trip_headsign},
};

struct StopTime {
    std::string_view trip_id, stop_id, stop_sequence, pickup_type;
};
constexpr Veerg<StopTime> kStopTimes[] = {
    {"trip_id", &StopTime::trip_id, kNoutud},
    {"stop_id", &StopTime::stop_id, kNoutud},
    {"stop_sequence", &StopTime::stop_sequence, kNoutud},
    {"pickup_type", &StopTime::pickup_type},
};

constexpr uint32_t kPole = std::numeric_limits<uint32_t>::max();

// Every trip of the feed, whatever its service, as where it goes is told:
// its trip_headsign, else its last stop.
struct Reisid {
    Indeks idd;                      // trip_id: the number is the place in the vectors
    std::vector<uint32_t> liin;      // its route, in Liinid::idd, or kPole
    std::vector<uint32_t> suund;     // its trip_headsign in Liinid::suunad, or kPole
    std::vector<int64_t> viimaneJrk;  // the largest stop_sequence of its rows
    std::vector<uint32_t> viimane;   // that row's stop_id, in lopud, or kPole
    std::vector<bool> labib;         // a row of it is at a stop listed
    Indeks lopud;

    // The trip of a row, looked up only when it differs from the row
    // before's: a trip's rows come together.
    uint32_t leia(std::string_view id) {
        if (id != eelmine_) {
            eelmine_.assign(id);
            leitud_ = idd.leia(id).value_or(kPole);
        }
        return leitud_;
    }

private:
    std::string eelmine_;
    uint32_t leitud_ = kPole;
};

// The routes, and the places trips go to, by number.
struct Liinid {
    Indeks idd;                      // route_id
    std::vector<std::string> nimed;  // route_short_name, else route_id
    Indeks suunad;                   // trip_headsign, or a last stop's name
};

// Reads a table of the feed as the listing does: quiet, its rows as they
// come.
template <typename R, std::size_t N, typename F>
Tulemus<> loeVaikselt(const Feed& f, Teated& t, const char* nimi, const Veerg<R> (&veerud)[N], F&& rida) {
    const bool vait = t.vait;
    t.vait = true;
    Vahele vaiksed(t, "");
    const Tulemus<Tabel> r = loeTabel(f, nimi, veerud, vaiksed, [&](const R& k, long) {
        rida(k);
        return true;
    });
    t.vait = vait;
    if (!r) return r.viga();
    if (*r != Tabel::olemas) return puuduvTabel(*r, failiNimi(f, nimi));
    return korras;
}

Tulemus<> loeMatkad(const Feed& f, Teated& t, Liinid& l, Reisid& r) {
    Tulemus<> s = loeVaikselt(f, t, "routes.txt", kRoutes, [&](const Route& k) {
        if (l.idd.lisa(k.route_id).second) {
            l.nimed.emplace_back(k.route_short_name.empty() ? k.route_id : k.route_short_name);
        }
    });
    if (!s) return s;
    return loeVaikselt(f, t, "trips.txt", kTrips, [&](const Trip& k) {
        if (!r.idd.lisa(k.trip_id).second) return;  // a trip_id twice: the first counts
        r.liin.push_back(l.idd.leia(k.route_id).value_or(kPole));
        r.suund.push_back(k.trip_headsign.empty() ? kPole : l.suunad.lisa(k.trip_headsign).first);
    });
}

// The first pass over stop_times.txt: each trip's last stop, and whether
// it stops at a stop listed (leitud).
Tulemus<> loeLopud(const Feed& f, Teated& t, const Indeks& leitud, Reisid& r) {
    r.viimaneJrk.assign(r.liin.size(), -1);
    r.viimane.assign(r.liin.size(), kPole);
    r.labib.assign(r.liin.size(), false);
    return loeVaikselt(f, t, "stop_times.txt", kStopTimes, [&](const StopTime& k) {
        const uint32_t i = r.leia(k.trip_id);
        const std::optional<int64_t> jrk = taisarv64(k.stop_sequence);
        if (i == kPole || !jrk) return;
        if (*jrk > r.viimaneJrk[i]) {
            r.viimaneJrk[i] = *jrk;
            r.viimane[i] = r.lopud.lisa(puhasId(k.stop_id)).first;
        }
        if (leitud.leia(puhasId(k.stop_id))) r.labib[i] = true;
    });
}

// A route that leaves a stop listed, and where its trips go: the first
// few places, in Liinid::suunad, and whether there are more. A route of a
// national feed has two or three; a list that names fifty helps nobody.
struct Kuhu {
    static constexpr std::size_t kEnim = 3;
    uint32_t liin = kPole;
    uint32_t suunad[kEnim] = {};
    uint8_t n = 0;
    bool veel = false;

    void lisa(uint32_t suund) {
        if (suund == kPole || std::find(suunad, suunad + n, suund) != suunad + n) return;
        if (n < kEnim) {
            suunad[n++] = suund;
        } else {
            veel = true;
        }
    }
};

// The routes that leave a stop listed: the first kEnim, as a hub has
// fewer, and whether there are more.
struct Peatuselt {
    static constexpr std::size_t kEnim = 40;
    std::vector<Kuhu> liinid;
    bool veel = false;

    Kuhu* liin(uint32_t l) {
        for (Kuhu& k : liinid) {
            if (k.liin == l) return &k;
        }
        if (liinid.size() == kEnim) {
            veel = true;
            return nullptr;
        }
        liinid.emplace_back();
        liinid.back().liin = l;
        return &liinid.back();
    }
};

// The second: of each stop listed, by its number in leitud, the routes
// that leave it, each with where its trips go. Memory grows with the
// stops, never with the rows.
using Suunad = std::vector<Peatuselt>;
Tulemus<> loeValjumised(const Feed& f, Teated& t, const Peatused& pp, const Indeks& leitud, Reisid& r, Liinid& l,
                        Suunad& suunad) {
    suunad.assign(leitud.size(), {});
    std::vector<uint32_t> lopuSuund(r.lopud.size(), kPole);  // a last stop's name in l.suunad, once looked up
    return loeVaikselt(f, t, "stop_times.txt", kStopTimes, [&](const StopTime& k) {
        const uint32_t i = r.leia(k.trip_id);
        if (i == kPole || !r.labib[i] || r.liin[i] == kPole || k.pickup_type == "1") return;
        const std::optional<uint32_t> p = leitud.leia(puhasId(k.stop_id));
        const std::optional<int64_t> jrk = taisarv64(k.stop_sequence);
        // The trip's last stop is where it ends, not where it leaves.
        if (!p || !jrk || *jrk >= r.viimaneJrk[i]) return;
        uint32_t suund = r.suund[i];
        if (suund == kPole && r.viimane[i] != kPole) {
            uint32_t& nimi = lopuSuund[r.viimane[i]];
            if (nimi == kPole) {
                const std::string_view id = r.lopud[r.viimane[i]];
                const std::optional<std::size_t> q = pp.idga(id);
                nimi = l.suunad.lisa(q && !pp.read[*q].nimi().empty() ? pp.read[*q].nimi() : id).first;
            }
            suund = nimi;
        }
        if (Kuhu* siin = suunad[*p].liin(r.liin[i])) siin->lisa(suund);
    });
}

// A field of the list as CSV writes it: quoted where it holds a separator,
// a quote or a blank at an end.
std::string valjaks(const std::string& s) {
    if (s.find_first_of(",;\"\r\n") == std::string::npos && trimmi(s) == s) return s;
    std::string r = "\"";
    for (const char c : s) r += c == '"' ? "\"\"" : std::string(1, c);
    return r + "\"";
}

// What tells the stop p apart, with the routes that leave it: "Sõlna tee,
// stop_code 1001 (desc): 11 → Mustamäe / Kadaka, 23 → Kesklinn".
std::string marge(const Peatus& p, const Peatuselt& siit, const Liinid& l) {
    std::vector<Kuhu> liinid = siit.liinid;
    std::string r = kuvatav(p.nimi());
    if (!p.kood().empty()) r += ", stop_code " + kuvatav(p.kood());
    if (!p.perroon().empty()) r += ", platform_code " + kuvatav(p.perroon());
    if (!p.kirjeldus().empty()) r += " (" + kuvatav(p.kirjeldus()) + ")";
    if (liinid.empty()) return tolgi("{1}: siit ei välju ühtki bussi", r);
    // Routes of one name (a bus 11 and a trolleybus 11) as one.
    std::sort(liinid.begin(), liinid.end(), [&](const Kuhu& a, const Kuhu& b) {
        if (l.nimed[a.liin] != l.nimed[b.liin]) return liiniJargi(l.nimed[a.liin], l.nimed[b.liin]);
        return a.liin < b.liin;
    });
    std::string s;
    for (std::size_t j = 0; j < liinid.size(); ++j) {
        const bool uus = j == 0 || l.nimed[liinid[j].liin] != l.nimed[liinid[j - 1].liin];
        if (uus) s += (j == 0 ? "" : ", ") + kuvatav(l.nimed[liinid[j].liin]);
        std::vector<std::string_view> kuhu;
        for (std::size_t i = 0; i < liinid[j].n; ++i) kuhu.push_back(l.suunad[liinid[j].suunad[i]]);
        std::sort(kuhu.begin(), kuhu.end());
        for (std::size_t i = 0; i < kuhu.size(); ++i) s += (uus && i == 0 ? " → " : " / ") + kuvatav(kuhu[i]);
        if (liinid[j].veel) s += " / ...";
    }
    return r + ": " + s + (siit.veel ? ", ..." : "");
}

}  // namespace

Tulemus<std::string> peatusteLoend(const Feed& f, Teated& t, const std::optional<std::string>& paring) {
    Peatused pp;
    if (Tulemus<> s = loePeatused(f, t, pp); !s) return s.viga();
    std::vector<std::size_t> read;
    if (paring) {
        Tulemus<std::vector<std::size_t>> leitud = peatusedParingule(f, pp, *paring);
        if (!leitud) return leitud.viga();
        read = std::move(*leitud);
    } else {
        for (std::size_t i = 0; i < pp.read.size(); ++i) {
            if (pp.read[i].liik == 0 && !pp.read[i].id().empty()) read.push_back(i);
        }
    }
    // Each stop listed once, by its number.
    Indeks leitud;
    std::vector<std::size_t> kord;  // of the rows, their stops' numbers
    for (const std::size_t i : read) kord.push_back(leitud.lisa(pp.read[i].id()).first);
    Liinid l;
    Reisid r;
    Suunad suunad;
    if (Tulemus<> s = loeMatkad(f, t, l, r); !s) return s.viga();
    if (Tulemus<> s = loeLopud(f, t, leitud, r); !s) return s.viga();
    if (Tulemus<> s = loeValjumised(f, t, pp, leitud, r, l, suunad); !s) return s.viga();
    std::string csv = "peatus,fail,liinid,märkus\n";
    std::vector<bool> antud(leitud.size());
    for (std::size_t j = 0; j < read.size(); ++j) {
        // Of two stops of one stop_id, the first, as the query finds it.
        if (antud[kord[j]]) continue;
        antud[kord[j]] = true;
        const Peatus& p = pp.read[read[j]];
        csv += valjaks("stop_id:" + kuvatav(p.id())) + ",,," + valjaks(marge(p, suunad[kord[j]], l)) + "\n";
    }
    return csv;
}
