// The timetable of one bus stop and the console dialogue around it, as plain
// functions over standard streams: the program and its tests run the same
// code.
//
// A time of day is a count of minutes since midnight in 32 bits, hour * 60 +
// minute, with no range check: "25:00" is 1500, "10:99" is 699 and "-1:30" is
// -30. Texts are bytes taken as they stand, in no particular character code.
// Nothing here throws or reports a problem with its input: every text has a
// value and every timetable a list of departures, possibly empty.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string_view>
#include <vector>

// The value C's atoi gives for the text: leading white space, one optional
// sign, then the longest run of decimal digits; 0 when no digit comes. A value
// past the 32-bit range saturates at the nearest bound.
int32_t arv(std::string_view s);

// arv(hh) * 60 + arv(mm), clamped to the 32-bit range.
int32_t minuteid(std::string_view hh, std::string_view mm);

// A typed clock time "hh:mm", split at its first colon. A text with no colon
// serves as both the hour text and the minute text ("7" is 427).
int32_t minuteid(std::string_view hhmm);

// Reads the timetable to its end. Each departure is written to out as its
// hour text, ":" and its entry text as they stand in the file, on a line of
// its own that is flushed at once, and its minutes are appended to valjub, in
// file order.
void loe(std::istream& in, std::ostream& out, std::vector<int32_t>& valjub);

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
// in ends or out can no longer be written.
void kysi(std::istream& in, std::ostream& out, const std::vector<int32_t>& valjub);
