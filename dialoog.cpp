#include "dialoog.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <new>
#include <string>
#include <utility>

#include "plaan.h"

namespace {

constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
constexpr int64_t kMax = std::numeric_limits<int32_t>::max();

int32_t clamp32(int64_t v) {
    return static_cast<int32_t>(v < kMin ? kMin : v > kMax ? kMax : v);
}

constexpr std::string_view kPrompt = "Sisesta kellaaeg hh:mm ";
constexpr std::string_view kEiSaaAvada = "Faili ei saa avada!\n";

// White space as C's isspace sees it in the "C" locale.
bool tyhi(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

int32_t arv(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && tyhi(s[i])) ++i;
    bool miinus = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) miinus = s[i++] == '-';
    // Accumulate the magnitude and stop once it passes the bound: the digits
    // after that cannot change the saturated result.
    const int64_t piir = miinus ? -kMin : kMax;
    int64_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + (s[i] - '0');
        if (v >= piir) {
            v = piir;
            break;
        }
    }
    return static_cast<int32_t>(miinus ? -v : v);
}

int32_t minuteid(int32_t tund, std::string_view mm) {
    return clamp32(int64_t{tund} * 60 + arv(mm));
}

int32_t minuteid(std::string_view hh, std::string_view mm) {
    return minuteid(arv(hh), mm);
}

int32_t minuteid(std::string_view hhmm) {
    const size_t koolon = hhmm.find(':');
    if (koolon == std::string_view::npos) return minuteid(hhmm, hhmm);
    return minuteid(hhmm.substr(0, koolon), hhmm.substr(koolon + 1));
}

Seis loe(const Lugeja& in, const Kirjutaja& out, std::vector<int32_t>& valjub) {
    // Each listing line is put together before it is written, so that it is
    // one write however long its texts are: in place when it is short, as
    // nearly all are, else in a buffer kept for long ones.
    char lyhike[128];
    std::string pikk;
    const auto rivi = [&](std::string_view hh, std::string_view mm) {
        const size_t n = hh.size() + mm.size() + 2;
        char* const algus = n <= sizeof lyhike ? lyhike : (pikk.resize(n), pikk.data());
        char* p = std::copy(hh.begin(), hh.end(), algus);
        *p++ = ':';
        p = std::copy(mm.begin(), mm.end(), p);
        *p = '\n';
        return out(std::string_view(algus, n));
    };
    bool kirjutatud = true;
    bool loetud = true;
    try {
        loetud = ridadeKaupa(in, [&](std::string_view line) {
            const Rida r = jaota(line);
            if (r.kirjed.empty()) return true;
            const int32_t tund = arv(r.hh);
            kirjeKaupa(r.kirjed, [&](std::string_view mm) {
                if (!kirjutatud) return;
                kirjutatud = rivi(r.hh, mm);
                valjub.push_back(minuteid(tund, mm));
            });
            return kirjutatud;
        });
    } catch (const std::bad_alloc&) {
        // A row or a timetable too large for memory cannot be read whole,
        // and a part of it would answer wrongly.
        return Seis::lugemisviga;
    }
    if (!kirjutatud) return Seis::kirjutusviga;
    return loetud ? Seis::korras : Seis::lugemisviga;
}

Valjumised valjumised(std::vector<int32_t> valjub) {
    std::vector<int32_t> tipp(valjub.size());
    int32_t suurim = std::numeric_limits<int32_t>::min();
    for (size_t j = 0; j < valjub.size(); ++j) tipp[j] = suurim = std::max(suurim, valjub[j]);
    return {std::move(valjub), std::move(tipp)};
}

std::optional<int64_t> ootus(const Valjumised& v, int32_t m) {
    // The last departure in file order decides whether any bus is left, as
    // the timetable's keepers expect of a file written in time order.
    if (v.valjub.empty() || v.valjub.back() < m) return std::nullopt;
    // The running maximum never decreases. Where it first exceeds m, the
    // departure itself does, and none before it does: that is the first
    // later one in file order.
    const auto j = std::upper_bound(v.tipp.begin(), v.tipp.end(), m);
    if (j == v.tipp.end()) return std::nullopt;
    return int64_t{*j} - m;
}

Seis kysi(const Lugeja& in, const Kirjutaja& out, const Valjumised& v) {
    // Each answer goes out with the prompt after it, in one write, put
    // together in place: it is the work of every query.
    constexpr std::string_view kBuss = "Buss tuleb ";
    constexpr std::string_view kMinutit = " minuti p\xe4" "rast\n";
    constexpr std::string_view kEiTule = "T\xe4" "na bussi enam ei tule!\n";
    char vastus[kBuss.size() + 20 + kMinutit.size() + kPrompt.size()];  // 20 digits hold any wait
    static_assert(kEiTule.size() <= kBuss.size() + kMinutit.size());
    const auto vasta = [&](std::string_view aeg) {
        char* p = vastus;
        const auto lisa = [&p](std::string_view s) { p = std::copy(s.begin(), s.end(), p); };
        if (const auto n = ootus(v, minuteid(aeg))) {
            lisa(kBuss);
            p = std::to_chars(p, p + 20, *n).ptr;
            lisa(kMinutit);
        } else {
            lisa(kEiTule);
        }
        lisa(kPrompt);
        return out(std::string_view(vastus, static_cast<size_t>(p - vastus)));
    };
    if (!out(kPrompt)) return Seis::kirjutusviga;

    // Input is read in blocks and each word taken where it lies; only a word
    // that runs across reads is gathered. A terminal hands over one line a
    // read, so each typed line is answered as soon as it is complete.
    std::vector<char> plokk(size_t{1} << 16);
    std::string osa;  // the start of a word whose end is not read yet
    for (;;) {
        const std::ptrdiff_t n = in(plokk.data(), plokk.size());
        if (n < 0) return Seis::lugemisviga;
        if (n == 0) return osa.empty() || vasta(osa) ? Seis::korras : Seis::kirjutusviga;
        const char* p = plokk.data();
        const char* const lopp = p + n;
        while (p != lopp) {
            if (osa.empty()) {
                while (p != lopp && tyhi(*p)) ++p;
                if (p == lopp) break;
            }
            const char* const algus = p;
            while (p != lopp && !tyhi(*p)) ++p;
            if (p == lopp) {
                osa.append(algus, p);
                break;
            }
            bool kirjutatud;
            if (osa.empty()) {
                kirjutatud = vasta(std::string_view(algus, static_cast<size_t>(p - algus)));
            } else {
                kirjutatud = vasta(osa.append(algus, p));
                osa.clear();
            }
            if (!kirjutatud) return Seis::kirjutusviga;
        }
    }
}

int jooks(const char* plaan, const Lugeja& sisend, const Kirjutaja& valjund) {
    const int fd = ava(plaan);
    if (fd < 0) {
        valjund(kEiSaaAvada);
        return 1;
    }
    std::vector<int32_t> valjub;
    const Seis loetud = loe(fdLugeja(fd), valjund, valjub);
    sulge(fd);
    // Part of a timetable would tell passengers that no bus comes where one
    // does: a timetable that cannot be read whole is not used at all.
    if (loetud == Seis::lugemisviga) valjund(kEiSaaAvada);
    if (loetud != Seis::korras) return 1;
    try {
        return kysi(sisend, valjund, valjumised(std::move(valjub))) == Seis::korras ? 0 : 1;
    } catch (const std::bad_alloc&) {
        return 1;  // a word, or the running maximum, too large for memory
    }
}
