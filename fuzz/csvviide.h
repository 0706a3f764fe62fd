// The feed's CSV rules as plainly as they can be written: one byte at a
// time, over the whole file in memory. The importer's reader, which takes
// its input in blocks and splits most lines where they lie, must read every
// file as this does.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "csvlugeja.h"
#include "tekst.h"

struct Viide {
    bool paisega = false;
    std::vector<std::string> paised;
    std::vector<std::vector<std::string>> read;  // every field of each record with the header's count
    std::vector<long> reanumbrid;
    std::vector<long> valed;  // the lines of records with another count of fields
    CsvViga viga = CsvViga::pole;
    long vigaRida = 0;
};

inline Viide loeViide(std::string_view s, CsvPiirid piirid = {}) {
    const std::size_t pikim = piirid.rida;
    const std::size_t enim = piirid.valju;
    Viide r;
    const std::size_t n = s.size();
    std::size_t pos = s.substr(0, 3) == "\xef\xbb\xbf" ? 3 : 0;
    long rida = 1;
    const auto tyhik = [](char c) { return c == ' ' || c == '\t'; };
    const auto viga = [&](CsvViga v, long l) {
        r.viga = v;
        r.vigaRida = l;
    };
    if (pos == 3 && s.substr(3, 3) == "\xef\xbb\xbf") return viga(CsvViga::kaksBomi, 1), r;
    // A line end at pos: LF, CR LF or a lone CR; its length, or 0.
    const auto reaLopp = [&](std::size_t p) -> std::size_t {
        if (p < n && s[p] == '\n') return 1;
        if (p < n && s[p] == '\r') return p + 1 < n && s[p + 1] == '\n' ? 2 : 1;
        return 0;
    };
    while (pos < n) {
        const std::size_t algus = pos;
        const long algusRida = rida;
        std::vector<std::string> valjad;
        bool tyhi = true;
        for (;;) {
            while (pos < n && tyhik(s[pos])) ++pos;
            if (pos - algus > pikim) return viga(CsvViga::pikkRida, algusRida), r;
            std::string v;
            if (pos < n && s[pos] == '"') {
                tyhi = false;
                ++pos;
                for (;;) {
                    // At each quote, line end and the end: first the limit,
                    // then what it is. No line end may lie inside quotes.
                    if (pos == n || s[pos] == '"' || s[pos] == '\n' || s[pos] == '\r') {
                        if (pos - algus > pikim) return viga(CsvViga::pikkRida, algusRida), r;
                        if (pos == n) return viga(CsvViga::lopetamata, algusRida), r;
                        if (s[pos] != '"') return viga(CsvViga::reavahetus, algusRida), r;
                        if (pos + 1 < n && s[pos + 1] == '"') {
                            v += '"';
                            pos += 2;
                            continue;
                        }
                        std::size_t j = pos + 1;
                        while (j < n && tyhik(s[j])) ++j;
                        if (j - algus > pikim) return viga(CsvViga::pikkRida, algusRida), r;
                        if (j == n || s[j] == ',' || s[j] == '\r' || s[j] == '\n') {
                            pos = j;
                            break;
                        }
                        v += '"';  // a stray quote: text
                        ++pos;
                        continue;
                    }
                    v += s[pos++];
                }
            } else {
                while (pos < n && s[pos] != ',' && s[pos] != '\r' && s[pos] != '\n') v += s[pos++];
                if (pos - algus > pikim) return viga(CsvViga::pikkRida, algusRida), r;
            }
            valjad.emplace_back(trimmi(v));
            if (valjad.size() > enim) return viga(CsvViga::paljuValju, algusRida), r;
            if (!valjad.back().empty()) tyhi = false;
            if (pos == n) break;
            if (s[pos] == ',') {
                tyhi = false;
                ++pos;
                continue;
            }
            pos += reaLopp(pos);
            ++rida;
            break;
        }
        if (tyhi && valjad.size() == 1) continue;  // a blank line
        if (!r.paisega) {
            r.paisega = true;
            r.paised = valjad;
        } else if (valjad.size() != r.paised.size()) {
            r.valed.push_back(algusRida);
        } else {
            r.read.push_back(valjad);
            r.reanumbrid.push_back(algusRida);
        }
    }
    return r;
}
