#include "peatumised.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "keel.h"
#include "tabel.h"
#include "reeglid.h"
#include "tekst.h"

namespace {

constexpr int32_t kPole = std::numeric_limits<int32_t>::min();  // of a time: none
constexpr int64_t kPoleJrk = std::numeric_limits<int64_t>::min();  // of a stop_sequence: none
constexpr uint32_t kPoleKohta = std::numeric_limits<uint32_t>::max();

// A row of stop_times.txt of a trip that stops where asked, read whole, in
// the few bytes that let a long trip's rows all be kept.
struct Rida {
    int64_t rida = 0;
    double kaugus = std::numeric_limits<double>::quiet_NaN();  // shape_dist_traveled, NaN for none
    int64_t jrk = kPoleJrk;       // stop_sequence, kPoleJrk for one that is no number
    int32_t aeg = kPole;          // departure_time, else arrival_time, in seconds; kPole for none
    uint32_t siht = kPoleKohta;   // the stop asked for it is at, in Kohad::peatused
    uint32_t tekst = kPoleKohta;  // the text of a number or time that warns, in Tekstid
    bool pealeEi = false;         // pickup_type 1: nobody boards
    bool vigane = false;          // a time or stop_sequence that is none
    bool lyhike = false;          // a time without its seconds
    bool pikk = false;            // a time past 999:59:59
    bool hoiata = true;           // its warnings are yet to be given
};

// The texts the warnings of rows quote. A row's text is only kept for a
// warning, which shows some of it, and a file shows twenty: so a few of
// their first bytes are kept, and past a number of them none.
struct Tekstid {
    std::vector<std::string> tekstid;

    uint32_t lisa(std::string_view s) {
        if (tekstid.size() >= 1000) return kPoleKohta;
        tekstid.emplace_back(s.substr(0, 200));
        if (s.size() > 200) tekstid.back() += "...";
        return static_cast<uint32_t>(tekstid.size() - 1);
    }
    std::string_view operator[](uint32_t i) const {
        if (i == kPoleKohta) return "...";
        return tekstid[i];
    }
};

// The rows a trip, or all trips read again, may keep at most: a trip longer
// than a national feed's longest a thousand times over is no trip.
constexpr std::size_t kEnimRidu = 1000000;

// The stops asked for from which a trip's rows are read ahead, before it is
// found to stop at one of them: with a thousand of a national feed's ten
// thousand, all but a few trips in a thousand do.
constexpr std::size_t kEtteAlates = 256;
// The runs of trips after which it is judged whether most stop where asked.
constexpr uint64_t kEtteProov = 64;

struct StopTime {
    std::string_view trip_id, stop_id, stop_sequence, arrival_time, departure_time, pickup_type, shape_dist_traveled;
};
constexpr Veerg<StopTime> kStopTimes[] = {
    {"trip_id", &StopTime::trip_id, kNoutud},
    {"stop_id", &StopTime::stop_id, kNoutud},
    {"stop_sequence", &StopTime::stop_sequence, kNoutud},
    {"arrival_time", &StopTime::arrival_time},
    {"departure_time", &StopTime::departure_time},
    {"pickup_type", &StopTime::pickup_type},
    {"shape_dist_traveled", &StopTime::shape_dist_traveled},
};

// A row's columns, as valja(c) gives the c-th.
template <typename Valja>
StopTime stopTime(const Valja& valja) {
    StopTime r;
    for (std::size_t i = 0; i < std::size(kStopTimes); ++i) r.*kStopTimes[i].kuhu = valja(i);
    return r;
}

// What the pass reads of every row: its trip, and whether it is at the stop.
constexpr std::size_t kTrip = veerg(kStopTimes, &StopTime::trip_id);
constexpr std::size_t kStop = veerg(kStopTimes, &StopTime::stop_id);
constexpr std::size_t kJrk = veerg(kStopTimes, &StopTime::stop_sequence);

// The rows of one trip, and the stop of the last of them: of a trip's stops
// only its last is named in the plan (where it goes, for want of a
// headsign), so the others are not looked up. A row at a stop not asked
// for is read in part (osaline) where it can be: its stop_sequence alone,
// which orders the trip and finds its ends. Its times are wanted only to
// interpolate, or for a trip of frequencies, and then the trip is read
// again whole.
struct MatkaRead {
    std::vector<Rida> read;
    int64_t viimaneJrk = kPoleJrk;
    std::string viimane;  // the stop_id of the row of the greatest stop_sequence, the later of two
    bool osaline = false;  // some rows are read in part
    bool ajata = false;    // a row at a stop asked for has no time

    void clear() {
        read.clear();
        viimaneJrk = kPoleJrk;
        viimane.clear();
        osaline = ajata = false;
    }
};

// The row's stop_sequence into r, and the trip's last stop; false for one
// that is no number, with its text kept to warn.
bool loeJrk(std::string_view jrkTekst, std::string_view peatus, Tekstid& tekstid, MatkaRead& matk, Rida& r) {
    const auto jrk = taisarv64(jrkTekst);
    if (!jrk || *jrk == kPoleJrk) {
        r.vigane = true;
        r.tekst = tekstid.lisa(jrkTekst);
        return false;
    }
    r.jrk = *jrk;
    if (r.jrk >= matk.viimaneJrk) {
        matk.viimaneJrk = r.jrk;
        matk.viimane.assign(puhasId(peatus));
    }
    return true;
}

Rida loeRida(const StopTime& k, long nr, uint32_t siht, Tekstid& tekstid, MatkaRead& matk) {
    Rida r;
    r.rida = nr;
    r.siht = siht;
    if (!loeJrk(k.stop_sequence, k.stop_id, tekstid, matk, r)) return r;
    const std::string_view s = k.departure_time.empty() ? k.arrival_time : k.departure_time;
    if (!s.empty()) {
        const std::optional<int32_t> aeg = sekundid(s, &r.lyhike, &r.pikk);
        r.vigane = !aeg;
        if (aeg) r.aeg = *aeg;
        if (r.vigane || r.lyhike) r.tekst = tekstid.lisa(s);
    }
    r.kaugus = murdarv(k.shape_dist_traveled).value_or(std::numeric_limits<double>::quiet_NaN());
    r.pealeEi = k.pickup_type == "1";
    if (siht != kPoleKohta && !r.vigane && r.aeg == kPole) matk.ajata = true;
    return r;
}

// A row at a stop not asked for, read in part.
void lisaOsa(std::string_view peatus, std::string_view jrk, long rida, Tekstid& tekstid, MatkaRead& matk) {
    Rida r;
    r.rida = rida;
    loeJrk(jrk, peatus, tekstid, matk, r);
    matk.read.push_back(r);
    matk.osaline = true;
}

// The record k, read by l with its trip and stop, into the rows of its trip:
// whole where it is at a stop asked for or koik says so, else in part.
void lisaRida(CsvLugeja& l, Kirje& k, bool koik, const Kohad& kohad, Tekstid& tekstid, MatkaRead& matk) {
    const uint32_t siht = kohad.leia(k[kStop]);
    if (koik || siht != Kohad::kPole) {
        l.lisaVeerud(k, CsvLugeja::kKoik);
        StopTime r;
        reaks(k, kStopTimes, r);
        matk.read.push_back(loeRida(r, k.rida, siht, tekstid, matk));
        return;
    }
    l.lisaVeerud(k, CsvLugeja::ainult(kJrk));
    lisaOsa(k[kStop], k[kJrk], k.rida, tekstid, matk);
}

// What became of the rows at the stops asked for, for each question
// (Kohal); but that a row gave what it should is kept by its stop, in a bit,
// where no question of the stop asks for routes, and given to the
// questions once the pass ends: a row's questions lie far apart in memory,
// its stop's bit does not.
class Loetud {
public:
    Loetud(std::vector<Kohal>& kohal, const Kohad& kohad, const Matkad& m)
        : kohal_(kohal), kohad_(kohad), m_(m), hea_(kohad.peatused.size()), kysimustel_(kohad.peatused.size()) {
        for (std::size_t g = 0; g < kysimustel_.size(); ++g) {
            for (const auto& [q, _] : kohad.peatused[g].kysimused) {
                if (!m.kysimused[q].lubatud.empty()) kysimustel_[g] = true;
            }
        }
    }
    Kohal& operator[](std::size_t q) { return kohal_[q]; }

    // A row at stop g, of trip matk, that gave what it should.
    void hea(uint32_t g, uint32_t matk) {
        if (!kysimustel_[g]) {
            hea_[g] = true;
            return;
        }
        for (const auto& [q, _] : kohad_.peatused[g].kysimused) {
            if (m_.lubab(q, matk)) kohal_[q].hea = true;
        }
    }
    // What the stops' bits say given to their questions.
    void lopeta() {
        for (std::size_t g = 0; g < hea_.size(); ++g) {
            if (!hea_[g]) continue;
            for (const auto& [q, _] : kohad_.peatused[g].kysimused) kohal_[q].hea = true;
        }
    }

private:
    std::vector<Kohal>& kohal_;
    const Kohad& kohad_;
    const Matkad& m_;
    std::vector<bool> hea_;         // by stop, of those whose questions ask for every route
    std::vector<bool> kysimustel_;  // by stop: a question of it asks for routes, and is told by each row
};

// What a row read in part lacks is wanted: an untimed stop to interpolate,
// or the first stop's time of a trip of frequencies.
bool vajabKoiki(const MatkaRead& matk, bool sagedusest) { return matk.osaline && (matk.ajata || sagedusest); }

// The rows of one trip, all of them, into its departures from the stops
// asked for: each trip's first and last stop, the untimed stops interpolated.
// The last stop of a trip, and a stop where nobody boards, is no departure;
// a trip that starts and ends at one stop keeps its start. What becomes of
// each row at a stop asked for is counted in kohal.
void kasitleMatk(const std::string& fail, Teated& t, const Kohad& kohad, Matkad& m, uint32_t matk,
                 MatkaRead& matkaRead, const Tekstid& tekstid, Peatumised& siin, Loetud& kohal) {
    Matk& reis = m.matkad[matk];
    std::vector<Rida>& read = matkaRead.read;
    const bool sagedusest = m.sagedused.count(matk) != 0;
    // A row at a stop asked for skipped, with its warning where it is yet
    // to be given.
    const auto jata = [&](const Rida& r, const Lause& pohjus) {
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
    };
    // A row at a stop asked for that gave what it should.
    const auto hea = [&](const Rida& r) { kohal.hea(r.siht, matk); };
    int64_t esimene = std::numeric_limits<int64_t>::max();
    for (const Rida& r : read) {
        if (r.jrk != kPoleJrk) esimene = std::min(esimene, r.jrk);
    }
    // Warnings in file order, for the rows that matter.
    for (const Rida& r : read) {
        const std::string_view tekst = tekstid[r.tekst];
        if (r.jrk == kPoleJrk) {
            jata(r, lause("stop_sequence „{1}“ ei ole täisarv", kuvatav(tekst)));
        } else if (r.siht != kPoleKohta || (sagedusest && r.jrk == esimene)) {
            if (r.vigane) {
                jata(r, r.pikk ? lause("aeg „{1}“ on üle 999 tunni, kaugemale kui ükski päeva fail ulatub", kuvatav(tekst))
                               : lause("aeg „{1}“ ei ole kujul H:MM:SS", kuvatav(tekst)));
            } else if (r.lyhike && r.hoiata) {
                t.hoiatus(fail, r.rida,
                          [&] { return tolgi("aeg „{1}“ on ilma sekunditeta; see loetakse {1}:00", kuvatav(tekst)); });
            }
        }
    }
    read.erase(std::remove_if(read.begin(), read.end(), [](const Rida& r) { return r.jrk == kPoleJrk; }), read.end());
    if (read.empty()) return;
    // Mostly in order already, and then without the sort's buffer.
    const auto jarjest = [](const Rida& a, const Rida& b) { return a.jrk < b.jrk; };
    if (!std::is_sorted(read.begin(), read.end(), jarjest)) std::stable_sort(read.begin(), read.end(), jarjest);
    // Two stops of one stop_sequence: which comes first, and which is the
    // last, nobody can tell.
    for (size_t i = 1; i < read.size(); ++i) {
        if (read[i].jrk != read[i - 1].jrk) continue;
        const Lause pohjus = lause("matkal „{1}“ on kaks peatust, mille stop_sequence on {2} (read {3} ja {4}): matk "
                                   "jäetakse vahele",
                                   kuvatav(m.idd[matk]), std::to_string(read[i].jrk),
                                   std::to_string(read[i - 1].rida), std::to_string(read[i].rida));
        if (read[i].hoiata || read[i - 1].hoiata) t.hoiatus(fail, read[i].rida, [&] { return pohjus.tekst(); });
        for (Rida& r : read) {
            r.hoiata = false;
            if (!r.vigane) jata(r, pohjus);
        }
        return;
    }
    if (read.front().aeg != kPole) reis.esimene = read.front().aeg;
    reis.viimane = m.lopud.lisa(matkaRead.viimane).first;
    if (sagedusest && !reis.esimeneAeg()) {
        const Lause pohjus = lause("sageduse järgi sõitva matka esimesel peatusel ei ole aega; matk jäetakse vahele");
        if (read.front().hoiata) t.hoiatus(fail, read.front().rida, [&] { return pohjus.tekst(); });
        for (Rida& r : read) {
            r.hoiata = false;
            if (!r.vigane) jata(r, pohjus);
        }
        return;
    }
    // The trip's points, for the times of its untimed stops: made only for
    // a trip that has one, and then asked for in order.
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
            hea(r);
            continue;
        }
        if (r.aeg != kPole) {
            siin.lisa(r.siht, Peatumine::uus(matk, Allikas::aeg, r.aeg));
            hea(r);
            continue;
        }
        if (const auto aeg = vahepealne(i)) {
            siin.lisa(r.siht, Peatumine::uus(matk, Allikas::vahepealne, *aeg));
            hea(r);
        } else {
            jata(r, lause("aega ei saa arvutada: matkal ei ole enne ja pärast seda peatust aegu"));
        }
    }
}

// The rows of stop_times.txt kept by l from hoitud(), read again.
// The reader made for it the first time is kept in lugeja for the next.
void hoitudRead(const CsvLugeja& l, std::unique_ptr<CsvLugeja>& lugeja, bool koik, const Kohad& kohad,
                Tekstid& tekstid, MatkaRead& read) {
    const std::string_view baidid = l.hoitud();
    if (lugeja) {
        lugeja->loeUuesti(tekstiLugeja(baidid), l.hoitudRida());
    } else {
        lugeja = std::make_unique<CsvLugeja>(tekstiLugeja(baidid), l, l.hoitudRida());
    }
    CsvLugeja& uuesti = *lugeja;
    Kirje k;
    for (;;) {
        const CsvLugeja::Samm s = uuesti.jargmine(k, CsvLugeja::ainult(kTrip) | CsvLugeja::ainult(kStop));
        if (s == CsvLugeja::Samm::kirje) lisaRida(uuesti, k, koik, kohad, tekstid, read);
        if (s == CsvLugeja::Samm::lopp || s == CsvLugeja::Samm::viga) break;
    }
}

// Opens stop_times.txt, which must be there.
Tulemus<AvatudTabel> avaPeatumised(const Feed& f) {
    Tulemus<AvatudTabel> r = avaTabel(f, "stop_times.txt", veeruNimed(kStopTimes), true);
    if (r && r->tabel != Tabel::olemas) return puuduvTabel(r->tabel, r->fail);
    return r;
}

// Of a trip too long to keep, the stops asked for it passes, each once.
void lisaSiht(std::vector<uint32_t>& sihid, uint32_t siht) {
    if (siht != Kohad::kPole && std::find(sihid.begin(), sihid.end(), siht) == sihid.end()) sihid.push_back(siht);
}

// Trip matk, of more rows than are kept, fails the questions whose stops
// sihid it passes: theirs alone, not the run.
void liigaPikk(const Kohad& kohad, Matkad& m, uint32_t matk, const std::vector<uint32_t>& sihid, Loetud& kohal) {
    m.matkad[matk].pikk = true;
    for (const uint32_t g : sihid) {
        for (const auto& [q, _] : kohad.peatused[g].kysimused) {
            if (m.lubab(q, matk) && kohal[q].liigaPikk.empty()) kohal[q].liigaPikk.assign(m.idd[matk]);
        }
    }
}

// The runs of the trips kept, as their bytes, for as long as a ring of
// kBaite holds them: a trip found to stop where asked whose rows lie apart
// has its runs read again from here, not from the file. Made once the
// first trip kept is seen a second time: a feed whose rows are together
// costs nothing of it.
class Rengas {
public:
    static constexpr std::size_t kBaite = std::size_t{8} << 20;

    Rengas() : baidid_(kBaite) {}

    // Keeps the run of trip matk, its bytes b from line rida; one longer
    // than the ring is let go, and the trip's runs with it.
    void lisa(uint32_t matk, std::string_view b, long rida) {
        if (b.size() > kBaite) {
            kaota(matk);
            return;
        }
        while (!jooksud_.empty() && kirjutatud_ + b.size() - jooksud_.front().algus > kBaite) vabasta();
        const std::size_t kus = kirjutatud_ % kBaite;
        const std::size_t esimene = std::min(b.size(), kBaite - kus);
        std::memcpy(baidid_.data() + kus, b.data(), esimene);
        std::memcpy(baidid_.data(), b.data() + esimene, b.size() - esimene);
        auto [j, uus] = matkad_.try_emplace(matk, Matkal{kPole, 0});
        jooksud_.push_back({kirjutatud_, static_cast<uint32_t>(b.size()), matk, rida, j->second.viimane});
        j->second = {esimeneJooks_ + jooksud_.size() - 1, j->second.jookse + 1};
        kirjutatud_ += b.size();
    }

    // A run of matk not kept: its runs are no longer all here.
    void kaota(uint32_t matk) { matkad_[matk] = {kPole, 0}; }

    // Whether the ring holds all jookse runs of matk.
    bool koik(uint32_t matk, uint32_t jookse) const {
        const auto j = matkad_.find(matk);
        return j != matkad_.end() && j->second.jookse == jookse && j->second.viimane != kPole;
    }

    // Calls f(bytes, line) for each run of matk it holds, in the file's
    // order, and forgets them.
    template <typename F>
    void loe(uint32_t matk, F&& f) {
        const auto j = matkad_.find(matk);
        if (j == matkad_.end()) return;
        std::vector<uint64_t> jarjest;
        for (uint64_t i = j->second.viimane; i != kPole; i = jooksud_[i - esimeneJooks_].eelmine) jarjest.push_back(i);
        matkad_.erase(j);
        std::string koos;  // a run across the ring's end, whole
        for (auto i = jarjest.rbegin(); i != jarjest.rend(); ++i) {
            const Jooks& r = jooksud_[*i - esimeneJooks_];
            const std::size_t kus = r.algus % kBaite;
            if (kus + r.pikkus <= kBaite) {
                f(std::string_view(baidid_.data() + kus, r.pikkus), r.rida);
                continue;
            }
            koos.assign(baidid_.data() + kus, kBaite - kus);
            koos.append(baidid_.data(), r.pikkus - koos.size());
            f(std::string_view(koos), r.rida);
        }
    }

private:
    static constexpr uint64_t kPole = UINT64_MAX;
    struct Jooks {
        uint64_t algus;    // in the bytes written
        uint32_t pikkus;
        uint32_t matk;
        long rida;
        uint64_t eelmine;  // the trip's run before, by its number, or kPole
    };
    struct Matkal {
        uint64_t viimane;  // its last run's number, or kPole once a run of it is let go
        uint32_t jookse;   // its runs kept
    };

    // The oldest run let go, and its trip's runs with it.
    void vabasta() {
        const Jooks& r = jooksud_.front();
        const auto j = matkad_.find(r.matk);
        if (j != matkad_.end()) j->second = {kPole, 0};
        jooksud_.pop_front();
        ++esimeneJooks_;
    }

    std::vector<char> baidid_;
    uint64_t kirjutatud_ = 0;
    std::deque<Jooks> jooksud_;
    uint64_t esimeneJooks_ = 0;  // the number of jooksud_.front()
    std::unordered_map<uint32_t, Matkal> matkad_;
};

// The trips whose rows lie apart read whole from the runs kept of them, as
// they were found to stop where asked, and then from each run of them as
// it comes, to be gone through once the file is read: at most kEnimRidu
// rows of them, past which a trip is read again from the file.
struct Ootel {
    std::map<uint32_t, MatkaRead> read;
    Tekstid tekstid;
    std::size_t ridu = 0;
};

// The trips whose rows lie apart, as the pass finds them: their runs in a
// ring once one is seen, and each one that stops where asked read whole
// from them into ootel, or else to be read again from the file up to the
// end of its last run, in lopud.
struct Lahus {
    std::unique_ptr<Rengas> rengas;  // once a trip kept is seen apart
    Ootel ootel;
    std::unordered_map<uint32_t, long> lopud;

    // A trip kept is seen a second time: the ring is made, if it is not.
    void alusta() {
        if (!rengas) rengas = std::make_unique<Rengas>();
    }

    // Of a run of trip nr, ended at line lopp, whose bytes l keeps: its
    // bytes kept in the ring; the rows of a trip found apart that stops
    // where asked read from them, its runs before from the ring; else it is
    // read again from the file, up to its last run. lugeja reads them.
    void jata(Matk& reis, uint32_t nr, const CsvLugeja& l, std::unique_ptr<CsvLugeja>& lugeja, const Kohad& kohad,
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

private:
    // The rows of trip matk in baidid, from line rida, read whole into
    // ootel, warned of where hoiata says; false when they are past what it
    // holds, and then none of the trip's are held.
    bool ootele(uint32_t matk, std::string_view baidid, long rida, bool hoiata, const CsvLugeja& l,
                std::unique_ptr<CsvLugeja>& lugeja, const Kohad& kohad) {
        MatkaRead& r = ootel.read[matk];
        const std::size_t enne = r.read.size();
        if (lugeja) {
            lugeja->loeUuesti(tekstiLugeja(baidid), rida);
        } else {
            lugeja = std::make_unique<CsvLugeja>(tekstiLugeja(baidid), l, rida);
        }
        Kirje k;
        for (CsvLugeja::Samm s; (s = lugeja->jargmine(k)) != CsvLugeja::Samm::lopp && s != CsvLugeja::Samm::viga;) {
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
};

// One reading again of stop_times.txt, for the trips jarjest[algus...] to be
// read again, as many of them, in order, as have rows that fit kEnimRidu
// together: their departures into siin. Returns where in jarjest the next
// reading begins, the end when none need.
// The rows of a reading again, of the trips it read, in order.
struct Osa {
    std::map<uint32_t, MatkaRead> read;
    Tekstid tekstid;
    std::size_t jargmine;  // where in jarjest the next reading begins
};

Tulemus<Osa> loeOsa(const Feed& f, Matkad& m, const Kohad& kohad, const std::vector<uint32_t>& jarjest, std::size_t algus,
                    long loppRida, Loetud& kohal) {
    Tulemus<AvatudTabel> b = avaPeatumised(f);
    if (!b) return b.viga();
    CsvLugeja& l = *b->lugeja;
    const uint32_t alates = jarjest[algus];
    uint32_t kuni = std::numeric_limits<uint32_t>::max();  // the trips from alates below it are read
    Osa osa;
    std::map<uint32_t, MatkaRead>& uuesti = osa.read;
    std::map<uint32_t, std::vector<uint32_t>> pikad;  // too long to keep, with the stops asked for they pass
    std::size_t ridu = 0;  // in uuesti
    Tekstid& tekstid = osa.tekstid;
    Kirje k;
    std::string joonMatk;
    int64_t leitud = -1;
    MatkaRead* matk = nullptr;  // the rows of the run's trip, if it is read again
    std::vector<uint32_t>* pikk = nullptr;  // or its stops, if it is too long
    bool juba = false;  // the run's rows were warned of in the first pass
    bool esimene = true;
    // Past kEnimRidu, the trips of the highest numbers are left to the next
    // reading; one trip alone that is past it is too long.
    const auto mahuta = [&](uint32_t i) {
        while (ridu > kEnimRidu && uuesti.size() > 1) {
            const auto viimane = std::prev(uuesti.end());
            ridu -= viimane->second.read.size();
            kuni = viimane->first;
            if (matk == &viimane->second) matk = nullptr;
            uuesti.erase(viimane);
        }
        if (ridu <= kEnimRidu || matk == nullptr) return;
        pikk = &pikad[i];
        for (const Rida& r : matk->read) lisaSiht(*pikk, r.siht);
        ridu = 0;
        uuesti.erase(i);
        matk = nullptr;
    };
    for (;;) {
        if (!esimene && matk == nullptr && pikk == nullptr) l.ohita(kTrip, joonMatk);  // a trip not read again
        const CsvLugeja::Samm s = l.jargmine(k);
        if (s == CsvLugeja::Samm::lopp) break;
        if (s == CsvLugeja::Samm::viga) return csvVigaks(l, f, b->fail);
        if (s == CsvLugeja::Samm::vale) continue;  // warned of in the first pass
        if (k.rida > loppRida) break;  // past the last run of the trips it reads
        if (esimene || !samad(k[kTrip], joonMatk)) {
            esimene = false;
            joonMatk.assign(k[kTrip]);
            const auto arvatav = static_cast<uint32_t>(leitud + 1);
            const std::optional<uint32_t> i =
                arvatav < m.idd.size() && m.idd[arvatav] == joonMatk ? std::optional<uint32_t>(arvatav) : m.idd.leia(joonMatk);
            if (i) leitud = *i;
            const bool loe = i && *i >= alates && *i < kuni && m.matkad[*i].uuesti && !m.matkad[*i].ootel;
            const auto p = loe ? pikad.find(*i) : pikad.end();
            pikk = p == pikad.end() ? nullptr : &p->second;
            // The first run of a trip read in the first pass is the one
            // whose warnings it gave.
            juba = loe && pikk == nullptr && m.matkad[*i].hoiatatud && uuesti.count(*i) == 0;
            matk = loe && pikk == nullptr ? &uuesti[*i] : nullptr;
        }
        if (pikk != nullptr) {
            lisaSiht(*pikk, kohad.leia(k[kStop]));
            continue;
        }
        if (matk == nullptr) continue;
        StopTime r;
        reaks(k, kStopTimes, r);
        Rida rida = loeRida(r, k.rida, kohad.leia(r.stop_id), tekstid, *matk);
        rida.hoiata = !juba;
        matk->read.push_back(rida);
        ++ridu;
        mahuta(static_cast<uint32_t>(leitud));
    }
    for (const auto& [i, sihid] : pikad) {
        liigaPikk(kohad, m, i, sihid, kohal);
        m.matkad[i].uuesti = false;  // read no more
    }
    osa.jargmine = kuni == std::numeric_limits<uint32_t>::max()
                       ? jarjest.size()
                       : static_cast<std::size_t>(std::lower_bound(jarjest.begin(), jarjest.end(), kuni) - jarjest.begin());
    return osa;
}

// The trips whose rows lie apart, or are too long to keep, read again with
// a warning that says how many, and gone through in the order of the trips:
// those of ootel from the runs kept of them, the others from the file, theirs
// only, in as many readings as their rows need, so that no number of them
// makes a feed unanswerable. A reading of the file ends past the last run of
// the trips it reads, by their lines in lopud.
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

}  // namespace

// stop_times.txt: the departures of the trips that stop where asked.
Tulemus<> peatumised(const Feed& f, Teated& t, Matkad& m, const Kohad& kohad, Peatumised& siin,
                     std::vector<Kohal>& kysimustel) {
    kysimustel.assign(m.kysimused.size(), Kohal());
    Loetud kohal(kysimustel, kohad, m);
    // The number of the trip of a run of rows, or -1 for one not kept: first
    // where feeds mostly have it, after the trip found before.
    int64_t leitud = -1;
    const auto matkuNr = [&](std::string_view id) -> int64_t {
        const auto arvatav = static_cast<uint32_t>(leitud + 1);
        const auto i = arvatav < m.idd.size() && m.idd[arvatav] == id ? std::optional<uint32_t>(arvatav) : m.idd.leia(id);
        if (!i) return -1;
        return leitud = *i;
    };
    Tulemus<AvatudTabel> a = avaPeatumised(f);
    if (!a) return a.viga();
    CsvLugeja& l = *a->lugeja;
    Vahele vahele(t, a->fail);
    // Of each row, only its trip is split, and its stop while the run is of
    // a trip kept that has not yet been found to stop where asked. Once it
    // is, the rows before are read again from where they were kept, and the
    // rest are read whole as they come: with every stop asked for, a row is
    // parsed once.
    constexpr CsvLugeja::Valik kMatk = CsvLugeja::ainult(kTrip);
    constexpr CsvLugeja::Valik kPeatus = CsvLugeja::ainult(kStop);
    std::string joonMatk;  // the trip of the run of rows being read
    int64_t joon = -1;     // its number, or -1 for a trip not kept
    bool labib = false;    // whether the run stops where asked
    bool otse = false;     // its rows are read as they come, and kept
    bool pikk = false;     // it is too long to keep: its stops asked for are in sihid
    std::vector<uint32_t> sihid;
    MatkaRead read;  // of the run, once it stops where asked
    Tekstid tekstid;
    Kirje k;
    std::unique_ptr<CsvLugeja> uuesti;  // of the kept rows, read again
    Lahus lahus;
    // With many stops asked for, nearly every trip kept stops at one, and
    // with a stop that most trips pass, as a busy station is, so do most:
    // then a trip's rows are read as they come from its first on, rather
    // than kept until it is found to and then read again.
    const bool koigil = kohad.peatused.size() >= kEtteAlates;
    uint64_t alanud = 0, labinud = 0;  // runs of trips kept, and of them those that stop where asked
    const auto ette = [&] { return koigil || (alanud >= kEtteProov && labinud * 2 > alanud); };
    const auto lopetaJoon = [&](long lopp) {
        if (pikk) {
            m.matkad[static_cast<size_t>(joon)].labib = true;
            liigaPikk(kohad, m, static_cast<uint32_t>(joon), sihid, kohal);
        } else if (joon >= 0 && labib) {
            Matk& reis = m.matkad[static_cast<size_t>(joon)];
            reis.labib = true;
            const bool sagedusest = m.sagedused.count(static_cast<uint32_t>(joon)) != 0;
            if (otse && vajabKoiki(read, sagedusest) && l.hoiab()) {
                read.clear();
                tekstid.tekstid.clear();
                hoitudRead(l, uuesti, true, kohad, tekstid, read);
            } else if (otse && vajabKoiki(read, sagedusest)) {
                otse = false;  // its bytes let go: in the second pass
            }
            if (reis.jookse > 1 || !otse) {
                reis.uuesti = true;
            } else {
                kasitleMatk(a->fail, t, kohad, m, static_cast<uint32_t>(joon), read, tekstid, siin, kohal);
                reis.hoiatatud = true;
            }
        }
        if (joon >= 0 && !pikk) {
            lahus.jata(m.matkad[static_cast<size_t>(joon)], static_cast<uint32_t>(joon), l, uuesti, kohad, lopp);
        }
        l.unusta();
        read.clear();
        tekstid.tekstid.clear();
        otse = pikk = false;
        sihid.clear();
    };
    for (bool edasi = true; edasi;) {
        // The rest of a run, where it lies: of a run read as it comes, its
        // rows at stops not asked for, read in part; else the rows that
        // change nothing, skipped: of a trip not kept, or one that stops
        // where asked but is to be read again, and of one kept up to a
        // stop asked for.
        if (pikk) {
            vahele.loetud(static_cast<long>(l.ohita(kTrip, joonMatk, kStop, [&](std::string_view s) {
                lisaSiht(sihid, kohad.leia(s));
                return true;
            })));
        } else if (otse) {
            vahele.loetud(static_cast<long>(l.loeJarjest(kTrip, joonMatk, CsvLugeja::kKoik, [&](const auto& valja, long rida) {
                if (read.read.size() >= kEnimRidu) return false;
                const std::string_view s = valja(kStop);
                const uint32_t siht = kohad.leia(s);
                if (siht == Kohad::kPole) {
                    lisaOsa(s, valja(kJrk), rida, tekstid, read);
                    return true;
                }
                if (!labib) return false;  // the first: the run's own steps
                read.read.push_back(loeRida(stopTime(valja), rida, siht, tekstid, read));
                return true;
            })));
        } else {
            vahele.loetud(static_cast<long>(
                joon >= 0 && !labib
                    ? l.ohita(kTrip, joonMatk, kStop, [&](std::string_view s) { return kohad.leia(s) == Kohad::kPole; })
                    : l.ohita(kTrip, joonMatk)));
        }
        switch (l.jargmine(k, otse || pikk || (joon >= 0 && !labib) ? kMatk | kPeatus : kMatk)) {
            case CsvLugeja::Samm::vale:
                vahele.loetud();
                vahele.jata(k.rida, valeRida(l));
                continue;
            case CsvLugeja::Samm::viga:
                return csvVigaks(l, f, a->fail);
            case CsvLugeja::Samm::lopp:
                lopetaJoon(std::numeric_limits<long>::max());
                edasi = false;
                continue;
            case CsvLugeja::Samm::kirje:
                vahele.loetud();
                break;
        }
        // Rows of one trip mostly come together: look each run up once.
        if (!samad(k[kTrip], joonMatk)) {
            lopetaJoon(k.rida - 1);
            joonMatk.assign(k[kTrip]);
            joon = matkuNr(joonMatk);
            labib = false;
            if (joon >= 0 && m.matkad[static_cast<size_t>(joon)].pikk) {
                pikk = true;  // a run of a trip found too long before
            } else if (joon >= 0) {
                l.lisaVeerud(k, kPeatus);
                Matk& reis = m.matkad[static_cast<size_t>(joon)];
                if (reis.jookse < Matk::kEnimJookse) ++reis.jookse;
                if (reis.jookse == 2) lahus.alusta();
                l.hoia();
                otse = ette();
                ++alanud;
            }
        }
        if (pikk) {
            lisaSiht(sihid, kohad.leia(k[kStop]));
            continue;
        }
        if (joon >= 0 && !labib && kohad.leia(k[kStop]) != Kohad::kPole) {
            labib = true;
            ++labinud;
            // Kept bytes let go, past their bound, are read in the second
            // pass; else they stay kept, for the trip to be read again whole
            // if it must be.
            if (otse) {
                // read from its first row on
            } else if (l.hoiab()) {
                if (!l.hoitud().empty()) hoitudRead(l, uuesti, false, kohad, tekstid, read);
                otse = true;
            } else {
                l.unusta();
            }
        }
        if (otse && !labib && read.read.size() >= kEnimRidu) {
            // A trip read ahead that has not yet stopped where asked, and
            // is as long as no trip is: kept, as one stop's run keeps it.
            read.clear();
            tekstid.tekstid.clear();
            otse = false;
        } else if (otse && read.read.size() >= kEnimRidu) {
            // Too long to keep: its questions fail, and it is read no more
            // but for the stops it passes.
            for (const Rida& r : read.read) lisaSiht(sihid, r.siht);
            lisaSiht(sihid, kohad.leia(k[kStop]));
            read.clear();
            tekstid.tekstid.clear();
            l.unusta();
            otse = false;
            pikk = true;
        } else if (otse) {
            lisaRida(l, k, false, kohad, tekstid, read);
        }
    }

    if (Tulemus<> v = vahele.kasutatav(); !v) return v.viga();

    Tulemus<> r = loeUuesti(f, t, m, kohad, lahus.ootel, lahus.lopud, siin, kohal);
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

Peatumised::Peatumised(const Kohad& kohad) : kohad_(kohad), peatused_(kohad.peatused.size()) {
    for (std::size_t g = 0; g < peatused_.size(); ++g) peatused_[g].samm = kohad.peatused[g].jarjest ? 2 : 1;
}

uint32_t Peatumised::uusTykk() {
    const uint32_t t = tykke_++;
    if (t % kTykke == 0) slabid_.push_back(std::make_unique<uint64_t[]>(std::size_t{kTykke} * kTykis));
    tykk(t)[0] = kPole;
    return t;
}
