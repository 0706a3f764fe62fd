#include "agentuur.h"

#include <optional>
#include <string_view>

#include "csvlugeja.h"
#include "tekst.h"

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
