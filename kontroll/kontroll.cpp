#include "kontroll.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>

#include "dialoog.h"
#include "plaan.h"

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

// Digits only, at least one: what a keeper means by a number.
bool puhasArv(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What is wrong with an hour or minute text, or empty: it must be a plain
// number, and no more than ulem unless ulem is negative.
std::string vigane(const char* mis, std::string_view s, int ulem) {
    if (!puhasArv(s)) {
        return std::string(mis) + " " + naita(s) + " ei ole puhas arv; see loetakse " + std::to_string(arv(s));
    }
    if (ulem >= 0 && arv(s) > ulem) {
        return std::string(mis) + " " + naita(s) + " ei ole vahemikus 0-" + std::to_string(ulem);
    }
    return "";
}

std::string hulk(int n, const char* uks, const char* mitu) {
    return std::to_string(n) + " " + (n == 1 ? uks : mitu);
}

}  // namespace

Kontroll kontrolli(const Lugeja& in, std::string_view nimi, const Kirjutaja& out) {
    Kontroll tulemus{0, Seis::korras};
    long nr = 0;
    const auto leid = [&](const std::string& teade) {
        ++tulemus.leide;
        if (tulemus.seis != Seis::korras) return;
        if (!out(std::string(nimi) + ':' + std::to_string(nr) + ": " + teade + '\n')) {
            tulemus.seis = Seis::kirjutusviga;
        }
    };
    int valjumisi = 0;
    // The departure before, in file order, as listed, and its line.
    int32_t eelmine = 0;
    int32_t eelmineTund = 0;
    std::string eelmineTekst;
    long eelmineRida = 0;

    const auto rida = [&](std::string_view line) {
        ++nr;
        const Rida r = jaota(line);
        if (r.liik == Liik::muu) {
            leid("rida " + naita(line) + " ei ole kommentaar ega sisalda koolonit ja j\xe4" "etakse vahele");
        }
        if (r.liik != Liik::rida) return;

        if (nr == 1 && r.hh.substr(0, kBom.size()) == kBom) {
            // The mark hides the '-' of a comment, or the digits of an hour.
            const std::string_view tund = r.hh.substr(kBom.size());
            if (!tund.empty() && tund[0] == '-') {
                leid("faili alguses on baidij\xe4rjestuse m\xe4rk (BOM): kommentaariks m\xf5" "eldud rida loetakse "
                     "seet\xf5ttu reaks ja selle kooloni j\xe4rel olev tekst v\xe4ljumisteks");
            } else {
                leid("faili alguses on baidij\xe4rjestuse m\xe4rk (BOM): esimese rea tund " + naita(tund) +
                     " loetakse seet\xf5ttu 0");
            }
        } else if (const std::string viga = vigane("tund", r.hh, -1); !viga.empty()) {
            // Hours past 23 are the service day's buses after midnight: only
            // their order can be wrong, and the order is checked below.
            leid(viga);
        }

        if (!r.eraldaja.empty() && r.eraldaja != " ") {
            leid("kooloni j\xe4rel olev " + naita(r.eraldaja) +
                 " j\xe4" "etakse vahele kui eraldaja: kooloni j\xe4rel peab olema t\xfchik");
        }

        const int32_t tund = arv(r.hh);
        kirjeKaupa(r.kirjed, [&](std::string_view mm) {
            if (const auto j = std::find_if(mm.begin(), mm.end(), juhtmark); j != mm.end()) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(*j));
                leid("minutis " + naita(mm) + " on juhtm\xe4rk " + hex +
                     ": tabeldusm\xe4rk ega muu juhtm\xe4rk ei eralda minuteid");
            } else if (const std::string viga = vigane("minut", mm, 59); !viga.empty()) {
                leid(viga);
            }
            const int32_t m = minuteid(tund, mm);
            std::string tekst = std::string(r.hh) + ":" + std::string(mm);
            if (valjumisi > 0 && m <= eelmine) {
                std::string teade = "v\xe4ljumine " + naita(tekst) + " ei ole hilisem kui eelmine, " +
                                    naita(eelmineTekst) + " real " + std::to_string(eelmineRida) +
                                    ": programm vastab faili j\xe4rjekorras, mitte j\xe4rgmise bussiga";
                if (tund >= 0 && tund < eelmineTund) {
                    teade += "; kui see buss v\xe4ljub p\xe4rast s\xfc" "da\xf6\xf6" "d, kirjuta tunniks " +
                             std::to_string(int64_t{24} + tund);
                }
                leid(teade);
            }
            ++valjumisi;
            eelmine = m;
            eelmineTund = tund;
            eelmineTekst = std::move(tekst);
            eelmineRida = nr;
        });

        if (r.lopp == Lopp::tekst) {
            leid("tekst " + naita(r.jaak) +
                 " rea viimase t\xfchiku j\xe4rel ei ole v\xe4ljumine: igale minutile peab j\xe4rgnema t\xfchik");
        } else if (r.lopp == Lopp::kaksTyhikut) {
            // Only entries after the spaces are a loss; trailing spaces are not.
            std::string_view kadu = r.jaak;
            kadu.remove_prefix(std::min(kadu.find_first_not_of(' '), kadu.size()));
            if (kadu.empty()) return;
            kadu.remove_suffix(kadu.size() - 1 - kadu.find_last_not_of(' '));
            leid("kaks t\xfchikut j\xe4rjest l\xf5petavad rea: " + naita(kadu) + " j\xe4\xe4" "b lugemata");
        }
    };

    bool loetud = false;
    try {
        loetud = ridadeKaupa(in, [&](std::string_view line) {
            rida(line);
            return tulemus.seis == Seis::korras;
        });
    } catch (const std::bad_alloc&) {
        // A line too long for memory: the file cannot be read whole.
    }
    if (tulemus.seis != Seis::korras) return tulemus;
    // A summary of part of the file would read as a verdict on all of it.
    if (!loetud) return {tulemus.leide, Seis::lugemisviga};
    if (!out(std::string(nimi) + ": " + hulk(valjumisi, "v\xe4ljumine", "v\xe4ljumist") + ", " +
             hulk(tulemus.leide, "leid", "leidu") + '\n')) {
        tulemus.seis = Seis::kirjutusviga;
    }
    return tulemus;
}
