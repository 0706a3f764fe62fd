// Fuzz target: any bytes as a feed's CSV file, and each of its fields as a
// time. Read whole or in reads of any size, the file gives the same rows;
// every row has as many fields as the header, on lines that never go back;
// a time that parses writes back as itself.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "aeg.h"
#include "csvlugeja.h"
#include "eeldus.h"

namespace {

struct Loetud {
    std::vector<std::vector<std::string>> read;
    std::vector<long> reanumbrid;
    size_t veerge = 0;
    CsvSeis seis = CsvSeis::korras;
};

Loetud loe(std::string_view tekst, size_t plokk) {
    Loetud r;
    CsvKasitleja k;
    k.paised = [&](const Paised& p, std::vector<bool>&) {
        r.veerge = p.nimed.size();
        return true;
    };
    k.kirje = [&](const Kirje& kirje) {
        r.read.emplace_back(kirje.valjad.begin(), kirje.valjad.end());
        r.reanumbrid.push_back(kirje.rida);
        return true;
    };
    r.seis = loeCsv(tekstiLugeja(tekst, plokk), k).seis;
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t plokk = 1 + data[0] % 7;
    const std::string_view tekst(reinterpret_cast<const char*>(data) + 1, size - 1);
    const Loetud koos = loe(tekst, tekst.size() + 1);
    const Loetud tykkideks = loe(tekst, plokk);
    EELDA(koos.seis == tykkideks.seis);
    EELDA(koos.read == tykkideks.read);
    EELDA(koos.reanumbrid == tykkideks.reanumbrid);

    long ridu = 1;
    for (const char c : tekst) ridu += c == '\n';
    long eelmine = 1;
    for (size_t i = 0; i < koos.read.size(); ++i) {
        EELDA(koos.read[i].size() == koos.veerge);
        EELDA(koos.reanumbrid[i] >= eelmine && koos.reanumbrid[i] <= ridu);  // rows that a lone CR ends share a line
        eelmine = koos.reanumbrid[i];
        for (const std::string& v : koos.read[i]) {
            EELDA(trimmi(v) == v);
            bool lyhike = false;
            const auto s = sekundid(v, &lyhike);
            if (!s) continue;
            EELDA(*s >= 0 && *s <= 999 * 3600 + 59 * 60 + 59);
            char tagasi[16];
            std::snprintf(tagasi, sizeof tagasi, "%d:%02d:%02d", *s / 3600, *s / 60 % 60, *s % 60);
            EELDA(sekundid(tagasi) == s);
        }
    }
    return 0;
}
