#include "matkad.h"

#include <set>

#include "csvlugeja.h"
#include "tekst.h"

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
    std::string_view route_id, route_short_name;
};
constexpr Veerg<Route> kRoutes[] = {
    {"route_id", &Route::route_id, kNoutud},
    {"route_short_name", &Route::route_short_name},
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

}  // namespace

Tulemus<> matkadeks(const Feed& f, Teated& t, const Paring& p, const Teenused& teenused, Matkad& m) {
    std::unordered_map<std::string, uint32_t> liinid;
    std::vector<bool> hoitud;
    std::set<std::string> leitud;
    const std::string liiniFail = failiNimi(f, "routes.txt");
    Tulemus<Tabel> l = loeTabel(f, t, "routes.txt", kRoutes, [&](const Route& r, long) {
        bool hoia = p.liinid.empty();
        for (const std::string& soov : p.liinid) {
            if (soov == r.route_id || soov == r.route_short_name) {
                hoia = true;
                leitud.insert(soov);
            }
        }
        if (liinid.emplace(std::string(r.route_id), static_cast<uint32_t>(m.liiniNimed.size())).second) {
            m.liiniNimed.emplace_back(r.route_short_name.empty() ? r.route_id : r.route_short_name);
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
    Tulemus<Tabel> r = loeTabel(f, t, "trips.txt", kTrips, [&](const Trip& k, long) {
        const auto s = teenused.paevad.find(std::string(k.service_id));
        if (s == teenused.paevad.end()) return true;
        const auto j = liinid.find(std::string(k.route_id));
        if (j == liinid.end() || !hoitud[j->second]) return true;
        if (!m.idd.lisa(k.trip_id).second) return true;  // a trip_id twice: the first counts
        Matk uus;
        uus.paevad = s->second;
        uus.liin = j->second;
        uus.suund = k.trip_headsign.empty() ? Matk::kPole : m.suunad.lisa(k.trip_headsign).first;
        m.matkad.push_back(uus);
        return true;
    });
    if (!r) return r.viga();
    if (*r != Tabel::olemas) return puuduvTabel(*r, reisiFail);

    const std::string sagedusFail = failiNimi(f, "frequencies.txt");
    Tulemus<Tabel> s = loeTabel(f, t, "frequencies.txt", kFrequencies, [&](const Frequency& k, long rida) {
        const auto j = m.idd.leia(k.trip_id);
        if (!j) return true;
        const auto algus = sekundid(k.start_time);
        const auto lopp = sekundid(k.end_time);
        const auto samm = taisarv(k.headway_secs);
        if (!algus || !lopp || !samm || *samm <= 0) {
            t.hoiatus(sagedusFail, rida, "vigane aeg või headway_secs; rida jäetakse vahele");
            return true;
        }
        if (*lopp <= *algus) {
            t.hoiatus(sagedusFail, rida,
                      "end_time " + jutus(k.end_time) + " ei ole hilisem kui start_time " + jutus(k.start_time) +
                          ": sellest reast ei välju ühtki bussi; üle südaöö sõitva akna lõpu kirjuta 24-st "
                          "suurema tunniga, näiteks 23:00:00 kuni 25:00:00");
            return true;
        }
        m.sagedused[*j].push_back({*algus, *lopp, *samm, k.exact_times == "1"});
        return true;
    });
    if (!s) return s.viga();
    return korras;
}
