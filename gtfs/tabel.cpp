#include "tabel.h"

#include <charconv>
#include <cmath>
#include <memory>
#include <utility>

#include "ette.h"

Tulemus<AvatudTabel> avaTabel(const Feed& f, std::string_view nimi, const std::vector<VeeruNimi>& veerud,
                              bool suur) {
    AvatudTabel a{Tabel::puudub, nullptr, failiNimi(f, nimi)};
    Tulemus<std::optional<Lugeja>> in = avaFail(f, nimi);
    if (!in) return in.viga();
    if (!*in) return a;
    std::vector<std::string> nimed;
    for (const VeeruNimi& v : veerud) nimed.emplace_back(v.nimi);
    a.lugeja = std::make_unique<CsvLugeja>(suur ? ette(std::move(**in)) : std::move(**in), std::move(nimed));
    if (!a.lugeja->loePaised()) {
        if (a.lugeja->viga() != CsvViga::pole) return csvVigaks(*a.lugeja, f, a.fail);
        a.lugeja.reset();
        a.tabel = Tabel::tyhi;
        return a;
    }
    a.tabel = Tabel::olemas;
    for (std::size_t j = 0; j < veerud.size(); ++j) {
        if (veerud[j].noutud && !a.lugeja->on(j)) return vigane(a.fail, "veerg " + std::string(veerud[j].nimi) + " puudub");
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
    return vigane(fail, tabel == Tabel::tyhi ? "fail on tühi: päist ei ole" : "fail puudub");
}

void valeRida(Teated& t, const std::string& fail, const CsvLugeja& l, long rida) {
    t.hoiatus(fail, rida,
              "reas on " + std::to_string(l.valju()) + " välja, päises " +
                  std::to_string(l.paised().size()) + "; rida jäetakse vahele");
}

std::optional<int32_t> taisarv(std::string_view s) {
    int32_t v = 0;
    const auto [p, e] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (e != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<double> murdarv(std::string_view s) {
    if (s.empty() || s.size() > 63) return std::nullopt;
    // from_chars takes no '+', which feeds may write before a number.
    if (s.front() == '+') {
        s.remove_prefix(1);
        if (s.empty() || s.front() == '-') return std::nullopt;
    }
    double v = 0;
    const auto [p, e] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (e != std::errc() || p != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}
