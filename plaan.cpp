/*
 * Writes a timetable's rows and comment lines in the form that jaota takes apart.
 */
#include "plaan.h"

namespace {

void kaksNumbrit(std::string& s, int n) {
    if (n >= 0 && n < 10) s += '0';
    s += std::to_string(n);
}

}  // namespace

std::string kirjutaRida(int tund, const std::vector<int>& minutid) {
    std::string s;
    kaksNumbrit(s, tund);
    s += ": ";
    for (const int m : minutid) {
        kaksNumbrit(s, m);
        s += ' ';
    }
    s += '\n';
    return s;
}

std::string kirjutaKommentaar(std::string_view tekst) {
    std::string s = "-- ";
    // Without the cast, bytes from 0x80 up are negative where char is signed and would become
    // spaces.
    for (const char c : tekst) s += static_cast<unsigned char>(c) < 0x20 || c == '\x7f' ? ' ' : c;
    s += '\n';
    return s;
}
