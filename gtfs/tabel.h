// The feed's files as tables: opened by name, their header read, each row
// handed on as a struct whose members name its columns; and the numbers
// the rows hold.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "csvlugeja.h"
#include "feed.h"
#include "teated.h"
#include "viga.h"

// How a file of the feed was found: there with its header, absent, or
// empty: with no header.
enum class Tabel { olemas, puudub, tyhi };

// A column a table is read for, by its header name: noutud when a file
// without it is wrong.
struct VeeruNimi {
    const char* nimi;
    bool noutud;
};

// A table's row as the importer reads it is a struct of string_views, one
// for each column, each named where it is declared: {"trip_id",
// &Reis::trip_id, kNoutud}. The order of a list of them is nobody's
// business but the reader's.
template <typename R>
struct Veerg {
    const char* nimi;
    std::string_view R::*kuhu;
    bool noutud = false;
};
inline constexpr bool kNoutud = true;

// Opens the feed's file nimi as a CsvLugeja wanting the columns veerud, in
// their order, and reads its header: puudub or tyhi when there is no header
// to read; a failure when it cannot be read or lacks a column that is
// noutud. A suur file is read ahead on a thread of its own.
struct AvatudTabel {
    Tabel tabel;
    std::unique_ptr<CsvLugeja> lugeja;  // when there is a header
    std::string fail;                   // as messages name it
};
Tulemus<AvatudTabel> avaTabel(const Feed& f, std::string_view nimi, const std::vector<VeeruNimi>& veerud,
                              bool suur = false);

template <typename R, std::size_t N>
std::vector<VeeruNimi> veeruNimed(const Veerg<R> (&veerud)[N]) {
    std::vector<VeeruNimi> r;
    for (const Veerg<R>& v : veerud) r.push_back({v.nimi, v.noutud});
    return r;
}

// The place of the column kuhu among veerud, for a loop that reads a column
// or two of every record and no more.
template <typename R, std::size_t N>
constexpr std::size_t veerg(const Veerg<R> (&veerud)[N], std::string_view R::*kuhu) {
    for (std::size_t i = 0; i < N; ++i) {
        if (veerud[i].kuhu == kuhu) return i;
    }
    return N;
}

// The record k, read for veerud, into the row r.
template <typename R, std::size_t N>
void reaks(const Kirje& k, const Veerg<R> (&veerud)[N], R& r) {
    for (std::size_t i = 0; i < N; ++i) r.*veerud[i].kuhu = k.v[i];
}

// The failure that a reader's viga() is, for the feed's file named fail.
Viga csvVigaks(const CsvLugeja& l, const Feed& f, const std::string& fail);

// The failure of a required file that is absent or empty.
Viga puuduvTabel(Tabel tabel, const std::string& fail);

// The warning for a record with the wrong count of fields, which is skipped.
void valeRida(Teated& t, const std::string& fail, const CsvLugeja& l, long rida);

// Reads the feed's file nimi, calling rida(r, line) for each record as a
// row R of veerud, with the line it begins on; rida returns false to stop.
// A column the file lacks is empty. A record with the wrong count of fields
// is skipped with a warning. puudub when the file is absent or empty:
// whether that is wrong is the caller's to judge.
template <typename R, std::size_t N, typename F>
Tulemus<Tabel> loeTabel(const Feed& f, Teated& t, std::string_view nimi, const Veerg<R> (&veerud)[N], F&& rida) {
    Tulemus<AvatudTabel> a = avaTabel(f, nimi, veeruNimed(veerud));
    if (!a) return a.viga();
    if (a->tabel != Tabel::olemas) return a->tabel;
    CsvLugeja& l = *a->lugeja;
    Kirje k;
    R r{};
    for (;;) {
        switch (l.jargmine(k)) {
            case CsvLugeja::Samm::kirje:
                reaks(k, veerud, r);
                if (!rida(static_cast<const R&>(r), k.rida)) return Tabel::olemas;
                break;
            case CsvLugeja::Samm::vale:
                valeRida(t, a->fail, l, k.rida);
                break;
            case CsvLugeja::Samm::lopp:
                return Tabel::olemas;
            case CsvLugeja::Samm::viga:
                return csvVigaks(l, f, a->fail);
        }
    }
}

// A whole decimal number in 32 bits, nothing else: "12", "-3"; nothing for
// "", "1.0", "12a" or one out of range.
std::optional<int32_t> taisarv(std::string_view s);

// A finite decimal number: "12.5", "-3", "1e3"; nothing for another text, or
// for one too large for a double.
std::optional<double> murdarv(std::string_view s);
