// The timetable checker: reads a timetable exactly as the program does and
// reports what the program would silently lose or misread, for whoever keeps
// the file. Its messages are Estonian, in the program's single-byte code.
#pragma once

#include <iosfwd>
#include <string_view>

// Checks the timetable in and writes each finding to out as
// "nimi:LINE: message", then a summary line of departures and findings.
// Returns the number of findings.
int kontrolli(std::istream& in, std::string_view nimi, std::ostream& out);
