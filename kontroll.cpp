#include "kontroll.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>

#include "bussiaeg.h"

namespace {

constexpr std::string_view kBom = "\xef\xbb\xbf";

bool juhtmark(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7f;
}

// A text as a finding quotes it: control bytes are shown as \xNN, so that a
// tab or a NUL byte can be seen and does not upset the terminal.
std::string naita(std::string_view s) {
    std::string r = "\"";
    for (const char c : s) {
        if (juhtmark(c)) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
            r += hex;
        } else {
            r += c;
        }
    }
    return r + "\"";
}

bool number(std::string_view s) {
    if (s.empty()) return false;
    for (const char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// What is wrong with an hour or minute text, or empty: it must be a plain
// number in 0..ulem.
std::string vigane(const char* mis, std::string_view s, int ulem) {
    if (!number(s)) {
        return std::string(mis) + " " + naita(s) + " ei ole puhas arv; see loetakse " + std::to_string(arv(s));
    }
    if (arv(s) > ulem) {
        return std::string(mis) + " " + naita(s) + " ei ole vahemikus 0-" + std::to_string(ulem);
    }
    return "";
}

std::string hulk(int n, const char* uks, const char* mitu) {
    return std::to_string(n) + " " + (n == 1 ? uks : mitu);
}

}  // namespace

Kontroll kontrolli(const Lugeja& in, std::string_view nimi, const Kirjutaja& out) {
    Kontroll r{0, Seis::korras};
    int valjumisi = 0;
    long nr = 0;
    const auto leid = [&](long rida, const std::string& teade) {
        ++r.leide;
        if (r.seis != Seis::korras) return;
        if (!out(std::string(nimi) + ':' + std::to_string(rida) + ": " + teade + '\n')) r.seis = Seis::kirjutusviga;
    };
    // The departure before, in file order, as listed, and its line.
    int32_t eelmine = 0;
    std::string eelmineTekst;
    long eelmineRida = 0;

    bool loetud = false;
    try {
        loetud = ridadeKaupa(in, [&](std::string_view rida) {
            ++nr;
            // A CR LF file read where text mode keeps the CR: the CR ends the
            // line harmlessly, since no space follows it.
            std::string_view sisu = rida;
            if (!sisu.empty() && sisu.back() == '\r') sisu.remove_suffix(1);
            if (sisu.empty()) return true;
            const size_t k = koolon(rida);
            if (k == std::string_view::npos) {
                if (rida[0] != '-') {
                    leid(nr, "rida " + naita(sisu) + " ei ole kommentaar ega sisalda koolonit ja j\xe4" "etakse vahele");
                }
                return r.seis == Seis::korras;
            }

            const std::string_view hh = rida.substr(0, k);
            if (nr == 1 && hh.substr(0, kBom.size()) == kBom) {
                leid(nr, "faili alguses on baidij\xe4rjestuse m\xe4rk (BOM): esimese rea tund " +
                             naita(hh.substr(kBom.size())) + " loetakse seet\xf5ttu 0");
            } else if (const std::string viga = vigane("tund", hh, 23); !viga.empty()) {
                leid(nr, viga);
            }

            if (k + 1 < sisu.size() && rida[k + 1] != ' ') {
                leid(nr, "kooloni j\xe4rel olev " + naita(rida.substr(k + 1, 1)) +
                             " j\xe4" "etakse vahele kui eraldaja: kooloni j\xe4rel peab olema t\xfchik");
            }

            const size_t lopp = kirjed(rida, k, [&](std::string_view mm) {
                if (const auto j = std::find_if(mm.begin(), mm.end(), juhtmark); j != mm.end()) {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(*j));
                    leid(nr, "minutis " + naita(mm) + " on juhtm\xe4rk " + hex +
                                 ": tabeldusm\xe4rk ega muu juhtm\xe4rk ei eralda minuteid");
                } else if (const std::string viga = vigane("minut", mm, 59); !viga.empty()) {
                    leid(nr, viga);
                }
                const int32_t m = minuteid(hh, mm);
                const std::string tekst = std::string(hh) + ":" + std::string(mm);
                if (valjumisi > 0 && m <= eelmine) {
                    leid(nr, "v\xe4ljumine " + naita(tekst) + " ei ole hilisem kui eelmine, " + naita(eelmineTekst) +
                                 " real " + std::to_string(eelmineRida) +
                                 ": programm vastab faili j\xe4rjekorras, mitte j\xe4rgmise bussiga");
                }
                ++valjumisi;
                eelmine = m;
                eelmineTekst = tekst;
                eelmineRida = nr;
            });

            std::string_view jaak = lopp < sisu.size() ? sisu.substr(lopp) : std::string_view();
            if (jaak.empty()) return r.seis == Seis::korras;
            if (jaak[0] == ' ') {
                // Two spaces end the row; only entries after them are a loss.
                const size_t algus = jaak.find_first_not_of(' ');
                if (algus == std::string_view::npos) return r.seis == Seis::korras;
                jaak.remove_prefix(algus);
                while (jaak.back() == ' ') jaak.remove_suffix(1);
                leid(nr, "kaks t\xfchikut j\xe4rjest l\xf5petavad rea: " + naita(jaak) + " j\xe4\xe4" "b lugemata");
            } else {
                leid(nr, "tekst " + naita(jaak) +
                             " rea viimase t\xfchiku j\xe4rel ei ole v\xe4ljumine: igale minutile peab j\xe4rgnema t\xfchik");
            }
            return r.seis == Seis::korras;
        });
    } catch (const std::bad_alloc&) {
        // A line too long for memory: the file cannot be read whole.
    }
    if (r.seis != Seis::korras) return r;
    // A summary of part of the file would read as a verdict on all of it.
    if (!loetud) return {r.leide, Seis::lugemisviga};
    if (!out(std::string(nimi) + ": " + hulk(valjumisi, "v\xe4ljumine", "v\xe4ljumist") + ", " +
             hulk(r.leide, "leid", "leidu") + '\n')) {
        r.seis = Seis::kirjutusviga;
    }
    return r;
}
