// Stop names as the search compares them, and text in the timetable's code.
#pragma once

#include <string>
#include <string_view>

// A UTF-8 name as the stop search compares it: trimmed, each run of white
// space one space, case folded and accents stripped, so that "Solna  tee"
// and "Sõlna tee" compare equal. Bytes that are no UTF-8 are kept, lower-cased
// where they are ASCII.
std::string vordlusnimi(std::string_view nimi);

// UTF-8 text in Windows-1257, the Baltic code page, which the program's texts
// share (ä is 0xE4): a character it cannot hold, or a byte that is no UTF-8,
// becomes '?'.
std::string cp1257(std::string_view utf8);
