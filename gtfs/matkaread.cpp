#include "matkaread.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "keel.h"
#include "tekst.h"

Tulemus<AvatudTabel> avaPeatumised(const Feed& f) {
    Tulemus<AvatudTabel> r = avaTabel(f, "stop_times.txt", veeruNimed(kStopTimes), true);
    if (r && r->tabel != Tabel::olemas) return puuduvTabel(r->tabel, r->fail);
    return r;
}

CsvLugeja& lugejaUuesti(std::unique_ptr<CsvLugeja>& lugeja, std::string_view baidid, const CsvLugeja& l, long rida) {
    if (lugeja) {
        lugeja->loeUuesti(tekstiLugeja(baidid), rida);
    } else {
        lugeja = std::make_unique<CsvLugeja>(tekstiLugeja(baidid), l, rida);
    }
    return *lugeja;
}

void hoitudRead(const CsvLugeja& l, std::unique_ptr<CsvLugeja>& lugeja, bool koik, const Kohad& kohad,
                Tekstid& tekstid, MatkaRead& read) {
    CsvLugeja& uuesti = lugejaUuesti(lugeja, l.hoitud(), l, l.hoitudRida());
    Kirje k;
    for (;;) {
        const CsvLugeja::Samm s = uuesti.jargmine(k, CsvLugeja::ainult(kTrip) | CsvLugeja::ainult(kStop));
        if (s == CsvLugeja::Samm::kirje) lisaRida(uuesti, k, koik, kohad, tekstid, read);
        if (s == CsvLugeja::Samm::lopp || s == CsvLugeja::Samm::viga) break;
    }
}

void liigaPikk(const Kohad& kohad, Matkad& m, uint32_t matk, const std::vector<uint32_t>& sihid, Loetud& kohal) {
    m.matkad[matk].pikk = true;
    for (const uint32_t g : sihid) {
        for (const auto& [q, _] : kohad.peatused[g].kysimused) {
            if (m.lubab(q, matk) && kohal[q].liigaPikk.empty()) kohal[q].liigaPikk.assign(m.idd[matk]);
        }
    }
}

namespace {

// One trip's rows as kasitleMatk goes through them: where their warnings
// go, and what becomes of each counted for its stop's questions.
struct Kasitlus {
    const std::string& fail;
    Teated& t;
    const Kohad& kohad;
    Matkad& m;
    uint32_t matk;
    Loetud& kohal;

    // A row at a stop asked for skipped, with its warning where it is yet
    // to be given.
    void jata(const Rida& r, const Lause& pohjus) {
        if (r.hoiata) t.hoiatus(fail, r.rida, [&] { return tolgi("{1}; rida jäetakse vahele", pohjus.tekst()); });
        if (r.siht == kPoleKohta) return;
        for (const auto& [q, _] : kohad.peatused[r.siht].kysimused) {
            if (!m.lubab(q, matk)) continue;
            Kohal& k = kohal[q];
            ++k.jaetud;
            if (k.pohjused.size() < 3 && std::find(k.pohjused.begin(), k.pohjused.end(), pohjus) == k.pohjused.end()) {
                k.pohjused.push_back(pohjus);
            }
        }
    }
    // The whole trip skipped for pohjus, warned of once, at the row rida.
    void jataMatk(std::vector<Rida>& read, const Rida& rida, const Lause& pohjus, bool hoiata) {
        if (hoiata) t.hoiatus(fail, rida.rida, [&] { return pohjus.tekst(); });
        for (Rida& r : read) {
            r.hoiata = false;
            if (!r.vigane) jata(r, pohjus);
        }
    }
    // A row at a stop asked for that gave what it should.
    void hea(const Rida& r) { kohal.hea(r.siht, matk); }
};

// The least stop_sequence of the rows, the trip's first.
int64_t esimeneJrk(const std::vector<Rida>& read) {
    int64_t esimene = std::numeric_limits<int64_t>::max();
    for (const Rida& r : read) {
        if (r.jrk != kPoleJrk) esimene = std::min(esimene, r.jrk);
    }
    return esimene;
}

// Warnings in file order, for the rows that matter: those at a stop asked
// for, and of a trip of frequencies its first.
void hoiataRead(Kasitlus& k, const std::vector<Rida>& read, const Tekstid& tekstid, bool sagedusest) {
    const int64_t esimene = esimeneJrk(read);
    for (const Rida& r : read) {
        const std::string_view tekst = tekstid[r.tekst];
        if (r.jrk == kPoleJrk) {
            k.jata(r, lause("stop_sequence „{1}“ ei ole täisarv", kuvatav(tekst)));
        } else if (r.siht != kPoleKohta || (sagedusest && r.jrk == esimene)) {
            if (r.vigane) {
                k.jata(r, r.pikk ? lause("aeg „{1}“ on üle 999 tunni, kaugemale kui ükski päeva fail ulatub", kuvatav(tekst))
                                 : lause("aeg „{1}“ ei ole kujul H:MM:SS", kuvatav(tekst)));
            } else if (r.lyhike && r.hoiata) {
                k.t.hoiatus(k.fail, r.rida,
                            [&] { return tolgi("aeg „{1}“ on ilma sekunditeta; see loetakse {1}:00", kuvatav(tekst)); });
            }
        }
    }
}

// The rows with a stop_sequence, in its order: mostly in order already,
// and then without the sort's buffer.
void jarjesta(std::vector<Rida>& read) {
    read.erase(std::remove_if(read.begin(), read.end(), [](const Rida& r) { return r.jrk == kPoleJrk; }), read.end());
    const auto jarjest = [](const Rida& a, const Rida& b) { return a.jrk < b.jrk; };
    if (!std::is_sorted(read.begin(), read.end(), jarjest)) std::stable_sort(read.begin(), read.end(), jarjest);
}

// Two stops of one stop_sequence: which comes first, and which is the
// last, nobody can tell, and the trip is skipped. True where it is.
bool kaksUhel(Kasitlus& k, std::vector<Rida>& read) {
    for (size_t i = 1; i < read.size(); ++i) {
        if (read[i].jrk != read[i - 1].jrk) continue;
        const Lause pohjus = lause("matkal „{1}“ on kaks peatust, mille stop_sequence on {2} (read {3} ja {4}): matk "
                                   "jäetakse vahele",
                                   kuvatav(k.m.idd[k.matk]), std::to_string(read[i].jrk),
                                   std::to_string(read[i - 1].rida), std::to_string(read[i].rida));
        k.jataMatk(read, read[i], pohjus, read[i].hoiata || read[i - 1].hoiata);
        return true;
    }
    return false;
}

// The departures of the rows in order from the stops asked for into siin:
// the trip's points, for the times of its untimed stops, made only for a
// trip that has one, and then asked for in order.
void lisaValjumised(Kasitlus& k, const std::vector<Rida>& read, Peatumised& siin) {
    std::vector<Punkt> punktid;
    std::optional<Vahepealsed> vahepealsed;
    const auto vahepealne = [&](std::size_t i) {
        if (!vahepealsed) {
            punktid.reserve(read.size());
            for (const Rida& r : read) {
                punktid.push_back({r.jrk, r.vigane || r.aeg == kPole ? std::nullopt : std::optional<int32_t>(r.aeg),
                                   std::isnan(r.kaugus) ? std::nullopt : std::optional<double>(r.kaugus)});
            }
            vahepealsed.emplace(punktid);
        }
        return vahepealsed->aeg(i);
    };
    const int64_t viimane = read.back().jrk;
    for (size_t i = 0; i < read.size(); ++i) {
        const Rida& r = read[i];
        if (r.siht == kPoleKohta || r.vigane) continue;
        if (r.pealeEi || r.jrk == viimane) {
            k.hea(r);
            continue;
        }
        if (r.aeg != kPole) {
            siin.lisa(r.siht, Peatumine::uus(k.matk, Allikas::aeg, r.aeg));
            k.hea(r);
            continue;
        }
        if (const auto aeg = vahepealne(i)) {
            siin.lisa(r.siht, Peatumine::uus(k.matk, Allikas::vahepealne, *aeg));
            k.hea(r);
        } else {
            k.jata(r, lause("aega ei saa arvutada: matkal ei ole enne ja pärast seda peatust aegu"));
        }
    }
}

}  // namespace

void kasitleMatk(const std::string& fail, Teated& t, const Kohad& kohad, Matkad& m, uint32_t matk,
                 MatkaRead& matkaRead, const Tekstid& tekstid, Peatumised& siin, Loetud& kohal) {
    Kasitlus k{fail, t, kohad, m, matk, kohal};
    Matk& reis = m.matkad[matk];
    std::vector<Rida>& read = matkaRead.read;
    const bool sagedusest = m.sagedused.count(matk) != 0;
    hoiataRead(k, read, tekstid, sagedusest);
    jarjesta(read);
    if (read.empty() || kaksUhel(k, read)) return;
    if (read.front().aeg != kPole) reis.esimene = read.front().aeg;
    reis.viimane = m.lopud.lisa(matkaRead.viimane).first;
    if (sagedusest && !reis.esimeneAeg()) {
        k.jataMatk(read, read.front(),
                   lause("sageduse järgi sõitva matka esimesel peatusel ei ole aega; matk jäetakse vahele"),
                   read.front().hoiata);
        return;
    }
    lisaValjumised(k, read, siin);
}
