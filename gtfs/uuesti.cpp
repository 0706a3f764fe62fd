#include "uuesti.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "keel.h"
#include "tabel.h"
#include "tekst.h"

void Lahus::jata(Matk& reis, uint32_t nr, const CsvLugeja& l, std::unique_ptr<CsvLugeja>& lugeja, const Kohad& kohad,
                 long lopp) {
    const bool tarvis = reis.uuesti || (reis.labib && reis.jookse > 1);
    if (reis.ootel) {
        if (l.hoiab() && ootele(nr, l.hoitud(), l.hoitudRida(), true, l, lugeja, kohad)) return;
        reis.ootel = false;
        lopud[nr] = lopp;
        return;
    }
    if (rengas) {
        if (l.hoiab()) {
            rengas->lisa(nr, l.hoitud(), l.hoitudRida());
        } else {
            rengas->kaota(nr);
        }
    }
    if (!tarvis) return;
    if (rengas && rengas->koik(nr, reis.jookse)) {
        bool mahub = true;
        bool esimene = true;
        rengas->loe(nr, [&](std::string_view baidid, long rida) {
            mahub = mahub && ootele(nr, baidid, rida, !(esimene && reis.hoiatatud), l, lugeja, kohad);
            esimene = false;
        });
        reis.ootel = mahub;
        if (mahub) return;
    }
    lopud[nr] = lopp;
}

bool Lahus::ootele(uint32_t matk, std::string_view baidid, long rida, bool hoiata, const CsvLugeja& l,
                   std::unique_ptr<CsvLugeja>& lugeja, const Kohad& kohad) {
    MatkaRead& r = ootel.read[matk];
    const std::size_t enne = r.read.size();
    CsvLugeja& uuesti = lugejaUuesti(lugeja, baidid, l, rida);
    Kirje k;
    for (CsvLugeja::Samm s; (s = uuesti.jargmine(k)) != CsvLugeja::Samm::lopp && s != CsvLugeja::Samm::viga;) {
        if (s != CsvLugeja::Samm::kirje) continue;
        StopTime st;
        reaks(k, kStopTimes, st);
        r.read.push_back(loeRida(st, k.rida, kohad.leia(st.stop_id), ootel.tekstid, r));
        r.read.back().hoiata = hoiata;
    }
    ootel.ridu += r.read.size() - enne;
    if (ootel.ridu <= kEnimRidu) return true;
    ootel.ridu -= r.read.size();
    ootel.read.erase(matk);
    return false;
}


namespace {

// The rows of a reading again, of the trips it read, in order.
struct Osa {
    std::map<uint32_t, MatkaRead> read;
    Tekstid tekstid;
    std::size_t jargmine;  // where in jarjest the next reading begins
};

// One reading again of stop_times.txt, by l, for the trips from alates
// to be read again, as many of them, in order, as have rows that fit
// kEnimRidu together, up to line loppRida.
class Lugemine {
public:
    Lugemine(CsvLugeja& l, Matkad& m, const Kohad& kohad, uint32_t alates) : l_(l), m_(m), kohad_(kohad), alates_(alates) {}

    // The rows of the reading into osa; false at a row the reader fails at.
    bool loe(long loppRida) {
        bool esimene = true;
        for (;;) {
            if (!esimene && matk_ == nullptr && pikk_ == nullptr) l_.ohita(kTrip, joonMatk_);  // a trip not read again
            const CsvLugeja::Samm s = l_.jargmine(k_);
            if (s == CsvLugeja::Samm::lopp) return true;
            if (s == CsvLugeja::Samm::viga) return false;
            if (s == CsvLugeja::Samm::vale) continue;  // warned of in the first pass
            if (k_.rida > loppRida) return true;  // past the last run of the trips it reads
            if (esimene || !samad(k_[kTrip], joonMatk_)) {
                esimene = false;
                uusJoon();
            }
            if (pikk_ != nullptr) {
                lisaSiht(*pikk_, kohad_.leia(k_[kStop]));
                continue;
            }
            if (matk_ != nullptr) lisa();
        }
    }

    // The trips found too long to keep fail their questions and are read
    // no more; the rows read, with where in jarjest the next reading
    // begins, the end when none need.
    Osa lopeta(const std::vector<uint32_t>& jarjest, Loetud& kohal) {
        for (const auto& [i, sihid] : pikad_) {
            liigaPikk(kohad_, m_, i, sihid, kohal);
            m_.matkad[i].uuesti = false;  // read no more
        }
        osa_.jargmine = kuni_ == std::numeric_limits<uint32_t>::max()
                            ? jarjest.size()
                            : static_cast<std::size_t>(std::lower_bound(jarjest.begin(), jarjest.end(), kuni_) -
                                                       jarjest.begin());
        return std::move(osa_);
    }

private:
    // A run of another trip begins: whether it is read, whole or for the
    // stops it passes.
    void uusJoon() {
        joonMatk_.assign(k_[kTrip]);
        const std::optional<uint32_t> i = leiaMatk(m_, leitud_, joonMatk_);
        const bool loe = i && *i >= alates_ && *i < kuni_ && m_.matkad[*i].uuesti && !m_.matkad[*i].ootel;
        const auto p = loe ? pikad_.find(*i) : pikad_.end();
        pikk_ = p == pikad_.end() ? nullptr : &p->second;
        // The first run of a trip read in the first pass is the one whose
        // warnings it gave.
        juba_ = loe && pikk_ == nullptr && m_.matkad[*i].hoiatatud && osa_.read.count(*i) == 0;
        matk_ = loe && pikk_ == nullptr ? &osa_.read[*i] : nullptr;
    }

    // The row k_ read whole into its trip's.
    void lisa() {
        StopTime r;
        reaks(k_, kStopTimes, r);
        Rida rida = loeRida(r, k_.rida, kohad_.leia(r.stop_id), osa_.tekstid, *matk_);
        rida.hoiata = !juba_;
        matk_->read.push_back(rida);
        ++ridu_;
        mahuta(static_cast<uint32_t>(leitud_));
    }

    // Past kEnimRidu, the trips of the highest numbers are left to the next
    // reading; one trip alone that is past it, i, is too long.
    void mahuta(uint32_t i) {
        std::map<uint32_t, MatkaRead>& uuesti = osa_.read;
        while (ridu_ > kEnimRidu && uuesti.size() > 1) {
            const auto viimane = std::prev(uuesti.end());
            ridu_ -= viimane->second.read.size();
            kuni_ = viimane->first;
            if (matk_ == &viimane->second) matk_ = nullptr;
            uuesti.erase(viimane);
        }
        if (ridu_ <= kEnimRidu || matk_ == nullptr) return;
        pikk_ = &pikad_[i];
        for (const Rida& r : matk_->read) lisaSiht(*pikk_, r.siht);
        ridu_ = 0;
        uuesti.erase(i);
        matk_ = nullptr;
    }

    CsvLugeja& l_;
    Matkad& m_;
    const Kohad& kohad_;
    const uint32_t alates_;
    uint32_t kuni_ = std::numeric_limits<uint32_t>::max();  // the trips from alates_ below it are read
    Osa osa_;
    std::map<uint32_t, std::vector<uint32_t>> pikad_;  // too long to keep, with the stops asked for they pass
    std::size_t ridu_ = 0;  // in osa_.read
    Kirje k_;
    std::string joonMatk_;
    int64_t leitud_ = -1;
    MatkaRead* matk_ = nullptr;  // the rows of the run's trip, if it is read again
    std::vector<uint32_t>* pikk_ = nullptr;  // or its stops, if it is too long
    bool juba_ = false;  // the run's rows were warned of in the first pass
};

// One reading again of stop_times.txt, for the trips jarjest[algus...] to be
// read again, as many of them, in order, as have rows that fit kEnimRidu
// together, up to line loppRida.
Tulemus<Osa> loeOsa(const Feed& f, Matkad& m, const Kohad& kohad, const std::vector<uint32_t>& jarjest, std::size_t algus,
                    long loppRida, Loetud& kohal) {
    Tulemus<AvatudTabel> b = avaPeatumised(f);
    if (!b) return b.viga();
    Lugemine lugemine(*b->lugeja, m, kohad, jarjest[algus]);
    if (!lugemine.loe(loppRida)) return csvVigaks(*b->lugeja, f, b->fail);
    return lugemine.lopeta(jarjest, kohal);
}

}  // namespace

Tulemus<> loeUuesti(const Feed& f, Teated& t, Matkad& m, const Kohad& kohad, Ootel& ootel,
                    const std::unordered_map<uint32_t, long>& lopud, Peatumised& siin, Loetud& kohal) {
    std::vector<uint32_t> failist;  // read from the file
    std::size_t koik = 0, lahus = 0;  // of all read again, those whose rows lie apart; the rest were too long to keep
    for (uint32_t i = 0; i < m.matkad.size(); ++i) {
        Matk& reis = m.matkad[i];
        // A trip too long, apart, is read again all the same, for every
        // stop asked for it passes.
        if (reis.labib && reis.jookse > 1) reis.uuesti = true;
        if (reis.pikk && reis.jookse <= 1) reis.uuesti = false;
        if (!reis.uuesti) continue;
        ++koik;
        lahus += reis.jookse > 1;
        if (!reis.ootel) failist.push_back(i);
    }
    if (koik == 0) return korras;
    siin.jata([&](uint32_t matk) { return m.matkad[matk].uuesti; });
    const std::string fail = failiNimi(f, "stop_times.txt");
    if (lahus > 0) {
        t.hoiatus(fail, 0,
                  tolgiN("{1} matka read ei ole failis koos; fail loeti nende jaoks teist korda",
                         "{1} matka read ei ole failis koos; fail loeti nende jaoks teist korda", lahus,
                         std::to_string(lahus)));
    }
    if (koik > lahus) {
        t.hoiatus(fail, 0,
                  tolgiN("{1} matka read on failis koos, kuid võtavad rohkem kui {2} MiB, mida lugedes mälus hoitakse; "
                         "fail loeti nende jaoks teist korda",
                         "{1} matka read on failis koos, kuid võtavad rohkem kui {2} MiB, mida lugedes mälus hoitakse; "
                         "fail loeti nende jaoks teist korda",
                         koik - lahus, std::to_string(koik - lahus), std::to_string(CsvLugeja::kEnimHoitud >> 20)));
    }
    auto o = ootel.read.begin();
    // The trips of ootel below kuni gone through, in order.
    const auto ootelKuni = [&](uint32_t kuni) {
        for (; o != ootel.read.end() && o->first < kuni; ++o) {
            kasitleMatk(fail, t, kohad, m, o->first, o->second, ootel.tekstid, siin, kohal);
        }
    };
    for (std::size_t algus = 0; algus < failist.size();) {
        long loppRida = 0;
        for (std::size_t j = algus; j < failist.size(); ++j) {
            const auto l = lopud.find(failist[j]);
            loppRida = std::max(loppRida, l == lopud.end() ? std::numeric_limits<long>::max() : l->second);
        }
        Tulemus<Osa> osa = loeOsa(f, m, kohad, failist, algus, loppRida, kohal);
        if (!osa) return osa.viga();
        for (auto& [i, matkaRead] : osa->read) {
            ootelKuni(i);
            kasitleMatk(fail, t, kohad, m, i, matkaRead, osa->tekstid, siin, kohal);
        }
        algus = osa->jargmine;
    }
    ootelKuni(std::numeric_limits<uint32_t>::max());
    return korras;
}
