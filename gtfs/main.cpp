// bussiaeg-gtfs: writes the program's timetable file for one stop and one
// date from an operator's published GTFS feed.
//
//     bussiaeg-gtfs FEED STOP [DATE] [--liin ROUTE]... [-o FILE]
//
// Exit status 0 when the timetable is written, a day without buses too; 1
// when the feed has no answer (no such stop, several places, a date or a
// route it lacks); 2 when the feed, the command line or the output failed.
// With -o, any status but 0 leaves the old file as it was.
#include <cerrno>
#include <ctime>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "aeg.h"
#include "feed.h"
#include "kanal.h"
#include "paevaplaan.h"
#include "teated.h"
#include "tekst.h"
#include "valjund.h"

namespace {

constexpr std::string_view kKasutus =
    "kasutus: bussiaeg-gtfs FEED PEATUS [KUUPÄEV] [--liin LIIN]... [-o FAIL]\n";

constexpr std::string_view kAbi =
    "Kirjutab GTFS-i andmetest (FEED: zip-fail või kaust) ühe peatuse ühe päeva\n"
    "sõiduplaani, nagu bussiaeg seda loeb: -o FAIL-i või standardväljundisse.\n"
    "PEATUS on stop_id, stop_code või nimi; KUUPÄEV on AAAA-KK-PP, vaikimisi täna\n"
    "peatuse ajavööndis; --liin (route_short_name või route_id) jätab alles ühe\n"
    "liini, mitu korda antuna mitu.\n"
    "\n"
    "Lõpetamise olek:\n"
    "  0  plaan on kirjutatud, ka päeval, mil ükski buss ei välju\n"
    "  1  andmetes ei ole vastust: sellist peatust, üht kohta, kuupäeva või liini\n"
    "  2  andmed, käsurida või väljund ei sobi\n"
    "Kui olek ei ole 0, jääb -o fail endiseks.\n";

int olek(Rike r) {
    return r == Rike::vastuseta ? 1 : 2;
}

int kasurealt(int argc, char** argv, Teated& t) {
    std::vector<std::string> kohal;  // the arguments that are not options
    Paring paring;
    std::string valja;
    bool valjaAntud = false;
    bool ainultKohal = false;  // after "--"
    const auto kasutus = [&](const std::string& miks) {
        if (!miks.empty()) t.rida("bussiaeg-gtfs: " + miks);
        (void)t.err(kKasutus);
        return 2;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (ainultKohal || a.empty() || a[0] != '-' || a == "-") {
            kohal.emplace_back(a);
        } else if (a == "--") {
            ainultKohal = true;
        } else if (a == "--help" || a == "-h") {
            return fdKirjutaja(1)(std::string(kKasutus) + std::string(kAbi)) ? 0 : 2;
        } else if (a == "--liin" || a == "-o") {
            if (i + 1 == argc) return kasutus(jutus(a) + ": väärtus puudub");
            if (a == "-o") {
                valja = argv[++i];
                valjaAntud = true;
            } else {
                paring.liinid.emplace_back(argv[++i]);
            }
        } else if (a.substr(0, 7) == "--liin=") {
            paring.liinid.emplace_back(a.substr(7));
        } else {
            return kasutus(jutus(a) + ": tundmatu võti");
        }
    }
    if (kohal.size() < 2) return kasutus(kohal.empty() ? "FEED ja PEATUS puuduvad" : "PEATUS puudub");
    if (kohal.size() > 3) return kasutus(jutus(kohal[3]) + ": liigne argument");
    if (valjaAntud && valja.empty()) return kasutus("-o: failinimi on tühi");
    if (kohal[1].empty()) return kasutus("peatus on tühi");
    paring.peatus = kohal[1];
    if (kohal.size() == 3) {
        KuupaevaViga miks = KuupaevaViga::kuju;
        paring.paev = kuupaev(kohal[2], &miks);
        if (!paring.paev) {
            t.viga(vigane("kuupäev " + jutus(kohal[2]),
                          miks == KuupaevaViga::olematu ? "sellist päeva kalendris ei ole"
                                                        : "ei ole kujul AAAA-KK-PP ega AAAAKKPP"));
            return 2;
        }
    }
    paring.nyyd = std::time(nullptr);

    Tulemus<std::unique_ptr<Feed>> feed = avaFeed(kohal[0]);
    if (!feed) {
        if (valjaAntud) koristaAsemelt(valja, t);
        t.viga(feed.viga());
        return 2;
    }
    Tulemus<Paevaplaan> p = koosta(**feed, paring, t);
    if (!p) {
        // What a run killed before left beside the file goes all the same.
        if (valjaAntud) koristaAsemelt(valja, t);
        t.viga(p.viga());
        t.kokkuvote();
        return olek(p.viga().liik);
    }
    const std::string tekst = plaaniTekst(*p);
    Tulemus<> kirjutatud = korras;
    if (valjaAntud) {
        kirjutatud = kirjutaAsemele(valja, tekst, t);
    } else if (!fdKirjutaja(1)(tekst)) {
        kirjutatud = vigane("standardväljund", susteemiViga("ei saa kirjutada", errno));
    }
    t.kokkuvote();
    if (!kirjutatud) {
        t.viga(kirjutatud.viga());
        return 2;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A reader gone from a pipe is a write that fails, with a message.
    suletudToruOnViga();
    Teated t{fdKirjutaja(2), {}};
    try {
        return kasurealt(argc, argv, t);
    } catch (const std::bad_alloc&) {
        t.viga(vigane("", "mälu ei jätku"));
    } catch (const std::exception& e) {
        t.viga(vigane("", e.what()));
    }
    return 2;
}
