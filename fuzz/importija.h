// What the importer's fuzz targets share: a feed run through the whole of
// bussiaeg-gtfs, and what must hold of what it wrote and said.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dialoog.h"
#include "eeldus.h"
#include "feed.h"
#include "kontroll.h"
#include "paevaplaan.h"
#include "teated.h"
#include "valjund.h"

// The moment "today" means, so that a run gives what it gave before.
inline constexpr Hetk kNyyd = 1797805800;  // 2026-12-20 22:30 UTC

// Whether s is valid UTF-8 with no control byte but the line ends.
inline bool puhtadRead(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '\n') {
            ++i;
            continue;
        }
        if (c < 0x20 || c == 0x7f) return false;
        size_t n = c < 0x80 ? 1 : c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t j = 1; j < n; ++j) {
            if ((static_cast<unsigned char>(s[i + j]) & 0xc0) != 0x80) return false;
        }
        // No C1 controls either: some terminals obey them.
        if (c == 0xc2 && static_cast<unsigned char>(s[i + 1]) < 0xa0) return false;
        i += n;
    }
    return true;
}

// Runs the importer on feed for p, as its main does, and checks what must
// hold for any feed: a timetable written reads back through the program's
// own reader as exactly its minutes, in order, and the checker finds nothing
// in it but, of a day of no buses, that there are none; every message is
// clean UTF-8 with each line ended.
inline void tuhmLabi(const Tulemus<std::unique_ptr<Feed>>& feed, const Paring& p) {
    std::string teated;
    Teated t{tekstiKirjutaja(teated), {}};
    if (!feed) {
        t.viga(feed.viga());
    } else {
        const Tulemus<Paevaplaan> r = koosta(**feed, p, t);
        if (!r) {
            t.viga(r.viga());
        } else {
            for (const std::string& h : r->hoiatused) t.hoiatus(h);
            const std::string tekst = plaaniTekst(*r);
            std::string listing;
            std::vector<int32_t> valjub;
            EELDA(loe(tekstiLugeja(tekst), tekstiKirjutaja(listing), valjub) == Seis::korras);
            EELDA(valjub.size() == r->minutid.size());
            for (size_t i = 0; i < valjub.size(); ++i) {
                EELDA(valjub[i] == r->minutid[i].minut);
                EELDA(i == 0 || valjub[i] > valjub[i - 1]);
            }
            std::string leiud;
            const Kontroll k = kontrolli(tekstiLugeja(tekst), "F", tekstiKirjutaja(leiud), Kood::utf8);
            EELDA(k.seis == Seis::korras);
            // A day of no buses is a true timetable, and the one finding
            // the checker has of it says so.
            EELDA(k.leide == (r->minutid.empty() ? 1 : 0));
            EELDA(!r->minutid.empty() || leiud.find("ühtki väljumist") != std::string::npos);
            // No comment line past its length.
            for (size_t algus = 0; algus < tekst.size();) {
                const size_t lopp = tekst.find('\n', algus);
                EELDA(lopp != std::string::npos);
                if (tekst[algus] == '-') EELDA(lopp - algus <= kKommentaariPikkus);
                algus = lopp + 1;
            }
        }
        t.kokkuvote();
    }
    EELDA(teated.empty() || teated.back() == '\n');
    EELDA(puhtadRead(teated));
}
