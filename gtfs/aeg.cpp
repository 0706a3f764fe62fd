#include "aeg.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <exception>

#include "tekst.h"

namespace {

bool number(char c) {
    return c >= '0' && c <= '9';
}

// The digits of s as a number, or -1 unless s is digits only.
int32_t numbrid(std::string_view s) {
    if (s.empty()) return -1;
    // Cannot overflow: the callers below pass at most four characters.
    int32_t v = 0;
    for (const char c : s) {
        if (!number(c)) return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

}  // namespace

std::optional<int32_t> sekundid(std::string_view aeg, bool* lyhike, bool* pikk) {
    aeg = trimmi(aeg);
    const size_t k1 = aeg.find(':');
    // "1234:05:00" has k1 = 4, so "0:05:00" is tried in its place and parses: true. "1234:60:00"
    // fails on its minutes: false. The inner call passes no pikk, so it recurses once.
    if (pikk != nullptr) {
        // The hour alone too long: the rest read as a time of 0 hours.
        const std::string_view tund = aeg.substr(0, k1);
        *pikk = k1 != std::string_view::npos && k1 > 3 && std::all_of(tund.begin(), tund.end(), number) &&
                sekundid("0" + std::string(aeg.substr(k1))).has_value();
    }
    if (k1 == std::string_view::npos || k1 < 1 || k1 > 3) return std::nullopt;
    const int32_t h = numbrid(aeg.substr(0, k1));
    const std::string_view jaak = aeg.substr(k1 + 1);
    const int32_t m = jaak.size() >= 2 ? numbrid(jaak.substr(0, 2)) : -1;
    if (h < 0 || m < 0 || m > 59) return std::nullopt;
    int32_t s = 0;
    if (jaak.size() == 2) {
        if (lyhike != nullptr) *lyhike = true;
    } else {
        if (jaak.size() != 5 || jaak[2] != ':') return std::nullopt;
        s = numbrid(jaak.substr(3));
        if (s < 0 || s > 59) return std::nullopt;
        if (lyhike != nullptr) *lyhike = false;
    }
    // At most 999:59:59, which is 3599999. On the failures above *lyhike keeps the caller's value.
    return h * 3600 + m * 60 + s;
}

std::optional<Paev> kuupaev(std::string_view s, KuupaevaViga* miks) {
    // YYYYMMDD, or YYYY-MM-DD: where the month and the day begin.
    const bool kriipsudega = s.size() == 10 && s[4] == '-' && s[7] == '-';
    const bool kuju = s.size() == 8 || kriipsudega;
    const std::size_t kuu = kriipsudega ? 5 : 4, paev = kriipsudega ? 8 : 6;
    const int32_t a = kuju ? numbrid(s.substr(0, 4)) : -1;
    const int32_t k = kuju ? numbrid(s.substr(kuu, 2)) : -1;
    const int32_t p = kuju ? numbrid(s.substr(paev, 2)) : -1;
    if (a < 0 || k < 0 || p < 0) {
        if (miks != nullptr) *miks = KuupaevaViga::kuju;
        return std::nullopt;
    }
    const date::year_month_day ymd{date::year(a), date::month(static_cast<unsigned>(k)),
                                   date::day(static_cast<unsigned>(p))};
    if (!ymd.ok()) {
        if (miks != nullptr) *miks = KuupaevaViga::olematu;
        return std::nullopt;
    }
    return static_cast<Paev>(date::sys_days(ymd).time_since_epoch().count());
}

// Day 0 was a Thursday: 4 + 6 = 10, and 10 % 7 = 3.
int nadalapaev(Paev p) {
    // The library counts from Sunday (0); the importer from Monday.
    return static_cast<int>((date::weekday(date::sys_days(date::days(p))).c_encoding() + 6) % 7);
}

std::string iso(Paev p) {
    return date::format("%F", date::sys_days(date::days(p)));
}

const date::time_zone* voond(std::string_view nimi) {
    try {
        return date::locate_zone(nimi);
    } catch (const std::exception&) {
        // Not in the database, or no database: either way no zone.
        return nullptr;
    }
}

int64_t Kell::kohalik(Hetk t) {
    if (z_ == nullptr) return t;
    // The span is half open. It starts as 1 to 0, which no t is inside, so the first call looks
    // the offset up.
    if (t < algus_ || t >= lopp_) {
        const date::sys_info i = z_->get_info(date::sys_seconds(std::chrono::seconds(t)));
        algus_ = i.begin.time_since_epoch().count();
        lopp_ = i.end.time_since_epoch().count();
        nihe_ = i.offset.count();
    }
    return t + nihe_;
}

Hetk Kell::hetk(int64_t l) const {
    if (z_ == nullptr) return l;
    const date::local_info i = z_->get_info(date::local_seconds{std::chrono::seconds(l)});
    switch (i.result) {
        case date::local_info::unique:
        case date::local_info::ambiguous:
            // For a time shown twice, first is the offset before the change, which gives the
            // earlier instant.
            return l - i.first.offset.count();
        case date::local_info::nonexistent:
            break;
    }
    // In a gap, the later offset begins at the very instant of the skip.
    return i.second.begin.time_since_epoch().count();
}

Paev tana(Kell& kell, Hetk nyyd) {
    // Plain division would put one second before 1970 on day 0; the floor gives -1.
    return static_cast<Paev>(jagaAlla(kell.kohalik(nyyd), kOopaev));
}

Hetk hetkNyyd() {
    const char* const s = std::getenv("BUSSIAEG_GTFS_NYYD");
    // Within the years 1 to 9999 on any clock of the world (14 hours either
    // way), which the calendar writes in four digits and whose local times
    // fit a Hetk.
    constexpr Hetk kEsimene = -62135510400LL, kViimane = 253402214399LL;  // 0001-01-02, 9999-12-30 23:59:59 UTC
    if (s != nullptr && *s != '\0') return std::clamp<Hetk>(std::strtoll(s, nullptr, 10), kEsimene, kViimane);
    return static_cast<Hetk>(std::time(nullptr));
}
