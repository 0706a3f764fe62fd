// The timetable file's format, told once: how its bytes fall into lines and
// what each line holds. The program reads its departures from this, and the
// checker its findings, so the two cannot read one file differently.
//
// A line ends at a line feed; a CR before it belongs to the line end. A line
// whose first byte is '-' is a comment. Any other line with a colon is a row:
// its hour text is everything before the first colon, the one byte after the
// colon is a separator skipped unseen, and the entries follow, each ended by
// exactly one space. The entries stop where the rest of the row holds no
// space, so text after the last space is no entry, or where the rest begins
// with a space, so two spaces end the row. Texts are bytes taken as they
// stand, in no particular character code; numbers are not this header's
// business.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kanal.h"

// The fixed place of the timetable, relative to the working directory.
inline constexpr const char* kPlaan = "../../Sulvak11.txt";

// What a line is.
enum class Liik {
    tyhi,        // empty: holds nothing
    kommentaar,  // its first byte is '-'
    rida,        // a row: a line with a colon
    muu,         // no colon: no row, and skipped
};

// Why a row's entries stop where they do.
enum class Lopp {
    reaLopp,      // at the end of the line: nothing is left unread
    tekst,        // at text after the row's last space, which is no entry
    kaksTyhikut,  // at a space that follows a space (or the separator at once)
};

// Everything the format decides about one line. The texts lie in the line
// given to jaota.
struct Rida {
    Liik liik;
    std::string_view hh;        // a row's hour text, before its first colon
    std::string_view eraldaja;  // the byte after the colon; empty when the colon ends the line
    std::string_view kirjed;    // the entries, each with its one space after it: "05 25 "
    Lopp lopp;                  // why the entries stop where they do
    std::string_view jaak;      // what follows the entries to the end of the line, never read
};

// Tells what the line, given without its line end, holds. For a line that is
// no row only liik is set. Inline: it runs once a line.
inline Rida jaota(std::string_view line) {
    Rida r{};
    if (line.empty()) {
        r.liik = Liik::tyhi;
        return r;
    }
    if (line[0] == '-') {
        r.liik = Liik::kommentaar;
        return r;
    }
    const size_t koolon = line.find(':');
    if (koolon == std::string_view::npos) {
        r.liik = Liik::muu;
        return r;
    }
    r.liik = Liik::rida;
    r.hh = line.substr(0, koolon);
    r.eraldaja = line.substr(koolon + 1, 1);
    // One pass over the bytes: rows are short, and a call to search for the
    // next space would cost more than the bytes it skips.
    const size_t algus = std::min(koolon + 2, line.size());
    size_t pos = algus;  // where the entry being read begins
    size_t i = algus;
    for (; i < line.size(); ++i) {
        if (line[i] != ' ') continue;
        if (i == pos) break;
        pos = i + 1;
    }
    r.lopp = i < line.size() ? Lopp::kaksTyhikut : pos == line.size() ? Lopp::reaLopp : Lopp::tekst;
    r.kirjed = line.substr(algus, pos - algus);
    r.jaak = line.substr(pos);
    return r;
}

// Calls kirje(mm) for each entry of kirjed (Rida::kirjed), in order.
template <typename F>
void kirjeKaupa(std::string_view kirjed, F&& kirje) {
    size_t algus = 0;
    for (size_t i = 0; i < kirjed.size(); ++i) {
        if (kirjed[i] != ' ') continue;
        kirje(kirjed.substr(algus, i - algus));
        algus = i + 1;
    }
}

// A row as the format wants it, from its hour and its minutes in order:
// "06: 05 35 \n", each number with at least two digits and each entry
// followed by its space.
std::string kirjutaRida(int tund, const std::vector<int>& minutid);

// A comment line holding tekst: "-- tekst\n". Line breaks and other control
// bytes in tekst become spaces, so that it stays one line.
std::string kirjutaKommentaar(std::string_view tekst);

// Calls rida(line, pikkus) for each line of in, without its line end,
// reading in large blocks, until rida returns false; a last line without a
// line end counts too. A line longer than piir bytes is handed as its first
// piir, with pikkus its whole length, and the rest is read past unkept, so
// that memory does not grow with a line. Returns false when a read failed.
template <typename F>
bool ridadeKaupaPiiriga(const Lugeja& in, std::size_t piir, F&& rida) {
    // A line of pikkus bytes, the last of them viimane, of which line holds
    // the first, up to piir; a CR before the line end is not the line's.
    const auto anna = [&rida, piir](std::string_view line, std::size_t pikkus, char viimane) {
        if (pikkus > 0 && viimane == '\r') --pikkus;
        return rida(line.substr(0, std::min(pikkus, piir)), pikkus);
    };
    std::vector<char> plokk(size_t{1} << 16);
    // Only a line that runs across blocks is gathered, to its limit; the
    // others are taken where they lie.
    std::string line;
    std::size_t pikkus = 0;  // of the line gathered, with what is not kept
    char viimane = '\0';     // its last byte
    const auto kogu = [&](std::string_view osa) {
        if (line.size() < piir) line.append(osa.substr(0, std::min(osa.size(), piir - line.size())));
        pikkus += osa.size();
        if (!osa.empty()) viimane = osa.back();
    };
    for (;;) {
        const std::ptrdiff_t n = in(plokk.data(), plokk.size());
        if (n < 0) return false;
        if (n == 0) break;
        std::string_view jupp(plokk.data(), static_cast<size_t>(n));
        for (size_t lopp; (lopp = jupp.find('\n')) != std::string_view::npos; jupp.remove_prefix(lopp + 1)) {
            if (pikkus == 0) {
                if (!anna(jupp.substr(0, lopp), lopp, lopp > 0 ? jupp[lopp - 1] : '\0')) return true;
            } else {
                kogu(jupp.substr(0, lopp));
                if (!anna(line, pikkus, viimane)) return true;
                line.clear();
                pikkus = 0;
            }
        }
        kogu(jupp);
    }
    if (pikkus > 0) anna(line, pikkus, viimane);
    return true;
}

// Calls rida(line) for each line of in as ridadeKaupaPiiriga does, of any
// length, as the program reads them.
template <typename F>
bool ridadeKaupa(const Lugeja& in, F&& rida) {
    return ridadeKaupaPiiriga(in, SIZE_MAX, [&rida](std::string_view line, std::size_t) { return rida(line); });
}
