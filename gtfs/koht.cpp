#include "koht.h"

#include <algorithm>

#include "nimi.h"

namespace {

// The zone of stop i: its stop_timezone, else its station's, else none (the
// agency's). idd finds a station by its stop_id; made at the first station
// asked for.
const date::time_zone* peatuseVoond(const Feed& f, Teated& t, const Peatused& pp,
                                    std::unordered_map<std::string_view, std::size_t>& idd, std::size_t i) {
    for (int samm = 0; samm < 2; ++samm) {
        const Peatus& p = pp.read[i];
        if (!p.voond().empty()) {
            if (const date::time_zone* z = voond(p.voond())) return z;
            t.hoiatus(failiNimi(f, "stops.txt"), 0,
                      "peatuse " + jutus(p.id()) + " stop_timezone " + jutus(p.voond()) +
                          " ei ole tuntud ajavöönd; see jäetakse vahele");
        }
        if (p.vanem().empty()) break;
        if (idd.empty()) {
            for (std::size_t j = 0; j < pp.read.size(); ++j) idd.emplace(pp.read[j].id(), j);
        }
        const auto vanem = idd.find(p.vanem());
        if (vanem == idd.end()) break;
        i = vanem->second;
    }
    return nullptr;
}

}  // namespace

Tulemus<Koht> leiaKoht(const Feed& f, Teated& t, Peatused& pp, const std::string& otsitav, const Kell& agentuur) {
    const PeatusteRead& peatused = pp.read;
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
            std::string rida = "  " + jutus(peatused[nimega.front()].nimi()) + " (stop_id ";
            for (size_t j = 0; j < nimega.size() && j < 3; ++j) rida += (j > 0 ? ", " : "") + kuvatav(peatused[nimega[j]].id());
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
            auto [q, uus] = k.kaart.try_emplace(peatused[i].id(), k.sihid.size());
            if (uus) {
                const date::time_zone* z = peatuseVoond(f, t, pp, idd, i);
                if (z == nullptr) z = agentuur.voond();
                auto v = std::find(voondid.begin(), voondid.end(), z);
                if (v == voondid.end()) v = voondid.insert(voondid.end(), z);
                k.sihid.push_back(Siht{peatused[i].id(), {}, static_cast<size_t>(v - voondid.begin())});
                k.pikkused |= uint64_t{1} << std::min<size_t>(peatused[i].id().size(), 63);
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
        const std::string_view jaamaId = esimene.liik == 1 || esimene.vanem().empty() ? esimene.id() : esimene.vanem();
        const auto jaamaRida =
            std::find_if(peatused.begin(), peatused.end(), [&](const Peatus& q) { return q.id() == jaamaId; });
        if (jaam && jaamaRida != peatused.end()) {
            k.nimi = jaamaRida->nimi();
            k.id = jaamaRida->id();
        } else {
            k.nimi = esimene.nimi();
            k.id = jaam ? jaamaId : esimene.id();
            if (!jaam) k.perroon = esimene.perroon();
        }
    }
    return k;
}

Viga mitmele(const Feed& f, const Peatused& pp, const Koht& koht, std::string_view otsitav,
             const std::vector<Kandidaat>& tulemused) {
    std::vector<std::string> tulijad, tyhjad;  // with departures, first, and without
    for (size_t i = 0; i < koht.leitud.size(); ++i) {
        const Peatus& q = pp.read[koht.leitud[i]];
        std::string rida = "  stop_id " + kuvatav(q.id());
        if (!q.kood().empty()) rida += ", stop_code " + kuvatav(q.kood());
        if (!q.perroon().empty()) rida += ", platform_code " + kuvatav(q.perroon());
        rida += ", " + jutus(q.nimi());
        if (!q.kirjeldus().empty()) rida += " (" + kuvatav(q.kirjeldus()) + ")";
        const Kandidaat& k = tulemused[i];
        if (k.valjumisi == 0) {
            tyhjad.push_back(rida + ": sel päeval ei välju siit ühtki bussi");
            continue;
        }
        // Each route once, with its directions: "11 → Mustamäe / Kadaka".
        std::string koik;
        for (const auto& [nimi, suunad] : k.liinid) {
            koik += (koik.empty() ? "" : ", ") + kuvatav(nimi);
            for (size_t j = 0; j < suunad.size(); ++j) koik += (j == 0 ? " → " : " / ") + kuvatav(suunad[j]);
        }
        tulijad.push_back(rida + ": " + koik + "; " + arvuga(k.valjumisi, "väljumine", "väljumist"));
    }
    tulijad.insert(tulijad.end(), tyhjad.begin(), tyhjad.end());
    // A name that fits hundreds of stops is to be told more of, not listed.
    constexpr size_t kEnimKandidaate = 30;
    if (tulijad.size() > kEnimKandidaate) {
        const size_t veel = tulijad.size() - kEnimKandidaate;
        tulijad.resize(kEnimKandidaate);
        tulijad.push_back("  ... ja veel " + arvuga(veel, "peatus", "peatust") + ": anna nimest rohkem");
    }
    Viga v = vastuseta(failiNimi(f, "stops.txt"),
                       jutus(otsitav) + " sobib mitmele peatusele; vali üks stop_id või stop_code järgi:");
    v.lisa = std::move(tulijad);
    return v;
}
