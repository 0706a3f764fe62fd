// Stop names as the search compares them, and text in the timetable's code.
#pragma once

#include <string>
#include <string_view>

// A UTF-8 name as the stop search compares it: case folded, accents
// stripped, and each run of white space, hyphens, dots, commas and
// apostrophes one space, none at the ends, so that "solna  tee" and "Sõlna
// tee", or "Barcelona Sants" and "Barcelona-Sants", compare equal. A name
// that is no UTF-8 is kept as it is, lower-cased where it is ASCII.
std::string vordlusnimi(std::string_view nimi);

// A UTF-8 name with its case folded and nothing else, as route names are
// compared: "ave" is "AVE", but "11A" is not "11 A". A name that is no
// UTF-8 is lower-cased where it is ASCII.
std::string tahesuuruseta(std::string_view nimi);

// The edit distance of two texts, in bytes, or more than piir when it is.
std::size_t kaugus(std::string_view a, std::string_view b, std::size_t piir);

// UTF-8 text in Windows-1257, the Baltic code page, which the program's texts
// share (ä is 0xE4; cp1257.h). A letter it cannot hold is written as the
// letter without its marks (Gudiña as Gudina, França as Franca); a character
// that has no such form, or a byte that is no UTF-8, becomes '?'.
std::string cp1257(std::string_view utf8);
