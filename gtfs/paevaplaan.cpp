#include "paevaplaan.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "csvlugeja.h"
#include "indeks.h"
#include "nimi.h"
#include "reeglid.h"
#include "tekst.h"

namespace {

std::string arvuga(std::size_t n, const char* uks, const char* mitu) {
    return std::to_string(n) + " " + (n == 1 ? uks : mitu);
}

// Route names in the order people count them: 2 before 11, then as text.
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

// agency.txt and feed_info.txt: whose the feed is, the clock its times are
// read by, its version and the days it says it is valid for.
struct Andmed {
    Kell kell{nullptr};  // the agency's
    std::vector<std::string> agentuurid;
    std::string versioon;
    Periood periood;
};

Tulemus<Andmed> andmed(const Feed& f, Teated& t, bool paevAntud) {
    Andmed a;
    const std::string fail = failiNimi(f, "agency.txt");
    std::optional<std::string> voondiNimi;
    bool hoiatatud = false;
    Tulemus<Tabel> ag = loeTabel(f, t, "agency.txt", {"agency_timezone"}, {"agency_name"}, [&](const Kirje& k) {
        if (!voondiNimi) {
            voondiNimi = std::string(k[0]);
        } else if (k[0] != *voondiNimi && !hoiatatud) {
            hoiatatud = true;
            t.hoiatus(fail, k.rida,
                      "agentuuridel on eri ajavööndid, mida GTFS ei luba; ajad loetakse esimese, " +
                          jutus(*voondiNimi) + ", järgi");
        }
        if (!k[1].empty()) a.agentuurid.emplace_back(k[1]);
        return true;
    });
    if (!ag) return ag.viga();
    if (*ag != Tabel::olemas) return puuduvTabel(*ag, fail);
    const date::time_zone* const z = voond(voondiNimi.value_or(""));
    if (z == nullptr) {
        const std::string mis = "agency_timezone " + jutus(voondiNimi.value_or("")) + " ei ole tuntud ajavöönd";
        if (!paevAntud) return vigane(fail, mis + "; anna kuupäev käsureal");
        t.hoiatus(fail, 0, mis + ": ajad loetakse kellaaegadena, kellakeeramiseta");
    }
    a.kell = Kell(z);

    const std::string infoFail = failiNimi(f, "feed_info.txt");
    Tulemus<Tabel> info = loeTabel(f, t, "feed_info.txt", {}, {"feed_version", "feed_start_date", "feed_end_date"},
                                   [&](const Kirje& k) {
                                       a.versioon = std::string(k[0]);
                                       a.periood.alates = kuupaev(k[1]);
                                       a.periood.kuni = kuupaev(k[2]);
                                       for (const std::string_view kp : {k[1], k[2]}) {
                                           if (!kp.empty() && !kuupaev(kp)) {
                                               t.hoiatus(infoFail, k.rida,
                                                         "kuupäev " + jutus(kp) +
                                                             " ei ole kujul AAAAKKPP; see jäetakse vahele");
                                           }
                                       }
                                       return false;  // one row is the feed's
                                   });
    if (!info) return info.viga();
    if (a.periood.alates || a.periood.kuni) a.periood.kust = "feed_info.txt";
    return a;
}

// stops.txt, every stop kept in the few bytes of the columns the search needs.
struct Peatused {
    Varamu varamu;
    std::vector<Peatus> read;
};

// Folds every stop's name for the search by name, which a query by
// stop_id or stop_code never needs: a national feed's names take longer to
// fold than its stops.txt to read.
void voldi(Peatused& pp) {
    for (Peatus& q : pp.read) {
        const std::string v = vordlusnimi(q.nimi);
        q.vordlus = v == q.nimi ? q.nimi : pp.varamu.lisa(v);
    }
}

Tulemus<> loePeatused(const Feed& f, Teated& t, Peatused& pp) {
    Tulemus<Tabel> s = loeTabel(f, t, "stops.txt", {"stop_id"},
                                {"stop_code", "stop_name", "location_type", "parent_station", "platform_code",
                                 "stop_desc", "stop_timezone"},
                                [&](const Kirje& k) {
                                    Peatus q;
                                    q.id = pp.varamu.lisa(k[0]);
                                    q.kood = pp.varamu.lisa(k[1]);
                                    q.nimi = pp.varamu.lisa(k[2]);
                                    q.liik = taisarv(k[3]).value_or(0);
                                    q.vanem = pp.varamu.lisa(k[4]);
                                    q.perroon = pp.varamu.lisa(k[5]);
                                    q.kirjeldus = pp.varamu.lisa(k[6]);
                                    q.voond = pp.varamu.lisa(k[7]);
                                    pp.read.push_back(q);
                                    return true;
                                });
    if (!s) return s.viga();
    if (*s != Tabel::olemas) return puuduvTabel(*s, failiNimi(f, "stops.txt"));
    return korras;
}

// A stop whose rows count, and the results they count for: one when what
// was found is one place, else one for each stop found, for the list of
// candidates.
struct Siht {
    std::string_view id;
    std::vector<uint32_t> tulemused;
    std::size_t kell = 0;  // its clock among Koht::kellad
};

// The place the query names.
struct Koht {
    std::vector<std::size_t> leitud;  // in stops.txt
    bool uks = false;                 // one place
    std::vector<Siht> sihid;
    std::size_t tulemusi = 0;
    std::string nimi, perroon, id;
    std::vector<Kell> kellad;  // the stops' clocks: one, but where a station's stops differ
    std::vector<Aken> aknad;   // the window of each clock
    // A quick test that rejects most stop_ids that are none of sihid.
    uint64_t pikkused = 0;
    // sihid by stop_id, where they are too many to compare each: a short
    // name can fit a thousand stops.
    std::unordered_map<std::string_view, std::size_t> kaart;

    const Siht* leia(std::string_view peatus) const {
        if ((pikkused >> std::min<size_t>(peatus.size(), 63) & 1) == 0) return nullptr;
        if (!kaart.empty()) {
            const auto j = kaart.find(peatus);
            return j == kaart.end() ? nullptr : &sihid[j->second];
        }
        for (const Siht& s : sihid) {
            if (samad(s.id, peatus)) return &s;
        }
        return nullptr;
    }
};

// The zone of stop i: its stop_timezone, else its station's, else none (the
// agency's). idd finds a station by its stop_id; made at the first station
// asked for.
const date::time_zone* peatuseVoond(const Feed& f, Teated& t, const Peatused& pp,
                                    std::unordered_map<std::string_view, std::size_t>& idd, std::size_t i) {
    for (int samm = 0; samm < 2; ++samm) {
        const Peatus& p = pp.read[i];
        if (!p.voond.empty()) {
            if (const date::time_zone* z = voond(p.voond)) return z;
            t.hoiatus(failiNimi(f, "stops.txt"), 0,
                      "peatuse " + jutus(p.id) + " stop_timezone " + jutus(p.voond) +
                          " ei ole tuntud ajavöönd; see jäetakse vahele");
        }
        if (p.vanem.empty()) break;
        if (idd.empty()) {
            for (std::size_t j = 0; j < pp.read.size(); ++j) idd.emplace(pp.read[j].id, j);
        }
        const auto vanem = idd.find(p.vanem);
        if (vanem == idd.end()) break;
        i = vanem->second;
    }
    return nullptr;
}

Tulemus<Koht> leiaKoht(const Feed& f, Teated& t, Peatused& pp, const std::string& otsitav, const Kell& agentuur) {
    const std::vector<Peatus>& peatused = pp.read;
    const std::string vordlus = vordlusnimi(otsitav);
    std::vector<size_t> leitud = otsiKoodiga(peatused, otsitav);
    if (leitud.empty()) {
        voldi(pp);
        leitud = otsiNimega(peatused, vordlus);
    }
    Koht k;
    if (leitud.empty()) {
        Viga v = vastuseta(failiNimi(f, "stops.txt"),
                           "peatust " + jutus(otsitav) + " ei ole: ei stop_id, stop_code ega nimena");
        const auto lahedal = lahimad(peatused, vordlus);
        if (!lahedal.empty()) v.pohjus += "; lähimad nimed:";
        for (const auto& nimega : lahedal) {
            std::string rida = "  " + jutus(peatused[nimega.front()].nimi) + " (stop_id ";
            for (size_t j = 0; j < nimega.size() && j < 3; ++j) rida += (j > 0 ? ", " : "") + kuvatav(peatused[nimega[j]].id);
            if (nimega.size() > 3) rida += ", ...";
            v.lisa.push_back(rida + ")");
        }
        return v;
    }
    k.leitud = leitud;
    k.uks = uksKoht(peatused, leitud);
    k.tulemusi = k.uks ? 1 : leitud.size();
    std::vector<const date::time_zone*> voondid;
    std::unordered_map<std::string_view, std::size_t> idd;  // for peatuseVoond
    // The stations' stops, made when a station is found.
    const bool jaamu = std::any_of(leitud.begin(), leitud.end(), [&](size_t i) { return peatused[i].liik == 1; });
    const Jaamad jaamad = jaamu ? jaamadeLapsed(peatused) : Jaamad();
    for (size_t j = 0; j < leitud.size(); ++j) {
        for (const size_t i : lapsed(peatused, jaamad, leitud[j])) {
            auto [q, uus] = k.kaart.try_emplace(peatused[i].id, k.sihid.size());
            if (uus) {
                const date::time_zone* z = peatuseVoond(f, t, pp, idd, i);
                if (z == nullptr) z = agentuur.voond();
                auto v = std::find(voondid.begin(), voondid.end(), z);
                if (v == voondid.end()) v = voondid.insert(voondid.end(), z);
                k.sihid.push_back(Siht{peatused[i].id, {}, static_cast<size_t>(v - voondid.begin())});
                k.pikkused |= uint64_t{1} << std::min<size_t>(peatused[i].id.size(), 63);
            }
            std::vector<uint32_t>& tulemused = k.sihid[q->second].tulemused;
            const auto siht = static_cast<uint32_t>(k.uks ? 0 : j);
            if (std::find(tulemused.begin(), tulemused.end(), siht) == tulemused.end()) tulemused.push_back(siht);
        }
    }
    // A station of no stops: its own clock still tells its date.
    if (voondid.empty()) {
        const date::time_zone* z = peatuseVoond(f, t, pp, idd, leitud.front());
        voondid.push_back(z != nullptr ? z : agentuur.voond());
    }
    for (const date::time_zone* z : voondid) k.kellad.emplace_back(z);
    // A handful is found faster by comparing each.
    if (k.sihid.size() <= 8) k.kaart.clear();
    if (k.uks) {
        // One stop names itself; several of a station, or the station, name
        // the station.
        const Peatus& esimene = peatused[leitud.front()];
        const bool jaam = leitud.size() > 1 || esimene.liik == 1;
        const std::string_view jaamaId = esimene.liik == 1 || esimene.vanem.empty() ? esimene.id : esimene.vanem;
        const auto jaamaRida =
            std::find_if(peatused.begin(), peatused.end(), [&](const Peatus& q) { return q.id == jaamaId; });
        if (jaam && jaamaRida != peatused.end()) {
            k.nimi = jaamaRida->nimi;
            k.id = jaamaRida->id;
        } else {
            k.nimi = esimene.nimi;
            k.id = jaam ? jaamaId : esimene.id;
            if (!jaam) k.perroon = esimene.perroon;
        }
    }
    return k;
}

// calendar.txt and calendar_dates.txt, either of which may be missing but
// not both: the service days each service runs on, of those that can reach
// the date, and the span of their dates.
struct Teenused {
    std::unordered_map<std::string, Paevad> paevad;  // only services that run on some of them
    Periood periood;
};

Tulemus<Teenused> teenused(const Feed& f, Teated& t, Paev d) {
    std::unordered_map<std::string, Kalender> kalender;
    std::unordered_map<std::string, std::array<Erand, kPaevi>> erandid;
    Paev varaseim = std::numeric_limits<Paev>::max();
    Paev hiliseim = std::numeric_limits<Paev>::min();
    const std::string kalendriFail = failiNimi(f, "calendar.txt");
    Tulemus<Tabel> kal = loeTabel(
        f, t, "calendar.txt",
        {"service_id", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday", "start_date",
         "end_date"},
        {}, [&](const Kirje& k) {
            Kalender c{};
            const auto algus = kuupaev(k[8]);
            const auto lopp = kuupaev(k[9]);
            bool korras = algus && lopp;
            for (int w = 0; w < 7; ++w) {
                const std::string_view lipp = k[static_cast<size_t>(1 + w)];
                korras = korras && (lipp == "0" || lipp == "1");
                if (lipp == "1") c.nadal = static_cast<uint8_t>(c.nadal | 1u << w);
            }
            if (!korras) {
                t.hoiatus(kalendriFail, k.rida,
                          "vigane kuupäev või nädalapäev; rida jäetakse vahele");
                return true;
            }
            c.algus = *algus;
            c.lopp = *lopp;
            if (c.algus > c.lopp) {
                t.hoiatus(kalendriFail, k.rida,
                          "start_date " + iso(c.algus) + " on hilisem kui end_date " + iso(c.lopp) + ": teenus " +
                              jutus(k[0]) + " ei sõida kunagi");
                return true;
            }
            varaseim = std::min(varaseim, c.algus);
            hiliseim = std::max(hiliseim, c.lopp);
            kalender[std::string(k[0])] = c;
            return true;
        });
    if (!kal) return kal.viga();

    const std::string eranditeFail = failiNimi(f, "calendar_dates.txt");
    // Every service and date, to find one given twice: (service, date) and the line.
    Indeks teenusteNimed;
    std::vector<std::pair<uint64_t, long>> kuupaevad;
    Tulemus<Tabel> era =
        loeTabel(f, t, "calendar_dates.txt", {"service_id", "date", "exception_type"}, {}, [&](const Kirje& k) {
            const auto e = kuupaev(k[1]);
            const std::string_view tyyp = k[2];
            if (!e || (tyyp != "1" && tyyp != "2")) {
                t.hoiatus(eranditeFail, k.rida,
                          "vigane kuupäev või exception_type; rida jäetakse vahele");
                return true;
            }
            const uint32_t teenus = teenusteNimed.lisa(k[0]).first;
            kuupaevad.emplace_back(uint64_t{teenus} << 32 | static_cast<uint32_t>(*e), k.rida);
            if (tyyp == "1") {
                varaseim = std::min(varaseim, *e);
                hiliseim = std::max(hiliseim, *e);
            }
            // Only the days that can reach the date are kept: a national
            // feed has a great many.
            const int64_t i = int64_t{d} + 1 - *e;
            if (i >= 0 && i < kPaevi) {
                auto [j, uus] = erandid.try_emplace(std::string(k[0]));
                if (uus) j->second.fill(Erand::pole);
                j->second[static_cast<size_t>(i)] = tyyp == "1" ? Erand::lisatud : Erand::eemaldatud;
            }
            return true;
        });
    if (!era) return era.viga();
    if (*kal != Tabel::olemas && *era != Tabel::olemas) {
        return vigane(kalendriFail, *kal == Tabel::tyhi ? "fail on tühi ja calendar_dates.txt puudub või on tühi"
                                                         : "fail puudub, calendar_dates.txt samuti");
    }
    std::stable_sort(kuupaevad.begin(), kuupaevad.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 1; i < kuupaevad.size(); ++i) {
        if (kuupaevad[i].first != kuupaevad[i - 1].first) continue;
        const uint64_t v = kuupaevad[i].first;
        t.hoiatus(eranditeFail, kuupaevad[i].second,
                  "teenus " + jutus(teenusteNimed[static_cast<uint32_t>(v >> 32)]) + " ja kuupäev " +
                      iso(static_cast<Paev>(static_cast<uint32_t>(v))) + " on ka real " +
                      std::to_string(kuupaevad[i - 1].second) + "; loeb see, mis on failis hiljem");
    }

    Teenused r;
    if (varaseim <= hiliseim) {
        r.periood = {varaseim, hiliseim, "calendar.txt, calendar_dates.txt"};
    }
    const auto paevad = [&](const std::string& teenus, const Kalender* c) {
        const auto e = erandid.find(teenus);
        Paevad mask = 0;
        for (int i = 0; i < kPaevi; ++i) {
            const Erand erand = e == erandid.end() ? Erand::pole : e->second[static_cast<size_t>(i)];
            if (soidab(c, erand, teenusePaev(d, i))) mask |= Paevad{1} << i;
        }
        if (mask != 0) r.paevad[teenus] = mask;
    };
    for (const auto& [teenus, c] : kalender) paevad(teenus, &c);
    for (const auto& [teenus, _] : erandid) {
        if (kalender.count(teenus) == 0) paevad(teenus, nullptr);
    }
    return r;
}

// A trip of a service that runs on a day that can reach the date.
struct Matk {
    Paevad paevad = 0;
    uint32_t liin = 0;           // its route's place in Matkad::liiniNimed
    uint32_t suund = 0;          // its trip_headsign in Matkad::suunad, or kPole
    uint16_t jookse = 0;         // runs of its rows in stop_times.txt, as far as they count
    bool labib = false;          // a run of it stops where asked
    bool uuesti = false;         // its rows are read again, as they are not together
    std::optional<int32_t> esimeneAeg;  // the time at its first stop, for frequencies
    uint32_t viimane = kPole;    // its last stop's stop_id, in Matkad::lopud
    static constexpr uint32_t kPole = std::numeric_limits<uint32_t>::max();
};

struct Matkad {
    Indeks idd;  // trip_id: the number is the place in matkad
    std::vector<Matk> matkad;
    std::vector<std::string> liiniNimed;  // route_short_name, else route_id
    Indeks suunad;                        // trip_headsign
    Indeks lopud;                         // the stop_ids where trips end, for those without one
    std::unordered_map<uint32_t, std::vector<Sagedus>> sagedused;
};

// routes.txt, trips.txt and frequencies.txt: the trips of the services that
// run, on the routes asked for.
Tulemus<> matkadeks(const Feed& f, Teated& t, const Paring& p, const Teenused& teenused, Matkad& m) {
    std::unordered_map<std::string, uint32_t> liinid;
    std::vector<bool> hoitud;
    std::set<std::string> leitud;
    const std::string liiniFail = failiNimi(f, "routes.txt");
    Tulemus<Tabel> l = loeTabel(f, t, "routes.txt", {"route_id"}, {"route_short_name"}, [&](const Kirje& k) {
        bool hoia = p.liinid.empty();
        for (const std::string& soov : p.liinid) {
            if (soov == k[0] || soov == k[1]) {
                hoia = true;
                leitud.insert(soov);
            }
        }
        if (liinid.emplace(std::string(k[0]), static_cast<uint32_t>(m.liiniNimed.size())).second) {
            m.liiniNimed.emplace_back(k[1].empty() ? k[0] : k[1]);
            hoitud.push_back(hoia);
        }
        return true;
    });
    if (!l) return l.viga();
    if (*l != Tabel::olemas) return puuduvTabel(*l, liiniFail);
    std::vector<std::string> puudu;
    for (const std::string& soov : p.liinid) {
        if (leitud.count(soov) == 0) puudu.push_back(jutus(soov));
    }
    if (!puudu.empty()) {
        return vastuseta(liiniFail, (puudu.size() == 1 ? "liini " : "liine ") + komaga(puudu) +
                                        " ei ole: ei route_short_name ega route_id");
    }

    const std::string reisiFail = failiNimi(f, "trips.txt");
    Tulemus<Tabel> r =
        loeTabel(f, t, "trips.txt", {"route_id", "service_id", "trip_id"}, {"trip_headsign"}, [&](const Kirje& k) {
            const auto s = teenused.paevad.find(std::string(k[1]));
            if (s == teenused.paevad.end()) return true;
            const auto j = liinid.find(std::string(k[0]));
            if (j == liinid.end() || !hoitud[j->second]) return true;
            if (!m.idd.lisa(k[2]).second) return true;  // a trip_id twice: the first counts
            Matk uus;
            uus.paevad = s->second;
            uus.liin = j->second;
            uus.suund = k[3].empty() ? Matk::kPole : m.suunad.lisa(k[3]).first;
            m.matkad.push_back(uus);
            return true;
        });
    if (!r) return r.viga();
    if (*r != Tabel::olemas) return puuduvTabel(*r, reisiFail);

    const std::string sagedusFail = failiNimi(f, "frequencies.txt");
    Tulemus<Tabel> s = loeTabel(f, t, "frequencies.txt", {"trip_id", "start_time", "end_time", "headway_secs"},
                                {"exact_times"}, [&](const Kirje& k) {
                                    const auto j = m.idd.leia(k[0]);
                                    if (!j) return true;
                                    const auto algus = sekundid(k[1]);
                                    const auto lopp = sekundid(k[2]);
                                    const auto samm = taisarv(k[3]);
                                    if (!algus || !lopp || !samm || *samm <= 0) {
                                        t.hoiatus(sagedusFail, k.rida,
                                                  "vigane aeg või headway_secs; rida jäetakse vahele");
                                        return true;
                                    }
                                    if (*lopp <= *algus) {
                                        t.hoiatus(sagedusFail, k.rida,
                                                  "end_time " + jutus(k[2]) + " ei ole hilisem kui start_time " +
                                                      jutus(k[1]) + ": sellest reast ei välju ühtki "
                                                      "bussi; üle südaöö sõitva akna lõpu kirjuta "
                                                      "24-st suurema tunniga, näiteks 23:00:00 kuni 25:00:00");
                                        return true;
                                    }
                                    m.sagedused[*j].push_back({*algus, *lopp, *samm, k[4] == "1"});
                                    return true;
                                });
    if (!s) return s.viga();
    return korras;
}

// A row of stop_times.txt of a trip that stops where asked, read whole.
struct Rida {
    int32_t jrk = 0;
    std::optional<int32_t> aeg;
    std::optional<double> kaugus;
    const Siht* siht = nullptr;  // the stop asked for it is at, if any
    bool pealeEi = false;        // pickup_type 1: nobody boards
    bool vigane = false;         // a time that is none
    bool lyhike = false;         // a time without its seconds
    bool hoiata = true;          // its warnings are yet to be given
    long rida = 0;
    std::string aegTekst;        // for the warning, where there is one
    std::string peatus;          // stop_id
};

// The columns of stop_times.txt, in the order the reader is asked for them.
enum Veerg : std::size_t { kTrip, kStop, kJrk, kSaabub, kLahkub, kPeale, kKaugus };

Rida loeRida(const Kirje& k, const Koht& koht) {
    Rida r;
    r.rida = k.rida;
    r.siht = koht.leia(k[kStop]);
    r.peatus = std::string(k[kStop]);
    const auto jrk = taisarv(k[kJrk]);
    if (!jrk) {
        r.vigane = true;
        r.aegTekst = std::string(k[kJrk]);
        r.jrk = std::numeric_limits<int32_t>::min();
        return r;
    }
    r.jrk = *jrk;
    const std::string_view s = k[kLahkub].empty() ? k[kSaabub] : k[kLahkub];
    if (!s.empty()) {
        r.aeg = sekundid(s, &r.lyhike);
        if (!r.aeg) r.vigane = true;
        if (r.vigane || r.lyhike) r.aegTekst = std::string(s);
    }
    r.kaugus = murdarv(k[kKaugus]);
    r.pealeEi = k[kPeale] == "1";
    return r;
}

// A departure of a trip from a stop asked for, on its service day's time.
struct Peatumine {
    uint32_t matk;
    const Siht* siht;
    int32_t aeg;
    Allikas allikas;  // aeg or vahepealne
};

// The rows of one trip, all of them, into its departures from the stops
// asked for: each trip's first and last stop, the untimed stops interpolated.
// The last stop of a trip, and a stop where nobody boards, is no departure;
// a trip that starts and ends at one stop keeps its start.
void kasitleMatk(const Feed& f, Teated& t, Matkad& m, uint32_t matk, std::vector<Rida>& read,
                 std::vector<Peatumine>& siin) {
    const std::string fail = failiNimi(f, "stop_times.txt");
    Matk& reis = m.matkad[matk];
    const bool sagedusest = m.sagedused.count(matk) != 0;
    constexpr int32_t kJrkta = std::numeric_limits<int32_t>::min();  // a stop_sequence that is none
    int32_t esimene = std::numeric_limits<int32_t>::max();
    for (const Rida& r : read) {
        if (r.jrk != kJrkta) esimene = std::min(esimene, r.jrk);
    }
    // Warnings in file order, for the rows that matter.
    for (const Rida& r : read) {
        if (!r.hoiata) continue;
        if (r.jrk == kJrkta) {
            t.hoiatus(fail, r.rida,
                      "stop_sequence " + jutus(r.aegTekst) + " ei ole täisarv; rida jäetakse vahele");
        } else if (r.siht != nullptr || (sagedusest && r.jrk == esimene)) {
            if (r.vigane) {
                t.hoiatus(fail, r.rida,
                          "aeg " + jutus(r.aegTekst) + " ei ole kujul H:MM:SS; rida jäetakse vahele");
            } else if (r.lyhike) {
                t.hoiatus(fail, r.rida,
                          "aeg " + jutus(r.aegTekst) + " on ilma sekunditeta; see loetakse " + kuvatav(r.aegTekst) +
                              ":00");
            }
        }
    }
    read.erase(std::remove_if(read.begin(), read.end(), [](const Rida& r) { return r.jrk == kJrkta; }), read.end());
    if (read.empty()) return;
    std::stable_sort(read.begin(), read.end(), [](const Rida& a, const Rida& b) { return a.jrk < b.jrk; });
    reis.esimeneAeg = read.front().aeg;
    reis.viimane = m.lopud.lisa(read.back().peatus).first;
    if (sagedusest && !reis.esimeneAeg) {
        if (read.front().hoiata) {
            t.hoiatus(fail, read.front().rida,
                      "sageduse järgi sõitva matka esimesel peatusel ei ole aega; matk jäetakse vahele");
        }
        return;
    }
    std::vector<Punkt> punktid;
    punktid.reserve(read.size());
    for (const Rida& r : read) punktid.push_back({r.jrk, r.vigane ? std::nullopt : r.aeg, r.kaugus});
    const int32_t viimane = read.back().jrk;
    for (size_t i = 0; i < read.size(); ++i) {
        const Rida& r = read[i];
        if (r.siht == nullptr || r.pealeEi || r.jrk == viimane || r.vigane) continue;
        if (r.aeg) {
            siin.push_back({matk, r.siht, *r.aeg, Allikas::aeg});
            continue;
        }
        if (const auto aeg = vahepealneAeg(punktid, i)) {
            siin.push_back({matk, r.siht, *aeg, Allikas::vahepealne});
        } else if (r.hoiata) {
            t.hoiatus(fail, r.rida,
                      "aega ei saa arvutada: matkal ei ole enne ja pärast seda peatust aegu; rida "
                      "jäetakse vahele");
        }
    }
}

// The rows of stop_times.txt kept by l from hoitud(), read again.
std::vector<Rida> hoitudRead(const CsvLugeja& l, const Koht& koht) {
    const std::string_view baidid = l.hoitud();
    CsvLugeja uuesti(tekstiLugeja(baidid), l, l.hoitudRida());
    std::vector<Rida> read;
    Kirje k;
    for (;;) {
        const CsvLugeja::Samm s = uuesti.jargmine(k);
        if (s == CsvLugeja::Samm::kirje) read.push_back(loeRida(k, koht));
        if (s == CsvLugeja::Samm::lopp || s == CsvLugeja::Samm::viga) break;
    }
    return read;
}

// stop_times.txt: the departures of the trips that stop where asked.
Tulemus<> peatumised(const Feed& f, Teated& t, Matkad& m, const Koht& koht, std::vector<Peatumine>& siin) {
    const auto ava = [&]() -> Tulemus<AvatudTabel> {
        Tulemus<AvatudTabel> r = avaTabel(f, "stop_times.txt", {"trip_id", "stop_id", "stop_sequence"},
                                          {"arrival_time", "departure_time", "pickup_type", "shape_dist_traveled"}, true);
        if (r && r->tabel != Tabel::olemas) return puuduvTabel(r->tabel, r->fail);
        return r;
    };
    // The number of the trip of a run of rows, or -1 for one not kept: first
    // where feeds mostly have it, after the trip found before.
    int64_t leitud = -1;
    const auto matkuNr = [&](std::string_view id) -> int64_t {
        const auto arvatav = static_cast<uint32_t>(leitud + 1);
        const auto i = arvatav < m.idd.size() && m.idd[arvatav] == id ? std::optional<uint32_t>(arvatav) : m.idd.leia(id);
        if (!i) return -1;
        return leitud = *i;
    };
    Tulemus<AvatudTabel> a = ava();
    if (!a) return a.viga();
    CsvLugeja& l = *a->lugeja;
    // The trips read in the first pass, with the lines of their rows: a trip
    // found later not to be together is read again, without warning again.
    std::unordered_map<uint32_t, std::vector<std::pair<long, long>>> loetud;
    std::string joonMatk;  // the trip of the run of rows being read
    int64_t joon = -1;     // its number, or -1 for a trip not kept
    bool labib = false;    // whether the run stops where asked
    long joonAlgab = 0;
    Kirje k;
    const auto lopetaJoon = [&](long lopp) {
        if (joon >= 0 && labib) {
            Matk& reis = m.matkad[static_cast<size_t>(joon)];
            reis.labib = true;
            if (reis.jookse > 1 || l.hoitud().empty()) {
                reis.uuesti = true;
            } else {
                std::vector<Rida> read = hoitudRead(l, koht);
                kasitleMatk(f, t, m, static_cast<uint32_t>(joon), read, siin);
                loetud[static_cast<uint32_t>(joon)].emplace_back(joonAlgab, lopp);
            }
        }
        l.unusta();
    };
    for (bool edasi = true; edasi;) {
        switch (l.jargmine(k)) {
            case CsvLugeja::Samm::vale:
                valeRida(t, a->fail, l, k.rida);
                continue;
            case CsvLugeja::Samm::viga:
                return csvVigaks(l, f, a->fail);
            case CsvLugeja::Samm::lopp:
                lopetaJoon(std::numeric_limits<long>::max());
                edasi = false;
                continue;
            case CsvLugeja::Samm::kirje:
                break;
        }
        // Rows of one trip mostly come together: look each run up once.
        if (!samad(k[kTrip], joonMatk)) {
            lopetaJoon(k.rida - 1);
            joonMatk.assign(k[kTrip]);
            joon = matkuNr(joonMatk);
            labib = false;
            if (joon >= 0) {
                Matk& reis = m.matkad[static_cast<size_t>(joon)];
                if (reis.jookse < std::numeric_limits<uint16_t>::max()) ++reis.jookse;
                joonAlgab = k.rida;
                l.hoia();
            }
        }
        if (joon >= 0 && !labib && koht.leia(k[kStop]) != nullptr) labib = true;
    }

    // Trips whose rows lie apart: read again, theirs only.
    std::unordered_map<uint32_t, std::vector<Rida>> uuesti;
    for (uint32_t i = 0; i < m.matkad.size(); ++i) {
        Matk& reis = m.matkad[i];
        if (reis.labib && reis.jookse > 1) reis.uuesti = true;
        if (reis.uuesti) uuesti[i];
    }
    if (uuesti.empty()) return korras;
    siin.erase(std::remove_if(siin.begin(), siin.end(), [&](const Peatumine& q) { return uuesti.count(q.matk) != 0; }),
               siin.end());
    t.hoiatus(a->fail, 0,
              arvuga(uuesti.size(), "matka", "matka") + " read ei ole failis koos; fail loeti nende jaoks teist korda");
    Tulemus<AvatudTabel> b = ava();
    if (!b) return b.viga();
    CsvLugeja& l2 = *b->lugeja;
    leitud = -1;
    std::vector<Rida>* matk = nullptr;  // the rows of the run's trip, if it is read again
    const std::vector<std::pair<long, long>>* juba = nullptr;
    bool esimene = true;
    for (;;) {
        const CsvLugeja::Samm s = l2.jargmine(k);
        if (s == CsvLugeja::Samm::lopp) break;
        if (s == CsvLugeja::Samm::viga) return csvVigaks(l2, f, b->fail);
        if (s == CsvLugeja::Samm::vale) continue;  // warned of in the first pass
        if (esimene || !samad(k[kTrip], joonMatk)) {
            esimene = false;
            joonMatk.assign(k[kTrip]);
            const int64_t i = matkuNr(joonMatk);
            const auto j = i >= 0 ? uuesti.find(static_cast<uint32_t>(i)) : uuesti.end();
            matk = j == uuesti.end() ? nullptr : &j->second;
            const auto q = i >= 0 ? loetud.find(static_cast<uint32_t>(i)) : loetud.end();
            juba = q == loetud.end() ? nullptr : &q->second;
        }
        if (matk == nullptr) continue;
        Rida r = loeRida(k, koht);
        if (juba != nullptr) {
            for (const auto& [algus, lopp] : *juba) r.hoiata = r.hoiata && (r.rida < algus || r.rida > lopp);
        }
        matk->push_back(std::move(r));
    }
    for (auto& [i, read] : uuesti) kasitleMatk(f, t, m, i, read, siin);
    return korras;
}

// The largest minute a file can hold: hour 999 of a day after its date.
constexpr int64_t kViimaneMinut = 1000 * 60 + 2 * 1440;

// The departures of one result, by their minute of the file: where each
// comes from and the instant it leaves.
struct Tulem {
    struct Koht {
        Hetk hetk = 0;
        int8_t allikas = -1;  // an Allikas, or -1 for no departure
    };
    std::vector<Koht> minutid;
    std::size_t valjumisi = 0;  // minutes with a departure
    std::set<std::pair<uint32_t, uint32_t>> suunad;  // the routes, each with where its trips go
    // For each source, a departure of which may not take a minute taken by
    // one as good: where to look on past such a minute. Made when the
    // frequencies first ask.
    std::array<std::vector<int32_t>, 3> edasi;

    // Adds a departure at minute m of the file; true when the minute was
    // taken before, by a departure of another instant.
    bool lisa(int64_t m, Hetk h, Allikas allikas) {
        if (minutid.size() <= static_cast<size_t>(m)) minutid.resize(static_cast<size_t>(m) + 1);
        Koht& k = minutid[static_cast<size_t>(m)];
        const auto a = static_cast<int8_t>(allikas);
        bool kordus = false;
        if (k.allikas < 0) {
            k = {h, a};
            ++valjumisi;
        } else {
            kordus = h - k.hetk >= 60 || k.hetk - h >= 60;
            if (a >= k.allikas) return kordus;
            k.allikas = a;
        }
        for (int l = a; l < 3; ++l) {
            if (!edasi[static_cast<size_t>(l)].empty()) edasi[static_cast<size_t>(l)][static_cast<size_t>(m)] = static_cast<int32_t>(m + 1);
        }
        return kordus;
    }

    // The first minute from m on that a departure from allikas can take, or
    // one past the last the file holds.
    int64_t vaba(Allikas allikas, int64_t m) {
        std::vector<int32_t>& e = edasi[static_cast<size_t>(allikas)];
        if (e.empty()) {
            e.resize(kViimaneMinut + 2);
            for (size_t j = 0; j < e.size(); ++j) {
                const bool votnud = j < minutid.size() && minutid[j].allikas >= 0 &&
                                    minutid[j].allikas <= static_cast<int8_t>(allikas);
                e[j] = static_cast<int32_t>(votnud ? j + 1 : j);
            }
        }
        if (m > kViimaneMinut) return kViimaneMinut + 1;
        auto j = static_cast<size_t>(m);
        while (static_cast<size_t>(e[j]) != j) {
            e[j] = e[static_cast<size_t>(e[j])];  // halving the path
            j = static_cast<size_t>(e[j]);
        }
        return static_cast<int64_t>(j);
    }
};

// In Tulem::suunad, a trip's last stop in Matkad::lopud, not a headsign.
constexpr uint32_t kLopp = uint32_t{1} << 31;

// The lines that tell apart the places a name fits: each stop found with
// its stop_id, code, platform and stop_desc where it has them, its routes
// that day and where they go, and its departures; those without any last.
std::vector<std::string> kandidaadid(const Peatused& pp, const Koht& koht, const Matkad& m,
                                     const std::vector<Tulem>& tulemused) {
    // A trip without a headsign goes where its last stop is: its name.
    std::unordered_map<std::string_view, std::string_view> nimed;
    for (const Tulem& tu : tulemused) {
        for (const auto& [_, suund] : tu.suunad) {
            if (suund != Matk::kPole && (suund & kLopp) != 0) nimed.emplace(m.lopud[suund & ~kLopp], std::string_view());
        }
    }
    for (const Peatus& q : pp.read) {
        const auto j = nimed.find(q.id);
        if (j != nimed.end()) j->second = q.nimi;
    }
    std::vector<std::string> tulijad, tyhjad;  // with departures, first, and without
    for (size_t i = 0; i < koht.leitud.size(); ++i) {
        const Peatus& q = pp.read[koht.leitud[i]];
        std::string rida = "  stop_id " + kuvatav(q.id);
        if (!q.kood.empty()) rida += ", stop_code " + kuvatav(q.kood);
        if (!q.perroon.empty()) rida += ", platform_code " + kuvatav(q.perroon);
        rida += ", " + jutus(q.nimi);
        if (!q.kirjeldus.empty()) rida += " (" + kuvatav(q.kirjeldus) + ")";
        const Tulem& tu = tulemused[i];
        if (tu.valjumisi == 0) {
            tyhjad.push_back(rida + ": sel päeval ei välju siit ühtki bussi");
            continue;
        }
        // Each route once, with its directions: "11 → Mustamäe / Kadaka".
        std::vector<std::pair<std::string, std::vector<std::string>>> liinid;
        for (const auto& [liin, suund] : tu.suunad) {
            const std::string& nimi = m.liiniNimed[liin];
            auto j = std::find_if(liinid.begin(), liinid.end(), [&](const auto& x) { return x.first == nimi; });
            if (j == liinid.end()) j = liinid.insert(liinid.end(), {nimi, {}});
            if (suund == Matk::kPole) continue;
            std::string_view tekst;
            if ((suund & kLopp) != 0) {
                const std::string_view id = m.lopud[suund & ~kLopp];
                const auto n = nimed.find(id);
                tekst = n != nimed.end() && !n->second.empty() ? n->second : id;
            } else {
                tekst = m.suunad[suund];
            }
            if (std::find(j->second.begin(), j->second.end(), tekst) == j->second.end()) j->second.emplace_back(tekst);
        }
        std::sort(liinid.begin(), liinid.end(), [](const auto& x, const auto& y) { return liiniJargi(x.first, y.first); });
        std::string koik;
        for (const auto& [nimi, suunad] : liinid) {
            koik += (koik.empty() ? "" : ", ") + kuvatav(nimi);
            for (size_t j = 0; j < suunad.size(); ++j) koik += (j == 0 ? " → " : " / ") + kuvatav(suunad[j]);
        }
        tulijad.push_back(rida + ": " + koik + "; " + arvuga(tu.valjumisi, "väljumine", "väljumist"));
    }
    tulijad.insert(tulijad.end(), tyhjad.begin(), tyhjad.end());
    // A name that fits hundreds of stops is to be told more of, not listed.
    constexpr size_t kEnimKandidaate = 30;
    if (tulijad.size() > kEnimKandidaate) {
        const size_t veel = tulijad.size() - kEnimKandidaate;
        tulijad.resize(kEnimKandidaate);
        tulijad.push_back("  ... ja veel " + arvuga(veel, "peatus", "peatust") + ": anna nimest rohkem");
    }
    return tulijad;
}

}  // namespace

Tulemus<Paevaplaan> koosta(const Feed& f, const Paring& p, Teated& t) {
    Tulemus<Andmed> a = andmed(f, t, p.paev.has_value());
    if (!a) return a.viga();
    Peatused pp;
    if (Tulemus<> s = loePeatused(f, t, pp); !s) return s.viga();
    Tulemus<Koht> koht = leiaKoht(f, t, pp, p.peatus, a->kell);
    if (!koht) return koht.viga();
    const Paev d = p.paev ? *p.paev : tana(koht->kellad.front(), p.nyyd);

    Tulemus<Teenused> teen = teenused(f, t, d);
    if (!teen) return teen.viga();
    const Periood periood = a->periood.kust.empty() ? teen->periood : [&] {
        // Where feed_info.txt gives one end only, the services give the other.
        Periood r = a->periood;
        if (!r.alates) r.alates = teen->periood.alates;
        if (!r.kuni) r.kuni = teen->periood.kuni;
        return r;
    }();
    const auto kuva = [](const Periood& q) {
        return (q.alates ? iso(*q.alates) : std::string("...")) + " kuni " + (q.kuni ? iso(*q.kuni) : std::string("..."));
    };
    if ((periood.alates && d < *periood.alates) || (periood.kuni && d > *periood.kuni)) {
        return vastuseta(failiNimi(f, periood.kust.substr(0, periood.kust.find(','))),
                         "kuupäev " + iso(d) + " on väljaspool andmete kehtivust (" + kuva(periood) +
                             ")");
    }
    if (periood.kuni && *periood.kuni - d < 7) {
        t.hoiatus("andmed kehtivad kuni " + iso(*periood.kuni) + ": uuenda neid, enne kui peatuse plaan "
                  "tühjaks jääb");
    }

    Matkad m;
    if (Tulemus<> s = matkadeks(f, t, p, *teen, m); !s) return s.viga();
    std::vector<Peatumine> siin;
    if (Tulemus<> s = peatumised(f, t, m, *koht, siin); !s) return s.viga();

    for (Kell& kell : koht->kellad) koht->aknad.push_back(aken(a->kell, kell, d));
    std::vector<Tulem> tulemused(koht->tulemusi);
    std::size_t nihkes = 0;       // departures that the day's change of the clocks moves
    std::set<int64_t> korduvad;  // minutes the clock shows twice, of two departures
    for (const Peatumine& q : siin) {
        const Matk& reis = m.matkad[q.matk];
        Kell& kell = koht->kellad[q.siht->kell];
        const Aken& ak = koht->aknad[q.siht->kell];
        // Adds the departure at h of service day i; the next minute of the
        // file that departures of its source may take.
        const auto lisa = [&](int i, Hetk h, Allikas allikas) -> int64_t {
            const int64_t minut = failiMinut(kell, d, h);
            if (minut < 0 || minut > kViimaneMinut) return minut + 1;
            const auto aegPaeval = static_cast<int32_t>(h - ak.algus[i]);
            if (kellaNihkes(a->kell, teenusePaev(d, i), aegPaeval, h)) ++nihkes;
            int64_t edasi = kViimaneMinut + 1;
            for (const uint32_t r : q.siht->tulemused) {
                Tulem& tu = tulemused[r];
                if (tu.lisa(minut, h, allikas)) korduvad.insert(minut);
                tu.suunad.emplace(reis.liin, reis.suund != Matk::kPole ? reis.suund : reis.viimane | kLopp);
                edasi = std::min(edasi, tu.vaba(allikas, minut + 1));
            }
            return edasi;
        };
        const auto sagedus = m.sagedused.find(q.matk);
        if (sagedus == m.sagedused.end()) {
            kohale(ak, reis.paevad, q.aeg, [&](int i, Hetk h) { lisa(i, h, q.allikas); });
        } else {
            sagedusAjad(sagedus->second, q.aeg - *reis.esimeneAeg, reis.paevad, ak, kell, [&](int i, Hetk h, bool tapne) {
                return lisa(i, h, q.allikas == Allikas::vahepealne ? Allikas::vahepealne
                                  : tapne                          ? Allikas::aeg
                                                                   : Allikas::sagedus);
            });
        }
    }
    if (nihkes > 0) {
        t.hoiatus("kuupäeva " + iso(d) + " väljumiste seas on kella keeramise aegu: " +
                  arvuga(nihkes, "väljumise", "väljumise") +
                  " aeg on loetud GTFS-i reegli järgi, keskpäevast miinus 12 tundi; kui andmed "
                  "mõtlevad kellaaegu, on need tund aega nihkes");
    }
    if (!korduvad.empty()) {
        std::string minutid;
        for (const int64_t mm : korduvad) {
            if (minutid.size() > 40) {
                minutid += ", ...";
                break;
            }
            char s[16];
            std::snprintf(s, sizeof s, "%02d:%02d", static_cast<int>(mm / 60), static_cast<int>(mm % 60));
            minutid += (minutid.empty() ? "" : ", ") + std::string(s);
        }
        t.hoiatus("kuupäeval " + iso(d) + " näitab kell tagasi keeratud tunni aegu kaks korda: " +
                  "kahe eri hetke bussid on failis üks väljumine (" + minutid + ")");
    }

    if (!koht->uks) {
        Viga v = vastuseta(failiNimi(f, "stops.txt"), jutus(p.peatus) + " sobib mitmele peatusele; vali üks "
                                                                          "stop_id või stop_code järgi:");
        v.lisa = kandidaadid(pp, *koht, m, tulemused);
        return v;
    }

    Paevaplaan r;
    r.paev = d;
    r.nimi = koht->nimi;
    r.perroon = koht->perroon;
    r.id = koht->id;
    r.agentuurid = a->agentuurid;
    r.versioon = a->versioon;
    r.feed = feediNimi(f);
    r.kehtib = periood;
    const Tulem& tu = tulemused.front();
    for (size_t minut = 0; minut < tu.minutid.size(); ++minut) {
        if (tu.minutid[minut].allikas >= 0) {
            r.minutid.push_back({static_cast<int32_t>(minut), static_cast<Allikas>(tu.minutid[minut].allikas)});
        }
    }
    for (const auto& [liin, _] : tu.suunad) r.liinid.push_back(m.liiniNimed[liin]);
    std::sort(r.liinid.begin(), r.liinid.end(), liiniJargi);
    r.liinid.erase(std::unique(r.liinid.begin(), r.liinid.end()), r.liinid.end());
    if (r.minutid.empty()) {
        t.hoiatus("kuupäeval " + iso(d) + " ei välju peatusest " + jutus(r.nimi) +
                  " ühtki bussi: failis on ainult kommentaarid");
    }
    return r;
}
