// Fuzz target: any bytes as a feed's CSV file. The importer's reader, fed in
// reads of any size into a buffer of any size, scanning its lines at any
// level the processor runs (AVX-512BW, AVX2, SSE2, a byte at a time),
// splitting only the first columns of a record or, after, the rest, and
// skipping the runs of a record's first value or reading them where they
// lie, gives the records, the lines
// and the verdict that the byte-at-a-time rules of csvviide.h give, and
// skips only records it may; records it keeps read back as themselves; and
// a field that is a time writes back as itself.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "aeg.h"
#include "csvlugeja.h"
#include "csvviide.h"
#include "eeldus.h"
#include "tekst.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const size_t plokk = 1 + data[0] % 8;
    const size_t puhver = 16 + size_t{data[0]} / 8 * 7;
    const size_t hoiaAlates = data[1] % 8;  // the record from which the reader keeps its bytes
    const std::vector<Tase> tasemed_ = tasemed();
    const Tase tase = tasemed_[data[1] / 8 % 4 % tasemed_.size()];
    // Of each record only some columns (every n-th from the m-th), or all;
    // then, of every second record, the rest, in two steps.
    const unsigned joon = data[1] / 32;  // 0: all
    const auto valitud = [&](size_t j) { return joon == 0 || j >= 64 || j % (joon + 1) == joon % 2; };
    CsvLugeja::Valik valik = 0;
    for (size_t j = 0; j < 64; ++j) {
        if (valitud(j)) valik |= CsvLugeja::ainult(j);
    }
    // Limits small enough to reach, or the real ones.
    const CsvPiirid piirid = data[2] < 128 ? CsvPiirid{} : CsvPiirid{8 + size_t{data[2]} % 64, 1 + size_t{data[2]} % 9};
    const std::string_view tekst(reinterpret_cast<const char*>(data) + 3, size - 3);
    const Viide v = loeViide(tekst, piirid);

    // Every column, each name once: of two of one name the first is read.
    std::vector<std::string> veerud;
    std::vector<size_t> kohad;
    for (size_t i = 0; i < v.paised.size(); ++i) {
        if (std::find(veerud.begin(), veerud.end(), v.paised[i]) != veerud.end()) continue;
        veerud.push_back(v.paised[i]);
        kohad.push_back(i);
    }
    // With every odd joon, the runs of a record's first column skipped.
    const bool ohitaja = joon % 2 == 1 && kohad.size() >= 2;
    CsvLugeja l(tekstiLugeja(tekst, plokk), veerud, puhver, piirid, tase);
    EELDA(l.loePaised() == v.paisega);
    if (!v.paisega) {
        EELDA(l.viga() == v.viga);
        EELDA(l.vigaRida() == v.vigaRida);
        return 0;
    }
    EELDA(l.paised() == v.paised);
    size_t kirjeid = 0;
    size_t valesid = 0;
    std::vector<std::vector<std::string>> hoitud;
    std::vector<long> hoitudRead;
    Kirje k;
    for (bool edasi = true; edasi;) {
        switch (l.jargmine(k, valik)) {
            case CsvLugeja::Samm::kirje: {
                EELDA(kirjeid < v.read.size());
                EELDA(k.rida == v.reanumbrid[kirjeid]);
                for (size_t j = 0; j < kohad.size(); ++j) {
                    if (valitud(j)) EELDA(k[j] == v.read[kirjeid][kohad[j]]);
                }
                if (kirjeid % 2 == 0) {
                    l.lisaVeerud(k, ~valik & 0x00000000ffffffffu);
                    l.lisaVeerud(k, CsvLugeja::kKoik);
                }
                std::vector<std::string> valjad;
                for (size_t j = 0; j < kohad.size(); ++j) {
                    if (kirjeid % 2 == 0 || valitud(j)) EELDA(k[j] == v.read[kirjeid][kohad[j]]);
                    valjad.emplace_back(v.read[kirjeid][kohad[j]]);
                }
                if (kirjeid == hoiaAlates) l.hoia();
                if (kirjeid >= hoiaAlates) {
                    hoitud.push_back(valjad);
                    hoitudRead.push_back(k.rida);
                }
                ++kirjeid;
                if (!ohitaja) break;
                // The records of the first column's value that follow, of
                // an even length in the last, skipped: they must be those;
                // or, after every third record, read where they lie: they
                // must also read as those.
                const std::string arvo(v.read[kirjeid - 1][kohad[0]]);
                const auto paaris = [](std::string_view s) { return s.size() % 2 == 0; };
                if (kirjeid % 3 == 0) {
                    l.loeJarjest(0, arvo, valik, [&](const auto& x, long rida) {
                        if (valitud(kohad.size() - 1) && !paaris(x(kohad.size() - 1))) return false;
                        EELDA(kirjeid < v.read.size());
                        EELDA(valesid == v.valed.size() || v.valed[valesid] > v.reanumbrid[kirjeid]);
                        EELDA(rida == v.reanumbrid[kirjeid]);
                        for (size_t c = 0; c < kohad.size() && c < 64; ++c) {
                            if (valitud(c)) EELDA(x(c) == v.read[kirjeid][kohad[c]]);
                        }
                        if (kirjeid >= hoiaAlates) {
                            hoitud.emplace_back();
                            for (size_t c = 0; c < kohad.size(); ++c) hoitud.back().emplace_back(v.read[kirjeid][kohad[c]]);
                            hoitudRead.push_back(v.reanumbrid[kirjeid]);
                        }
                        ++kirjeid;
                        return true;
                    });
                    break;
                }
                const size_t n = l.ohita(0, arvo, kohad.size() - 1, paaris);
                for (size_t i = 0; i < n; ++i, ++kirjeid) {
                    EELDA(kirjeid < v.read.size());
                    EELDA(valesid == v.valed.size() || v.valed[valesid] > v.reanumbrid[kirjeid]);
                    EELDA(v.read[kirjeid][kohad[0]] == arvo);
                    EELDA(v.read[kirjeid][kohad.back()].size() % 2 == 0);
                    if (kirjeid >= hoiaAlates) {
                        hoitud.push_back({});
                        for (size_t j = 0; j < kohad.size(); ++j) hoitud.back().emplace_back(v.read[kirjeid][kohad[j]]);
                        hoitudRead.push_back(v.reanumbrid[kirjeid]);
                    }
                }
                break;
            }
            case CsvLugeja::Samm::vale:
                EELDA(valesid < v.valed.size());
                EELDA(k.rida == v.valed[valesid]);
                EELDA(l.valju() != v.paised.size());
                ++valesid;
                break;
            case CsvLugeja::Samm::lopp:
                EELDA(v.viga == CsvViga::pole);
                edasi = false;
                break;
            case CsvLugeja::Samm::viga:
                EELDA(l.viga() == v.viga);
                EELDA(l.vigaRida() == v.vigaRida);
                edasi = false;
                break;
        }
    }
    EELDA(kirjeid == v.read.size());
    EELDA(valesid == v.valed.size());

    // What was kept reads again as the records it held.
    if (v.viga == CsvViga::pole && !hoitud.empty() && !l.hoitud().empty()) {
        CsvLugeja uuesti(tekstiLugeja(l.hoitud(), plokk), l, l.hoitudRida());
        size_t i = 0;
        for (CsvLugeja::Samm s; (s = uuesti.jargmine(k)) != CsvLugeja::Samm::lopp;) {
            EELDA(s != CsvLugeja::Samm::viga);
            if (s == CsvLugeja::Samm::vale) continue;
            EELDA(i < hoitud.size());
            EELDA(k.rida == hoitudRead[i]);
            for (size_t j = 0; j < kohad.size(); ++j) EELDA(k[j] == hoitud[i][j]);
            ++i;
        }
        EELDA(i == hoitud.size());
    }

    for (const auto& rida : v.read) {
        for (const std::string& f : rida) {
            EELDA(trimmi(f) == f);
            bool lyhike = false;
            const auto s = sekundid(f, &lyhike);
            if (!s) continue;
            EELDA(*s >= 0 && *s <= 999 * 3600 + 59 * 60 + 59);
            char tagasi[16];
            std::snprintf(tagasi, sizeof tagasi, "%d:%02d:%02d", *s / 3600, *s / 60 % 60, *s % 60);
            EELDA(sekundid(tagasi) == s);
        }
    }
    return 0;
}
