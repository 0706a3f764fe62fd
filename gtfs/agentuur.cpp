/*
 * Builds the Andmed of a feed from two tables. agency.txt comes first and must be there: its rows
 * give the agency names and the one time zone that the clock is made from. feed_info.txt then adds
 * the version and the validity period, and the result stands without it. Failures return at once,
 * while oddities the run can live with go to t as warnings.
 */
#include "agentuur.h"

#include <optional>
#include <string_view>

#include "keel.h"
#include "tabel.h"
#include "tekst.h"

namespace {

struct Agentuur {
    std::string_view agency_timezone, agency_name;
};
constexpr Veerg<Agentuur> kAgentuur[] = {
    {"agency_timezone", &Agentuur::agency_timezone, kNoutud},
    {"agency_name", &Agentuur::agency_name},
};

struct FeedInfo {
    std::string_view feed_version, feed_start_date, feed_end_date;
};
constexpr Veerg<FeedInfo> kFeedInfo[] = {
    {"feed_version", &FeedInfo::feed_version},
    {"feed_start_date", &FeedInfo::feed_start_date},
    {"feed_end_date", &FeedInfo::feed_end_date},
};

}  // namespace

Tulemus<Andmed> andmed(const Feed& f, Teated& t, bool paevAntud) {
    Andmed a;
    const std::string fail = failiNimi(f, "agency.txt");
    std::optional<std::string> voondiNimi;
    bool hoiatatud = false;
    Vahele agentuurid(t, fail);
    Tulemus<Tabel> ag = loeTabel(f, "agency.txt", kAgentuur, agentuurid, [&](const Agentuur& r, long rida) {
        // The first row sets the zone and later rows are only compared with it. With zones A, B, C
        // the warning comes once, at B's row, and C passes silently.
        if (!voondiNimi) {
            voondiNimi = std::string(r.agency_timezone);
        } else if (r.agency_timezone != *voondiNimi && !hoiatatud) {
            hoiatatud = true;
            t.hoiatus(fail, rida,
                      tolgi("agentuuridel on eri ajavööndid, mida GTFS ei luba; ajad loetakse esimese, „{1}“, järgi",
                            kuvatav(*voondiNimi)));
        }
        // A row without a name still counts for the zone; repeated names are kept, in file order.
        if (!r.agency_name.empty()) a.agentuurid.emplace_back(r.agency_name);
        return true;
    });
    if (!ag) return ag.viga();
    if (*ag != Tabel::olemas) return puuduvTabel(*ag, fail);
    if (Tulemus<> k = agentuurid.kasutatav(); !k) return k.viga();
    const date::time_zone* const z = voond(voondiNimi.value_or(""));
    if (z == nullptr) {
        const std::string voond = kuvatav(voondiNimi.value_or(""));
        if (!paevAntud) {
            return vigane(fail, tolgi("agency_timezone „{1}“ ei ole tuntud ajavöönd; anna kuupäev käsureal", voond));
        }
        t.hoiatus(fail, 0, tolgi("agency_timezone „{1}“ ei ole tuntud ajavöönd: ajad loetakse kellaaegadena, "
                                 "kellakeeramiseta",
                                 voond));
    }
    // z is null here only when paevAntud is true, since the other case has returned above.
    a.kell = Kell(z);

    const std::string infoFail = failiNimi(f, "feed_info.txt");
    Vahele infost(t, infoFail);
    Tulemus<Tabel> info = loeTabel(f, "feed_info.txt", kFeedInfo, infost, [&](const FeedInfo& r, long rida) {
        a.versioon = std::string(r.feed_version);
        a.periood.alates = kuupaev(r.feed_start_date);
        a.periood.kuni = kuupaev(r.feed_end_date);
        // An empty date is no fault and leaves its end of the period open; one that does not parse
        // does the same, but with a warning.
        for (const std::string_view kp : {r.feed_start_date, r.feed_end_date}) {
            if (!kp.empty() && !kuupaev(kp)) {
                t.hoiatus(infoFail, rida,
                          tolgi("kuupäev „{1}“ ei ole kujul AAAAKKPP; see jäetakse vahele", kuvatav(kp)));
            }
        }
        return false;  // one row is the feed's
    });
    // Only a failed read ends the run: the Tabel state is not looked at, unlike for agency.txt.
    if (!info) return info.viga();
    // The source is named only for an end that was really read.
    if (a.periood.alates) a.periood.alatesKust = "feed_info.txt";
    if (a.periood.kuni) a.periood.kuniKust = "feed_info.txt";
    return a;
}
