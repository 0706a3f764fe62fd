#include "reeglid.h"

#include <algorithm>
#include <cmath>
#include <map>

bool soidab(const Kalender* k, Erand erand, Paev e) {
    if (erand == Erand::lisatud) return true;
    if (erand == Erand::eemaldatud || k == nullptr) return false;
    return k->algus <= e && e <= k->lopp && (k->nadal >> nadalapaev(e) & 1) != 0;
}

Aken aken(const Kell& agentuur, const Kell& peatus, Paev d) {
    Aken a;
    a.d = d;
    for (int i = 0; i < kPaevi; ++i) {
        const int64_t keskpaev = int64_t{teenusePaev(d, i)} * kOopaev + kOopaev / 2;
        a.algus[i] = agentuur.hetk(keskpaev) - kOopaev / 2;
    }
    a.paevAlgab = peatus.hetk(int64_t{d} * kOopaev);
    a.paevLopeb = peatus.hetk(int64_t{d + 1} * kOopaev);
    return a;
}

int64_t failiMinut(Kell& peatus, Paev d, Hetk h) {
    const int64_t l = peatus.kohalik(h);
    const int64_t paev = jagaAlla(l, kOopaev);
    return (paev - d) * 1440 + jagaAlla(l - paev * kOopaev, 60);
}

bool kellaNihkes(Kell& agentuur, Paev s, int32_t aeg, Hetk h) {
    return agentuur.kohalik(h) != int64_t{s} * kOopaev + aeg;
}

std::optional<int32_t> vahepealneAeg(const std::vector<Punkt>& punktid, std::size_t i) {
    std::size_t enne = i;
    while (enne > 0 && !punktid[enne - 1].aeg) --enne;
    std::size_t parast = i + 1;
    while (parast < punktid.size() && !punktid[parast].aeg) ++parast;
    if (enne == 0 || parast == punktid.size()) return std::nullopt;
    const Punkt& a = punktid[enne - 1];
    const Punkt& b = punktid[parast];
    const Punkt& p = punktid[i];
    const int64_t vahe = int64_t{*b.aeg} - *a.aeg;
    if (a.kaugus && b.kaugus && p.kaugus) {
        // Distances as far apart as 1e308 and -1e308 are finite, but not
        // their difference.
        const double kogu = *b.kaugus - *a.kaugus;
        const double osa = (*p.kaugus - *a.kaugus) / kogu;
        if (std::isfinite(kogu) && kogu > 0 && std::isfinite(osa) && osa >= 0 && osa <= 1) {
            return static_cast<int32_t>(*a.aeg + static_cast<int64_t>(std::floor(static_cast<double>(vahe) * osa)));
        }
    }
    const auto samme = static_cast<int64_t>(parast - (enne - 1));
    const auto samm = static_cast<int64_t>(i - (enne - 1));
    // Floor division: a trip whose times run backwards gives a negative vahe.
    return static_cast<int32_t>(*a.aeg + jagaAlla(vahe * samm, samme));
}

namespace {

bool kohaks(const Peatus& p) {
    return p.liik == 0 || p.liik == 1;
}

}  // namespace

std::vector<std::size_t> otsiKoodiga(const std::vector<Peatus>& peatused, std::string_view otsitav) {
    std::vector<std::size_t> r;
    for (std::size_t i = 0; i < peatused.size(); ++i) {
        if (peatused[i].id == otsitav) return {i};
    }
    for (std::size_t i = 0; i < peatused.size(); ++i) {
        if (kohaks(peatused[i]) && !peatused[i].kood.empty() && peatused[i].kood == otsitav) r.push_back(i);
    }
    return r;
}

std::vector<std::size_t> otsiNimega(const std::vector<Peatus>& peatused, std::string_view vordlus) {
    std::vector<std::size_t> r;
    if (vordlus.empty()) return r;
    for (std::size_t i = 0; i < peatused.size(); ++i) {
        if (kohaks(peatused[i]) && peatused[i].vordlus == vordlus) r.push_back(i);
    }
    if (!r.empty()) return r;
    for (std::size_t i = 0; i < peatused.size(); ++i) {
        if (kohaks(peatused[i]) && peatused[i].vordlus.find(vordlus) != std::string_view::npos) r.push_back(i);
    }
    return r;
}

bool uksKoht(const std::vector<Peatus>& peatused, const std::vector<std::size_t>& leitud) {
    const auto koht = [&](std::size_t i) {
        const Peatus& p = peatused[i];
        return p.liik == 1 || p.vanem.empty() ? p.id : p.vanem;
    };
    for (const std::size_t i : leitud) {
        if (koht(i) != koht(leitud.front())) return false;
    }
    return !leitud.empty();
}

Jaamad jaamadeLapsed(const std::vector<Peatus>& peatused) {
    Jaamad r;
    for (std::size_t i = 0; i < peatused.size(); ++i) {
        if (peatused[i].liik == 0 && !peatused[i].vanem.empty()) r[peatused[i].vanem].push_back(i);
    }
    return r;
}

std::vector<std::size_t> lapsed(const std::vector<Peatus>& peatused, const Jaamad& jaamad, std::size_t leitud) {
    if (peatused[leitud].liik != 1) return {leitud};
    const auto j = jaamad.find(peatused[leitud].id);
    return j == jaamad.end() ? std::vector<std::size_t>() : j->second;
}

std::size_t kaugus(std::string_view a, std::string_view b, std::size_t piir) {
    // Row by row over b; a row whose least cost passes the bound ends it.
    std::vector<std::size_t> rida(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) rida[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t vasak = i;        // rida[j - 1] of this row
        std::size_t diagonaal = i - 1;  // rida[j - 1] of the row before
        std::size_t vahim = vasak;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t yles = rida[j];
            const std::size_t v = std::min({yles + 1, vasak + 1, diagonaal + (a[i - 1] != b[j - 1])});
            diagonaal = yles;
            rida[j] = vasak = v;
            vahim = std::min(vahim, v);
        }
        rida[0] = i;
        if (vahim > piir) return piir + 1;
    }
    return rida[b.size()];
}

std::vector<std::vector<std::size_t>> lahimad(const std::vector<Peatus>& peatused, std::string_view otsitav) {
    // otsitav is a name as vordlusnimi gives it.
    const std::size_t piir = std::max<std::size_t>(1, otsitav.size() / 3);
    // By name: its distance and the stops that bear it.
    std::map<std::string_view, std::pair<std::size_t, std::vector<std::size_t>>> nimed;
    for (std::size_t i = 0; i < peatused.size(); ++i) {
        const Peatus& p = peatused[i];
        if (!kohaks(p) || p.vordlus.empty()) continue;
        // A name far longer or shorter cannot be near.
        const std::size_t pikkusteVahe =
            p.vordlus.size() > otsitav.size() ? p.vordlus.size() - otsitav.size() : otsitav.size() - p.vordlus.size();
        if (pikkusteVahe > piir) continue;
        const auto j = nimed.find(p.vordlus);
        if (j != nimed.end()) {
            j->second.second.push_back(i);
            continue;
        }
        const std::size_t k = kaugus(otsitav, p.vordlus, piir);
        if (k <= piir) nimed.emplace(p.vordlus, std::make_pair(k, std::vector<std::size_t>{i}));
    }
    std::vector<std::pair<std::size_t, std::vector<std::size_t>>> jarjest;
    for (auto& [_, v] : nimed) jarjest.push_back(std::move(v));
    std::stable_sort(jarjest.begin(), jarjest.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<std::vector<std::size_t>> r;
    for (std::size_t i = 0; i < jarjest.size() && i < 5; ++i) r.push_back(std::move(jarjest[i].second));
    return r;
}
