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
