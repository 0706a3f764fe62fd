#include "bussiaeg.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <istream>
#include <limits>
#include <ostream>
#include <string>
#include <streambuf>
#include <system_error>

namespace {

constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
constexpr int64_t kMax = std::numeric_limits<int32_t>::max();

int32_t clamp32(int64_t v) {
    return static_cast<int32_t>(v < kMin ? kMin : v > kMax ? kMax : v);
}

constexpr std::string_view kPrompt = "Sisesta kellaaeg hh:mm ";

// White space as C's isspace sees it in the "C" locale.
bool tyhi(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Writes the pieces and flushes them, as one line of the dialogue. Every such
// line is flushed anyway, so a sentry per piece in the formatted operators, or
// a call into the stream buffer per piece, would be most of the cost of
// writing it: short pieces are gathered first and handed over at once. A
// failed write leaves the stream bad, as the operators would.
void kirjuta(std::ostream& out, std::initializer_list<std::string_view> osad) {
    std::streambuf* const b = out.rdbuf();
    if (!out || b == nullptr) return;
    char kogu[256];
    size_t n = 0;
    const auto anna = [&](const char* p, size_t k) {
        if (k > 0 && b->sputn(p, static_cast<std::streamsize>(k)) != static_cast<std::streamsize>(k)) {
            out.setstate(std::ios::badbit);
        }
    };
    for (const std::string_view osa : osad) {
        if (n + osa.size() > sizeof kogu) {
            anna(kogu, n);
            n = 0;
        }
        if (osa.size() > sizeof kogu) {
            anna(osa.data(), osa.size());
        } else {
            std::memcpy(kogu + n, osa.data(), osa.size());
            n += osa.size();
        }
    }
    anna(kogu, n);
    if (out && b->pubsync() != 0) out.setstate(std::ios::badbit);
}

// Reads the next word into aeg as operator>> would in the "C" locale: white
// space skipped, then bytes up to the next white space or the end of input.
// False when input ends before a word begins.
bool sona(std::istream& in, std::string& aeg) {
    using traits = std::char_traits<char>;
    aeg.clear();
    std::streambuf* const b = in.rdbuf();
    if (!in || b == nullptr) return false;
    auto c = b->sgetc();
    while (!traits::eq_int_type(c, traits::eof()) && tyhi(traits::to_char_type(c))) c = b->snextc();
    while (!traits::eq_int_type(c, traits::eof()) && !tyhi(traits::to_char_type(c))) {
        aeg.push_back(traits::to_char_type(c));
        c = b->snextc();
    }
    if (traits::eq_int_type(c, traits::eof())) in.setstate(std::ios::eofbit);
    return !aeg.empty();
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

int32_t minuteid(std::string_view hh, std::string_view mm) {
    return clamp32(int64_t{arv(hh)} * 60 + arv(mm));
}

int32_t minuteid(std::string_view hhmm) {
    const size_t koolon = hhmm.find(':');
    if (koolon == std::string_view::npos) return minuteid(hhmm, hhmm);
    return minuteid(hhmm.substr(0, koolon), hhmm.substr(koolon + 1));
}

bool ava(std::ifstream& in, const char* path) {
    in.open(path);
    std::error_code ec;
    return in.is_open() && !std::filesystem::is_directory(path, ec);
}

// Empty lines and rows that end at their colon or separator hold no
// departures; lines that are no row are skipped.
void loe(std::istream& in, std::ostream& out, std::vector<int32_t>& valjub) {
    ridadeKaupa(in, [&](std::string_view rida) {
        const size_t k = koolon(rida);
        if (k == std::string_view::npos) return;
        const std::string_view hh = rida.substr(0, k);
        kirjed(rida, k, [&](std::string_view mm) {
            kirjuta(out, {hh, ":", mm, "\n"});
            valjub.push_back(minuteid(hh, mm));
        });
    });
}

std::vector<int32_t> tipud(const std::vector<int32_t>& valjub) {
    std::vector<int32_t> tipp(valjub.size());
    int32_t suurim = std::numeric_limits<int32_t>::min();
    for (size_t j = 0; j < valjub.size(); ++j) tipp[j] = suurim = std::max(suurim, valjub[j]);
    return tipp;
}

std::optional<int64_t> ootus(const std::vector<int32_t>& valjub,
                             const std::vector<int32_t>& tipp, int32_t m) {
    // The last departure in file order decides whether any bus is left, as
    // the timetable's keepers expect of a file written in time order.
    if (valjub.empty() || valjub.back() < m) return std::nullopt;
    // Where the running maximum first exceeds m, the departure itself does,
    // and none before it does: that is the first later one in file order.
    const auto j = std::upper_bound(tipp.begin(), tipp.end(), m);
    if (j == tipp.end()) return std::nullopt;
    return int64_t{*j} - m;
}

void kysi(std::istream& in, std::ostream& out, const std::vector<int32_t>& valjub) {
    const std::vector<int32_t> tipp = tipud(valjub);
    std::string aeg;
    // Each answer goes out with the prompt after it, in one flush.
    kirjuta(out, {kPrompt});
    while (out && sona(in, aeg)) {
        if (const auto n = ootus(valjub, tipp, minuteid(aeg))) {
            char tekst[24];  // room for any 64-bit value
            const char* const lopp = std::to_chars(tekst, tekst + sizeof tekst, *n).ptr;
            kirjuta(out, {"Buss tuleb ", std::string_view(tekst, static_cast<size_t>(lopp - tekst)),
                          " minuti p\xe4" "rast\n", kPrompt});
        } else {
            kirjuta(out, {"T\xe4" "na bussi enam ei tule!\n", kPrompt});
        }
    }
}
