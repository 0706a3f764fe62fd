// The timetable checker: reads a timetable exactly as the program does and
// reports what the program would silently lose or misread, for whoever keeps
// the file. Its messages are Estonian, in the program's single-byte code.
#pragma once

#include <string_view>

#include "kanal.h"

// What a check found, and how its reading and writing ended.
struct Kontroll {
    int leide;  // findings
    Seis seis;
};

// Checks the timetable in and writes each finding to out as
// "nimi:LINE: message", then a summary line of departures and findings. When
// a read fails there is no summary: the findings so far stand, and no
// verdict on the rest. Stops at the first failed write.
Kontroll kontrolli(const Lugeja& in, std::string_view nimi, const Kirjutaja& out);
