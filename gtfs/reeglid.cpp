/*
 * Turns service days and their times into instants and minutes of a stop's date, and fills in the
 * times a trip leaves out. aken fixes where each service day's count and the stop's date begin;
 * kohale and sagedusAjad test departures against these, and failiMinut turns an instant into a
 * minute. Vahepealsed works apart from them, keeping two cursors between calls.
 */
#include "reeglid.h"

#include <algorithm>
#include <cmath>
#include <map>

bool soidab(const Kalender* k, Erand erand, Paev e) {
    if (erand == Erand::lisatud) return true;
    if (erand == Erand::eemaldatud || k == nullptr) return false;
    return k->algus <= e && e <= k->lopp && (k->nadal >> nadalapaev(e) & 1) != 0;
}

KalendriPaevad::KalendriPaevad(Paev d) : d_(d) {
    for (int i = 0; i < kPaevi; ++i) nadalas_[nadalapaev(teenusePaev(d, i))] |= Paevad{1} << i;
}

Aken aken(const Kell& agentuur, const Kell& peatus, Paev d) {
    Aken a;
    a.d = d;
    for (int i = 0; i < kPaevi; ++i) {
        const int64_t keskpaev = int64_t{teenusePaev(d, i)} * kOopaev + kOopaev / 2;
        // Noon is looked up on the clock and twelve real hours taken off, so a day the clocks go
        // forward starts at 23:00 the evening before.
        a.algus[i] = agentuur.hetk(keskpaev) - kOopaev / 2;
    }
    a.paevAlgab = peatus.hetk(int64_t{d} * kOopaev);
    // Looked up, not paevAlgab plus 24 h, since a day may last 23 or 25.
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

std::optional<int32_t> Vahepealsed::aeg(std::size_t i) {
    if (i < kus_) {  // asked out of order: looked for anew
        kus_ = 0;
        enne_ = SIZE_MAX;
        parast_ = 0;
    }
    for (; kus_ < i; ++kus_) {
        if (p_[kus_].aeg) enne_ = kus_;
    }
    // Starts past i, so a point is never its own neighbour.
    parast_ = std::max(parast_, i + 1);
    while (parast_ < p_.size() && !p_[parast_].aeg) ++parast_;
    if (enne_ == SIZE_MAX || parast_ == p_.size()) return std::nullopt;
    const Punkt& a = p_[enne_];
    const Punkt& b = p_[parast_];
    const Punkt& p = p_[i];
    const int64_t vahe = int64_t{*b.aeg} - *a.aeg;
    if (a.kaugus && b.kaugus && p.kaugus) {
        // Distances as far apart as 1e308 and -1e308 are finite, but not
        // their difference.
        const double kogu = *b.kaugus - *a.kaugus;
        const double osa = (*p.kaugus - *a.kaugus) / kogu;
        // A kogu of zero or less falls through to equal steps, and osa within 0 to 1 keeps the
        // result between the two times.
        if (std::isfinite(kogu) && kogu > 0 && std::isfinite(osa) && osa >= 0 && osa <= 1) {
            return static_cast<int32_t>(*a.aeg + static_cast<int64_t>(std::floor(static_cast<double>(vahe) * osa)));
        }
    }
    // From 900 to 601, one step of two: -299 / 2 floors to -150, giving 750.
    const auto samme = static_cast<int64_t>(parast_ - enne_);
    const auto samm = static_cast<int64_t>(i - enne_);
    // Floor division: a trip whose times run backwards gives a negative vahe.
    return static_cast<int32_t>(*a.aeg + jagaAlla(vahe * samm, samme));
}
