#include "bussiaeg.h"

#include <algorithm>
#include <istream>
#include <limits>
#include <ostream>
#include <string>

namespace {

constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
constexpr int64_t kMax = std::numeric_limits<int32_t>::max();

int32_t clamp32(int64_t v) {
    return static_cast<int32_t>(v < kMin ? kMin : v > kMax ? kMax : v);
}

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

int32_t minuteid(std::string_view hh, std::string_view mm) {
    return clamp32(int64_t{arv(hh)} * 60 + arv(mm));
}

int32_t minuteid(std::string_view hhmm) {
    const size_t koolon = hhmm.find(':');
    if (koolon == std::string_view::npos) return minuteid(hhmm, hhmm);
    return minuteid(hhmm.substr(0, koolon), hhmm.substr(koolon + 1));
}

// A timetable line is either a comment (it starts with '-') or a row:
//   hour text, ':', one separator character, then entries, each ended by
//   exactly one space.
// The separator is skipped unseen, text after a row's last space is no entry,
// and two spaces in a row end the row. Empty lines, lines without a colon and
// rows that end at their colon or separator hold no departures. The row is
// walked by position, never copied, so a long row costs linear time.
void loe(std::istream& in, std::ostream& out, std::vector<int32_t>& valjub) {
    std::string line;
    while (std::getline(in, line)) {
        const std::string_view rida(line);
        if (!rida.empty() && rida[0] == '-') continue;
        const size_t koolon = rida.find(':');
        if (koolon == std::string_view::npos || koolon + 2 > rida.size()) continue;
        const std::string_view hh = rida.substr(0, koolon);
        for (size_t pos = koolon + 2;;) {
            const size_t tyhik = rida.find(' ', pos);
            if (tyhik == std::string_view::npos || tyhik == pos) break;
            const std::string_view mm = rida.substr(pos, tyhik - pos);
            out << hh << ':' << mm << std::endl;
            valjub.push_back(minuteid(hh, mm));
            pos = tyhik + 1;
        }
    }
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
    for (;;) {
        out << "Sisesta kellaaeg hh:mm " << std::flush;
        if (!out || !(in >> aeg)) return;
        if (const auto n = ootus(valjub, tipp, minuteid(aeg))) {
            out << "Buss tuleb " << *n << " minuti p\xe4" "rast\n";
        } else {
            out << "T\xe4" "na bussi enam ei tule!\n";
        }
    }
}
