// The feed's files as tables: opened by name, their header read, each row
// handed on as a struct whose members name its columns; and the numbers
// the rows hold.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// Why the record l read last, of the wrong count of fields, is skipped.
Lause valeRida(const CsvLugeja& l);

// The failure that a reader's viga() is, for the feed's file named fail.
Viga csvVigaks(const CsvLugeja& l, const Feed& f, const std::string& fail);

// The failure of a required file that is absent or empty.
Viga puuduvTabel(Tabel tabel, const std::string& fail);

// The first few reasons rows were skipped for, in the keeper's language,
// as a failure lists them: "a; b; c; ..." for a fourth.
std::string jaetuPohjused(const std::vector<Lause>& pohjused);

// The rows of a file, or of a stop, that were skipped, each with a warning.
// A file that has rows and can use none of them is no table, whatever its
// header: a run that took it for one would write a day without buses over a
// good timetable.
class Vahele {
public:
    Vahele(Teated& t, std::string fail) : t_(t), fail_(std::move(fail)) {}

    // Rows read, to be used or skipped.
    void loetud(long n = 1) { ridu_ += n; }
    // Skips row rida for pohjus, with the warning "pohjus; rida jäetakse
    // vahele".
    void jata(long rida, Lause pohjus);

    long ridu() const { return ridu_; }
    long jaetud() const { return jaetud_; }
    // The failure of the file's rows, read and all skipped, when it came to
    // pass: how many, and the first few reasons.
    Tulemus<> kasutatav() const;

private:
    Teated& t_;
    std::string fail_;
    long ridu_ = 0;
    long jaetud_ = 0;
    std::vector<Lause> pohjused_;  // the first few, each once
};

// Reads the feed's file nimi, calling rida(r, line) for each record as a
// row R of veerud, with the line it begins on; rida returns false to stop,
// and skips a row it cannot use with v.jata. A column the file lacks is
// empty. A record with the wrong count of fields is skipped so too. puudub
// when the file is absent or empty: whether that is wrong, or a file of
// rows all skipped (v.kasutatav()), is the caller's to judge.
template <typename R, std::size_t N, typename F>
Tulemus<Tabel> loeTabel(const Feed& f, std::string_view nimi, const Veerg<R> (&veerud)[N], Vahele& v, F&& rida) {
    // Read ahead: a national trips.txt or stops.txt takes about as long to
    // inflate as to read, and the second processor is free until
    // stop_times.txt.
    Tulemus<AvatudTabel> a = avaTabel(f, nimi, veeruNimed(veerud), true);
    if (!a) return a.viga();
    if (a->tabel != Tabel::olemas) return a->tabel;
    CsvLugeja& l = *a->lugeja;
    Kirje k;
    R r{};
    for (;;) {
        switch (l.jargmine(k)) {
            case CsvLugeja::Samm::kirje:
                v.loetud();
                reaks(k, veerud, r);
                if (!rida(static_cast<const R&>(r), k.rida)) return Tabel::olemas;
                break;
            case CsvLugeja::Samm::vale:
                v.loetud();
                v.jata(k.rida, valeRida(l));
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

// The same in 64 bits, as stop_sequence may need.
std::optional<int64_t> taisarv64(std::string_view s);

// A finite decimal number: "12.5", "-3", "1e3"; nothing for another text, or
// for one too large for a double.
std::optional<double> murdarv(std::string_view s);
