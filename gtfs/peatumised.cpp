#include "peatumised.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "csvlugeja.h"
#include "keel.h"
#include "matkaread.h"
#include "tabel.h"
#include "tekst.h"
#include "uuesti.h"

namespace {

// The stops asked for from which a trip's rows are read ahead, before it is
// found to stop at one of them: with a thousand of a national feed's ten
// thousand, all but a few trips in a thousand do.
constexpr std::size_t kEtteAlates = 256;
// The runs of trips after which it is judged whether most stop where asked.
constexpr uint64_t kEtteProov = 64;

// The pass over stop_times.txt, by l, a run of rows of one trip at a time.
// Of each row, only its trip is split, and its stop while the run is of a
// trip kept that has not yet been found to stop where asked. Once it is,
// the rows before are read again from where they were kept, and the rest
// are read whole as they come: with every stop asked for, a row is parsed
// once.
class Kaik {
public:
    Kaik(const Feed& f, Teated& t, Matkad& m, const Kohad& kohad, Peatumised& siin, Loetud& kohal, AvatudTabel& a)
        : f_(f), t_(t), m_(m), kohad_(kohad), siin_(siin), kohal_(kohal), l_(*a.lugeja), fail_(a.fail),
          vahele_(t, a.fail), koigil_(kohad.peatused.size() >= kEtteAlates) {}

    // The file read to its end, and whether its rows can be used.
    Tulemus<> loe() {
        for (;;) {
            vahele_.loetud(ulejaanud());
            switch (l_.jargmine(k_, otse_ || pikk_ || (joon_ >= 0 && !labib_) ? kMatk | kPeatus : kMatk)) {
                case CsvLugeja::Samm::vale:
                    vahele_.loetud();
                    vahele_.jata(k_.rida, valeRida(l_));
                    continue;
                case CsvLugeja::Samm::viga:
                    return csvVigaks(l_, f_, fail_);
                case CsvLugeja::Samm::lopp:
                    lopetaJoon(std::numeric_limits<long>::max());
                    return vahele_.kasutatav();
                case CsvLugeja::Samm::kirje:
                    vahele_.loetud();
                    break;
            }
            // Rows of one trip mostly come together: look each run up once.
            if (!samad(k_[kTrip], joonMatk_)) uusJoon();
            reaga();
        }
    }

    // The trips found apart, to be read again.
    Lahus& lahus() { return lahus_; }

private:
    static constexpr CsvLugeja::Valik kMatk = CsvLugeja::ainult(kTrip);
    static constexpr CsvLugeja::Valik kPeatus = CsvLugeja::ainult(kStop);

    // With many stops asked for, nearly every trip kept stops at one, and
    // with a stop that most trips pass, as a busy station is, so do most:
    // then a trip's rows are read as they come from its first on, rather
    // than kept until it is found to and then read again.
    bool ette() const { return koigil_ || (alanud_ >= kEtteProov && labinud_ * 2 > alanud_); }

    // The rest of a run, where it lies, and the rows of it read: of a run
    // read as it comes, its rows at stops not asked for, read in part; else
    // the rows that change nothing, skipped: of a trip not kept, or one that
    // stops where asked but is to be read again, and of one kept up to a
    // stop asked for.
    long ulejaanud() {
        if (pikk_) {
            return static_cast<long>(l_.ohita(kTrip, joonMatk_, kStop, [&](std::string_view s) {
                lisaSiht(sihid_, kohad_.leia(s));
                return true;
            }));
        }
        if (otse_) {
            return static_cast<long>(l_.loeJarjest(kTrip, joonMatk_, CsvLugeja::kKoik, [&](const auto& valja, long rida) {
                if (read_.read.size() >= kEnimRidu) return false;
                const std::string_view s = valja(kStop);
                const uint32_t siht = kohad_.leia(s);
                if (siht == Kohad::kPole) {
                    lisaOsa(s, valja(kJrk), rida, tekstid_, read_);
                    return true;
                }
                if (!labib_) return false;  // the first: the run's own steps
                read_.read.push_back(loeRida(stopTime(valja), rida, siht, tekstid_, read_));
                return true;
            }));
        }
        return static_cast<long>(
            joon_ >= 0 && !labib_
                ? l_.ohita(kTrip, joonMatk_, kStop, [&](std::string_view s) { return kohad_.leia(s) == Kohad::kPole; })
                : l_.ohita(kTrip, joonMatk_));
    }

    // The row k_ begins a run of another trip: the run before ended, this
    // one's trip looked up, and a trip kept counted and its bytes kept.
    void uusJoon() {
        lopetaJoon(k_.rida - 1);
        joonMatk_.assign(k_[kTrip]);
        const std::optional<uint32_t> i = leiaMatk(m_, leitud_, joonMatk_);
        joon_ = i ? int64_t{*i} : -1;
        labib_ = false;
        if (joon_ >= 0 && m_.matkad[static_cast<size_t>(joon_)].pikk) {
            pikk_ = true;  // a run of a trip found too long before
        } else if (joon_ >= 0) {
            l_.lisaVeerud(k_, kPeatus);
            Matk& reis = m_.matkad[static_cast<size_t>(joon_)];
            if (reis.jookse < Matk::kEnimJookse) ++reis.jookse;
            if (reis.jookse == 2) lahus_.alusta();
            l_.hoia();
            otse_ = ette();
            ++alanud_;
        }
    }

    // The row k_ in its run: of a trip too long, its stop; the first at a
    // stop asked for makes the run one that stops where asked; a row of a
    // run read as it comes kept, up to the rows a trip may keep.
    void reaga() {
        if (pikk_) {
            lisaSiht(sihid_, kohad_.leia(k_[kStop]));
            return;
        }
        if (joon_ >= 0 && !labib_ && kohad_.leia(k_[kStop]) != Kohad::kPole) labiAlgab();
        if (otse_ && !labib_ && read_.read.size() >= kEnimRidu) {
            // A trip read ahead that has not yet stopped where asked, and
            // is as long as no trip is: kept, as one stop's run keeps it.
            unustaRead();
            otse_ = false;
        } else if (otse_ && read_.read.size() >= kEnimRidu) {
            liigaPikkLoetud();
        } else if (otse_) {
            lisaRida(l_, k_, false, kohad_, tekstid_, read_);
        }
    }

    // The run stops where asked, at the row k_. Kept bytes let go, past
    // their bound, are read in the second pass; else they stay kept, for
    // the trip to be read again whole if it must be.
    void labiAlgab() {
        labib_ = true;
        ++labinud_;
        if (otse_) {
            // read from its first row on
        } else if (l_.hoiab()) {
            if (!l_.hoitud().empty()) hoitudRead(l_, uuesti_, false, kohad_, tekstid_, read_);
            otse_ = true;
        } else {
            l_.unusta();
        }
    }

    // Too long to keep: its questions fail, and it is read no more but for
    // the stops it passes.
    void liigaPikkLoetud() {
        for (const Rida& r : read_.read) lisaSiht(sihid_, r.siht);
        lisaSiht(sihid_, kohad_.leia(k_[kStop]));
        unustaRead();
        l_.unusta();
        otse_ = false;
        pikk_ = true;
    }

    // The run ended at line lopp: what it found of its trip, and then
    // nothing of it kept.
    void lopetaJoon(long lopp) {
        if (pikk_) {
            m_.matkad[static_cast<size_t>(joon_)].labib = true;
            liigaPikk(kohad_, m_, static_cast<uint32_t>(joon_), sihid_, kohal_);
        } else if (joon_ >= 0 && labib_) {
            lopetaLabinud();
        }
        if (joon_ >= 0 && !pikk_) {
            lahus_.jata(m_.matkad[static_cast<size_t>(joon_)], static_cast<uint32_t>(joon_), l_, uuesti_, kohad_, lopp);
        }
        l_.unusta();
        unustaRead();
        otse_ = pikk_ = false;
        sihid_.clear();
    }

    // Of a run that stopped where asked: its rows read whole from its bytes
    // where what was read in part is wanted; the trip gone through now
    // where this is its only run and it was read as it came, else read
    // again.
    void lopetaLabinud() {
        Matk& reis = m_.matkad[static_cast<size_t>(joon_)];
        reis.labib = true;
        const bool sagedusest = m_.sagedused.count(static_cast<uint32_t>(joon_)) != 0;
        if (otse_ && vajabKoiki(read_, sagedusest) && l_.hoiab()) {
            unustaRead();
            hoitudRead(l_, uuesti_, true, kohad_, tekstid_, read_);
        } else if (otse_ && vajabKoiki(read_, sagedusest)) {
            otse_ = false;  // its bytes let go: in the second pass
        }
        if (reis.jookse > 1 || !otse_) {
            reis.uuesti = true;
        } else {
            kasitleMatk(fail_, t_, kohad_, m_, static_cast<uint32_t>(joon_), read_, tekstid_, siin_, kohal_);
            reis.hoiatatud = true;
        }
    }

    void unustaRead() {
        read_.clear();
        tekstid_.tekstid.clear();
    }

    const Feed& f_;
    Teated& t_;
    Matkad& m_;
    const Kohad& kohad_;
    Peatumised& siin_;
    Loetud& kohal_;
    CsvLugeja& l_;
    const std::string& fail_;
    Vahele vahele_;
    int64_t leitud_ = -1;     // the number of the trip found before
    std::string joonMatk_;    // the trip of the run of rows being read
    int64_t joon_ = -1;       // its number, or -1 for a trip not kept
    bool labib_ = false;      // whether the run stops where asked
    bool otse_ = false;       // its rows are read as they come, and kept
    bool pikk_ = false;       // it is too long to keep: its stops asked for are in sihid_
    std::vector<uint32_t> sihid_;
    MatkaRead read_;  // of the run, once it stops where asked
    Tekstid tekstid_;
    Kirje k_;
    std::unique_ptr<CsvLugeja> uuesti_;  // of the kept rows, read again
    Lahus lahus_;
    const bool koigil_;
    uint64_t alanud_ = 0, labinud_ = 0;  // runs of trips kept, and of them those that stop where asked
};

}  // namespace

// stop_times.txt: the departures of the trips that stop where asked.
Tulemus<> peatumised(const Feed& f, Teated& t, Matkad& m, const Kohad& kohad, Peatumised& siin,
                     std::vector<Kohal>& kysimustel) {
    kysimustel.assign(m.kysimused.size(), Kohal());
    Loetud kohal(kysimustel, kohad, m);
    Tulemus<AvatudTabel> a = avaPeatumised(f);
    if (!a) return a.viga();
    Kaik kaik(f, t, m, kohad, siin, kohal, *a);
    if (Tulemus<> v = kaik.loe(); !v) return v.viga();
    Tulemus<> r = loeUuesti(f, t, m, kohad, kaik.lahus().ootel, kaik.lahus().lopud, siin, kohal);
    kohal.lopeta();
    return r;
}

Tulemus<> kasutatavad(const Feed& f, const Koht& koht, const Kohal& kohal) {
    if (!kohal.liigaPikk.empty()) {
        return vigane(failiNimi(f, "stop_times.txt"),
                      tolgi("matkal „{1}“, mis siit läbi sõidab, on üle {2} rea: nii palju ridu mälus ei hoita",
                            kuvatav(kohal.liigaPikk), std::to_string(kEnimRidu)));
    }
    if (kohal.hea || kohal.jaetud == 0) return korras;
    const auto n = static_cast<unsigned long>(kohal.jaetud);
    return vigane(failiNimi(f, "stop_times.txt"),
                  tolgiN("peatuse „{1}“ (stop_id {2}) ridadest ei saa ühtki kasutada: kõik {3} jäeti vahele ({4})",
                         "peatuse „{1}“ (stop_id {2}) ridadest ei saa ühtki kasutada: kõik {3} jäeti vahele ({4})", n,
                         kuvatav(koht.nimi), kuvatav(koht.id), std::to_string(n), jaetuPohjused(kohal.pohjused)));
}
