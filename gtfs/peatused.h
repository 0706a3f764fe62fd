// stops.txt, and the rules that find in it the place a query names: by
// stop_id, else by stop_code, else by name, folded as vordlusnimi folds it.
// A station stands for its stops; entrances and other nodes are never
// found. The stops are kept in the few bytes of the columns the search needs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "feed.h"
#include "indeks.h"
#include "teated.h"
#include "viga.h"

// A stop of stops.txt as the search sees it. The texts live in the table
// that holds it.
struct Peatus {
    std::string_view id, kood, nimi, perroon, vanem, kirjeldus, voond;  // stop_id, stop_code, stop_name,
                                                                        // platform_code, parent_station,
                                                                        // stop_desc, stop_timezone
    std::string_view vordlus;  // vordlusnimi(nimi), once names are searched
    int liik = 0;              // location_type: 0 a stop, 1 a station
};

// The stop whose stop_id otsitav is; else the stops and stations whose
// stop_code it is; in file order.
std::vector<std::size_t> otsiKoodiga(const std::vector<Peatus>& peatused, std::string_view otsitav);

// The stops and stations whose name is vordlus, a name as vordlusnimi gives
// it; else those whose name holds it; in file order. Asked when no stop has
// the code, as the names are folded only then: each Peatus::vordlus is set.
std::vector<std::size_t> otsiNimega(const std::vector<Peatus>& peatused, std::string_view vordlus);

// Whether the stops found are one place: one stop, or stops of one station
// with or without the station itself.
bool uksKoht(const std::vector<Peatus>& peatused, const std::vector<std::size_t>& leitud);

// The stops of each station, by its stop_id: looked up again and again when
// a name fits many stations, so made once.
using Jaamad = std::unordered_map<std::string_view, std::vector<std::size_t>>;
Jaamad jaamadeLapsed(const std::vector<Peatus>& peatused);

// The stops whose departures a stop found stands for: a station's child
// stops (by jaamad, of jaamadeLapsed), or the stop itself.
std::vector<std::size_t> lapsed(const std::vector<Peatus>& peatused, const Jaamad& jaamad, std::size_t leitud);

// The edit distance of two texts, in bytes, or more than piir when it is.
std::size_t kaugus(std::string_view a, std::string_view b, std::size_t piir);

// Up to five names of stops and stations nearest to vordlus, a name as
// vordlusnimi gives it (by edit distance, at most a third of its length, and
// at least 1), nearest first: for each, the stops that bear it. Names that
// are the same count once.
std::vector<std::vector<std::size_t>> lahimad(const std::vector<Peatus>& peatused, std::string_view vordlus);

// stops.txt, every stop kept in the few bytes of the columns the search needs.
struct Peatused {
    Varamu varamu;
    std::vector<Peatus> read;
};

// Reads stops.txt into pp: a failure when it cannot be read or is missing.
Tulemus<> loePeatused(const Feed& f, Teated& t, Peatused& pp);

// Folds every stop's name for the search by name, which a query by
// stop_id or stop_code never needs: a national feed's names take longer to
// fold than its stops.txt to read.
void voldi(Peatused& pp);
