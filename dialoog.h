// The program's dialogue with its passenger: clock times turned into minutes,
// the timetable read and listed, and each typed time answered with the wait
// for the next bus. Plain functions over a reader and a writer, so that the
// program and its tests run the same code.
//
// A time of day is a count of minutes since midnight in 32 bits, hour * 60 +
// minute, with no range check: "25:00" is 1500, "10:99" is 699 and "-1:30" is
// -30. Nothing here reports a problem with its input: every text has a value
// and every timetable a list of departures, possibly empty. What can fail is
// reading and writing, and each function that does either says how it ended.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "kanal.h"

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

// Reads the timetable to its end. Each departure is written to out as its
// hour text, ":" and its entry text as they stand in the file, on a line of
// its own in one write, and its minutes are appended to valjub, in file
// order. Stops at the first failure.
Seis loe(const Lugeja& in, const Kirjutaja& out, std::vector<int32_t>& valjub);

// The departures in file order with their running maximum, which the answer
// searches: made together, by valjumised, so that they always agree.
struct Valjumised {
    std::vector<int32_t> valjub;  // in file order
    std::vector<int32_t> tipp;    // tipp[j]: the latest of valjub[0..j]
};

Valjumised valjumised(std::vector<int32_t> valjub);

// Minutes from m to the first departure in file order that is later than m;
// a departure at m itself is gone. Nothing when there are no departures, when
// the last one in file order is earlier than m, whatever rows before it say,
// or when none is later than m. Only an earlier last departure ends the day:
// with the rows 23:40 then 06:05, 06:05 is answered with the wait for 23:40.
// Costs O(log n).
std::optional<int64_t> ootus(const Valjumised& v, int32_t m);

// The query loop: prompts, reads one word from in and answers it on out, until
// in ends or fails or out can no longer be written. A word that a failed read
// cut short is not answered: its end is unknown.
Seis kysi(const Lugeja& in, const Kirjutaja& out, const Valjumised& v);

// The whole run: opens the timetable at plaan, lists it, closes it, then
// answers the words of sisend. Returns the exit status: 0 once sisend ends
// with every answer written; 1 when the timetable cannot be opened or read
// (after the listing lines already written, "Faili ei saa avada!" says so),
// when sisend fails, or when valjund can no longer be written.
int jooks(const char* plaan, const Lugeja& sisend, const Kirjutaja& valjund);
