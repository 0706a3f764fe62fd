// bussiaeg-gtfs: writes the program's timetable file for one stop and one
// date from an operator's published GTFS feed.
//
//     bussiaeg-gtfs FEED STOP [DATE] [--liin ROUTE]... [-o FILE]
//
// Exit status 0 when the timetable is written, 1 when STOP names no stop or
// more than one place (the candidates listed on the error stream), 2 on a
// wrong command line, a feed that cannot be read, or output that cannot be
// written.
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "aeg.h"
#include "feed.h"
#include "kanal.h"
#include "paevaplaan.h"
#include "teated.h"
#include "valjund.h"

namespace {

constexpr std::string_view kKasutus =
    u8"kasutus: bussiaeg-gtfs FEED PEATUS [KUUP\u00c4EV] [--liin LIIN]... [-o FAIL]\n";

std::string voi(std::string_view s) {
    return s.empty() ? "-" : std::string(s);
}

}  // namespace

int main(int argc, char** argv) {
    Teated t{fdKirjutaja(2), {}};
    std::vector<std::string> kohal;
    Paring paring;
    std::string valja;
    bool valjaAntud = false;
    bool ainultKohal = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (ainultKohal || a.empty() || a[0] != '-' || a == "-") {
            kohal.emplace_back(a);
        } else if (a == "--") {
            ainultKohal = true;
        } else if (a == "--help" || a == "-h") {
            return fdKirjutaja(1)(kKasutus) ? 0 : 2;
        } else if (a == "--liin" && i + 1 < argc) {
            paring.liinid.emplace_back(argv[++i]);
        } else if (a == "-o" && i + 1 < argc) {
            valja = argv[++i];
            valjaAntud = true;
        } else if (a.substr(0, 7) == "--liin=") {
            paring.liinid.emplace_back(a.substr(7));
        } else {
            t.err(kKasutus);
            return 2;
        }
    }
    if (kohal.size() < 2 || kohal.size() > 3 || (valjaAntud && valja.empty())) {
        t.err(kKasutus);
        return 2;
    }
    paring.peatus = kohal[1];
    if (kohal.size() == 3) {
        paring.paev = kuupaev(kohal[2]);
        if (!paring.paev) {
            t.viga(u8"kuup\u00e4ev \u201e" + kohal[2] + u8"\u201c ei ole kujul AAAA-KK-PP ega AAAAKKPP");
            return 2;
        }
    }
    paring.nyyd = std::time(nullptr);

    std::string viga;
    const auto feed = avaFeed(kohal[0], viga);
    if (!feed) {
        t.viga(kohal[0] + ": " + viga);
        return 2;
    }
    const Paevaplaan p = koosta(*feed, paring, t);
    if (p.seis == 1 && p.leitud.size() > 1 && p.leitudValjumisi.size() == p.leitud.size()) {
        t.viga(u8"\u201e" + paring.peatus +
               u8"\u201c sobib mitmele peatusele; vali \u00fcks stop_id v\u00f5i "
               u8"stop_code j\u00e4rgi:");
        for (size_t i = 0; i < p.leitud.size(); ++i) {
            const Peatus& q = p.leitud[i];
            t.err("  stop_id " + q.id + ", stop_code " + voi(q.kood) + u8", \u201e" + q.nimi +
                  u8"\u201c, platform_code " + voi(q.perroon) + ": " + std::to_string(p.leitudValjumisi[i]) +
                  (p.leitudValjumisi[i] == 1 ? u8" v\u00e4ljumine\n" : u8" v\u00e4ljumist\n"));
        }
    }
    if (p.seis != 0) {
        t.kokkuvote();
        return p.seis;
    }
    const std::string tekst = plaaniTekst(p);
    const bool kirjutatud = valjaAntud ? kirjutaAsemele(valja, tekst, viga) : fdKirjutaja(1)(tekst);
    t.kokkuvote();
    if (!kirjutatud) {
        t.viga((valjaAntud ? valja : std::string(u8"standardv\u00e4ljund")) + ": " +
               (valjaAntud ? viga : std::string("ei saa kirjutada")));
        return 2;
    }
    return 0;
}
