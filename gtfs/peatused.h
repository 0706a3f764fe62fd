// stops.txt, and the rules that find in it the place a query names: by
// stop_id, else by stop_code, else by name, folded as vordlusnimi folds it.
// A station stands for its stops; entrances and other nodes are never
// found. The stops are kept in the few bytes of the columns the search needs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "feed.h"
#include "indeks.h"
#include "rasi.h"
#include "teated.h"
#include "viga.h"

// A stop of stops.txt as the search sees it. Its texts lie back to back in
// the store of the table that holds it, found by where each ends: a
// national feed's million stops cost little more than their bytes.
class Peatus {
public:
    // The texts it keeps, in the order of Peatus::uus's argument.
    enum Tekst : std::size_t { kId, kKood, kNimi, kPerroon, kVanem, kKirjeldus, kVoond, kTekste };
    using Tekstid = std::array<std::string_view, kTekste>;

    // The stop of location_type liik with the texts t, copied into v.
    static Peatus uus(Varamu& v, const Tekstid& t, int liik);

    std::string_view id() const { return tekst(kId); }                // stop_id
    std::string_view kood() const { return tekst(kKood); }            // stop_code
    std::string_view nimi() const { return tekst(kNimi); }            // stop_name
    std::string_view perroon() const { return tekst(kPerroon); }      // platform_code
    std::string_view vanem() const { return tekst(kVanem); }          // parent_station
    std::string_view kirjeldus() const { return tekst(kKirjeldus); }  // stop_desc
    std::string_view voond() const { return tekst(kVoond); }          // stop_timezone

    // location_type: 0 a stop or platform, 1 a station, 2 an entrance, 3 a
    // node, 4 a boarding area; 127 for any other number.
    int8_t liik = 0;
    std::string_view vordlus;  // vordlusnimi(nimi()), once names are searched

private:
    // The texts lie each after its length, seven bits a byte, the low
    // first: a stop costs its bytes, a few more, and these 32.
    std::string_view tekst(Tekst t) const {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(tekstid_);
        for (std::size_t i = 0;; ++i) {
            std::size_t n = 0;
            for (unsigned nihe = 0;; nihe += 7) {
                n |= std::size_t{*p & 0x7fu} << nihe;
                if ((*p++ & 0x80u) == 0) break;
            }
            if (i == t) return {reinterpret_cast<const char*>(p), n};
            p += n;
        }
    }

    const char* tekstid_ = nullptr;
};

// The stops in file order. A deque: a million of them are not moved, nor
// held twice, as a vector holds them while it grows.
using PeatusteRead = std::deque<Peatus>;

// The stop whose stop_id otsitav is, of whatever location_type.
std::optional<std::size_t> otsiIdga(const PeatusteRead& peatused, std::string_view otsitav);

// The stops and stations whose stop_code otsitav is, in file order.
std::vector<std::size_t> otsiKoodiga(const PeatusteRead& peatused, std::string_view otsitav);

// The stops and stations whose name is vordlus, a name as vordlusnimi gives
// it; else those whose name holds each of its words, wherever they stand;
// in file order. Asked when no stop has the
// code, as the names are folded only then: each Peatus::vordlus is set.
std::vector<std::size_t> otsiNimega(const PeatusteRead& peatused, std::string_view vordlus);

// What a query found, and how.
struct Otsing {
    enum class Kuidas {
        id,             // the stop of that stop_id
        kood,           // the stops of that stop_code
        nimi,           // the stops of that name, or whose name holds it
        kahemotteline,  // one stop's stop_id and another's stop_code: the first, then the others
    };
    Kuidas kuidas;
    std::vector<std::size_t> leitud;  // in stops.txt
};

// The stops the query paring names. "stop_id:X", "stop_code:X" and
// "stop_name:X" ask for one of them; a bare X is a stop_id, else a
// stop_code, else a name, but a text that is one stop's stop_id and another
// place's stop_code is not decided: the keeper says which. Names are folded
// (voldi) only when one is searched.
struct Peatused;
Otsing otsi(Peatused& pp, std::string_view paring);

// Why paring is no query, before any feed is read: it is empty, or a form
// with nothing after it ("stop_id:"); nothing for a query.
std::optional<std::string> paringuViga(std::string_view paring);

// Whether the stops found are one place: one stop, or stops of one station
// with or without the station itself.
bool uksKoht(const PeatusteRead& peatused, const std::vector<std::size_t>& leitud);

// The stops of each station, by its stop_id: looked up again and again when
// a name fits many stations, so made once.
using Jaamad = std::unordered_map<std::string_view, std::vector<std::size_t>, Rasi>;
Jaamad jaamadeLapsed(const PeatusteRead& peatused);

// The stops whose departures a stop found stands for: a station's child
// stops (by jaamad, of jaamadeLapsed), or the stop itself.
std::vector<std::size_t> lapsed(const PeatusteRead& peatused, const Jaamad& jaamad, std::size_t leitud);

// Up to five names of stops and stations nearest to vordlus, a name as
// vordlusnimi gives it (by edit distance, at most a third of its length, and
// at least 1; or, for a name of several words, each of its words that near
// a word of the name, the distances added), nearest first: for each, the
// stops that bear it. Names that are the same count once.
std::vector<std::vector<std::size_t>> lahimad(const PeatusteRead& peatused, std::string_view vordlus);

// stops.txt, every stop kept in the few bytes of the columns the search needs.
struct Peatused {
    Varamu varamu;
    PeatusteRead read;
    bool volditud = false;  // every Peatus::vordlus is set

    // The stop whose stop_id id is, of whatever location_type: the first of
    // that id. A few questions look through the stops; past them, a table
    // of the stops' numbers is made, so that thousands of questions cost
    // little more than one, in four or eight bytes a stop.
    std::optional<std::size_t> idga(std::string_view id) const;

private:
    mutable std::size_t kysitud_ = 0;
    mutable std::vector<uint32_t> tabel_;  // by the id's hash, a stop's number + 1, or 0
    Rasi rasi_;
};

// Reads stops.txt into pp: a failure when it cannot be read or is missing.
Tulemus<> loePeatused(const Feed& f, Teated& t, Peatused& pp);

// Folds every stop's name for the search by name, which a query by
// stop_id or stop_code never needs: a national feed's names take longer to
// fold than its stops.txt to read. Once: asked again, it does nothing.
void voldi(Peatused& pp);
