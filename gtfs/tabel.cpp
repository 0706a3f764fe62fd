/*
 * Opens a file of the feed as a table and turns what goes wrong with it into failures that name
 * the file. avaTabel gives back either a reader whose header has the wanted columns checked, or a
 * state without a reader. While rows are read, Vahele counts those read and those skipped, and
 * kasutatav compares the two counts once the reading is over. The number parsers answer bad text
 * with nothing, not with a failure.
 */
#include "tabel.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <utility>

#include "ette.h"
#include "keel.h"

Tulemus<AvatudTabel> avaTabel(const Feed& f, std::string_view nimi, const std::vector<VeeruNimi>& veerud,
                              bool suur) {
    // An absent file returns this as it stands, with lugeja null, so a caller must look at tabel
    // before it uses the reader.
    AvatudTabel a{Tabel::puudub, nullptr, failiNimi(f, nimi)};
    Tulemus<std::optional<Lugeja>> in = avaFail(f, nimi);
    if (!in) return in.viga();
    if (!*in) return a;
    std::vector<std::string> nimed;
    for (const VeeruNimi& v : veerud) nimed.emplace_back(v.nimi);
    a.lugeja = suur ? std::make_unique<CsvLugeja>(std::make_unique<Ennakko>(std::move(**in)), std::move(nimed))
                    : std::make_unique<CsvLugeja>(std::move(**in), std::move(nimed));
    if (!a.lugeja->loePaised()) {
        if (a.lugeja->viga() != CsvViga::pole) return csvVigaks(*a.lugeja, f, a.fail);
        a.lugeja.reset();
        a.tabel = Tabel::tyhi;
        return a;
    }
    a.tabel = Tabel::olemas;
    // Of a column named twice, which is meant nobody can tell.
    const std::vector<std::string>& paised = a.lugeja->paised();
    // Only the wanted columns are checked: another name that stands twice in the header is let
    // pass.
    for (const VeeruNimi& v : veerud) {
        if (std::count(paised.begin(), paised.end(), v.nimi) > 1) {
            return vigane(a.fail, tolgi("veerg {1} on päises mitu korda: ei ole teada, milline neist loeb", v.nimi));
        }
    }
    for (std::size_t j = 0; j < veerud.size(); ++j) {
        if (veerud[j].noutud && !a.lugeja->on(j)) return vigane(a.fail, tolgi("veerg {1} puudub", veerud[j].nimi));
    }
    return a;
}

Viga csvVigaks(const CsvLugeja& l, const Feed& f, const std::string& fail) {
    if (l.viga() == CsvViga::lugemine) {
        return vigane(fail, f.lugemisviga->empty() ? l.pohjus() : *f.lugemisviga);
    }
    return vigane(fail, l.pohjus(), l.vigaRida());
}

Viga puuduvTabel(Tabel tabel, const std::string& fail) {
    return vigane(fail, tabel == Tabel::tyhi ? tolgi("fail on tühi: päist ei ole") : tolgi("fail puudub"));
}

Lause valeRida(const CsvLugeja& l) {
    return lause("reas on {1} välja, päises {2}", std::to_string(l.valju()), std::to_string(l.paised().size()));
}

std::string jaetuPohjused(const std::vector<Lause>& pohjused) {
    std::string miks;
    for (const Lause& p : pohjused) miks += (miks.empty() ? "" : "; ") + p.tekst();
    if (pohjused.size() == 3) miks += "; ...";
    return miks;
}

// The count goes up whether or not the warning is written, since kasutatav needs it. pohjus is
// moved from last, as the lambda and the search still read it.
void Vahele::jata(long rida, Lause pohjus) {
    ++jaetud_;
    t_.hoiatus(fail_, rida, [&] { return tolgi("{1}; rida jäetakse vahele", pohjus.tekst()); });
    if (pohjused_.size() < 3 && std::find(pohjused_.begin(), pohjused_.end(), pohjus) == pohjused_.end()) {
        pohjused_.push_back(std::move(pohjus));
    }
}

// Five rows read and five skipped fail; five and four do not, nor does a file without rows. A
// skipped row must be counted by loetud too, or the counts would not match.
Tulemus<> Vahele::kasutatav() const {
    if (ridu_ == 0 || jaetud_ != ridu_) return korras;
    const auto n = static_cast<unsigned long>(ridu_);
    return vigane(fail_, tolgiN("faili ridadest ei saa ühtki kasutada: kõik {1} jäeti vahele ({2})",
                                "faili ridadest ei saa ühtki kasutada: kõik {1} jäeti vahele ({2})", n,
                                std::to_string(n), jaetuPohjused(pohjused_)));
}

// from_chars stops at the first character it cannot use, so for "12a" p falls short of the end. It
// takes no leading '+', and none is stripped here.
std::optional<int32_t> taisarv(std::string_view s) {
    int32_t v = 0;
    const auto [p, e] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (e != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<int64_t> taisarv64(std::string_view s) {
    int64_t v = 0;
    const auto [p, e] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (e != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<double> murdarv(std::string_view s) {
    if (s.empty() || s.size() > 63) return std::nullopt;
    // from_chars takes no '+', which feeds may write before a number.
    if (s.front() == '+') {
        s.remove_prefix(1);
        // Without the check for '-', "+-3" would pass as -3.
        if (s.empty() || s.front() == '-') return std::nullopt;
    }
    double v = 0;
    const auto [p, e] = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars reads "inf" and "nan" without an error, so isfinite has to refuse them.
    if (e != std::errc() || p != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}
