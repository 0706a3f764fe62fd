#include "koht.h"

#include <algorithm>

#include "keel.h"
#include "nimi.h"

namespace {

// The zone of stop i: its stop_timezone, else its station's, else none (the
// agency's).
const date::time_zone* peatuseVoond(const Feed& f, Teated& t, const Peatused& pp, std::size_t i) {
    for (int samm = 0; samm < 2; ++samm) {
        const Peatus& p = pp.read[i];
        if (!p.voond().empty()) {
            if (const date::time_zone* z = voond(p.voond())) return z;
            t.hoiatus(failiNimi(f, "stops.txt"), 0, [&] {
                return tolgi("peatuse „{1}“ stop_timezone „{2}“ ei ole tuntud ajavöönd; see jäetakse vahele",
                             kuvatav(p.id()), kuvatav(p.voond()));
            });
        }
        if (p.vanem().empty()) break;
        const std::optional<std::size_t> vanem = pp.idga(p.vanem());
        if (!vanem) break;
        i = *vanem;
    }
    return nullptr;
}

// Of a number that no stop's stop_id (id) or stop_code (!id) is, the ids
// or codes that are it with zeros before it, as "stop_id:0626" for 626:
// what a spreadsheet leaves of them.
std::vector<std::string> nullidega(const PeatusteRead& peatused, std::string_view arv, bool id) {
    std::vector<std::string> r;
    const bool number = !arv.empty() && arv[0] != '0' && std::all_of(arv.begin(), arv.end(), [](char c) {
        return c >= '0' && c <= '9';
    });
    for (std::size_t i = 0; number && i < peatused.size() && r.size() < 5; ++i) {
        const Peatus& p = peatused[i];
        const std::string_view x = id ? p.id() : p.kood();
        const std::size_t nulle = std::min(x.find_first_not_of('0'), x.size());
        if (nulle == 0 || x.substr(nulle) != arv || (!id && p.liik != 0 && p.liik != 1)) continue;
        const std::string s = (id ? "stop_id:" : "stop_code:") + kuvatav(x);
        if (std::find(r.begin(), r.end(), s) == r.end()) r.push_back(s);
    }
    return r;
}

// The question of a number that is no stop's, of the ids or codes that are
// it with zeros before it: "; kas mõeldakse stop_id:0626? ...", or nothing.
std::string nullideta(const PeatusteRead& peatused, std::string_view arv, Otsing::Kuidas kuidas) {
    std::vector<std::string> r;
    if (kuidas != Otsing::Kuidas::kood) r = nullidega(peatused, arv, true);
    if (kuidas != Otsing::Kuidas::id) {
        for (std::string& s : nullidega(peatused, arv, false)) r.push_back(std::move(s));
    }
    if (r.empty()) return "";
    std::string kas = r.back();
    // TRANSLATORS: the last two of the stops a number may have been meant
    // for, as in "stop_id:0626, stop_id:00626 või stop_code:0626".
    if (r.size() > 1) kas = tolgi("{1} või {2}", komaga(std::vector<std::string>(r.begin(), r.end() - 1)), kas);
    return tolgi("; kas mõeldakse {1}? (tabelarvutus võtab arvu algusest nullid ära)", kas);
}

// The failure of a query that fits no stop: for a name, with the names
// nearest to it; for a number, with the stops it may have been before a
// spreadsheet took its zeros.
Viga puudub(const std::string& stops, const Peatused& pp, std::string_view otsitav, Otsing::Kuidas kuidas) {
    if (kuidas == Otsing::Kuidas::id || kuidas == Otsing::Kuidas::kood) {
        const std::string_view veerg = kuidas == Otsing::Kuidas::id ? "stop_id" : "stop_code";
        const std::string_view vaartus = otsitav.substr(otsitav.find(':') + 1);
        // TRANSLATORS: {3} is empty, or the question "; kas mõeldakse ...?".
        return vastuseta(stops, tolgi("peatust, mille {1} on „{2}“, ei ole{3}", veerg, kuvatav(vaartus),
                                      nullideta(pp.read, puhasId(vaartus), kuidas)));
    }
    const std::string_view nimi = otsitav.substr(0, 10) == "stop_name:" ? otsitav.substr(10) : otsitav;
    const auto lahedal = lahimad(pp.read, vordlusnimi(nimi));
    // TRANSLATORS: {2} is empty, or the question "; kas mõeldakse ...?".
    Viga v = vastuseta(stops, lahedal.empty() ? tolgi("peatust „{1}“ ei ole: ei stop_id, stop_code ega nimena{2}",
                                                      kuvatav(otsitav), nullideta(pp.read, puhasId(otsitav), kuidas))
                                              : tolgi("peatust „{1}“ ei ole: ei stop_id, stop_code ega nimena{2}; "
                                                      "lähimad nimed:",
                                                      kuvatav(otsitav), nullideta(pp.read, puhasId(otsitav), kuidas)));
    for (const auto& nimega : lahedal) {
        std::string idd;
        for (size_t j = 0; j < nimega.size() && j < 3; ++j) idd += (j > 0 ? ", " : "") + kuvatav(pp.read[nimega[j]].id());
        if (nimega.size() > 3) idd += ", ...";
        v.lisa.push_back("  " + tolgi("„{1}“ (stop_id {2})", kuvatav(pp.read[nimega.front()].nimi()), idd));
    }
    return v;
}

// The failure of a stop_id of no stop or station: what it is, and the place
// it belongs to.
Viga eiVaiju(const std::string& stops, const PeatusteRead& peatused, const Peatus& p) {
    // TRANSLATORS: what a place of stops.txt is by its location_type, where
    // no bus leaves from.
    static const char* const kMis[] = {"", "", tolgiHiljem("sissepääs"), tolgiHiljem("sõlm"),
                                       tolgiHiljem("pealeminekuala")};
    const std::string mis = tolgitud(p.liik >= 2 && p.liik <= 4 ? kMis[p.liik] : tolgiHiljem("punkt"));
    const std::string id = kuvatav(p.id()), liik = std::to_string(p.liik);
    const std::optional<std::size_t> vanem = p.vanem().empty() ? std::nullopt : otsiIdga(peatused, p.vanem());
    if (!vanem) return vastuseta(stops, tolgi("stop_id „{1}“ on {2} (location_type {3}), kust busse ei välju", id, mis, liik));
    const Peatus& v = peatused[*vanem];
    return vastuseta(stops, v.liik == 1 ? tolgi("stop_id „{1}“ on {2} (location_type {3}), kust busse ei välju: küsi "
                                                "jaama „{4}“, stop_id {5}",
                                                id, mis, liik, kuvatav(v.nimi()), kuvatav(v.id()))
                                        : tolgi("stop_id „{1}“ on {2} (location_type {3}), kust busse ei välju: küsi "
                                                "peatust „{4}“, stop_id {5}",
                                                id, mis, liik, kuvatav(v.nimi()), kuvatav(v.id())));
}

// How the timetable names the one place found: one stop itself, with its
// platform; a station, or stops that are all of a station's, the station;
// some of a station's stops, each by name and stop_id, so that the
// heading says exactly what the rows hold.
void nimeta(Koht& k, const PeatusteRead& peatused) {
    const Peatus& esimene = peatused[k.leitud.front()];
    const bool jaam = k.leitud.size() > 1 || esimene.liik == 1;
    if (!jaam) {
        k.nimi = esimene.nimi();
        k.id = esimene.id();
        k.perroon = esimene.perroon();
        return;
    }
    const std::string_view jaamaId = esimene.liik == 1 || esimene.vanem().empty() ? esimene.id() : esimene.vanem();
    const std::optional<std::size_t> jaamaRida = otsiIdga(peatused, jaamaId);
    // The station's stops the rows hold, against all it has.
    std::size_t koiki = 0;
    for (const Peatus& q : peatused) koiki += q.liik == 0 && q.vanem() == jaamaId;
    const bool koik = std::any_of(k.leitud.begin(), k.leitud.end(), [&](size_t i) { return peatused[i].liik == 1; }) ||
                      k.sihid.size() == koiki;
    if (koik) {
        k.nimi = jaamaRida ? peatused[*jaamaRida].nimi() : jaamaId;
        k.id = jaamaId;
        return;
    }
    std::vector<std::string> nimed, perroonid, idd;
    for (const std::size_t i : k.leitud) {
        const Peatus& q = peatused[i];
        if (std::find(nimed.begin(), nimed.end(), q.nimi()) == nimed.end()) nimed.emplace_back(q.nimi());
        if (!q.perroon().empty()) perroonid.emplace_back(q.perroon());
        idd.emplace_back(q.id());
    }
    k.nimi = komaga(nimed);
    if (perroonid.size() == k.leitud.size()) k.perroon = komaga(perroonid);
    k.id = komaga(idd);
}

// What the query otsitav found, o, or the failure of a query that names no
// place buses leave from.
Tulemus<Otsing> leia(const Feed& f, Peatused& pp, const std::string& otsitav) {
    const std::string stops = failiNimi(f, "stops.txt");
    Otsing o = otsi(pp, otsitav);
    if (o.leitud.empty()) return puudub(stops, pp, otsitav, o.kuidas);
    // A stop_id may name what no bus leaves from: an entrance, a node, a
    // boarding area. Which place to ask for instead is the keeper's to say.
    if (const Peatus& p = pp.read[o.leitud.front()]; o.kuidas == Otsing::Kuidas::id && p.liik != 0 && p.liik != 1) {
        return eiVaiju(stops, pp.read, p);
    }
    return o;
}

// No station's stops: for the places of no station, the table of them
// made once, and its key with it.
const Jaamad& eiJaamu() {
    static const Jaamad tyhi;
    return tyhi;
}

// The place among k's stops of the one of this stop_id, and whether it is
// new: to be added there. A handful is found faster by comparing each, and
// with no table's key drawn; past them, by k.kaart, made of them then.
std::pair<std::size_t, bool> sihiKoht(Koht& k, std::string_view id) {
    constexpr std::size_t kVordlemisi = 8;
    if (k.kaart) {
        const auto [q, uus] = k.kaart->try_emplace(id, k.sihid.size());
        return {q->second, uus};
    }
    for (std::size_t s = 0; s < k.sihid.size(); ++s) {
        if (k.sihid[s].id == id) return {s, false};
    }
    if (k.sihid.size() == kVordlemisi) {
        k.kaart.emplace();
        for (std::size_t s = 0; s < k.sihid.size(); ++s) k.kaart->emplace(k.sihid[s].id, s);
        k.kaart->emplace(id, k.sihid.size());
    }
    return {k.sihid.size(), true};
}

}  // namespace

Tulemus<std::vector<std::size_t>> peatusedParingule(const Feed& f, Peatused& pp, const std::string& otsitav) {
    const Tulemus<Otsing> o = leia(f, pp, otsitav);
    if (!o) return o.viga();
    const bool jaamu = std::any_of(o->leitud.begin(), o->leitud.end(), [&](size_t i) { return pp.read[i].liik == 1; });
    const Jaamad jaamad = jaamu ? jaamadeLapsed(pp.read) : Jaamad();
    std::vector<std::size_t> r;
    for (const std::size_t i : o->leitud) {
        for (const std::size_t j : lapsed(pp.read, jaamad, i)) r.push_back(j);
    }
    std::sort(r.begin(), r.end());
    r.erase(std::unique(r.begin(), r.end()), r.end());
    return r;
}

Tulemus<Koht> leiaKoht(const Feed& f, Teated& t, Peatused& pp, const std::string& otsitav, const Kell& agentuur) {
    const PeatusteRead& peatused = pp.read;
    const Tulemus<Otsing> leitud = leia(f, pp, otsitav);
    if (!leitud) return leitud.viga();
    const Otsing& o = *leitud;
    Koht k;
    k.kuidas = o.kuidas;
    k.leitud = o.leitud;
    k.uks = o.kuidas != Otsing::Kuidas::kahemotteline && uksKoht(peatused, o.leitud);
    // A name that fits hundreds of places is to be told more of: the first
    // are listed, and what they cost is bounded by their number.
    if (!k.uks && k.leitud.size() > kEnimKandidaate) {
        k.veel = k.leitud.size() - kEnimKandidaate;
        k.leitud.resize(kEnimKandidaate);
    }
    k.tulemusi = k.uks ? 1 : k.leitud.size();
    std::vector<const date::time_zone*> voondid;
    // The stations' stops, made when a station is found.
    const bool jaamu = std::any_of(k.leitud.begin(), k.leitud.end(), [&](size_t i) { return peatused[i].liik == 1; });
    std::optional<Jaamad> jaamad;
    if (jaamu) jaamad.emplace(jaamadeLapsed(peatused));
    for (size_t j = 0; j < k.leitud.size(); ++j) {
        for (const size_t i : lapsed(peatused, jaamad ? *jaamad : eiJaamu(), k.leitud[j])) {
            const auto [q, uus] = sihiKoht(k, peatused[i].id());
            if (uus) {
                const date::time_zone* z = peatuseVoond(f, t, pp, i);
                if (z == nullptr) z = agentuur.voond();
                auto v = std::find(voondid.begin(), voondid.end(), z);
                if (v == voondid.end()) v = voondid.insert(voondid.end(), z);
                k.sihid.push_back(Siht{peatused[i].id(), {}, static_cast<size_t>(v - voondid.begin())});
                k.pikkused |= uint64_t{1} << std::min<size_t>(peatused[i].id().size(), 63);
            }
            std::vector<uint32_t>& tulemused = k.sihid[q].tulemused;
            const auto siht = static_cast<uint32_t>(k.uks ? 0 : j);
            if (std::find(tulemused.begin(), tulemused.end(), siht) == tulemused.end()) tulemused.push_back(siht);
        }
    }
    // A station of no stops: its own clock still tells its date.
    if (voondid.empty()) {
        const date::time_zone* z = peatuseVoond(f, t, pp, k.leitud.front());
        voondid.push_back(z != nullptr ? z : agentuur.voond());
    }
    for (const date::time_zone* z : voondid) k.kellad.emplace_back(z);
    if (k.uks) nimeta(k, peatused);
    return k;
}

Kohad::Kohad(const std::vector<const Koht*>& kohad) {
    // Each stop numbered as it is first met; for more than a handful,
    // which are found faster by comparing each, their bits too.
    for (uint32_t q = 0; q < kohad.size(); ++q) {
        if (kohad[q] == nullptr) continue;  // a question no longer asked
        for (uint32_t s = 0; s < kohad[q]->sihid.size(); ++s) {
            const std::string_view id = kohad[q]->sihid[s].id;
            const auto [j, uus] = idd_.lisa(id);
            if (uus) {
                peatused.push_back({id, {}});
                pikkused_ |= uint64_t{1} << std::min<size_t>(id.size(), 63);
            }
            peatused[j].kysimused.emplace_back(q, s);
            if (kohad[q]->sihid.size() > 1) peatused[j].jarjest = true;
        }
    }
    if (peatused.size() <= 8) return;
    sildid_.assign((std::size_t{1} << kSildiBitte) / 64, 0);
    for (const Peatus& p : peatused) {
        const uint32_t b = silt(p.id);
        sildid_[b >> 6] |= uint64_t{1} << (b & 63);
    }
    // Twice as many slots as stops, or more.
    std::size_t pesi = 64;
    for (pesaNihe_ = 58; pesi < 2 * peatused.size(); pesi *= 2) --pesaNihe_;
    pesad_.assign(pesi, Pesa());
    for (uint32_t i = 0; i < peatused.size(); ++i) {
        const std::string_view id = peatused[i].id;
        std::size_t j = otsteRasi(id) >> pesaNihe_;
        for (std::size_t k = 0; k < kProove; ++k, j = (j + 1) & (pesi - 1)) {
            if (pesad_[j].pikkus != kTyhi) continue;
            pesad_[j].nr = i;
            pesad_[j].pikkus = static_cast<uint32_t>(id.size());
            std::memcpy(&pesad_[j].alku, id.data(), std::min<std::size_t>(id.size(), 8));
            break;
        }
    }
}

Viga mitmele(const Feed& f, const Peatused& pp, const Koht& koht, std::string_view otsitav,
             const std::vector<Kandidaat>* tulemused) {
    std::vector<std::string> tulijad, tyhjad;  // with departures, first, and without
    for (size_t i = 0; i < koht.leitud.size(); ++i) {
        const Peatus& q = pp.read[koht.leitud[i]];
        std::string idd = "stop_id " + kuvatav(q.id());
        if (!q.kood().empty()) idd += ", stop_code " + kuvatav(q.kood());
        if (!q.perroon().empty()) idd += ", platform_code " + kuvatav(q.perroon());
        // TRANSLATORS: a place a query fits: its ids, its name and, where
        // stops.txt gives one, its description in {3}, as " (...)".
        std::string rida = "  " + tolgi("{1}, „{2}“{3}", idd, kuvatav(q.nimi()),
                                        q.kirjeldus().empty() ? "" : " (" + kuvatav(q.kirjeldus()) + ")");
        if (tulemused == nullptr) {
            tulijad.push_back(rida);
            continue;
        }
        const Kandidaat& k = (*tulemused)[i];
        if (k.valjumisi == 0) {
            tyhjad.push_back(tolgi("{1}: sel päeval ei välju siit ühtki bussi", rida));
            continue;
        }
        // Each route once, with its directions: "11 → Mustamäe / Kadaka".
        std::string koik;
        for (const auto& [nimi, suunad] : k.liinid) {
            koik += (koik.empty() ? "" : ", ") + kuvatav(nimi);
            for (size_t j = 0; j < suunad.size(); ++j) koik += (j == 0 ? " → " : " / ") + kuvatav(suunad[j]);
        }
        tulijad.push_back(tolgiN("{1}: {2}; {3} väljumine", "{1}: {2}; {3} väljumist", k.valjumisi, rida, koik,
                                 std::to_string(k.valjumisi)));
    }
    tulijad.insert(tulijad.end(), tyhjad.begin(), tyhjad.end());
    if (koht.veel > 0) {
        tulijad.push_back("  " + tolgiN("... ja veel {1} peatus: anna nimest rohkem",
                                        "... ja veel {1} peatust: anna nimest rohkem", koht.veel,
                                        std::to_string(koht.veel)));
    }
    const std::string s = kuvatav(otsitav);
    Viga v = vastuseta(failiNimi(f, "stops.txt"),
                       koht.kuidas == Otsing::Kuidas::kahemotteline
                           ? tolgi("„{1}“ on ühe peatuse stop_id ja teise stop_code; vali, kumba mõeldakse: stop_id:{1} "
                                   "või stop_code:{1}",
                                   s)
                           : tolgi("„{1}“ sobib mitmele peatusele; vali üks stop_id või stop_code järgi:", s));
    v.lisa = std::move(tulijad);
    return v;
}
