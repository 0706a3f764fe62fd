// The feed's CSV files (RFC 4180), read as a stream row by row with libcsv:
// columns are found by their header names in any order, a UTF-8 byte-order
// mark before the header is dropped, quoted fields may hold commas, doubled
// quotes and line breaks, CR LF and LF both end a row, blank lines are
// skipped and the spaces around every value are trimmed. Memory grows with
// the longest row, never with the file.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kanal.h"

// A file's header: its column names, trimmed, in file order.
struct Paised {
    std::vector<std::string> nimed;

    // The column named nimi, or -1 when the file has none.
    int veerg(std::string_view nimi) const;
};

// One data row, valid only while the callback that gets it runs.
struct Kirje {
    std::vector<std::string_view> valjad;  // as many as the header has columns
    long rida;                             // the line the row begins on, from 1

    // The value in column veerg, or empty for a column the file lacks (-1)
    // or one the reader was told not to keep.
    std::string_view operator[](int veerg) const {
        return veerg < 0 ? std::string_view() : valjad[static_cast<std::size_t>(veerg)];
    }
};

// How reading a file ended.
enum class CsvSeis {
    korras,
    lugemisviga,         // a read failed
    lopetamataJutumark,  // a quoted field runs to the end of the file
    liigaPikk,           // a field longer than kPikimValja: an unclosed quote
                         // swallowing the file, or no CSV at all
    katkestatud,         // a callback asked to stop
};

// What to do with the rows of one file.
struct CsvKasitleja {
    // Gets the header and may clear in hoia (one flag per column, all set)
    // the columns it does not need, which then read as empty and cost no
    // copying; returns false to stop (a required column missing).
    std::function<bool(const Paised&, std::vector<bool>& hoia)> paised;
    // Gets each row with as many fields as the header; false stops.
    std::function<bool(const Kirje&)> kirje;
    // Hears of each row with another count of fields, which is skipped.
    std::function<void(long rida, std::size_t valju, std::size_t oodatud)> vale;
};

struct CsvTulemus {
    CsvSeis seis;
    long rida;  // the line the row being read when it ended began on
};

// Reads the CSV file that in gives, calling k. A file with no header at all
// (empty) gets an empty header and no rows.
CsvTulemus loeCsv(const Lugeja& in, const CsvKasitleja& k);

// The longest field accepted, so that memory never grows with the file.
inline constexpr std::size_t kPikimValja = std::size_t{1} << 20;

// s without the spaces and tabs around it.
std::string_view trimmi(std::string_view s);
