/*
 * Writes a day plan as the text of its file: comment lines about the stop, date, routes and data
 * first, then one row for each hour that has departures. plaaniTekst puts the parts in order and
 * passes each heading through kommentaarid, which converts it to the file's code and wraps it. The
 * minutes must arrive in ascending order, since a row is closed as soon as the hour changes.
 */
#include "valjund.h"

#include <vector>

#include "nimi.h"
#include "plaan.h"
#include "tekst.h"

namespace {

// Indexed by nadalapaev, so the order must follow its numbering, with Monday first.
const char* const kNadal[] = {
    "esmaspäev", "teisipäev",    "kolmapäev", "neljapäev", "reede",
    "laupäev",   "pühapäev"};

// tekst, UTF-8, as comment lines of at most kKommentaariPikkus bytes in the
// file's code: broken at the last space that fits, the lines after the first
// indented.
std::string kommentaarid(const std::string& utf8) {
    // Converted before measuring: in this code each character is one byte, so lengths are line
    // lengths and a cut cannot split a letter.
    const std::string tekst = cp1257(utf8);
    std::string s;
    const std::string jatk = "  ";
    // Where the text not yet written begins: the text is never cut, so that
    // a name of a million spaces costs its bytes once.
    std::size_t algus = 0;
    for (bool esimene = true;; esimene = false) {
        const std::size_t ruum = kKommentaariPikkus - 3 - (esimene ? 0 : jatk.size());
        const std::string_view jaak = std::string_view(tekst).substr(algus);
        if (jaak.size() <= ruum) return s + kirjutaKommentaar((esimene ? "" : jatk) + std::string(jaak));
        // The search includes position ruum itself, so a word that ends exactly at the limit still
        // fits.
        std::size_t lopp = jaak.rfind(' ', ruum);
        if (lopp == std::string_view::npos || lopp == 0) lopp = ruum;  // one word longer than a line
        s += kirjutaKommentaar((esimene ? "" : jatk) + std::string(jaak.substr(0, lopp)));
        algus += lopp;
        while (algus < tekst.size() && tekst[algus] == ' ') ++algus;
        // Only spaces were left, and stopping here avoids an empty comment line.
        if (algus == tekst.size()) return s;
    }
}

}  // namespace

std::string plaaniTekst(const Paevaplaan& p) {
    std::string s;
    s += kommentaarid("Peatus: " + p.nimi + (p.perroon.empty() ? "" : ", perroon " + p.perroon) + " (stop_id " + p.id +
                      ")");
    s += kommentaarid("Kuupäev: " + iso(p.paev) + ", " + kNadal[nadalapaev(p.paev)]);
    s += kommentaarid("Liinid: " + (p.liinid.empty() ? std::string("-") : komaga(p.liinid)));
    std::string andmed = "Andmed: " + (p.agentuurid.empty() ? std::string("-") : komaga(p.agentuurid));
    if (!p.versioon.empty()) andmed += "; versioon " + p.versioon;
    s += kommentaarid(andmed);
    std::string allikas = "Fail: " + p.feed;
    // With neither date known, the line says nothing of validity.
    if (p.kehtib.alates && p.kehtib.kuni) {
        allikas += ", kehtib " + iso(*p.kehtib.alates) + " kuni " + iso(*p.kehtib.kuni);
    } else if (p.kehtib.kuni) {
        allikas += ", kehtib kuni " + iso(*p.kehtib.kuni);
    } else if (p.kehtib.alates) {
        allikas += ", kehtib alates " + iso(*p.kehtib.alates);
    }
    s += kommentaarid(allikas);
    size_t vahepealseid = 0;
    size_t sagedusest = 0;
    for (const Minut& m : p.minutid) {
        vahepealseid += m.allikas == Allikas::vahepealne;
        sagedusest += m.allikas == Allikas::sagedus;
    }
    s += kommentaarid("Väljumisminuteid: " + std::to_string(p.minutid.size()) +
                      " (samal minutil väljuvad bussid on üks)");
    std::vector<std::string> neist;
    if (sagedusest > 0) neist.push_back(std::to_string(sagedusest) + " hinnatud sageduse järgi");
    if (vahepealseid > 0) neist.push_back(std::to_string(vahepealseid) + " arvutatud peatuste aegade vahel");
    // At most two notes exist, so front and back cover them.
    if (!neist.empty()) s += kommentaarid("Neist " + neist.front() + (neist.size() > 1 ? ", " + neist.back() : ""));

    std::vector<int> minutid;
    int tund = -1;
    for (const Minut& m : p.minutid) {
        // Minutes 485, 500 and 545 give hour 8 with 5 and 20, then hour 9 with 5. Hours run on
        // past midnight: 1505 is hour 25, minute 5.
        if (m.minut / 60 != tund) {
            if (!minutid.empty()) s += kirjutaRida(tund, minutid);
            minutid.clear();
            tund = m.minut / 60;
        }
        minutid.push_back(m.minut % 60);
    }
    // The last hour has no later one to close it; a plan without departures writes no row.
    if (!minutid.empty()) s += kirjutaRida(tund, minutid);
    return s;
}
