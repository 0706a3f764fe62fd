// Fuzz target: any bytes as a timetable for the checker, after a byte of
// seams (the low bits: how many bytes a read gives; the high: which read, or
// which write, fails). It must count the departures the program's reader
// takes, and write one line per finding, each naming a line of the file but
// for the one that says there is no departure at all, just before the
// summary, then its summary; read in pieces of any size it says the same; a read that
// fails leaves the findings before it and no summary, and a write that fails
// ends the report.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dialoog.h"
#include "eeldus.h"
#include "kontroll.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t plokk = 1 + data[0] % 8;
    const unsigned katki = data[0] / 8 % 8;
    const bool kirjutusKatki = (data[0] & 0x80) != 0;
    const std::string_view fail(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string valja;
    const Kontroll k = kontrolli(tekstiLugeja(fail), "F", tekstiKirjutaja(valja));
    EELDA(k.seis == Seis::korras);
    const long leide = k.leide;

    std::string listing;
    std::vector<int32_t> valjub;
    EELDA(loe(tekstiLugeja(fail), tekstiKirjutaja(listing), valjub) == Seis::korras);

    const std::string summary = "F: " + std::to_string(valjub.size()) + " v\xe4ljumi";
    const size_t viimane = valja.rfind("F: ");
    EELDA(viimane != std::string::npos);
    EELDA(valja.compare(viimane, summary.size(), summary) == 0);
    EELDA(valja.back() == '\n');

    // Each finding: "F:LINE: ...", with LINE within the file's lines; then
    // how many more there were, and that there are no departures.
    size_t ridu = 0;
    for (const char c : fail) ridu += c == '\n';
    ridu += !fail.empty() && fail.back() != '\n';
    long loetud = 0;
    bool veel = false, tyhi = false;
    for (size_t algus = 0; algus < viimane;) {
        const size_t lopp = valja.find('\n', algus);
        EELDA(lopp != std::string::npos && lopp < viimane);
        if (valja.compare(algus, 8, "F: veel ") == 0) {
            EELDA(!veel && !tyhi && loetud == kEnimLeide);
            veel = true;
        } else if (valja.compare(algus, 3, "F: ") == 0) {
            EELDA(valjub.empty() && lopp + 1 == viimane);
            tyhi = true;
        } else {
            EELDA(valja.compare(algus, 2, "F:") == 0 && !veel);
            const unsigned long nr = std::stoul(valja.substr(algus + 2, 20));
            EELDA(nr >= 1 && nr <= ridu);
            ++loetud;
        }
        algus = lopp + 1;
    }
    EELDA(loetud == std::min(leide - tyhi, kEnimLeide));
    EELDA(veel == (leide - tyhi > kEnimLeide));

    // In pieces, and in UTF-8: the same report.
    std::string tykiti;
    EELDA(kontrolli(tekstiLugeja(fail, plokk), "F", tekstiKirjutaja(tykiti)).seis == Seis::korras);
    EELDA(tykiti == valja);
    std::string utf8;
    EELDA(kontrolli(tekstiLugeja(fail, plokk), "F", tekstiKirjutaja(utf8), Kood::utf8).leide == leide);
    EELDA(std::count(utf8.begin(), utf8.end(), '\n') == std::count(valja.begin(), valja.end(), '\n'));

    if (katki == 0) return 0;
    std::string osa;
    if (!kirjutusKatki) {
        const Kontroll o = kontrolli(katkevaltLugeja(fail, plokk, katki), "F", tekstiKirjutaja(osa));
        // No summary after a failed read: only whole findings before it.
        EELDA(o.seis == Seis::lugemisviga || (o.seis == Seis::korras && osa == valja));
        if (o.seis == Seis::lugemisviga) EELDA(algab(valja.substr(0, viimane), osa));
    } else {
        const Kontroll o = kontrolli(tekstiLugeja(fail, plokk), "F", katkevaltKirjutaja(osa, katki));
        EELDA(o.seis == Seis::kirjutusviga || (o.seis == Seis::korras && osa == valja));
        EELDA(algab(valja, osa));
        EELDA(o.seis == Seis::korras || static_cast<size_t>(std::count(osa.begin(), osa.end(), '\n')) == katki - 1);
    }
    return 0;
}
