// Fuzz target: a whole run over string streams. The input is the timetable
// file, then optionally a line "%%" and the bytes typed at the prompt.
//
// For any input: the listing has one line per departure and each line, read
// back as a typed time, gives that departure's minutes; the dialogue is one
// prompt per typed word plus one, and each answer is the file-order scan's,
// with a wait of at least 1.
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
    const std::string_view sisend(reinterpret_cast<const char*>(data), size);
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
    return 0;
}
