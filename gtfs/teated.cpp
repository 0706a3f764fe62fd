#include "teated.h"

void Teated::hoiatus(const std::string& fail, long rida, std::string_view tekst) {
    if (++hoiatusi[fail] > kIgaFailiKohta) return;
    std::string s = fail + ":";
    if (rida > 0) s += std::to_string(rida) + ":";
    err(s + " hoiatus: " + std::string(tekst) + "\n");
}

void Teated::hoiatus(std::string_view tekst) {
    err("bussiaeg-gtfs: hoiatus: " + std::string(tekst) + "\n");
}

void Teated::viga(std::string_view tekst) {
    err("bussiaeg-gtfs: " + std::string(tekst) + "\n");
}

void Teated::kokkuvote() {
    for (const auto& [fail, n] : hoiatusi) {
        if (n > kIgaFailiKohta) err(fail + ": hoiatus: veel " + std::to_string(n - kIgaFailiKohta) + " hoiatust\n");
    }
}
