#include "aeg.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

#include "csvlugeja.h"

namespace {

bool number(char c) {
    return c >= '0' && c <= '9';
}

// The digits of s as a number, or -1 unless s is digits only.
int32_t numbrid(std::string_view s) {
    if (s.empty()) return -1;
    int32_t v = 0;
    for (const char c : s) {
        if (!number(c)) return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar,
// counted in eras of 400 years, which repeat exactly.
Paev paevi(int32_t a, int32_t k, int32_t p) {
    a -= k <= 2;
    const int32_t ajastu = (a >= 0 ? a : a - 399) / 400;
    const int32_t aasta = a - ajastu * 400;                                // 0..399
    const int32_t paev = (153 * (k + (k > 2 ? -3 : 9)) + 2) / 5 + p - 1;   // from March 1st
    const int32_t ajastus = aasta * 365 + aasta / 4 - aasta / 100 + paev;  // 0..146096
    return ajastu * 146097 + ajastus - 719468;
}

struct Kalendripaev {
    int32_t a, k, p;
};

Kalendripaev kalendris(Paev z) {
    z += 719468;
    const int32_t ajastu = (z >= 0 ? z : z - 146096) / 146097;
    const int32_t ajastus = z - ajastu * 146097;
    const int32_t aasta = (ajastus - ajastus / 1460 + ajastus / 36524 - ajastus / 146096) / 365;
    const int32_t paev = ajastus - (365 * aasta + aasta / 4 - aasta / 100);
    const int32_t kuu = (5 * paev + 2) / 153;
    const int32_t p = paev - (153 * kuu + 2) / 5 + 1;
    const int32_t k = kuu + (kuu < 10 ? 3 : -9);
    return {aasta + ajastu * 400 + (k <= 2), k, p};
}

// A zone name as the zone database spells one: no way out of its folder.
bool voondiNimi(std::string_view v) {
    if (v.empty() || v.front() == '/' || v.size() > 64) return false;
    for (const char c : v) {
        if (!(number(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '/' || c == '_' || c == '-' ||
              c == '+')) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<int32_t> sekundid(std::string_view aeg, bool* lyhike) {
    aeg = trimmi(aeg);
    const size_t k1 = aeg.find(':');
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
    return h * 3600 + m * 60 + s;
}

std::optional<Paev> kuupaev(std::string_view s) {
    std::string tekst(s);
    if (tekst.size() == 10 && tekst[4] == '-' && tekst[7] == '-') {
        tekst = tekst.substr(0, 4) + tekst.substr(5, 2) + tekst.substr(8, 2);
    }
    if (tekst.size() != 8) return std::nullopt;
    const std::string_view t(tekst);
    const int32_t a = numbrid(t.substr(0, 4));
    const int32_t k = numbrid(t.substr(4, 2));
    const int32_t p = numbrid(t.substr(6, 2));
    if (a < 0 || k < 1 || k > 12 || p < 1) return std::nullopt;
    const Paev z = paevi(a, k, p);
    if (kalendris(z).k != k) return std::nullopt;  // the 31st of a short month, say
    return z;
}

int nadalapaev(Paev p) {
    // 1970-01-01 was a Thursday.
    return static_cast<int>(((p % 7) + 7 + 3) % 7);
}

std::string iso(Paev p) {
    const Kalendripaev c = kalendris(p);
    char s[16];
    std::snprintf(s, sizeof s, "%04d-%02d-%02d", static_cast<int>(c.a), static_cast<int>(c.k), static_cast<int>(c.p));
    return s;
}

std::optional<Paev> tana(std::string_view voond, std::time_t nyyd) {
    if (!voondiNimi(voond)) return std::nullopt;
    // The C library falls back to UTC for a name it cannot find: look first.
    const char* const kaust = std::getenv("TZDIR");
    const std::string fail =
        std::string(kaust != nullptr && *kaust != '\0' ? kaust : "/usr/share/zoneinfo") + "/" + std::string(voond);
    struct stat st;
    if (::stat(fail.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;

    const char* const vana = std::getenv("TZ");
    const std::string varasem = vana != nullptr ? vana : "";
    ::setenv("TZ", std::string(voond).c_str(), 1);
    ::tzset();
    std::tm tm{};
    const bool korras = ::localtime_r(&nyyd, &tm) != nullptr;
    if (vana != nullptr) {
        ::setenv("TZ", varasem.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
    if (!korras) return std::nullopt;
    return paevi(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}
