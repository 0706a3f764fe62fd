// Many stops from one read of the feed: the list of --nimekiri, which
// names each stop's file, and the names of the files of --koik, one for
// every stop of the feed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kanal.h"  // before viga.h, whose korras its Seis::korras would shadow
#include "sonavara.h"
#include "viga.h"

// A stop of a list, and the file its timetable goes to.
struct Loendis {
    Kysimus kysimus;
    std::string fail;  // as the files are opened: relative to the list's folder, or absolute
    long rida = 0;     // the list's line it is on
};

// The list at tee: a CSV file in UTF-8 (a byte-order mark allowed) of the
// columns peatus, fail and liinid, and märkus if the keeper wants it, in
// any order, each once and no other, so that a misspelt header cannot pass.
// Its fields are parted by ',' or, as a spreadsheet of a Baltic locale
// saves it, by ';': the header line's says which. Each row is a stop query
// as the command line takes it, the file its timetable goes to (relative to
// the list's folder), its routes, parted by blanks, or none, and the
// keeper's own words, which are passed over. So are a spreadsheet's
// leftovers: rows of no stop, file or routes, and columns with no name
// after the named ones. A failure, Rike::vigane, naming the list and its
// line, of a list that cannot be read or is no such list: one of UTF-16 or
// of another code page than UTF-8, a column missing, unknown or named
// twice, a row of the wrong count of fields, an empty query or file name,
// one file named twice, by whatever paths (teed.h), whether it is there yet
// or not.
Tulemus<std::vector<Loendis>> loeNimekiri(const std::string& tee);

// The name of the file of the stop stop_id in a folder of every stop: the
// id with every byte but ASCII letters, digits, - and _ written %XX (a dot
// too), and .txt. So no name leaves the folder or hides in it, and no two
// stops share one.
std::string koigeFail(std::string_view stop_id);
