#include "reeglid.h"

#include <cmath>

#include "nimi.h"

bool soidab(const Kalender* k, Erand erand, Paev e) {
    if (erand == Erand::lisatud) return true;
    if (erand == Erand::eemaldatud || k == nullptr) return false;
    return k->algus <= e && e <= k->lopp && (k->nadal >> nadalapaev(e) & 1) != 0;
}

int paevaMinutid(int32_t aeg, uint8_t paevad, int32_t (&minutid)[kPaevi]) {
    int n = 0;
    for (int k = 0; k < kPaevi; ++k) {
        const int64_t t = int64_t{aeg} - int64_t{k} * kOopaev;
        if ((paevad >> k & 1) == 0 || t < 0) continue;
        minutid[n++] = static_cast<int32_t>(t / 60);
    }
    return n;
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
    if (a.kaugus && b.kaugus && p.kaugus && *a.kaugus < *b.kaugus && *a.kaugus <= *p.kaugus && *p.kaugus <= *b.kaugus) {
        const double osa = (*p.kaugus - *a.kaugus) / (*b.kaugus - *a.kaugus);
        return static_cast<int32_t>(*a.aeg + static_cast<int64_t>(std::floor(static_cast<double>(vahe) * osa)));
    }
    const auto samme = static_cast<int64_t>(parast - (enne - 1));
    const auto samm = static_cast<int64_t>(i - (enne - 1));
    // Floor division: a trip whose times run backwards gives a negative vahe.
    const int64_t lugeja = vahe * samm;
    const int64_t osa = lugeja / samme - (lugeja % samme != 0 && lugeja < 0);
    return static_cast<int32_t>(*a.aeg + osa);
}

std::vector<std::size_t> otsiPeatust(const std::vector<Peatus>& peatused, std::string_view otsitav) {
    std::vector<std::size_t> r;
    for (std::size_t i = 0; i < peatused.size(); ++i) {
        if (peatused[i].id == otsitav) return {i};
    }
    const auto kohaks = [](const Peatus& p) { return p.liik == 0 || p.liik == 1; };
    for (std::size_t i = 0; i < peatused.size(); ++i) {
        if (kohaks(peatused[i]) && !peatused[i].kood.empty() && peatused[i].kood == otsitav) r.push_back(i);
    }
    if (!r.empty()) return r;
    const std::string nimi = vordlusnimi(otsitav);
    if (nimi.empty()) return r;
    for (std::size_t i = 0; i < peatused.size(); ++i) {
        if (kohaks(peatused[i]) && peatused[i].vordlus == nimi) r.push_back(i);
    }
    if (!r.empty()) return r;
    for (std::size_t i = 0; i < peatused.size(); ++i) {
        if (kohaks(peatused[i]) && peatused[i].vordlus.find(nimi) != std::string::npos) r.push_back(i);
    }
    return r;
}

bool uksKoht(const std::vector<Peatus>& peatused, const std::vector<std::size_t>& leitud) {
    const auto koht = [&](std::size_t i) -> const std::string& {
        const Peatus& p = peatused[i];
        return p.liik == 1 || p.vanem.empty() ? p.id : p.vanem;
    };
    for (const std::size_t i : leitud) {
        if (koht(i) != koht(leitud.front())) return false;
    }
    return !leitud.empty();
}

std::vector<std::size_t> lapsed(const std::vector<Peatus>& peatused, std::size_t leitud) {
    if (peatused[leitud].liik != 1) return {leitud};
    std::vector<std::size_t> r;
    for (std::size_t i = 0; i < peatused.size(); ++i) {
        if (peatused[i].vanem == peatused[leitud].id && peatused[i].liik == 0) r.push_back(i);
    }
    return r;
}
