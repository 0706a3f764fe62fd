#include "teated.h"

#include "tekst.h"

void Teated::rida(std::string_view tekst) {
    // Nothing is left to tell of an error stream that cannot be written.
    (void)err(kuvatav(tekst) + "\n");
}

void Teated::hoiatus(const std::string& fail, long nr, std::string_view tekst) {
    if (vait || ++hoiatusi[fail] > kIgaFailiKohta) return;
    std::string s = fail + ":";
    if (nr > 0) s += std::to_string(nr) + ":";
    rida(s + " hoiatus: " + std::string(tekst));
}

void Teated::hoiatus(std::string_view tekst) {
    // Counted as the program's own file's: a run of thousands of stops
    // warns of each no more than a file does.
    if (vait) return;
    if (omad != nullptr) {
        omad->emplace_back(tekst);
        return;
    }
    if (++hoiatusi["bussiaeg-gtfs"] > kIgaFailiKohta) return;
    rida("bussiaeg-gtfs: hoiatus: " + std::string(tekst));
}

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
        if (n > kIgaFailiKohta) rida(fail + ": hoiatus: veel " + std::to_string(n - kIgaFailiKohta) + " hoiatust");
    }
}
