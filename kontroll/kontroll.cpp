#include "kontroll.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <new>
#include <string>

#include "cp1257.h"
#include "dialoog.h"
#include "keel.h"
#include "plaan.h"

namespace {

constexpr std::string_view kBom = "\xef\xbb\xbf";

// Messages are made in UTF-8. A byte of the file that Windows-1257 lacks
// travels in them as the code point U+F700 + byte, of the private use area
// that neither the code page nor a text of ours holds, until the output
// decides how to show it.
constexpr unsigned kVooras = 0xF700;

void lisaUtf8(std::string& r, unsigned u) {
    if (u < 0x80) {
        r += static_cast<char>(u);
    } else if (u < 0x800) {
        r += static_cast<char>(0xc0 | u >> 6);
        r += static_cast<char>(0x80 | (u & 0x3f));
    } else {
        r += static_cast<char>(0xe0 | u >> 12);
        r += static_cast<char>(0x80 | (u >> 6 & 0x3f));
        r += static_cast<char>(0x80 | (u & 0x3f));
    }
}

// Bytes of the file, read as Windows-1257, in a message.
std::string failist(std::string_view s) {
    std::string r;
    for (const char c : s) {
        const auto b = static_cast<unsigned char>(c);
        const unsigned u = b < 0x80 ? b : kCp1257[b - 0x80];
        lisaUtf8(r, b >= 0x80 && u == 0 ? kVooras + b : u);
    }
    return r;
}

// A message as it goes out in kood: in UTF-8 a byte the code page lacks is
// shown \xNN; in Windows-1257 every byte of the file is itself again.
std::string koodis(std::string_view teade, Kood kood) {
    std::string r;
    for (size_t i = 0; i < teade.size();) {
        const auto b = static_cast<unsigned char>(teade[i]);
        const size_t n = b < 0x80 ? 1 : b < 0xe0 ? 2 : 3;  // no text here needs four
        unsigned u = n == 1 ? b : n == 2 ? b & 0x1fu : b & 0x0fu;
        for (size_t j = 1; j < n; ++j) u = u << 6 | (static_cast<unsigned char>(teade[i + j]) & 0x3fu);
        const bool vooras = u >= kVooras + 0x80 && u <= kVooras + 0xff;
        if (kood == Kood::utf8) {
            if (vooras) {
                char hex[5];
                std::snprintf(hex, sizeof hex, "\\x%02X", u - kVooras);
                r += hex;
            } else {
                r.append(teade.substr(i, n));
            }
        } else if (u < 0x80 || vooras) {
            r += static_cast<char>(vooras ? u - kVooras : u);
        } else {
            r += static_cast<char>(cp1257Bait(u).value_or('?'));
        }
        i += n;
    }
    return r;
}

bool juhtmark(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7f;
}

// The longest line checked whole, in bytes: of a longer one, which no
// timetable has, its start, so that memory does not grow with the line.
constexpr std::size_t kPikimRida = std::size_t{1} << 20;

// The most of a text of the file a finding quotes, in bytes: enough to
// find the place, and a line of a megabyte is not written out again.
constexpr std::size_t kTsitaat = 60;

// A text of the file as a finding quotes it: control bytes are shown as
// \xNN, so that a tab or a NUL byte can be seen and does not upset the
// terminal; of a long one, its start and its length.
std::string naita(std::string_view s) {
    const std::string_view osa = s.substr(0, s.size() > kTsitaat ? kTsitaat - 20 : s.size());
    std::string r = "\"";
    for (const char c : osa) {
        if (juhtmark(c)) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
            r += hex;
        } else {
            r += failist(std::string_view(&c, 1));
        }
    }
    if (osa.size() < s.size()) {
        return r + "...\" (" + tolgiN("{1} bait", "{1} baiti", s.size(), std::to_string(s.size())) + ")";
    }
    return r + "\"";
}

// Digits only, at least one: what a keeper means by a number.
bool puhasArv(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What is wrong with an hour text, or empty: it must be a plain number.
// Hours past 23 are the service day's buses after midnight: only their
// order can be wrong, and the order is checked apart.
std::string viganeTund(std::string_view s) {
    if (puhasArv(s)) return "";
    return tolgi("tund {1} ei ole puhas arv; see loetakse {2}", naita(s), std::to_string(arv(s)));
}

// What is wrong with a minute text, or empty: a plain number to 59.
std::string viganeMinut(std::string_view s) {
    if (!puhasArv(s)) return tolgi("minut {1} ei ole puhas arv; see loetakse {2}", naita(s), std::to_string(arv(s)));
    if (arv(s) > 59) return tolgi("minut {1} ei ole vahemikus 0-59", naita(s));
    return "";
}

// What the keeper can do about a departure not later than the one before,
// by why: a bus after midnight in the small hours after the evening's, or
// a row or a minute in the wrong place.
std::string jarjestuseNou(int32_t tund, int32_t eelmineTund, bool samalReal) {
    if (tund >= 0 && tund <= 5 && eelmineTund >= 18 && eelmineTund <= 29) {
        return tolgi("kui see buss väljub pärast südaööd, kirjuta tunniks {1}", std::to_string(int64_t{24} + tund));
    }
    if (samalReal) return tolgi("kirjuta rea minutid kasvavas järjekorras");
    return tolgi("kirjuta read ajalises järjekorras");
}

}  // namespace

std::string koodis(std::string_view utf8) {
    return koodis(utf8, kTerminaliKood);
}

Kontroll kontrolli(const Lugeja& in, std::string_view nimi, const Kirjutaja& out, Kood kood) {
    const auto terminalile = [kood](const std::string& teade) { return koodis(teade, kood); };
    Kontroll tulemus{0, Seis::korras};
    long nr = 0;
    // Of a file in UTF-16 nothing is as the keeper wrote it: it is said
    // once, and the rest is not found again.
    bool utf16 = false;
    // A finding, whose text teade() makes only when it is written out: past
    // kEnimLeide they are counted.
    const auto leid = [&](auto&& teade) {
        if (utf16) return;
        ++tulemus.leide;
        if (tulemus.seis != Seis::korras || tulemus.leide > kEnimLeide) return;
        if (!out(std::string(nimi) + ':' + std::to_string(nr) + ": " + terminalile(teade()) + '\n')) {
            tulemus.seis = Seis::kirjutusviga;
        }
    };
    int valjumisi = 0;
    // The departure before, in file order, as listed, and its line.
    int32_t eelmine = 0;
    int32_t eelmineTund = 0;
    std::string eelmineHh, eelmineMm;
    long eelmineRida = 0;

    const auto rida = [&](std::string_view line, std::size_t pikkus) {
        ++nr;
        if (nr == 1 && (line.substr(0, 2) == "\xff\xfe" || line.substr(0, 2) == "\xfe\xff")) {
            leid([] {
                return tolgi("fail on UTF-16 kodeeringus (Notepadis „Unicode“), mida programm ei loe; "
                             "salvesta fail Notepadis kodeeringuga „ANSI“");
            });
            utf16 = true;
        }
        if (pikkus > line.size()) {
            leid([&] {
                return tolgi("rida on {1} baiti, pikem kui {2}: kontrollitakse ainult selle algust, ja väljumisi "
                             "võib programm lugeda rohkem, kui kokkuvõte ütleb",
                             std::to_string(pikkus), std::to_string(kPikimRida));
            });
        }
        const Rida r = jaota(line);
        // A UTF-8 byte-order mark, which an editor may write unseen, is no
        // text the keeper wrote: it is named, never shown.
        const bool bom = nr == 1 && line.substr(0, kBom.size()) == kBom;
        if (r.liik == Liik::muu) {
            if (bom) {
                leid([&] {
                    return tolgi("faili alguses on UTF-8 BOM, mida programm loeb tekstina: esimene rida {1} ei ole "
                                 "seetõttu kommentaar ega sisalda koolonit ja jäetakse vahele; salvesta fail ilma "
                                 "BOM-ita",
                                 naita(line.substr(kBom.size())));
                });
            } else {
                leid([&] { return tolgi("rida {1} ei ole kommentaar ega sisalda koolonit ja jäetakse vahele", naita(line)); });
            }
        }
        if (r.liik != Liik::rida) return;

        if (bom) {
            // The mark hides the '-' of a comment, or the digits of an hour.
            const std::string_view tund = r.hh.substr(kBom.size());
            if (!tund.empty() && tund[0] == '-') {
                leid([&] {
                    return tolgi("faili alguses on UTF-8 BOM, mida programm loeb tekstina: kommentaariks mõeldud rida "
                                 "loetakse seetõttu reaks ja selle kooloni järel olev tekst väljumisteks; salvesta "
                                 "fail ilma BOM-ita");
                });
            } else {
                leid([&] {
                    return tolgi("faili alguses on UTF-8 BOM, mida programm loeb tekstina: esimese rea tund {1} "
                                 "loetakse seetõttu 0; salvesta fail ilma BOM-ita",
                                 naita(tund));
                });
            }
        } else if (const std::string viga = viganeTund(r.hh); !viga.empty()) {
            leid([&] { return viga; });
        }

        if (!r.eraldaja.empty() && r.eraldaja != " ") {
            leid([&] {
                return tolgi("kooloni järel olev {1} jäetakse vahele kui eraldaja: kooloni järel peab olema tühik",
                             naita(r.eraldaja));
            });
        }

        const int32_t tund = arv(r.hh);
        kirjeKaupa(r.kirjed, [&](std::string_view mm) {
            if (const auto j = std::find_if(mm.begin(), mm.end(), juhtmark); j != mm.end()) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(*j));
                leid([&] {
                    return tolgi("minutis {1} on juhtmärk {2}: tabeldusmärk ega muu juhtmärk ei eralda minuteid",
                                 naita(mm), hex);
                });
            } else if (const std::string viga = viganeMinut(mm); !viga.empty()) {
                leid([&] { return viga; });
            }
            const int32_t m = minuteid(tund, mm);
            if (valjumisi > 0 && m <= eelmine) {
                leid([&] {
                    // TRANSLATORS: {4} is one of the pieces of advice that follow.
                    return tolgi("väljumine {1} ei ole hilisem kui eelmine, {2} real {3}: programm vastab faili "
                                 "järjekorras, mitte järgmise bussiga; {4}",
                                 naita(std::string(r.hh) + ":" + std::string(mm)), naita(eelmineHh + ":" + eelmineMm),
                                 std::to_string(eelmineRida), jarjestuseNou(tund, eelmineTund, eelmineRida == nr));
                });
            }
            ++valjumisi;
            eelmine = m;
            eelmineTund = tund;
            // The hour once a line: a row of many entries costs its bytes.
            if (eelmineRida != nr) eelmineHh.assign(r.hh);
            eelmineMm.assign(mm);
            eelmineRida = nr;
        });

        if (r.lopp == Lopp::tekst) {
            leid([&] {
                return tolgi("tekst {1} rea viimase tühiku järel ei ole väljumine: igale minutile peab järgnema tühik",
                             naita(r.jaak));
            });
        } else if (r.lopp == Lopp::kaksTyhikut) {
            // Only entries after the spaces are a loss; trailing spaces are not.
            std::string_view kadu = r.jaak;
            kadu.remove_prefix(std::min(kadu.find_first_not_of(' '), kadu.size()));
            if (kadu.empty()) return;
            kadu.remove_suffix(kadu.size() - 1 - kadu.find_last_not_of(' '));
            leid([&] { return tolgi("kaks tühikut järjest lõpetavad rea: {1} jääb lugemata", naita(kadu)); });
        }
    };

    bool loetud = false;
    try {
        loetud = ridadeKaupaPiiriga(in, kPikimRida, [&](std::string_view line, std::size_t pikkus) {
            rida(line, pikkus);
            return tulemus.seis == Seis::korras;
        });
    } catch (const std::bad_alloc&) {
        // A line too long for memory: the file cannot be read whole.
    }
    if (tulemus.seis != Seis::korras) return tulemus;
    // A summary of part of the file would read as a verdict on all of it.
    if (!loetud) return {tulemus.leide, Seis::lugemisviga};
    const long peidus = tulemus.leide - kEnimLeide;
    if (peidus > 0 && !out(std::string(nimi) + ": " +
                           terminalile(tolgiN("veel {1} leid, mida ei näidata", "veel {1} leidu, mida ei näidata",
                                              static_cast<unsigned long>(peidus), std::to_string(peidus))) +
                           '\n')) {
        tulemus.seis = Seis::kirjutusviga;
        return tulemus;
    }
    if (valjumisi == 0 && !utf16) {
        ++tulemus.leide;
        if (!out(std::string(nimi) + ": " +
                 terminalile(tolgi("failis ei ole ühtki väljumist: programm vastab igale kellaajale, et täna "
                                   "bussi enam ei tule")) +
                 '\n')) {
            tulemus.seis = Seis::kirjutusviga;
            return tulemus;
        }
    }
    // TRANSLATORS: the summary of a file: its departures, then its findings.
    const std::string kokku = tolgi("{1}, {2}",
                                    tolgiN("{1} väljumine", "{1} väljumist", static_cast<unsigned long>(valjumisi),
                                           std::to_string(valjumisi)),
                                    tolgiN("{1} leid", "{1} leidu", static_cast<unsigned long>(tulemus.leide),
                                           std::to_string(tulemus.leide)));
    if (!out(std::string(nimi) + ": " + terminalile(kokku) + '\n')) {
        tulemus.seis = Seis::kirjutusviga;
    }
    return tulemus;
}
