#include "valjumised.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>

#include "keel.h"
#include "rasi.h"
#include "tekst.h"

namespace {

// In Tulem::suunad, a trip's last stop in Matkad::lopud, not a headsign.
constexpr uint32_t kLopp = uint32_t{1} << 31;

// One departure as it is added: the clock and the window of its stop, the
// direction of its trip, and whether its times come from frequencies.
struct Valjub {
    const Lahkumine& l;
    Kell& kell;
    const Aken& ak;
    std::pair<uint32_t, uint32_t> suund;
    bool sagedusest;
};

// The results of one question's place as its departures are added, one at
// a time, with what the day's change of the clocks does to them.
struct Kogu {
    const Matkad& m;
    Koht& koht;
    Paev d;
    Kell agentuur;            // a copy: a clock keeps the span it read last
    std::vector<Aken> aknad;  // the window of each clock
    std::vector<Tulem> tulemused;
    std::size_t nihkes = 0;      // departures that the day's change of the clocks moves
    std::set<int64_t> korduvad;  // minutes the clock shows twice, of two departures

    Kogu(const Andmed& a, const Matkad& matkad, Koht& kus, Paev paev)
        : m(matkad), koht(kus), d(paev), agentuur(a.kell), tulemused(kus.tulemusi) {
        for (Kell& kell : koht.kellad) aknad.push_back(aken(agentuur, kell, d));
    }

    // Adds the departure at h of service day i; for a trip of the
    // frequencies, the next minute of the file that departures of its
    // source may take.
    int64_t lisa(const Valjub& v, int i, Hetk h, Allikas allikas) {
        const int64_t minut = failiMinut(v.kell, d, h);
        if (minut < 0 || minut > kViimaneMinut) return minut + 1;
        const auto aegPaeval = static_cast<int32_t>(h - v.ak.algus[i]);
        if (kellaNihkes(agentuur, teenusePaev(d, i), aegPaeval, h)) ++nihkes;
        int64_t edasi = kViimaneMinut + 1;
        for (const uint32_t r : v.l.siht->tulemused) {
            Tulem& tu = tulemused[r];
            if (tu.lisa(minut, h, allikas)) korduvad.insert(minut);
            if (tu.suunad.empty() || tu.suunad.back() != v.suund) tu.lisaSuund(v.suund);
            if (v.sagedusest) edasi = std::min(edasi, tu.vaba(allikas, minut + 1));
        }
        return edasi;
    }

    // Adds the departures of l on each service day whose times reach the
    // date: one, or those of its trip's frequencies.
    void lahkumine(const Lahkumine& l) {
        const Peatumine& lahkub = l.p;
        const Allikas qAllikas = static_cast<Allikas>(lahkub.allikas);
        const Matk& reis = m.matkad[lahkub.matk];
        const auto sagedus = m.sagedused.empty() ? m.sagedused.end() : m.sagedused.find(lahkub.matk);
        const Valjub v{l, koht.kellad[l.siht->kell], aknad[l.siht->kell],
                       {reis.liin, reis.suund != Matk::kPole ? reis.suund : reis.viimane | kLopp},
                       sagedus != m.sagedused.end()};
        if (!v.sagedusest) {
            kohale(v.ak, reis.paevad, lahkub.sekund(), [&](int i, Hetk h) { lisa(v, i, h, qAllikas); });
        } else {
            const int32_t nihe = lahkub.sekund() - reis.esimene;
            sagedusAjad(sagedus->second, nihe, reis.paevad, v.ak, v.kell, [&](int i, Hetk h, bool tapne) {
                return lisa(v, i, h, qAllikas == Allikas::vahepealne ? Allikas::vahepealne
                                     : tapne                          ? Allikas::aeg
                                                                      : Allikas::sagedus);
            });
        }
    }
};

// Each result's routes and directions, sorted, each once.
void koondaSuunad(std::vector<Tulem>& tulemused) {
    for (Tulem& tu : tulemused) {
        std::sort(tu.suunad.begin(), tu.suunad.end());
        tu.suunad.erase(std::unique(tu.suunad.begin(), tu.suunad.end()), tu.suunad.end());
    }
}

// The warning of date d's departures (nihkes of them) whose times the
// change of the clocks moves, when there are any.
void hoiataNihkest(Teated& t, Paev d, std::size_t nihkes) {
    if (nihkes == 0) return;
    t.hoiatus(tolgiN("kuupäeva {1} väljumiste seas on kella keeramise aegu: {2} väljumise aeg on loetud GTFS-i "
                     "reegli järgi, keskpäevast miinus 12 tundi; kui andmed mõtlevad kellaaegu, on need tund aega "
                     "nihkes",
                     "kuupäeva {1} väljumiste seas on kella keeramise aegu: {2} väljumise aeg on loetud GTFS-i "
                     "reegli järgi, keskpäevast miinus 12 tundi; kui andmed mõtlevad kellaaegu, on need tund aega "
                     "nihkes",
                     nihkes, iso(d), std::to_string(nihkes)));
}

// The warning of the minutes of date d the clock shows twice, each of two
// departures (korduvad), when there are any: the first few of them.
void hoiataKordustest(Teated& t, Paev d, const std::set<int64_t>& korduvad) {
    if (korduvad.empty()) return;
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
    t.hoiatus(tolgi("kuupäeval {1} näitab kell tagasi keeratud tunni aegu kaks korda: kahe eri hetke bussid on "
                    "failis üks väljumine ({2})",
                    iso(d), minutid));
}

}  // namespace

std::vector<Tulem> valjumised(Teated& t, const Andmed& a, const Matkad& m, Koht& koht, Paev d, const Peatumised& siin,
                              uint32_t q) {
    Kogu kogu(a, m, koht, d);
    siin.kysimusele(q, koht, m, [&](const Lahkumine& l) { kogu.lahkumine(l); });
    koondaSuunad(kogu.tulemused);
    hoiataNihkest(t, d, kogu.nihkes);
    hoiataKordustest(t, d, kogu.korduvad);
    return std::move(kogu.tulemused);
}

std::vector<Kandidaat> kandidaatideks(const Peatused& pp, const Matkad& m, const std::vector<Tulem>& tulemused) {
    // A trip without a headsign goes where its last stop is: its name.
    std::unordered_map<std::string_view, std::string_view, Rasi> nimed;
    for (const Tulem& tu : tulemused) {
        for (const auto& [_, suund] : tu.suunad) {
            if (suund != Matk::kPole && (suund & kLopp) != 0) nimed.emplace(m.lopud[suund & ~kLopp], std::string_view());
        }
    }
    for (const Peatus& q : pp.read) {
        const auto j = nimed.find(q.id());
        if (j != nimed.end()) j->second = q.nimi();
    }
    std::vector<Kandidaat> r;
    for (const Tulem& tu : tulemused) {
        Kandidaat k;
        k.valjumisi = tu.valjumisi;
        // Each route once, with its directions.
        for (const auto& [liin, suund] : tu.suunad) {
            const std::string_view nimi = m.liiniNimed[liin];
            auto j = std::find_if(k.liinid.begin(), k.liinid.end(), [&](const auto& x) { return x.first == nimi; });
            if (j == k.liinid.end()) j = k.liinid.insert(k.liinid.end(), {std::string(nimi), {}});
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
        std::sort(k.liinid.begin(), k.liinid.end(),
                  [](const auto& x, const auto& y) { return liiniJargi(x.first, y.first); });
        r.push_back(std::move(k));
    }
    return r;
}

std::vector<std::string> tanaPole(const Matkad& m, std::size_t q, const Tulem& tu) {
    std::vector<std::string> tana;
    for (const auto& [soov, liinid] : m.kysimused[q].soovid) {
        const bool on = std::any_of(liinid.begin(), liinid.end(), [&](uint32_t l) {
            // Searching for (l, 0) lands on the route's first pair, or on a later route's if it
            // has none: with routes 2 and 4 present, 3 lands on 4 and the comparison rejects it.
            // Needs suunad sorted.
            const auto j = std::lower_bound(tu.suunad.begin(), tu.suunad.end(), std::make_pair(l, uint32_t{0}));
            return j != tu.suunad.end() && j->first == l;
        });
        if (!on) tana.push_back(soov);
    }
    return tana;
}

void mituLiini(Teated& t, const Matkad& m, std::size_t q, const Tulem& tu) {
    for (const auto& [soov, liinid] : m.kysimused[q].soovid) {
        if (soov.compare(0, kLiiniId.size(), kLiiniId) == 0) continue;
        std::vector<std::string> siin;
        std::string uks;
        for (const uint32_t l : liinid) {
            const auto j = std::lower_bound(tu.suunad.begin(), tu.suunad.end(), std::make_pair(l, uint32_t{0}));
            if (j == tu.suunad.end() || j->first != l) continue;
            const int32_t liik = m.liiniLiigid[l];
            siin.push_back(kuvatav(m.liiniIdd[l]) + (liik >= 0 ? " (" + liigiNimi(liik) + ")" : ""));
            if (uks.empty()) uks = kuvatav(m.liiniIdd[l]);
        }
        if (siin.size() < 2) continue;
        t.hoiatus(tolgi("liin „{1}“ on siin mitu liini: route_id {2}; failis on kõigi väljumised, ühe liini annab "
                        "route_id:{3}",
                        kuvatav(soov), komaga(siin), uks));
    }
}

Tulemus<> liinidPeatuvad(const Feed& f, const Kysimus& k, const Matkad& m, std::size_t q, const Koht& koht,
                         const std::vector<std::string>& tana, const std::vector<bool>& peatuvad) {
    std::vector<std::string> kunagi;  // of those, the routes that never stop there
    for (const std::string& soov : k.liinid) {
        if (std::find(tana.begin(), tana.end(), soov) == tana.end()) continue;
        const std::vector<uint32_t>& liinid = m.kysimused[q].soovid.at(soov);
        if (std::none_of(liinid.begin(), liinid.end(), [&](uint32_t l) { return peatuvad[l]; }) &&
            std::find(kunagi.begin(), kunagi.end(), jutus(soov)) == kunagi.end()) {
            kunagi.push_back(jutus(soov));
        }
    }
    if (kunagi.empty()) return korras;
    std::vector<std::string> siin;
    for (uint32_t l = 0; l < peatuvad.size(); ++l) {
        if (peatuvad[l]) siin.emplace_back(m.liiniNimed[l]);
    }
    std::sort(siin.begin(), siin.end(), liiniJargi);
    siin.erase(std::unique(siin.begin(), siin.end()), siin.end());
    for (std::string& s : siin) s = kuvatav(s);
    // TRANSLATORS: what routes stop at a stop instead of those asked for.
    const std::string siinPeatuvad = siin.empty() ? tolgi("siin ei peatu ükski liin")
                                                  : tolgiN("siin peatub liin {1}", "siin peatuvad liinid {1}",
                                                           siin.size(), komaga(siin));
    return vastuseta(failiNimi(f, "stop_times.txt"),
                     tolgiN("liin {1} ei peatu peatuses „{2}“ (stop_id {3}) ühelgi päeval; {4}",
                            "liinid {1} ei peatu peatuses „{2}“ (stop_id {3}) ühelgi päeval; {4}", kunagi.size(),
                            komaga(kunagi), kuvatav(koht.nimi), kuvatav(koht.id), siinPeatuvad));
}

Paevaplaan paevaplaaniks(Teated& t, const Koht& koht, const Matkad& m, const Tulem& tu, Paev d) {
    Paevaplaan r;
    r.paev = d;
    r.nimi = koht.nimi;
    r.perroon = koht.perroon;
    r.id = koht.id;
    for (size_t minut = 0; minut < tu.minutid.size(); ++minut) {
        if (tu.minutid[minut].allikas >= 0) {
            r.minutid.push_back({static_cast<int32_t>(minut), static_cast<Allikas>(tu.minutid[minut].allikas)});
        }
    }
    // Each route once: suunad has its directions together.
    for (std::size_t j = 0; j < tu.suunad.size(); ++j) {
        if (j == 0 || tu.suunad[j].first != tu.suunad[j - 1].first) r.liinid.emplace_back(m.liiniNimed[tu.suunad[j].first]);
    }
    std::sort(r.liinid.begin(), r.liinid.end(), liiniJargi);
    r.liinid.erase(std::unique(r.liinid.begin(), r.liinid.end()), r.liinid.end());
    if (r.minutid.empty()) {
        t.hoiatus(tolgi("kuupäeval {1} ei välju peatusest „{2}“ ühtki bussi: failis on ainult kommentaarid", iso(d),
                        kuvatav(r.nimi)));
    }
    return r;
}
