// The timetable checker: reads a timetable exactly as the program does and
// reports what the program would silently lose or misread, for whoever keeps
// the file. Its messages are in the keeper's language (keel.h), Estonian
// unless the locale asks for another, in the program's single-byte code or
// in UTF-8, with the bytes of the file that they quote read as Windows-1257,
// the code page timetables are written in. The file's control bytes are
// shown \xNN either way.
#pragma once

#include <string>
#include <string_view>

#include "kanal.h"

// What a check found, and how its reading and writing ended.
struct Kontroll {
    long leide;  // findings
    Seis seis;
};

// The findings of a file written out; past them, only their number.
inline constexpr long kEnimLeide = 100;

// The code messages are written in.
enum class Kood {
    cp1257,  // the program's own, which its Windows console is switched to
    utf8,    // a Linux terminal's
};

// The code of the terminals of this platform.
#ifdef _WIN32
inline constexpr Kood kTerminaliKood = Kood::cp1257;
#else
inline constexpr Kood kTerminaliKood = Kood::utf8;
#endif

// A text of ours, written in UTF-8, in the code of this platform's terminal.
std::string koodis(std::string_view utf8);

// Checks the timetable in and writes each finding to out as
// "nimi:LINE: message", then a summary line of departures and findings; the
// name is written as it is given, the messages in kood. Past kEnimLeide
// findings, a line "nimi: message" says how many more there were. A file
// without a departure is a finding of its own, "nimi: message", before the
// summary. A line is checked to its first MiB, and quoted by its start.
// When a read fails there is no summary: the findings so far stand, and no
// verdict on the rest. Stops at the first failed write.
Kontroll kontrolli(const Lugeja& in, std::string_view nimi, const Kirjutaja& out, Kood kood = Kood::cp1257);
