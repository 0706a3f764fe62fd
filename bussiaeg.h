// The timetable of one bus stop and the console dialogue around it, as plain
// functions over standard streams: the program and its tests run the same
// code.
//
// A time of day is a count of minutes since midnight in 32 bits, hour * 60 +
// minute, with no range check: "25:00" is 1500, "10:99" is 699 and "-1:30" is
// -30. Texts are bytes taken as they stand, in no particular character code.
// Nothing here reports a problem with its input: every text has a value and
// every timetable a list of departures, possibly empty. What can fail is
// reading and writing, and each function that does either says how it ended.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kanal.h"

// The fixed place of the timetable, relative to the working directory.
inline constexpr const char* kPlaan = "../../Sulvak11.txt";

// The value C's atoi gives for the text: leading white space, one optional
// sign, then the longest run of decimal digits; 0 when no digit comes. A value
// past the 32-bit range saturates at the nearest bound.
int32_t arv(std::string_view s);

// arv(hh) * 60 + arv(mm), clamped to the 32-bit range.
int32_t minuteid(std::string_view hh, std::string_view mm);

// The same with the hour's value, tund = arv(hh), taken once for a row.
int32_t minuteid(int32_t tund, std::string_view mm);

// A typed clock time "hh:mm", split at its first colon. A text with no colon
// serves as both the hour text and the minute text ("7" is 427).
int32_t minuteid(std::string_view hhmm);

// How reading a timetable or a dialogue ended.
enum class Seis {
    korras,        // at the end of the input, with every byte written
    lugemisviga,   // a read failed, or memory ran out for what was read
    kirjutusviga,  // a write failed; nothing more was read
};

// Reads the timetable to its end. Each departure is written to out as its
// hour text, ":" and its entry text as they stand in the file, on a line of
// its own in one write, and its minutes are appended to valjub, in file
// order. Stops at the first failure.
Seis loe(const Lugeja& in, const Kirjutaja& out, std::vector<int32_t>& valjub);

// The running maximum of valjub: element j is the latest departure among the
// first j + 1. It never decreases, so a binary search over it finds the first
// departure in file order that is later than a given time.
std::vector<int32_t> tipud(const std::vector<int32_t>& valjub);

// Minutes from m to the first departure in file order that is later than m,
// with tipp = tipud(valjub); nothing when no more buses come: there are no
// departures, or the last one in file order is not later than m, or no
// departure is. Costs O(log n).
std::optional<int64_t> ootus(const std::vector<int32_t>& valjub,
                             const std::vector<int32_t>& tipp, int32_t m);

// The query loop: prompts, reads one word from in and answers it on out, until
// in ends or fails or out can no longer be written. A word that a failed read
// cut short is not answered: its end is unknown.
Seis kysi(const Lugeja& in, const Kirjutaja& out, const std::vector<int32_t>& valjub);

// The whole run: opens the timetable at plaan, lists it, closes it, then
// answers the words of sisend. Returns the exit status: 0 once sisend ends
// with every answer written; 1 when the timetable cannot be opened or read
// (after the listing lines already written, "Faili ei saa avada!" says so),
// when sisend fails, or when valjund can no longer be written.
int jooks(const char* plaan, const Lugeja& sisend, const Kirjutaja& valjund);

// How a timetable is read, shared with the timetable checker so that the two
// cannot drift apart. A line is either a comment (its first byte is '-') or a
// row: hour text, ':', one separator character, then entries, each ended by
// exactly one space. The separator is skipped unseen, text after a row's last
// space is no entry, and two spaces in a row end the row.

// Calls rida(line) for each line of in, without its line end, reading in
// large blocks, until rida returns false; a last line without a line end
// counts too. Returns false when a read failed.
template <typename F>
bool ridadeKaupa(const Lugeja& in, F&& rida) {
    std::vector<char> plokk(size_t{1} << 16);
    // Only a line that runs across blocks is gathered; the others are taken
    // where they lie.
    std::string line;
    for (;;) {
        const std::ptrdiff_t n = in(plokk.data(), plokk.size());
        if (n < 0) return false;
        if (n == 0) break;
        std::string_view jupp(plokk.data(), static_cast<size_t>(n));
        for (size_t lopp; (lopp = jupp.find('\n')) != std::string_view::npos; jupp.remove_prefix(lopp + 1)) {
            if (line.empty()) {
                if (!rida(jupp.substr(0, lopp))) return true;
            } else {
                line.append(jupp.substr(0, lopp));
                if (!rida(std::string_view(line))) return true;
                line.clear();
            }
        }
        line.append(jupp);
    }
    if (!line.empty()) rida(std::string_view(line));
    return true;
}

// The position of a row's colon, the first in the line; npos for a line that
// is no row: a comment, or a line without a colon.
inline size_t koolon(std::string_view rida) {
    if (!rida.empty() && rida[0] == '-') return std::string_view::npos;
    return rida.find(':');
}

// Calls kirje(mm) for each entry of the row whose colon is at k, in order,
// and returns where the entries end: the text from there on is not read.
// The row is walked by position, so a long row costs linear time.
template <typename F>
size_t kirjed(std::string_view rida, size_t k, F&& kirje) {
    size_t pos = k + 2;  // past the colon and the separator
    if (pos > rida.size()) return rida.size();
    for (;;) {
        const size_t tyhik = rida.find(' ', pos);
        if (tyhik == std::string_view::npos || tyhik == pos) return pos;
        kirje(rida.substr(pos, tyhik - pos));
        pos = tyhik + 1;
    }
}
