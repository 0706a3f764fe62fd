#include "paevaplaan.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>
#include <functional>
#include <initializer_list>
#include <limits>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "csvlugeja.h"
#include "nimi.h"

namespace {

using Rida = std::function<bool(const Kirje&, const std::vector<int>&)>;

enum class Tabel { korras, puudub, viga };

// Reads the feed's file nimi row by row. Columns in noutud must be there,
// those in muud read as empty where missing; rida gets each row and the
// columns' places, noutud first. Only those columns are kept. Says what is
// wrong with the file itself; a missing file is the caller's to judge.
Tabel loeTabel(const Feed& f, Teated& t, std::string_view nimi, std::initializer_list<const char*> noutud,
               std::initializer_list<const char*> muud, const Rida& rida) {
    const std::string fail = failiNimi(f, nimi);
    std::string viga;
    const std::optional<Lugeja> in = avaFail(f, nimi, viga);
    if (!in) {
        if (viga.empty()) return Tabel::puudub;
        t.viga(fail + ": " + viga);
        return Tabel::viga;
    }
    std::vector<int> veerud;
    std::string puudu;
    CsvKasitleja k;
    k.paised = [&](const Paised& p, std::vector<bool>& hoia) {
        // An empty file has no rows to need columns for.
        if (p.nimed.empty()) return true;
        std::fill(hoia.begin(), hoia.end(), false);
        for (const char* v : noutud) {
            veerud.push_back(p.veerg(v));
            if (veerud.back() < 0 && puudu.empty()) puudu = v;
        }
        for (const char* v : muud) veerud.push_back(p.veerg(v));
        for (const int v : veerud) {
            if (v >= 0) hoia[static_cast<size_t>(v)] = true;
        }
        return puudu.empty();
    };
    k.kirje = [&](const Kirje& r) { return rida(r, veerud); };
    k.vale = [&](long r, size_t valju, size_t oodatud) {
        t.hoiatus(fail, r,
                  "reas on " + std::to_string(valju) + u8" v\u00e4lja, p\u00e4ises " + std::to_string(oodatud) +
                      u8"; rida j\u00e4etakse vahele");
    };
    const CsvTulemus r = loeCsv(*in, k);
    switch (r.seis) {
        case CsvSeis::korras:
            return Tabel::korras;
        case CsvSeis::katkestatud:
            if (puudu.empty()) return Tabel::korras;  // the rows asked to stop
            t.viga(fail + ": veerg " + puudu + u8" puudub");
            return Tabel::viga;
        case CsvSeis::lugemisviga:
            t.viga(fail + ": ei saa lugeda");
            return Tabel::viga;
        case CsvSeis::lopetamataJutumark:
            t.viga(fail + ":" + std::to_string(r.rida) + u8": jutum\u00e4rk j\u00e4\u00e4b l\u00f5petamata");
            return Tabel::viga;
        case CsvSeis::liigaPikk:
            t.viga(fail + ":" + std::to_string(r.rida) + u8": v\u00e4li on pikem kui " + std::to_string(kPikimValja) +
                   u8" baiti");
            return Tabel::viga;
    }
    return Tabel::viga;
}

std::optional<int32_t> taisarv(std::string_view s) {
    int32_t v = 0;
    const auto [p, e] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (e != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<double> murdarv(std::string_view s) {
    if (s.empty() || s.size() > 63) return std::nullopt;
    const std::string c(s);
    char* lopp = nullptr;
    const double v = std::strtod(c.c_str(), &lopp);
    if (lopp != c.c_str() + c.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::string jutus(std::string_view s) {
    return u8"\u201e" + std::string(s) + u8"\u201c";
}

// Route names in the order people count them: 2 before 11, then as text.
bool liiniJargi(const std::string& a, const std::string& b) {
    const auto arv = [](const std::string& s) {
        size_t n = 0;
        while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
        return std::make_pair(n, s);
    };
    const auto [na, sa] = arv(a);
    const auto [nb, sb] = arv(b);
    if ((na > 0) != (nb > 0)) return na > 0;
    if (na != nb) return na < nb;
    return sa < sb;
}

// A trip of the three days that matter.
struct Matk {
    uint8_t paevad;                                         // which of D, D - 1, D - 2 it runs on
    uint32_t liin;                                          // its route's place in Matkad::liiniNimed
    int32_t viimane = std::numeric_limits<int32_t>::min();  // highest stop_sequence
    int32_t esimene = std::numeric_limits<int32_t>::max();  // lowest stop_sequence
    std::optional<int32_t> esimeneAeg;                      // the time there, for trips from frequencies
    long esimeneRida = 0;
    std::vector<Sagedus> sagedused;
};

// The trips of the routes kept, by trip_id.
struct Matkad {
    std::vector<Matk> matkad;
    std::deque<std::string> idd;  // the keys' bytes: a deque never moves them
    std::unordered_map<std::string_view, uint32_t> indeks;
    std::vector<std::string> liiniNimed;  // route_short_name, else route_id
};

// The stops asked for, each with the results it counts for: one result
// when what was found is one place, else one for each stop found, for the
// list of candidates. A handful: found by comparing each, with no key.
struct Sihid {
    std::vector<std::pair<std::string, std::vector<uint32_t>>> peatused;
    size_t tulemusi = 0;
    bool uks = false;

    const std::vector<uint32_t>* leia(std::string_view id) const {
        const auto j = std::find_if(peatused.begin(), peatused.end(), [&](const auto& x) { return x.first == id; });
        return j == peatused.end() ? nullptr : &j->second;
    }
};

// A row of stop_times.txt at one of the stops asked for.
struct Peatumine {
    uint32_t matk;
    int32_t jrk;
    std::optional<int32_t> aeg;  // none: untimed, to be interpolated
    std::optional<double> kaugus;
    const std::vector<uint32_t>* sihid;  // which results it counts for
    long rida;
    bool pealeEi;  // pickup_type 1: nobody boards
    bool vahepealne = false;  // its time was interpolated
};

// agency.txt and feed_info.txt: whose the feed is, its time zone, version
// and validity. False when the feed cannot be used.
bool feediKohta(const Feed& f, Teated& t, Paevaplaan& r, std::string& voond) {
    const Tabel a = loeTabel(f, t, "agency.txt", {"agency_timezone"}, {"agency_name"},
                             [&](const Kirje& k, const std::vector<int>& v) {
                                 if (voond.empty()) voond = std::string(k[v[0]]);
                                 if (!k[v[1]].empty()) r.agentuurid.emplace_back(k[v[1]]);
                                 return true;
                             });
    if (a == Tabel::puudub) t.viga(failiNimi(f, "agency.txt") + u8": fail puudub");
    if (a != Tabel::korras) return false;
    const Tabel info = loeTabel(f, t, "feed_info.txt", {}, {"feed_version", "feed_start_date", "feed_end_date"},
                                [&](const Kirje& k, const std::vector<int>& v) {
                                    r.versioon = std::string(k[v[0]]);
                                    r.alates = kuupaev(k[v[1]]);
                                    r.kuni = kuupaev(k[v[2]]);
                                    return false;  // one row is the feed's
                                });
    return info != Tabel::viga;
}

// The date asked for, else today in the feed's zone; false when there is
// none. Warns when the feed's validity does not cover it.
bool paevaks(const Feed& f, Teated& t, const Paring& p, const std::string& voond, Paevaplaan& r) {
    if (p.paev) {
        r.paev = *p.paev;
    } else if (const auto tana_ = tana(voond, p.nyyd)) {
        r.paev = *tana_;
    } else {
        t.viga(failiNimi(f, "agency.txt") + ": agency_timezone " + jutus(voond) +
               u8" ei ole tuntud ajav\u00f6\u00f6nd; anna kuup\u00e4ev k\u00e4sureal");
        return false;
    }
    if ((r.alates && r.paev < *r.alates) || (r.kuni && r.paev > *r.kuni)) {
        t.hoiatus(u8"kuup\u00e4ev " + iso(r.paev) + u8" on v\u00e4ljaspool andmete kehtivust (feed_info.txt: " +
                  (r.alates ? iso(*r.alates) : "") + " - " + (r.kuni ? iso(*r.kuni) : "") + ")");
    }
    return true;
}

// calendar.txt and calendar_dates.txt, either of which may be missing but
// not both: the services that run on D, D - 1 or D - 2, each with those of
// its days. Nothing when the feed cannot be used.
std::optional<std::unordered_map<std::string, uint8_t>> teenused(const Feed& f, Teated& t, Paev d) {
    std::unordered_map<std::string, Kalender> kalender;
    std::unordered_map<std::string, Erand[kPaevi]> erandid;
    Paev varaseim = std::numeric_limits<Paev>::max();
    Paev hiliseim = std::numeric_limits<Paev>::min();
    const std::string kalendriFail = failiNimi(f, "calendar.txt");
    const Tabel kal =
        loeTabel(f, t, "calendar.txt",
                 {"service_id", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday",
                  "start_date", "end_date"},
                 {}, [&](const Kirje& k, const std::vector<int>& v) {
                     Kalender c{};
                     const auto algus = kuupaev(k[v[8]]);
                     const auto lopp = kuupaev(k[v[9]]);
                     bool korras = algus && lopp;
                     for (int w = 0; w < 7; ++w) {
                         const std::string_view lipp = k[v[static_cast<size_t>(1 + w)]];
                         korras = korras && (lipp == "0" || lipp == "1");
                         if (lipp == "1") c.nadal = static_cast<uint8_t>(c.nadal | 1u << w);
                     }
                     if (!korras) {
                         t.hoiatus(kalendriFail, k.rida,
                                   u8"vigane kuup\u00e4ev v\u00f5i n\u00e4dalap\u00e4ev; rida j\u00e4etakse vahele");
                         return true;
                     }
                     c.algus = *algus;
                     c.lopp = *lopp;
                     varaseim = std::min(varaseim, c.algus);
                     hiliseim = std::max(hiliseim, c.lopp);
                     kalender[std::string(k[v[0]])] = c;
                     return true;
                 });
    if (kal == Tabel::viga) return std::nullopt;
    const std::string eranditeFail = failiNimi(f, "calendar_dates.txt");
    const Tabel era =
        loeTabel(f, t, "calendar_dates.txt", {"service_id", "date", "exception_type"}, {},
                 [&](const Kirje& k, const std::vector<int>& v) {
                     const auto e = kuupaev(k[v[1]]);
                     const std::string_view tyyp = k[v[2]];
                     if (!e || (tyyp != "1" && tyyp != "2")) {
                         t.hoiatus(eranditeFail, k.rida,
                                   u8"vigane kuup\u00e4ev v\u00f5i exception_type; rida j\u00e4etakse vahele");
                         return true;
                     }
                     if (tyyp == "1") {
                         varaseim = std::min(varaseim, *e);
                         hiliseim = std::max(hiliseim, *e);
                     }
                     // Only the three days are kept: a national feed has a great many.
                     const int32_t k0 = d - *e;
                     if (k0 >= 0 && k0 < kPaevi) {
                         erandid[std::string(k[v[0]])][k0] = tyyp == "1" ? Erand::lisatud : Erand::eemaldatud;
                     }
                     return true;
                 });
    if (era == Tabel::viga) return std::nullopt;
    if (kal == Tabel::puudub && era == Tabel::puudub) {
        t.viga(kalendriFail + u8": fail puudub, calendar_dates.txt samuti");
        return std::nullopt;
    }
    if (varaseim <= hiliseim && (d < varaseim || d > hiliseim)) {
        t.hoiatus(u8"kuup\u00e4ev " + iso(d) + u8" on v\u00e4ljaspool k\u00f5igi teenuste kuup\u00e4evi (" +
                  iso(varaseim) + " - " + iso(hiliseim) + ")");
    }
    std::unordered_map<std::string, uint8_t> r;
    const auto paevad = [&](const std::string& teenus, const Kalender* c) {
        const auto e = erandid.find(teenus);
        uint8_t mask = 0;
        for (int k = 0; k < kPaevi; ++k) {
            const Erand erand = e == erandid.end() ? Erand::pole : e->second[k];
            if (soidab(c, erand, d - k)) mask = static_cast<uint8_t>(mask | 1u << k);
        }
        if (mask != 0) r[teenus] = mask;
    };
    for (const auto& [teenus, c] : kalender) paevad(teenus, &c);
    for (const auto& [teenus, _] : erandid) {
        if (kalender.count(teenus) == 0) paevad(teenus, nullptr);
    }
    return r;
}

// stops.txt: the stops that the query names, and the name and id the file
// is to give. Nothing when the feed cannot be used (r.seis 2) or no stop is
// named (r.seis 1).
std::optional<Sihid> sihid(const Feed& f, Teated& t, const std::string& otsitav, Paevaplaan& r) {
    std::vector<Peatus> peatused;
    const Tabel s = loeTabel(f, t, "stops.txt", {"stop_id"},
                             {"stop_code", "stop_name", "location_type", "parent_station", "platform_code"},
                             [&](const Kirje& k, const std::vector<int>& v) {
                                 Peatus q;
                                 q.id = std::string(k[v[0]]);
                                 q.kood = std::string(k[v[1]]);
                                 q.nimi = std::string(k[v[2]]);
                                 q.liik = taisarv(k[v[3]]).value_or(0);
                                 q.vanem = std::string(k[v[4]]);
                                 q.perroon = std::string(k[v[5]]);
                                 q.vordlus = vordlusnimi(q.nimi);
                                 peatused.push_back(std::move(q));
                                 return true;
                             });
    if (s == Tabel::puudub) t.viga(failiNimi(f, "stops.txt") + u8": fail puudub");
    if (s != Tabel::korras) {
        r.seis = 2;
        return std::nullopt;
    }
    const std::vector<size_t> leitud = otsiPeatust(peatused, otsitav);
    if (leitud.empty()) {
        t.viga(u8"peatust " + jutus(otsitav) + u8" ei ole: ei stop_id, stop_code ega nimena");
        r.seis = 1;
        return std::nullopt;
    }
    for (const size_t i : leitud) r.leitud.push_back(peatused[i]);
    Sihid sh;
    sh.uks = uksKoht(peatused, leitud);
    sh.tulemusi = sh.uks ? 1 : leitud.size();
    for (size_t j = 0; j < leitud.size(); ++j) {
        for (const size_t i : lapsed(peatused, leitud[j])) {
            auto q = std::find_if(sh.peatused.begin(), sh.peatused.end(),
                                  [&](const auto& x) { return x.first == peatused[i].id; });
            if (q == sh.peatused.end()) q = sh.peatused.insert(sh.peatused.end(), {peatused[i].id, {}});
            const auto siht = static_cast<uint32_t>(sh.uks ? 0 : j);
            if (std::find(q->second.begin(), q->second.end(), siht) == q->second.end()) q->second.push_back(siht);
        }
    }
    if (sh.uks) {
        // One stop names itself; several of a station, or the station, name
        // the station.
        const Peatus& esimene = peatused[leitud.front()];
        const bool jaam = leitud.size() > 1 || esimene.liik == 1;
        const std::string& jaamaId = esimene.liik == 1 || esimene.vanem.empty() ? esimene.id : esimene.vanem;
        const auto jaamaRida =
            std::find_if(peatused.begin(), peatused.end(), [&](const Peatus& q) { return q.id == jaamaId; });
        if (jaam && jaamaRida != peatused.end()) {
            r.nimi = jaamaRida->nimi;
            r.id = jaamaRida->id;
        } else {
            r.nimi = esimene.nimi;
            r.id = jaam ? jaamaId : esimene.id;
            if (!jaam) r.perroon = esimene.perroon;
        }
    }
    return sh;
}

// routes.txt, trips.txt and frequencies.txt: the trips of the services that
// run, on the routes kept. False when the feed cannot be used.
bool matkadeks(const Feed& f, Teated& t, const Paring& p, const std::unordered_map<std::string, uint8_t>& teenused,
               Matkad& m) {
    std::unordered_map<std::string, uint32_t> liinid;
    std::vector<bool> hoitud;
    std::set<std::string> tarvitatud;
    const Tabel l = loeTabel(f, t, "routes.txt", {"route_id"}, {"route_short_name"},
                             [&](const Kirje& k, const std::vector<int>& v) {
                                 const std::string id(k[v[0]]);
                                 bool hoia = p.liinid.empty();
                                 for (const std::string& soov : p.liinid) {
                                     if (soov == id || soov == k[v[1]]) {
                                         hoia = true;
                                         tarvitatud.insert(soov);
                                     }
                                 }
                                 liinid.emplace(id, static_cast<uint32_t>(m.liiniNimed.size()));
                                 m.liiniNimed.emplace_back(k[v[1]].empty() ? k[v[0]] : k[v[1]]);
                                 hoitud.push_back(hoia);
                                 return true;
                             });
    if (l == Tabel::puudub) t.viga(failiNimi(f, "routes.txt") + u8": fail puudub");
    if (l != Tabel::korras) return false;
    for (const std::string& soov : p.liinid) {
        if (tarvitatud.count(soov) == 0) t.hoiatus(u8"liini " + jutus(soov) + " ei ole routes.txt-is");
    }

    const Tabel r = loeTabel(f, t, "trips.txt", {"route_id", "service_id", "trip_id"}, {},
                             [&](const Kirje& k, const std::vector<int>& v) {
                                 const auto s = teenused.find(std::string(k[v[1]]));
                                 if (s == teenused.end()) return true;
                                 const auto j = liinid.find(std::string(k[v[0]]));
                                 if (j == liinid.end() || !hoitud[j->second]) return true;
                                 m.idd.emplace_back(k[v[2]]);
                                 if (!m.indeks.emplace(m.idd.back(), static_cast<uint32_t>(m.matkad.size())).second) {
                                     m.idd.pop_back();
                                     return true;
                                 }
                                 Matk uus{};
                                 uus.paevad = s->second;
                                 uus.liin = j->second;
                                 uus.viimane = std::numeric_limits<int32_t>::min();
                                 uus.esimene = std::numeric_limits<int32_t>::max();
                                 m.matkad.push_back(std::move(uus));
                                 return true;
                             });
    if (r == Tabel::puudub) t.viga(failiNimi(f, "trips.txt") + u8": fail puudub");
    if (r != Tabel::korras) return false;

    const std::string sagedusFail = failiNimi(f, "frequencies.txt");
    const Tabel s = loeTabel(
        f, t, "frequencies.txt", {"trip_id", "start_time", "end_time", "headway_secs"}, {},
        [&](const Kirje& k, const std::vector<int>& v) {
            const auto j = m.indeks.find(k[v[0]]);
            if (j == m.indeks.end()) return true;
            const auto algus = sekundid(k[v[1]]);
            const auto lopp = sekundid(k[v[2]]);
            const auto samm = taisarv(k[v[3]]);
            if (!algus || !lopp || !samm || *samm <= 0) {
                t.hoiatus(sagedusFail, k.rida, u8"vigane aeg v\u00f5i headway_secs; rida j\u00e4etakse vahele");
                return true;
            }
            m.matkad[j->second].sagedused.push_back({*algus, *lopp, *samm});
            return true;
        });
    return s != Tabel::viga;
}

// stop_times.txt, once through: each trip's first and last stop, and the
// boardable rows at the stops asked for: someone may board there, and it is
// not where the trip ends, so a trip that starts and ends there keeps its
// start. False when the feed cannot be used.
bool peatumised(const Feed& f, Teated& t, Matkad& m, const Sihid& sh, std::vector<Peatumine>& siin) {
    const std::string fail = failiNimi(f, "stop_times.txt");
    const auto aegReas = [&](std::string_view saabub, std::string_view lahkub, long rida,
                             bool& vigane) -> std::optional<int32_t> {
        const std::string_view s = lahkub.empty() ? saabub : lahkub;
        vigane = false;
        if (s.empty()) return std::nullopt;
        bool lyhike = false;
        const auto aeg = sekundid(s, &lyhike);
        if (!aeg) {
            vigane = true;
            t.hoiatus(fail, rida, "aeg " + jutus(s) + u8" ei ole kujul H:MM:SS; rida j\u00e4etakse vahele");
        } else if (lyhike) {
            t.hoiatus(fail, rida, "aeg " + jutus(s) + u8" on ilma sekunditeta; see loetakse " + std::string(s) + ":00");
        }
        return aeg;
    };
    std::string eelmineMatk;
    int64_t j = -1;
    const Tabel s =
        loeTabel(f, t, "stop_times.txt", {"trip_id", "stop_id", "stop_sequence"},
                 {"arrival_time", "departure_time", "pickup_type", "shape_dist_traveled"},
                 [&](const Kirje& k, const std::vector<int>& v) {
                     // Rows of one trip mostly come together: look each run up once.
                     if (k[v[0]] != eelmineMatk) {
                         eelmineMatk.assign(k[v[0]]);
                         const auto i = m.indeks.find(eelmineMatk);
                         j = i == m.indeks.end() ? -1 : int64_t{i->second};
                     }
                     if (j < 0) return true;
                     const auto jrk = taisarv(k[v[2]]);
                     if (!jrk) {
                         t.hoiatus(fail, k.rida,
                                   "stop_sequence " + jutus(k[v[2]]) +
                                       u8" ei ole t\u00e4isarv; rida j\u00e4etakse vahele");
                         return true;
                     }
                     Matk& mt = m.matkad[static_cast<size_t>(j)];
                     mt.viimane = std::max(mt.viimane, *jrk);
                     const bool esimene = *jrk < mt.esimene;
                     const std::vector<uint32_t>* const kellele = sh.leia(k[v[1]]);
                     // The time is read, and warned of, once: where it matters.
                     bool vigane = false;
                     const bool tarvis = kellele != nullptr || (esimene && !mt.sagedused.empty());
                     const auto aeg = tarvis ? aegReas(k[v[3]], k[v[4]], k.rida, vigane) : std::nullopt;
                     if (esimene) {
                         mt.esimene = *jrk;
                         mt.esimeneRida = k.rida;
                         mt.esimeneAeg = aeg;
                     }
                     if (kellele == nullptr) return true;
                     if (!vigane) {
                         siin.push_back({static_cast<uint32_t>(j), *jrk, aeg, murdarv(k[v[6]]), kellele, k.rida,
                                         k[v[5]] == "1"});
                     }
                     return true;
                 });
    if (s == Tabel::puudub) t.viga(fail + u8": fail puudub");
    if (s != Tabel::korras) return false;
    siin.erase(std::remove_if(siin.begin(), siin.end(),
                              [&](const Peatumine& q) { return q.pealeEi || q.jrk == m.matkad[q.matk].viimane; }),
               siin.end());
    return true;
}

// stop_times.txt a second time, only when a row asked for has no time, and
// only for the trips of such rows: their times interpolated between each
// trip's timed stops. False when the feed cannot be used.
bool vahepealsed(const Feed& f, Teated& t, const Matkad& m, std::vector<Peatumine>& siin) {
    std::unordered_map<uint32_t, std::vector<Punkt>> punktid;
    for (const Peatumine& q : siin) {
        if (!q.aeg) punktid[q.matk];
    }
    if (punktid.empty()) return true;
    std::string eelmineMatk;
    std::vector<Punkt>* matk = nullptr;
    const Tabel s = loeTabel(
        f, t, "stop_times.txt", {"trip_id", "stop_sequence"}, {"arrival_time", "departure_time", "shape_dist_traveled"},
        [&](const Kirje& k, const std::vector<int>& v) {
            if (k[v[0]] != eelmineMatk) {
                eelmineMatk.assign(k[v[0]]);
                const auto j = m.indeks.find(eelmineMatk);
                const auto pj = j == m.indeks.end() ? punktid.end() : punktid.find(j->second);
                matk = pj == punktid.end() ? nullptr : &pj->second;
            }
            const auto jrk = matk != nullptr ? taisarv(k[v[1]]) : std::nullopt;
            if (!jrk) return true;
            const std::string_view aeg = k[v[3]].empty() ? k[v[2]] : k[v[3]];
            // The first pass has warned of a bad time; here it is no time.
            matk->push_back({*jrk, aeg.empty() ? std::nullopt : sekundid(aeg), murdarv(k[v[4]])});
            return true;
        });
    if (s != Tabel::korras) return false;
    for (auto& [_, pp] : punktid) {
        std::stable_sort(pp.begin(), pp.end(), [](const Punkt& a, const Punkt& b) { return a.jrk < b.jrk; });
    }
    for (Peatumine& q : siin) {
        if (q.aeg) continue;
        const std::vector<Punkt>& pp = punktid[q.matk];
        const auto koht =
            std::lower_bound(pp.begin(), pp.end(), q.jrk, [](const Punkt& a, int32_t jrk) { return a.jrk < jrk; });
        if (koht != pp.end() && koht->jrk == q.jrk) q.aeg = vahepealneAeg(pp, static_cast<size_t>(koht - pp.begin()));
        q.vahepealne = true;
        if (!q.aeg) {
            t.hoiatus(failiNimi(f, "stop_times.txt"), q.rida,
                      u8"aega ei saa arvutada: matkal ei ole enne ja p\u00e4rast seda peatust aegu; rida "
                      u8"j\u00e4etakse vahele");
        }
    }
    return true;
}

// The minutes of D's timetable at which the rows' buses leave, for each
// result, each minute once with its best source, and the routes they ran.
void minutiteks(const Feed& f, Teated& t, const Matkad& m, const std::vector<Peatumine>& siin,
                std::vector<std::map<int32_t, Allikas>>& minutid, std::set<uint32_t>& liinid) {
    std::vector<bool> hoiatatud(m.matkad.size(), false);
    for (const Peatumine& q : siin) {
        if (!q.aeg) continue;
        const Matk& mt = m.matkad[q.matk];
        const auto lisa = [&](int32_t aeg, Allikas allikas) {
            int32_t paevas[kPaevi];
            const int n = paevaMinutid(aeg, mt.paevad, paevas);
            for (int i = 0; i < n; ++i) {
                for (const uint32_t siht : *q.sihid) {
                    auto [koht, uus] = minutid[siht].emplace(paevas[i], allikas);
                    if (!uus) koht->second = std::min(koht->second, allikas);
                }
            }
            if (n > 0) liinid.insert(mt.liin);
        };
        if (mt.sagedused.empty()) {
            lisa(*q.aeg, q.vahepealne ? Allikas::vahepealne : Allikas::aeg);
        } else if (!mt.esimeneAeg) {
            if (!hoiatatud[q.matk]) {
                t.hoiatus(
                    failiNimi(f, "stop_times.txt"), mt.esimeneRida,
                    u8"sageduse j\u00e4rgi s\u00f5itva matka esimesel peatusel ei ole aega; matk j\u00e4etakse vahele");
            }
            hoiatatud[q.matk] = true;
        } else {
            sagedusAjad(mt.sagedused, *q.aeg, *mt.esimeneAeg,
                        [&](int32_t aeg) { lisa(aeg, q.vahepealne ? Allikas::vahepealne : Allikas::sagedus); });
        }
    }
}

}  // namespace

Paevaplaan koosta(const Feed& f, const Paring& p, Teated& t) {
    Paevaplaan r;
    r.seis = 2;  // until the feed has been read through
    std::string voond;
    if (!feediKohta(f, t, r, voond) || !paevaks(f, t, p, voond, r)) return r;
    const auto kaivad = teenused(f, t, r.paev);
    if (!kaivad) return r;
    const std::optional<Sihid> sh = sihid(f, t, p.peatus, r);
    if (!sh) return r;
    Matkad m;
    std::vector<Peatumine> siin;
    if (!matkadeks(f, t, p, *kaivad, m) || !peatumised(f, t, m, *sh, siin) || !vahepealsed(f, t, m, siin)) return r;
    std::vector<std::map<int32_t, Allikas>> minutid(sh->tulemusi);
    std::set<uint32_t> liinid;
    minutiteks(f, t, m, siin, minutid, liinid);

    if (!sh->uks) {
        for (const auto& tulemus : minutid) r.leitudValjumisi.push_back(tulemus.size());
        r.seis = 1;
        return r;
    }
    r.seis = 0;
    r.minutid = std::move(minutid.front());
    for (const uint32_t l : liinid) r.liinid.push_back(m.liiniNimed[l]);
    std::sort(r.liinid.begin(), r.liinid.end(), liiniJargi);
    r.liinid.erase(std::unique(r.liinid.begin(), r.liinid.end()), r.liinid.end());
    if (r.minutid.empty()) {
        t.hoiatus(u8"kuup\u00e4eval " + iso(r.paev) + u8" ei v\u00e4lju peatusest " + jutus(r.nimi) +
                  u8" \u00fchtki bussi: failis on ainult kommentaarid");
    }
    return r;
}
