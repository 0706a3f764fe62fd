// Fuzz target: any bytes as a timetable for the checker. It must count the
// departures the program's reader takes, and write one line per finding, each
// naming a line of the file, then its summary.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dialoog.h"
#include "eeldus.h"
#include "kontroll.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view fail(reinterpret_cast<const char*>(data), size);
    std::string valja;
    const Kontroll k = kontrolli(tekstiLugeja(fail), "F", tekstiKirjutaja(valja));
    EELDA(k.seis == Seis::korras);
    const int leide = k.leide;

    std::string listing;
    std::vector<int32_t> valjub;
    EELDA(loe(tekstiLugeja(fail), tekstiKirjutaja(listing), valjub) == Seis::korras);

    const std::string summary = "F: " + std::to_string(valjub.size()) + " v\xe4ljumi";
    const size_t viimane = valja.rfind("F: ");
    EELDA(viimane != std::string::npos);
    EELDA(valja.compare(viimane, summary.size(), summary) == 0);
    EELDA(valja.back() == '\n');

    // Each finding: "F:LINE: ...", with LINE within the file's lines.
    size_t ridu = 0;
    for (const char c : fail) ridu += c == '\n';
    ridu += !fail.empty() && fail.back() != '\n';
    int loetud = 0;
    for (size_t algus = 0; algus < viimane; ++loetud) {
        const size_t lopp = valja.find('\n', algus);
        EELDA(lopp != std::string::npos && lopp < viimane);
        EELDA(valja.compare(algus, 2, "F:") == 0);
        const unsigned long nr = std::stoul(valja.substr(algus + 2, 20));
        EELDA(nr >= 1 && nr <= ridu);
        algus = lopp + 1;
    }
    EELDA(loetud == leide);
    return 0;
}
