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
#include <unordered_set>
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
        t.hoiatus(fail, r, "reas on " + std::to_string(valju) + u8" v\u00e4lja, p\u00e4ises " +
                               std::to_string(oodatud) + u8"; rida j\u00e4etakse vahele");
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
            t.viga(fail + ":" + std::to_string(r.rida) + u8": v\u00e4li on pikem kui " +
                   std::to_string(kPikimValja) + u8" baiti");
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
    uint8_t paevad;                      // which of D, D - 1, D - 2 it runs on
    uint32_t liin;                       // its route, in Liinid
    int32_t viimane = std::numeric_limits<int32_t>::min();  // highest stop_sequence
    int32_t esimene = std::numeric_limits<int32_t>::max();  // lowest stop_sequence
    std::optional<int32_t> esimeneAeg;   // the time there, for trips from frequencies
    long esimeneRida = 0;
    std::vector<Sagedus> sagedused;
};

// A row of stop_times.txt at one of the stops asked for.
struct Peatumine {
    uint32_t matk;
    int32_t jrk;
    std::optional<int32_t> aeg;          // none: untimed, to be interpolated
    std::optional<double> kaugus;
    const std::vector<uint32_t>* sihid;  // which results it counts for
    long rida;
    bool pealeEi;                        // pickup_type 1: nobody boards
};

}  // namespace

Paevaplaan koosta(const Feed& f, const Paring& p, Teated& t) {
    Paevaplaan r;
    const auto viga = [&r]() -> Paevaplaan& {
        r.seis = 2;
        return r;
    };
    const auto puudub = [&](std::string_view nimi) -> Paevaplaan& {
        t.viga(failiNimi(f, nimi) + u8": fail puudub");
        return viga();
    };

    // agency.txt: the zone of every time, and whose the feed is.
    std::string voond;
    {
        const Tabel a = loeTabel(f, t, "agency.txt", {"agency_timezone"}, {"agency_name"},
                                 [&](const Kirje& k, const std::vector<int>& v) {
                                     if (voond.empty()) voond = std::string(k[v[0]]);
                                     if (!k[v[1]].empty()) r.agentuurid.emplace_back(k[v[1]]);
                                     return true;
                                 });
        if (a == Tabel::puudub) return puudub("agency.txt");
        if (a == Tabel::viga) return viga();
    }

    // feed_info.txt, which may be missing: its version and validity.
    const Tabel info = loeTabel(f, t, "feed_info.txt", {}, {"feed_version", "feed_start_date", "feed_end_date"},
                                [&](const Kirje& k, const std::vector<int>& v) {
                                    r.versioon = std::string(k[v[0]]);
                                    r.alates = kuupaev(k[v[1]]);
                                    r.kuni = kuupaev(k[v[2]]);
                                    return false;  // one row is the feed's
                                });
    if (info == Tabel::viga) return viga();

    if (p.paev) {
        r.paev = *p.paev;
    } else if (const auto tana_ = tana(voond, p.nyyd)) {
        r.paev = *tana_;
    } else {
        t.viga(failiNimi(f, "agency.txt") + ": agency_timezone " + jutus(voond) +
               u8" ei ole tuntud ajav\u00f6\u00f6nd; anna kuup\u00e4ev k\u00e4sureal");
        return viga();
    }
    const Paev d = r.paev;
    if ((r.alates && d < *r.alates) || (r.kuni && d > *r.kuni)) {
        t.hoiatus(u8"kuup\u00e4ev " + iso(d) + u8" on v\u00e4ljaspool andmete kehtivust (feed_info.txt: " +
                  (r.alates ? iso(*r.alates) : "") + " - " + (r.kuni ? iso(*r.kuni) : "") + ")");
    }

    // calendar.txt and calendar_dates.txt: which services run on D, D - 1
    // and D - 2. Either may be missing, not both.
    std::unordered_map<std::string, Kalender> kalender;
    std::unordered_map<std::string, Erand[kPaevi]> erandid;
    Paev varaseim = std::numeric_limits<Paev>::max();
    Paev hiliseim = std::numeric_limits<Paev>::min();
    const std::string kalendriFail = failiNimi(f, "calendar.txt");
    const Tabel kal = loeTabel(
        f, t, "calendar.txt",
        {"service_id", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday", "start_date",
         "end_date"},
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
                t.hoiatus(kalendriFail, k.rida, u8"vigane kuup\u00e4ev v\u00f5i n\u00e4dalap\u00e4ev; rida j\u00e4etakse vahele");
                return true;
            }
            c.algus = *algus;
            c.lopp = *lopp;
            varaseim = std::min(varaseim, c.algus);
            hiliseim = std::max(hiliseim, c.lopp);
            kalender[std::string(k[v[0]])] = c;
            return true;
        });
    if (kal == Tabel::viga) return viga();
    const std::string eranditeFail = failiNimi(f, "calendar_dates.txt");
    const Tabel era = loeTabel(f, t, "calendar_dates.txt", {"service_id", "date", "exception_type"}, {},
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
    if (era == Tabel::viga) return viga();
    if (kal == Tabel::puudub && era == Tabel::puudub) {
        t.viga(kalendriFail + u8": fail puudub, calendar_dates.txt samuti");
        return viga();
    }
    if (varaseim <= hiliseim && (d < varaseim || d > hiliseim)) {
        t.hoiatus(u8"kuup\u00e4ev " + iso(d) + u8" on v\u00e4ljaspool k\u00f5igi teenuste kuup\u00e4evi (" +
                  iso(varaseim) + " - " + iso(hiliseim) + ")");
    }
    std::unordered_map<std::string, uint8_t> teenused;
    const auto paevad = [&](const std::string& teenus, const Kalender* c) {
        const auto e = erandid.find(teenus);
        uint8_t mask = 0;
        for (int k = 0; k < kPaevi; ++k) {
            if (soidab(c, e == erandid.end() ? Erand::pole : e->second[k], d - k)) mask = static_cast<uint8_t>(mask | 1u << k);
        }
        if (mask != 0) teenused[teenus] = mask;
    };
    for (const auto& [teenus, c] : kalender) paevad(teenus, &c);
    for (const auto& [teenus, e] : erandid) {
        if (kalender.count(teenus) == 0) paevad(teenus, nullptr);
    }

    // stops.txt: the stop or stops asked for.
    std::vector<Peatus> peatused;
    {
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
        if (s == Tabel::puudub) return puudub("stops.txt");
        if (s == Tabel::viga) return viga();
    }
    const std::vector<size_t> leitud = otsiPeatust(peatused, p.peatus);
    if (leitud.empty()) {
        t.viga(u8"peatust " + jutus(p.peatus) + u8" ei ole: ei stop_id, stop_code ega nimena");
        r.seis = 1;
        return r;
    }
    for (const size_t i : leitud) r.leitud.push_back(peatused[i]);
    const bool uks = uksKoht(peatused, leitud);
    // Each result is a set of stops: all that was found when it is one
    // place, else each stop found on its own, for the list of candidates.
    // A handful of stops: found by comparing each, with no key to build.
    std::vector<std::pair<std::string, std::vector<uint32_t>>> sihid;
    const size_t tulemusi = uks ? 1 : leitud.size();
    for (size_t j = 0; j < leitud.size(); ++j) {
        for (const size_t i : lapsed(peatused, leitud[j])) {
            auto s = std::find_if(sihid.begin(), sihid.end(), [&](const auto& x) { return x.first == peatused[i].id; });
            if (s == sihid.end()) s = sihid.insert(sihid.end(), {peatused[i].id, {}});
            const auto siht = static_cast<uint32_t>(uks ? 0 : j);
            if (std::find(s->second.begin(), s->second.end(), siht) == s->second.end()) s->second.push_back(siht);
        }
    }
    if (uks) {
        const Peatus& esimene = peatused[leitud.front()];
        const bool jaam = leitud.size() > 1 || esimene.liik == 1;
        const std::string& jaamaId = esimene.liik == 1 || esimene.vanem.empty() ? esimene.id : esimene.vanem;
        const auto jaamaRida = std::find_if(peatused.begin(), peatused.end(),
                                            [&](const Peatus& q) { return q.id == jaamaId; });
        if (jaam && jaamaRida != peatused.end()) {
            r.nimi = jaamaRida->nimi;
            r.id = jaamaRida->id;
        } else {
            r.nimi = esimene.nimi;
            r.id = jaam ? jaamaId : esimene.id;
            if (!jaam) r.perroon = esimene.perroon;
        }
    }
    peatused.clear();
    peatused.shrink_to_fit();

    // routes.txt: the routes kept, and their names.
    std::vector<std::string> liiniNimed;
    std::unordered_map<std::string, uint32_t> liinid;
    std::vector<bool> hoitud;
    std::set<std::string> tarvitatud;
    {
        const Tabel l = loeTabel(f, t, "routes.txt", {"route_id"}, {"route_short_name"},
                                 [&](const Kirje& k, const std::vector<int>& v) {
                                     const std::string id(k[v[0]]);
                                     const std::string nimi(k[v[1]].empty() ? k[v[0]] : k[v[1]]);
                                     bool hoia = p.liinid.empty();
                                     for (const std::string& soov : p.liinid) {
                                         if (soov == id || soov == k[v[1]]) {
                                             hoia = true;
                                             tarvitatud.insert(soov);
                                         }
                                     }
                                     liinid.emplace(id, static_cast<uint32_t>(liiniNimed.size()));
                                     liiniNimed.push_back(nimi);
                                     hoitud.push_back(hoia);
                                     return true;
                                 });
        if (l == Tabel::puudub) return puudub("routes.txt");
        if (l == Tabel::viga) return viga();
    }
    for (const std::string& soov : p.liinid) {
        if (tarvitatud.count(soov) == 0) t.hoiatus(u8"liini " + jutus(soov) + " ei ole routes.txt-is");
    }

    // trips.txt: the trips of the services that run, on the routes kept.
    std::vector<Matk> matkad;
    std::deque<std::string> matkaIdd;  // the keys' bytes: a deque never moves them
    std::unordered_map<std::string_view, uint32_t> matkaIndeks;
    {
        const Tabel m = loeTabel(f, t, "trips.txt", {"route_id", "service_id", "trip_id"}, {},
                                 [&](const Kirje& k, const std::vector<int>& v) {
                                     const auto s = teenused.find(std::string(k[v[1]]));
                                     if (s == teenused.end()) return true;
                                     const auto l = liinid.find(std::string(k[v[0]]));
                                     if (l == liinid.end() || !hoitud[l->second]) return true;
                                     matkaIdd.emplace_back(k[v[2]]);
                                     if (!matkaIndeks.emplace(matkaIdd.back(), static_cast<uint32_t>(matkad.size())).second) {
                                         matkaIdd.pop_back();
                                         return true;
                                     }
                                     Matk uus{};
                                     uus.paevad = s->second;
                                     uus.liin = l->second;
                                     uus.viimane = std::numeric_limits<int32_t>::min();
                                     uus.esimene = std::numeric_limits<int32_t>::max();
                                     matkad.push_back(std::move(uus));
                                     return true;
                                 });
        if (m == Tabel::puudub) return puudub("trips.txt");
        if (m == Tabel::viga) return viga();
    }

    // frequencies.txt, which may be missing: trips that are templates.
    const std::string sagedusFail = failiNimi(f, "frequencies.txt");
    const Tabel sag = loeTabel(f, t, "frequencies.txt", {"trip_id", "start_time", "end_time", "headway_secs"}, {},
                               [&](const Kirje& k, const std::vector<int>& v) {
                                   const auto m = matkaIndeks.find(k[v[0]]);
                                   if (m == matkaIndeks.end()) return true;
                                   const auto algus = sekundid(k[v[1]]);
                                   const auto lopp = sekundid(k[v[2]]);
                                   const auto samm = taisarv(k[v[3]]);
                                   if (!algus || !lopp || !samm || *samm <= 0) {
                                       t.hoiatus(sagedusFail, k.rida, u8"vigane aeg v\u00f5i headway_secs; rida j\u00e4etakse vahele");
                                       return true;
                                   }
                                   matkad[m->second].sagedused.push_back({*algus, *lopp, *samm});
                                   return true;
                               });
    if (sag == Tabel::viga) return viga();

    // stop_times.txt, first pass: each trip's first and last stop, and the
    // rows at the stops asked for.
    const std::string peatumisFail = failiNimi(f, "stop_times.txt");
    const auto aegReas = [&](std::string_view saabub, std::string_view lahkub, long rida,
                             bool& vigane) -> std::optional<int32_t> {
        const std::string_view s = lahkub.empty() ? saabub : lahkub;
        vigane = false;
        if (s.empty()) return std::nullopt;
        bool lyhike = false;
        const auto aeg = sekundid(s, &lyhike);
        if (!aeg) {
            vigane = true;
            t.hoiatus(peatumisFail, rida, "aeg " + jutus(s) + u8" ei ole kujul H:MM:SS; rida j\u00e4etakse vahele");
        } else if (lyhike) {
            t.hoiatus(peatumisFail, rida, "aeg " + jutus(s) + u8" on ilma sekunditeta; see loetakse " +
                                              std::string(s) + ":00");
        }
        return aeg;
    };
    std::vector<Peatumine> siin;
    {
        std::string eelmineMatk;
        int64_t m = -1;
        const Tabel s = loeTabel(
            f, t, "stop_times.txt", {"trip_id", "stop_id", "stop_sequence"},
            {"arrival_time", "departure_time", "pickup_type", "shape_dist_traveled"},
            [&](const Kirje& k, const std::vector<int>& v) {
                // Rows of one trip mostly come together: look each run up once.
                if (k[v[0]] != eelmineMatk) {
                    eelmineMatk.assign(k[v[0]]);
                    const auto j = matkaIndeks.find(eelmineMatk);
                    m = j == matkaIndeks.end() ? -1 : int64_t{j->second};
                }
                if (m < 0) return true;
                const auto jrk = taisarv(k[v[2]]);
                if (!jrk) {
                    t.hoiatus(peatumisFail, k.rida, "stop_sequence " + jutus(k[v[2]]) +
                                                        u8" ei ole t\u00e4isarv; rida j\u00e4etakse vahele");
                    return true;
                }
                Matk& mt = matkad[static_cast<size_t>(m)];
                mt.viimane = std::max(mt.viimane, *jrk);
                if (*jrk < mt.esimene) {
                    mt.esimene = *jrk;
                    mt.esimeneRida = k.rida;
                    mt.esimeneAeg.reset();
                    if (!mt.sagedused.empty()) {
                        bool vigane = false;
                        mt.esimeneAeg = aegReas(k[v[3]], k[v[4]], k.rida, vigane);
                    }
                }
                const std::string_view peatus = k[v[1]];
                const auto koht = std::find_if(sihid.begin(), sihid.end(),
                                               [&](const auto& x) { return x.first == peatus; });
                if (koht == sihid.end()) return true;
                bool vigane = false;
                Peatumine q{static_cast<uint32_t>(m), *jrk, aegReas(k[v[3]], k[v[4]], k.rida, vigane),
                            murdarv(k[v[6]]), &koht->second, k.rida, k[v[5]] == "1"};
                if (!vigane) siin.push_back(q);
                return true;
            });
        if (s == Tabel::puudub) return puudub("stop_times.txt");
        if (s == Tabel::viga) return viga();
    }

    // The boardable rows: someone may board, and it is not where the trip
    // ends. A trip that starts and ends here keeps its start.
    siin.erase(std::remove_if(siin.begin(), siin.end(),
                              [&](const Peatumine& q) { return q.pealeEi || q.jrk == matkad[q.matk].viimane; }),
               siin.end());

    // Second pass, only for trips untimed here: the whole trip, to
    // interpolate between its timed stops.
    std::unordered_map<uint32_t, std::vector<Punkt>> punktid;
    for (const Peatumine& q : siin) {
        if (!q.aeg) punktid[q.matk];
    }
    std::vector<bool> vahepealne(siin.size(), false);
    if (!punktid.empty()) {
        std::string eelmineMatk;
        std::vector<Punkt>* matk = nullptr;
        const Tabel s = loeTabel(f, t, "stop_times.txt", {"trip_id", "stop_sequence"},
                                 {"arrival_time", "departure_time", "shape_dist_traveled"},
                                 [&](const Kirje& k, const std::vector<int>& v) {
                                     if (k[v[0]] != eelmineMatk) {
                                         eelmineMatk.assign(k[v[0]]);
                                         const auto j = matkaIndeks.find(eelmineMatk);
                                         const auto pj = j == matkaIndeks.end() ? punktid.end() : punktid.find(j->second);
                                         matk = pj == punktid.end() ? nullptr : &pj->second;
                                     }
                                     const auto jrk = matk != nullptr ? taisarv(k[v[1]]) : std::nullopt;
                                     if (!jrk) return true;
                                     const std::string_view aeg = k[v[3]].empty() ? k[v[2]] : k[v[3]];
                                     // The first pass has warned of a bad time.
                                     matk->push_back({*jrk, aeg.empty() ? std::nullopt : sekundid(aeg), murdarv(k[v[4]])});
                                     return true;
                                 });
        if (s != Tabel::korras) return viga();
        for (auto& [_, pp] : punktid) {
            std::stable_sort(pp.begin(), pp.end(), [](const Punkt& a, const Punkt& b) { return a.jrk < b.jrk; });
        }
        for (size_t j = 0; j < siin.size(); ++j) {
            Peatumine& q = siin[j];
            if (q.aeg) continue;
            const std::vector<Punkt>& pp = punktid[q.matk];
            const auto koht = std::lower_bound(pp.begin(), pp.end(), q.jrk,
                                               [](const Punkt& a, int32_t jrk) { return a.jrk < jrk; });
            if (koht != pp.end() && koht->jrk == q.jrk) {
                q.aeg = vahepealneAeg(pp, static_cast<size_t>(koht - pp.begin()));
            }
            if (!q.aeg) {
                t.hoiatus(peatumisFail, q.rida,
                          u8"aega ei saa arvutada: matkal ei ole enne ja p\u00e4rast seda peatust aegu; rida j\u00e4etakse vahele");
            }
            vahepealne[j] = true;
        }
    }

    // The minutes of D's timetable, for each result.
    std::vector<std::map<int32_t, Allikas>> minutid(tulemusi);
    std::set<uint32_t> liinidSiin;
    std::vector<bool> hoiatatud(matkad.size(), false);
    for (size_t j = 0; j < siin.size(); ++j) {
        const Peatumine& q = siin[j];
        if (!q.aeg) continue;
        const Matk& mt = matkad[q.matk];
        const auto lisa = [&](int32_t aeg, Allikas allikas) {
            int32_t m[kPaevi];
            const int n = paevaMinutid(aeg, mt.paevad, m);
            for (int i = 0; i < n; ++i) {
                for (const uint32_t siht : *q.sihid) {
                    auto [koht, uus] = minutid[siht].emplace(m[i], allikas);
                    if (!uus) koht->second = std::min(koht->second, allikas);
                }
            }
            if (n > 0) liinidSiin.insert(mt.liin);
        };
        if (mt.sagedused.empty()) {
            lisa(*q.aeg, vahepealne[j] ? Allikas::vahepealne : Allikas::aeg);
        } else if (!mt.esimeneAeg) {
            if (!hoiatatud[q.matk]) {
                t.hoiatus(peatumisFail, mt.esimeneRida,
                          u8"sageduse j\u00e4rgi s\u00f5itva matka esimesel peatusel ei ole aega; matk j\u00e4etakse vahele");
            }
            hoiatatud[q.matk] = true;
        } else {
            sagedusAjad(mt.sagedused, *q.aeg, *mt.esimeneAeg, [&](int32_t aeg) {
                lisa(aeg, vahepealne[j] ? Allikas::vahepealne : Allikas::sagedus);
            });
        }
    }

    if (!uks) {
        for (const auto& m : minutid) r.leitudValjumisi.push_back(m.size());
        r.seis = 1;
        return r;
    }
    r.minutid = std::move(minutid.front());
    for (const uint32_t l : liinidSiin) r.liinid.push_back(liiniNimed[l]);
    std::sort(r.liinid.begin(), r.liinid.end(), liiniJargi);
    r.liinid.erase(std::unique(r.liinid.begin(), r.liinid.end()), r.liinid.end());
    if (r.minutid.empty()) {
        t.hoiatus(u8"kuup\u00e4eval " + iso(d) + u8" ei v\u00e4lju peatusest " + jutus(r.nimi) +
                  u8" \u00fchtki bussi: failis on ainult kommentaarid");
    }
    return r;
}
