/*
 * Builds the lines of warnings and errors and sends them through rida, which makes them fit to
 * show. Warnings are counted by file name as they come; kokkuvote reads those counts, so it
 * belongs after the last warning.
 */
#include "teated.h"

#include <cstring>

#include "keel.h"
#include "tekst.h"

std::string Lause::tekst() const {
    return taida(tolgitud(mall), kohad);
}

// Compares the characters, as equal literals may lie at different addresses.
bool Lause::operator==(const Lause& l) const {
    return std::strcmp(mall, l.mall) == 0 && kohad == l.kohad;
}

void Teated::rida(std::string_view tekst) {
    // Nothing is left to tell of an error stream that cannot be written.
    (void)err(kuvatav(tekst) + "\n");
}

std::string Teated::hoiatusRida(std::string_view kus, std::string_view tekst) {
    return std::string(kus) + ": " + tolgi("hoiatus: {1}", tekst);
}

// Counting goes on past the share: of 25 warnings 20 are written, and kokkuvote reports 5 more.
// While vait is set nothing is counted.
bool Teated::annab(const std::string& fail) {
    return !vait && ++hoiatusi[fail] <= kIgaFailiKohta;
}

void Teated::kirjuta(const std::string& fail, long nr, std::string_view tekst) {
    rida(hoiatusRida(nr > 0 ? fail + ":" + std::to_string(nr) : fail, tekst));
}

void Teated::hoiatus(const std::string& fail, long nr, std::string_view tekst) {
    if (annab(fail)) kirjuta(fail, nr, tekst);
}

void Teated::hoiatus(std::string_view tekst) {
    // Counted as the program's own file's: a run of thousands of stops
    // warns of each no more than a file does.
    if (vait) return;
    // Kept warnings are not counted here; they use up no share until they are given.
    if (omad != nullptr) {
        omad->emplace_back(tekst);
        return;
    }
    if (++hoiatusi["bussiaeg-gtfs"] > kIgaFailiKohta) return;
    rida(hoiatusRida("bussiaeg-gtfs", tekst));
}

// With mis "a.txt" and rida 3 the text begins "a.txt:3: "; with mis empty the line number is
// dropped too.
std::string Teated::kirjeldus(const Viga& v) {
    std::string s;
    if (!v.mis.empty()) {
        s += v.mis;
        if (v.rida > 0) s += ":" + std::to_string(v.rida);
        s += ": ";
    }
    return s + v.pohjus;
}

std::string Teated::teade(const Viga& v) {
    return "bussiaeg-gtfs: " + kirjeldus(v);
}

void Teated::viga(const Viga& v) {
    rida(teade(v));
    for (const std::string& l : v.lisa) rida(l);
}

void Teated::kokkuvote() {
    for (const auto& [fail, n] : hoiatusi) {
        if (n <= kIgaFailiKohta) continue;
        const auto veel = static_cast<unsigned long>(n - kIgaFailiKohta);
        rida(hoiatusRida(fail, tolgiN("veel {1} hoiatust", "veel {1} hoiatust", veel, std::to_string(veel))));
    }
}
