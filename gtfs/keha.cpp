#include "keha.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "agentuur.h"
#include "indeks.h"
#include "kanal.h"
#include "keel.h"
#include "nimi.h"
#include "tabel.h"
#include "teenused.h"
#include "tekst.h"

namespace {

// A feed's members may inflate to at most this many times the zip and this
// much in all: a national feed's inflate to a tenth of the one, and a body
// that inflates past them is no feed but work thrown at the check.
constexpr uint64_t kKordi = 64;
constexpr uint64_t kEnimLahti = uint64_t{16} << 30;

// Tables read for the check alone: their warnings are the plan's to give.
struct Vaikne {
    std::string tekst;
    Teated t{tekstiKirjutaja(tekst), {}};
    Vaikne() { t.vait = true; }
};

// The table nimi read row by row by rida, as loeTabel reads it, with
// nothing said: a body's check wants its rows, not its warnings.
template <typename R, std::size_t N, typename F>
Tulemus<Tabel> loeVaikselt(const Feed& f, std::string_view nimi, const Veerg<R> (&veerud)[N], F&& rida) {
    Vaikne v;
    Vahele vahele(v.t, "");
    return loeTabel(f, nimi, veerud, vahele, std::forward<F>(rida));
}

// Why, as the failure v says, without the body's own path, which is a
// temporary file's.
std::string pohjus(const Viga& v, const std::string& tee) {
    const std::string mis = v.mis.compare(0, tee.size(), tee) == 0 ? v.mis.substr(std::min(tee.size() + 1, v.mis.size()))
                                                                    : v.mis;
    return (mis.empty() ? "" : mis + ": ") + v.pohjus;
}

// The files GTFS requires, each with the columns it must have, and a row.
Tulemus<> noutudFailid(const Feed& f) {
    const struct {
        const char* fail;
        std::vector<VeeruNimi> veerud;
    } kNoutud[] = {
        {"agency.txt", {{"agency_timezone", true}}},
        {"stops.txt", {{"stop_id", true}}},
        {"routes.txt", {{"route_id", true}}},
        {"trips.txt", {{"route_id", true}, {"service_id", true}, {"trip_id", true}}},
        {"stop_times.txt", {{"trip_id", true}, {"stop_id", true}, {"stop_sequence", true}}},
    };
    for (const auto& n : kNoutud) {
        Tulemus<AvatudTabel> a = avaTabel(f, n.fail, n.veerud);
        if (!a) return a.viga();
        if (a->tabel != Tabel::olemas) return puuduvTabel(a->tabel, n.fail);
        Kirje k;
        if (a->lugeja->jargmine(k) == CsvLugeja::Samm::lopp) return vigane(n.fail, tolgi("failis ei ole ühtki rida"));
    }
    return korras;
}

// Whether a service of the weekdays nadal (bit 0 Monday) from algus to lopp
// runs on a day from a to b.
bool soidabVahemikus(uint8_t nadal, Paev algus, Paev lopp, Paev a, Paev b) {
    const Paev x = std::max(algus, a), y = std::min(lopp, b);
    for (Paev d = x; d <= y && d - x < 7; ++d) {
        if (nadal >> nadalapaev(d) & 1) return true;
    }
    return false;
}

// Calls rida(k) for each record of the feed's file nimi, read for the
// columns veerud, until it returns false; nothing when there is no such
// file.
template <typename F>
Tulemus<> kirjeteKaupa(const Feed& f, const char* nimi, const std::vector<VeeruNimi>& veerud, F&& rida) {
    Tulemus<AvatudTabel> a = avaTabel(f, nimi, veerud);
    if (!a) return a.viga();
    if (a->tabel != Tabel::olemas) return korras;
    Kirje k;
    for (;;) {
        switch (a->lugeja->jargmine(k)) {
            case CsvLugeja::Samm::kirje:
                if (!rida(k)) return korras;
                break;
            case CsvLugeja::Samm::vale:
                break;
            case CsvLugeja::Samm::lopp:
                return korras;
            case CsvLugeja::Samm::viga:
                return csvVigaks(*a->lugeja, f, a->fail);
        }
    }
}

// The services that run on some day of the feed's own period (feed_info's,
// open where it gives none), or why there are none.
Tulemus<std::unordered_set<std::string>> soitvadTeenused(const Feed& f) {
    Vaikne v;
    Tulemus<Andmed> a = andmed(f, v.t, true);
    if (!a) return a.viga();
    const Paev alates = a->periood.alates.value_or(INT32_MIN), kuni = a->periood.kuni.value_or(INT32_MAX);
    std::unordered_set<std::string> r;
    bool kunagi = false;  // some service runs on some day, in the period or not
    // The weekdays from Monday, then the first and the last date.
    const std::vector<VeeruNimi> kalender = {
        {"service_id", true}, {"monday", true}, {"tuesday", true},  {"wednesday", true},  {"thursday", true},
        {"friday", true},     {"saturday", true}, {"sunday", true}, {"start_date", true}, {"end_date", true}};
    Tulemus<> c = kirjeteKaupa(f, "calendar.txt", kalender, [&](const Kirje& k) {
        uint8_t nadal = 0;
        for (std::size_t w = 0; w < 7; ++w) nadal = static_cast<uint8_t>(nadal | (k[1 + w] == "1") << w);
        const auto algus = kuupaev(k[8]), lopp = kuupaev(k[9]);
        if (!algus || !lopp || !soidabVahemikus(nadal, *algus, *lopp, INT32_MIN, INT32_MAX)) return true;
        kunagi = true;
        if (soidabVahemikus(nadal, *algus, *lopp, alates, kuni)) r.emplace(k[0]);
        return true;
    });
    if (!c) return c.viga();
    const std::vector<VeeruNimi> erandid = {{"service_id", true}, {"date", true}, {"exception_type", true}};
    Tulemus<> e = kirjeteKaupa(f, "calendar_dates.txt", erandid, [&](const Kirje& k) {
        const auto d = kuupaev(k[1]);
        if (k[2] != "1" || !d) return true;
        kunagi = true;
        if (*d >= alates && *d <= kuni) r.emplace(k[0]);
        return true;
    });
    if (!e) return e.viga();
    if (!r.empty()) return r;
    if (!kunagi) return vigane("", tolgi("calendar.txt ja calendar_dates.txt ei anna ühelegi teenusele ühtki sõidupäeva"));
    return vigane("", tolgi("calendar.txt ja calendar_dates.txt ei anna ühelegi teenusele sõidupäeva feed_info.txt-i "
                            "perioodil {1}",
                            kuva(a->periood)));
}

struct RouteRida {
    std::string_view route_id, route_short_name;
};
constexpr Veerg<RouteRida> kRoutes[] = {{"route_id", &RouteRida::route_id, kNoutud},
                                        {"route_short_name", &RouteRida::route_short_name}};
struct TripRida {
    std::string_view route_id, service_id, trip_id;
};
constexpr Veerg<TripRida> kTrips[] = {{"route_id", &TripRida::route_id, kNoutud},
                                      {"service_id", &TripRida::service_id, kNoutud},
                                      {"trip_id", &TripRida::trip_id, kNoutud}};

// The trips on a route of routes.txt (one of liinid, when any are given)
// whose service runs: their ids, numbered, and whether each counts.
struct Reisid {
    Indeks idd;
    std::vector<bool> hea;
    std::size_t heaid = 0;
};
Tulemus<std::unique_ptr<Reisid>> sobivadReisid(const Feed& f, const std::unordered_set<std::string>& teenused,
                                               const std::vector<std::string>& liinid) {
    std::vector<std::string> soovid;
    for (const std::string& l : liinid) soovid.push_back(tahesuuruseta(l));
    std::unordered_set<std::string> liinidel;
    Tulemus<Tabel> l = loeVaikselt(f, "routes.txt", kRoutes, [&](const RouteRida& k, long) {
        const std::string id = tahesuuruseta(k.route_id), nimi = tahesuuruseta(k.route_short_name);
        if (soovid.empty() || std::any_of(soovid.begin(), soovid.end(), [&](const std::string& s) {
                return s == id || (!nimi.empty() && s == nimi);
            })) {
            liinidel.emplace(k.route_id);
        }
        return true;
    });
    if (!l) return l.viga();
    auto r = std::make_unique<Reisid>();
    Tulemus<Tabel> t = loeVaikselt(f, "trips.txt", kTrips, [&](const TripRida& k, long) {
        if (!r->idd.lisa(k.trip_id).second) return true;  // a trip_id twice: the first counts
        const bool hea = liinidel.count(std::string(k.route_id)) != 0 && teenused.count(std::string(k.service_id)) != 0;
        r->hea.push_back(hea);
        r->heaid += hea;
        return true;
    });
    if (!t) return t.viga();
    return r;
}

struct StopRida {
    std::string_view stop_id, parent_station;
};
constexpr Veerg<StopRida> kStops[] = {{"stop_id", &StopRida::stop_id, kNoutud},
                                      {"parent_station", &StopRida::parent_station}};

// The stops ids name, with the platforms of those that are stations.
Tulemus<std::unordered_set<std::string>> peatusteHulk(const Feed& f, const std::vector<std::string>& idd) {
    std::unordered_set<std::string> r(idd.begin(), idd.end());
    Tulemus<Tabel> s = loeVaikselt(f, "stops.txt", kStops, [&](const StopRida& k, long) {
        if (!k.parent_station.empty() && std::find(idd.begin(), idd.end(), k.parent_station) != idd.end()) {
            r.emplace(k.stop_id);
        }
        return true;
    });
    if (!s) return s.viga();
    return r;
}

struct TimeRida {
    std::string_view trip_id, stop_id, arrival_time, departure_time;
};
constexpr Veerg<TimeRida> kTimes[] = {{"trip_id", &TimeRida::trip_id, kNoutud},
                                      {"stop_id", &TimeRida::stop_id, kNoutud},
                                      {"arrival_time", &TimeRida::arrival_time},
                                      {"departure_time", &TimeRida::departure_time}};

// Whether a row of stop_times.txt of a trip that counts, at a stop of
// peatused (any when empty), has a time; and whether any row has one.
struct Ajad {
    bool leitud = false, mingi = false;
};
Tulemus<Ajad> ajaga(const Feed& f, const Reisid& reisid, const std::unordered_set<std::string>& peatused) {
    Ajad r;
    Tulemus<Tabel> t = loeVaikselt(f, "stop_times.txt", kTimes, [&](const TimeRida& k, long) {
        if (!sekundid(k.arrival_time) && !sekundid(k.departure_time)) return true;
        r.mingi = true;
        const std::optional<uint32_t> i = reisid.idd.leia(k.trip_id);
        if (!i || !reisid.hea[*i]) return true;
        if (!peatused.empty() && peatused.count(std::string(k.stop_id)) == 0) return true;
        r.leitud = true;
        return false;
    });
    if (!t) return t.viga();
    return r;
}

struct StopKoht {
    std::string_view stop_id, stop_name, stop_lat, stop_lon;
};
constexpr Veerg<StopKoht> kKohad[] = {{"stop_id", &StopKoht::stop_id, kNoutud},
                                      {"stop_name", &StopKoht::stop_name},
                                      {"stop_lat", &StopKoht::stop_lat},
                                      {"stop_lon", &StopKoht::stop_lon}};

// A stop's name and place.
struct Asukoht {
    std::string nimi;
    std::optional<double> lat, lon;
};

// The stops of idd in the feed f, by their stop_id; none when stops.txt
// cannot be read.
std::map<std::string, Asukoht, std::less<>> kohad(const Feed& f, const std::vector<std::string>& idd) {
    std::map<std::string, Asukoht, std::less<>> r;
    const std::unordered_set<std::string_view> otsitud(idd.begin(), idd.end());
    Tulemus<Tabel> s = loeVaikselt(f, "stops.txt", kKohad, [&](const StopKoht& k, long) {
        if (otsitud.count(k.stop_id) != 0 && r.count(k.stop_id) == 0) {
            r.emplace(std::string(k.stop_id), Asukoht{std::string(k.stop_name), murdarv(k.stop_lat), murdarv(k.stop_lon)});
        }
        return true;
    });
    if (!s) return {};
    return r;
}

// The kilometres between two places on the Earth, along its surface.
double km(const Asukoht& a, const Asukoht& b) {
    constexpr double kRaadius = 6371.0, kKraad = 3.14159265358979323846 / 180;
    const double f1 = *a.lat * kKraad, f2 = *b.lat * kKraad;
    const double df = f2 - f1, dl = (*b.lon - *a.lon) * kKraad;
    const double h = std::sin(df / 2) * std::sin(df / 2) + std::cos(f1) * std::cos(f2) * std::sin(dl / 2) * std::sin(dl / 2);
    return 2 * kRaadius * std::asin(std::min(1.0, std::sqrt(h)));
}

// A stop's name and place as a message shows them.
std::string kuva(const Asukoht& k) {
    if (!k.lat || !k.lon) return jutus(k.nimi);
    char b[64];
    std::snprintf(b, sizeof b, "%.5f, %.5f", *k.lat, *k.lon);
    // TRANSLATORS: a stop's name, and where it is, as latitude, longitude.
    return tolgi("„{1}“ ({2})", kuvatav(k.nimi), b);
}

}  // namespace

std::vector<std::string> teisedPeatused(const Feed& uus, const Feed& vana, const std::vector<std::string>& idd) {
    constexpr double kKaugus = 3.0;
    const auto u = kohad(uus, idd), v = kohad(vana, idd);
    std::vector<std::string> r;
    for (const auto& [id, a] : v) {
        const auto j = u.find(id);
        if (j == u.end()) continue;
        const Asukoht& b = j->second;
        const bool kaugel = a.lat && a.lon && b.lat && b.lon && km(a, b) > kKaugus;
        if (!kaugel && vordlusnimi(a.nimi) == vordlusnimi(b.nimi)) continue;
        r.push_back(kaugel ? tolgi("stop_id „{1}“: koopias {2}, uues {3}, {4} km eemal", kuvatav(id), kuva(a), kuva(b),
                                   std::to_string(std::lround(km(a, b))))
                           : tolgi("stop_id „{1}“: koopias {2}, uues {3}", kuvatav(id), kuva(a), kuva(b)));
    }
    return r;
}

Tulemus<std::optional<std::string>> soiduta(const Feed& f, const Soit& s) {
    const auto miks = [](std::string m) { return Tulemus<std::optional<std::string>>(std::optional<std::string>(m)); };
    // The routes are the stop's.
    const std::vector<std::string> liinid = s.peatus.empty() ? std::vector<std::string>() : s.liinid;
    const std::string peatus = kuvatav(s.peatus);
    Tulemus<std::unordered_set<std::string>> teenused = soitvadTeenused(f);
    if (!teenused) {
        if (teenused.viga().mis.empty()) return miks(teenused.viga().pohjus);
        return teenused.viga();
    }
    Tulemus<std::unique_ptr<Reisid>> reisid = sobivadReisid(f, *teenused, liinid);
    if (!reisid) return reisid.viga();
    if ((*reisid)->heaid == 0) {
        if (!liinid.empty()) {
            return miks(tolgiN("peatusest „{1}“ liinil {2} ei sõida ühelgi päeval",
                               "peatusest „{1}“ liinidel {2} ei sõida ühelgi päeval", liinid.size(), peatus,
                               komaga(liinid)));
        }
        return miks(tolgi("trips.txt: ühtki reisi ei ole routes.txt-i liinil teenusega, mis sõidab"));
    }
    Tulemus<std::unordered_set<std::string>> peatused =
        peatusteHulk(f, s.peatus.empty() ? std::vector<std::string>() : std::vector<std::string>{s.peatus});
    if (!peatused) return peatused.viga();
    Tulemus<Ajad> ajad = ajaga(f, **reisid, *peatused);
    if (!ajad) return ajad.viga();
    if (ajad->leitud) return std::optional<std::string>();
    if (!s.peatus.empty() && liinid.empty()) return miks(tolgi("peatusest „{1}“ ühelgi päeval ei välju ühtki bussi", peatus));
    if (!s.peatus.empty()) {
        return miks(tolgiN("peatusest „{1}“ ühelgi päeval ei välju ühtki bussi liinil {2}",
                           "peatusest „{1}“ ühelgi päeval ei välju ühtki bussi liinidel {2}", liinid.size(), peatus,
                           komaga(liinid)));
    }
    if (!ajad->mingi) return miks(tolgi("stop_times.txt: ühelgi real ei ole aega"));
    return miks(tolgi("stop_times.txt: ajaga ridu on ainult reisidel, mida trips.txt ei anna või mis ei sõida"));
}

std::optional<Puudus> feediViga(const std::string& tee, uint64_t baite, const std::function<std::string()>& katkesta) {
    Tulemus<std::unique_ptr<Feed>> f = avaFeed(tee);
    if (!f) return Puudus{pohjus(f.viga(), tee)};
    (*f)->katkesta = katkesta;
    const uint64_t enim = std::min(kEnimLahti, std::max<uint64_t>(baite, 1) * kKordi);
    if (Tulemus<> k = kontrolliLiikmed(**f, enim); !k) return Puudus{pohjus(k.viga(), tee)};
    // The zip is sound from here on: what it lacks is the server's, unless
    // the reading was cut short, which the caller knows.
    if (Tulemus<> k = noutudFailid(**f); !k) return Puudus{pohjus(k.viga(), tee), true};
    Tulemus<std::optional<std::string>> s = soiduta(**f, {});
    if (!s) return Puudus{pohjus(s.viga(), tee), true};
    if (*s) return Puudus{**s, true};
    return std::nullopt;
}
