// Fuzz target: a whole run over bytes in memory. The input is a byte of
// seams (the low bits: how many bytes a read gives; the high: which read, or
// which write, fails), the timetable file, then optionally a line "%%" and
// the bytes typed at the prompt.
//
// For any input: the listing has one line per departure and each line, read
// back as a typed time, gives that departure's minutes; the dialogue is one
// prompt per typed word plus one, and each answer is the file-order scan's,
// with a wait of at least 1. Read in pieces of any size, the timetable and
// the typed bytes give the same listing and the same dialogue, so that lines
// across blocks and words across reads join up; a read that fails leaves a
// part of the listing or the dialogue and says so, and so does a write.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dialoog.h"
#include "eeldus.h"

namespace {

constexpr std::string_view kEraldaja = "\n%%\n";

bool tyhi(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The answer by its definition: a scan of the departures in file order.
std::string vastus(const std::vector<int32_t>& valjub, int32_t m) {
    if (!valjub.empty() && valjub.back() >= m) {
        for (const int32_t v : valjub) {
            if (v > m) {
                EELDA(int64_t{v} - m >= 1);
                return "Buss tuleb " + std::to_string(int64_t{v} - m) + " minuti p\xe4" "rast\n";
            }
        }
    }
    return "T\xe4" "na bussi enam ei tule!\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t plokk = 1 + data[0] % 8;
    const unsigned katki = data[0] / 8 % 8;          // the read that fails, or the write
    const bool kirjutusKatki = (data[0] & 0x80) != 0;
    const std::string_view sisend(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t eraldaja = sisend.find(kEraldaja);
    const std::string_view fail = sisend.substr(0, eraldaja);
    const std::string_view kysimused =
        eraldaja == std::string_view::npos ? "" : sisend.substr(eraldaja + kEraldaja.size());

    std::string l;
    std::vector<int32_t> valjub;
    EELDA(loe(tekstiLugeja(fail), tekstiKirjutaja(l), valjub) == Seis::korras);

    size_t j = 0;
    for (size_t algus = 0; algus < l.size(); ++j) {
        const size_t lopp = l.find('\n', algus);
        EELDA(lopp != std::string::npos);
        EELDA(j < valjub.size());
        const std::string_view rida(l.data() + algus, lopp - algus);
        EELDA(rida.find(':') != std::string_view::npos);
        EELDA(minuteid(rida) == valjub[j]);
        algus = lopp + 1;
    }
    EELDA(j == valjub.size());

    std::string out;
    EELDA(kysi(tekstiLugeja(kysimused), tekstiKirjutaja(out), valjumised(valjub)) == Seis::korras);

    const std::string prompt = "Sisesta kellaaeg hh:mm ";
    std::string oodatud = prompt;
    for (size_t i = 0; i < kysimused.size();) {
        if (tyhi(kysimused[i])) {
            ++i;
            continue;
        }
        size_t k = i;
        while (k < kysimused.size() && !tyhi(kysimused[k])) ++k;
        oodatud += vastus(valjub, minuteid(kysimused.substr(i, k - i))) + prompt;
        i = k;
    }
    EELDA(out == oodatud);

    // In pieces: the same.
    std::string tykiti;
    std::vector<int32_t> tykkideks;
    EELDA(loe(tekstiLugeja(fail, plokk), tekstiKirjutaja(tykiti), tykkideks) == Seis::korras);
    EELDA(tykiti == l && tykkideks == valjub);
    std::string tykiDialoog;
    EELDA(kysi(tekstiLugeja(kysimused, plokk), tekstiKirjutaja(tykiDialoog), valjumised(valjub)) == Seis::korras);
    EELDA(tykiDialoog == out);

    // A read or a write that fails: a part, and the reason.
    if (katki == 0) return 0;
    std::string osa;
    std::vector<int32_t> osaValjub;
    if (!kirjutusKatki) {
        const Seis s = loe(katkevaltLugeja(fail, plokk, katki), tekstiKirjutaja(osa), osaValjub);
        EELDA(s == Seis::lugemisviga || (s == Seis::korras && osa == l));
        EELDA(algab(l, osa) && (osa.empty() || osa.back() == '\n'));
        std::string d;
        const Seis ds = kysi(katkevaltLugeja(kysimused, plokk, katki), tekstiKirjutaja(d), valjumised(valjub));
        EELDA(ds == Seis::lugemisviga || (ds == Seis::korras && d == out));
        EELDA(algab(out, d));
    } else {
        const Seis s = loe(tekstiLugeja(fail, plokk), katkevaltKirjutaja(osa, katki), osaValjub);
        EELDA(s == Seis::kirjutusviga || (s == Seis::korras && osa == l));
        EELDA(algab(l, osa));
        // Each line one write: what was written is whole lines, as many as
        // the writes before the failed one.
        EELDA(s == Seis::korras || static_cast<size_t>(std::count(osa.begin(), osa.end(), '\n')) == katki - 1);
        std::string d;
        const Seis ds = kysi(tekstiLugeja(kysimused, plokk), katkevaltKirjutaja(d, katki), valjumised(valjub));
        EELDA(ds == Seis::kirjutusviga || (ds == Seis::korras && d == out));
        EELDA(algab(out, d));
    }
    return 0;
}
