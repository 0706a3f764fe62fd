// The feed's CSV files (RFC 4180), read as a stream, record by record.
//
// Columns are found by their header names, in any order; a UTF-8 byte-order
// mark before the header is dropped, and a second one stops the reading. A field may be quoted: then it may hold
// commas and doubled quotes, but no line break. RFC 4180 allows one, GTFS
// does not: a quote left open, or one that closes lines later, swallows the
// rows between into one field, and a record that still has its count of
// fields would lose them unseen. So a quoted field that runs across a line
// end stops the reading, at the line where the quote opened. A quote inside
// an unquoted field is text, and so is a stray quote inside a quoted field
// that is followed by neither a comma nor a line end. CR LF, LF and a lone
// CR each end a record and count as one line; blank lines are skipped; the
// spaces and tabs around every value are trimmed.
//
// A record may be at most kPikimRida bytes long and hold at most kEnimValju
// fields, so that memory never grows with the file. The reader takes its
// input in large blocks: a line with no quote and no lone CR, as nearly
// every line of a feed is, is found in one scan of its bytes (skann.h) and
// split where it lies in the block, with no copy; only the columns asked
// for are kept, and of a file's columns no more than the caller needs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ette.h"
#include "kanal.h"
#include "skann.h"
#include "tekst.h"

inline constexpr std::size_t kPikimRida = std::size_t{1} << 20;  // bytes

// The field [a, b) with the blanks at its ends left out: eight spaces at a
// time while there are so many, as a feed padded with spaces has them, then
// a byte at a time. By its ends, not as a string_view, which a loop over a
// row's fields would make and read back for every field.
__attribute__((always_inline)) inline void ahenda(const char*& a, const char*& b) {
    constexpr uint64_t kTyhikud = 0x2020202020202020u;
    for (uint64_t w; b - a >= 8 && (std::memcpy(&w, a, 8), w == kTyhikud);) a += 8;
    while (a != b && tyhik(*a)) ++a;
    for (uint64_t w; b - a >= 8 && (std::memcpy(&w, b - 8, 8), w == kTyhikud);) b -= 8;
    while (b != a && tyhik(b[-1])) --b;
}
inline constexpr std::size_t kEnimValju = 10000;

// The limits of a record; smaller ones let a test reach them in a few bytes.
struct CsvPiirid {
    std::size_t rida = kPikimRida;
    std::size_t valju = kEnimValju;
};

// One record: the columns asked for, in the order asked, each empty where the
// file lacks the column. Valid until the next record is read.
struct Kirje {
    std::vector<std::string_view> v;
    long rida = 0;  // the line the record begins on, from 1

    std::string_view operator[](std::size_t k) const { return v[k]; }
};

// Why reading a file stopped before its end.
enum class CsvViga {
    pole,
    lugemine,    // a read failed
    lopetamata,  // a quoted field runs to the end of the file
    reavahetus,  // a quoted field runs across a line end
    pikkRida,    // a record longer than its limit, kPikimRida
    paljuValju,  // a record of more fields than its limit, kEnimValju
    malu,        // memory ran out
    kaksBomi,    // two byte-order marks begin the file: an editor's doing, which hides the first column's name
};

class CsvLugeja {
public:
    // Reads in, wanting the columns named veerud, into a buffer of plokk
    // bytes to begin with. The second form reads records again, with no
    // header line: the columns are those of paisega's header, and lines count
    // from rida.
    CsvLugeja(Lugeja in, std::vector<std::string> veerud, std::size_t plokk = std::size_t{1} << 20,
              CsvPiirid piirid = {}, Tase tase = parimTase());
    CsvLugeja(Lugeja in, const CsvLugeja& paisega, long rida);
    // Reads records again as the second form does, from in, lines counting
    // from rida: for the rows of trip after trip, with no reader made for
    // each.
    void loeUuesti(Lugeja in, long rida);
    // The third reads the blocks of ette where they lie.
    CsvLugeja(std::unique_ptr<Ennakko> ette, std::vector<std::string> veerud, CsvPiirid piirid = {},
              Tase tase = parimTase());

    // Reads the header; false when the file has none (empty or blank) or
    // reading failed (viga()).
    bool loePaised();
    // The file's column names, trimmed, in file order.
    const std::vector<std::string>& paised() const { return paised_; }
    // Whether the file has the k-th column asked for.
    bool on(std::size_t k) const { return failis_[k] != SIZE_MAX; }
    // A set of the columns asked for, bit k for the k-th: of a record, only
    // those the caller needs are split. Past the 64th, a column is in every
    // set.
    using Valik = uint64_t;
    static constexpr Valik kKoik = ~Valik{0};
    static constexpr Valik ainult(std::size_t k) { return Valik{1} << k; }

    enum class Samm { kirje, vale, lopp, viga };
    // The next record into k: kirje; vale for one with another count of
    // fields than the header (valju(), k.rida), which is skipped; lopp at the
    // end of the file; viga when reading must stop (viga(), vigaRida()).
    // Only the columns of valik need be set: the others may hold an earlier
    // record's. The record is checked whole all the same.
    Samm jargmine(Kirje& k, Valik valik = kKoik);
    // Sets in k, the record read last, the columns of valik too; before
    // anything else is read.
    void lisaVeerud(Kirje& k, Valik valik);

    std::size_t valju() const { return valju_; }
    CsvViga viga() const { return viga_; }
    long vigaRida() const { return vigaRida_; }

    // Skips the records that follow for as long as each is one the fast
    // path reads (no quote, no CR but its line end's, within the limits),
    // of the header's count of fields, and holds arvo in the j-th column
    // asked for; with jata, also only while jata says to skip the record by
    // its p-th. Returns how many it skipped: each is what jargmine would
    // have given, and it stops before any other, or where the bytes read
    // end, for jargmine to read. Rows of a trip not kept cost a few
    // instructions so. Kept bytes (hoia) hold what it skips. The last form
    // gives jata two columns and the record's line.
    std::size_t ohita(std::size_t j, std::string_view arvo) {
        return ohita(j, arvo, kPoleVeergu, [](std::string_view) { return true; });
    }
    template <typename Jata>
    std::size_t ohita(std::size_t j, std::string_view arvo, std::size_t p, Jata jata) {
        return ohita(j, arvo, p, p, [&](std::string_view a, std::string_view, long) { return jata(a); });
    }
    template <typename Jata>
    std::size_t ohita(std::size_t j, std::string_view arvo, std::size_t p, std::size_t q, Jata jata);
    // Reads the records that follow where they lie, as ohita skips them,
    // for as long as loe takes each: loe(valja, rida) gets the record's
    // line and valja(c), its c-th column asked for, of those of valik, as
    // jargmine would give it, and says whether it took the record; one it
    // does not take is left for jargmine, as is any ohita would stop
    // before. Returns how many loe took. The rows of a trip that stops
    // where asked so cost what skipping them does, and their fields'.
    template <typename Loe>
    std::size_t loeJarjest(std::size_t j, std::string_view arvo, Valik valik, Loe loe);

    // Keeps the bytes of the records from the one read last on, until
    // unusta(), so that they can be read again: hoitud() gives them up to
    // the start of the record jargmine read last, and hoitudRida() the line
    // they begin on. Kept bytes past kEnimHoitud are let go; hoitud() then
    // says so by being empty.
    void hoia();
    void unusta();
    std::string_view hoitud() const;
    // Whether bytes are kept, and have not been let go: they are once the
    // records read since hoia() take more than kEnimHoitud.
    bool hoiab() const { return merk_ != SIZE_MAX && eelmineAlg_ - merk_ <= kEnimHoitud; }
    long hoitudRida() const { return hoitudRida_; }

    static constexpr std::size_t kEnimHoitud = std::size_t{8} << 20;
    static constexpr std::size_t kPoleVeergu = SIZE_MAX;  // of ohita: no column for jata

    // How a failure reads in Estonian, with the limits of this reader.
    std::string pohjus() const;

private:
    // Of a way to read a record: read; more bytes are wanted first (vaja);
    // reading must stop; or the line is not one this way reads (muu).
    enum class Tulem { valmis, vaja, viga, muu };
    // Bytes past the data the buffer always has, so that lines can be
    // searched by blocks of 64.
    static constexpr std::size_t kVaru = 64;
    // The commas of a line the fast path keeps the places of; a line of
    // more goes the old way.
    static constexpr std::size_t kKomasid = 64;
    std::size_t ruum() const { return maht_ - kVaru; }
    bool taida();
    bool taidaPlokist(std::size_t hoida);
    bool lugemisviga();  // a read failed: false
    // The positions past hoida bytes let go from the front.
    void nihuta(std::size_t hoida);
    // Room in puhver_ for vaja bytes, what d_ holds there kept; false when
    // memory runs out.
    bool kasvata(std::size_t vaja);
    // The bytes read made ready to scan.
    void ava();
    // Of jargmine: a byte-order mark before the header dropped, once enough
    // bytes are read to tell; false when reading must stop.
    bool loeBom();
    // Of jargmine: the line at alg_ by the scan, split where it lies; muu
    // where the scan cannot read it, which loeMuidu then does.
    Tulem loeSkannitud(Kirje& k, Valik valik);
    // Of jargmine: the line at alg_ by the first of kiire, jutumargiga and
    // aeglane that reads it; vaja while its end is still to be read.
    Tulem loeMuidu(Kirje& k);
    // The line ending at reaLopp split at each of its commas: the old way,
    // for a line with no quote that the scan does not read, and for a
    // record at its limits, which it fails as the slow path does.
    Tulem kiire(std::size_t reaLopp, Kirje& k);
    Tulem skannitud(std::size_t reaLopp, std::size_t komasid, Valik valik, Kirje& k);
    // The commas that come before the end of the last column of valik in
    // the file, as many as komad_ holds: those the scan keeps the places of.
    std::size_t syvus(Valik valik);
    void jaga(Kirje& k, Valik valik);
    void jagaVeerg(Kirje& k, std::size_t j);
    // The i-th comma of the line scanned last.
    const char* koma(std::size_t i) { return i < kirjas_ ? skannitudAlg_ + komad_[i] : kaugemKoma(i); }
    const char* kaugemKoma(std::size_t i);
    // A line whose quotes are those of whole fields, found where it lies;
    // vaja for any other, which aeglane reads.
    Tulem jutumargiga(std::size_t reaLopp, Kirje& k);
    Tulem aeglane(Kirje& k);
    // Of aeglane, each from q and leaving q past what it read: a field, its
    // blanks before it skipped, onto valjad_ unquoted (tyhi false when it
    // is quoted); the rest of a quoted field, from past its opening quote;
    // and what ends a field, muu for a comma, valmis for the record's end.
    Tulem aeglaneVali(std::size_t& q, bool& tyhi);
    Tulem jutumargis(std::size_t& q);
    Tulem valiLopp(std::size_t& q);
    // Of aeglane: the f-th field of the file, valjad_ from valiAlg, trimmed
    // and put as a name of the header or in its column's place; whether it
    // is blank.
    bool paneVali(std::size_t f, std::size_t valiAlg);
    // Whether a record of the line at alg_ reaching kuni is over its limit.
    bool liigaPikk(std::size_t kuni) const { return kuni - alg_ > piirid_.rida; }
    // Skips the lines at alg_ that hold nothing but their ends.
    void ohitaTyhjad();
    // The loop of ohita and loeJarjest: while each record that follows is
    // one the fast path reads, of the header's count of fields, holds arvo
    // in the j-th column asked for, and rida(vali) takes it, where vali(f)
    // is its f-th field of the file, of the first syvus + 1; syvus is
    // at least the file's place of that column.
    template <typename Rida>
    std::size_t kaiJarjest(std::size_t j, std::string_view arvo, std::size_t syvus, Rida rida);
    Tulem vigaks(CsvViga v, long rida);
    void paigutaVeerud();

    Lugeja in_;
    std::vector<std::string> veerud_;
    CsvPiirid piirid_;
    Tase tase_;
    Skanner skanner_;
    // Of the line the fast path read last: where its commas lie, from its
    // start; how many there are, and how many of the file's columns are set.
    uint32_t komad_[kKomasid];
    const char* skannitudAlg_ = nullptr;
    const char* skannitudLopp_ = nullptr;
    std::size_t skannitudKomasid_ = 0;
    std::size_t kirjas_ = 0;  // of those, how many komad_ holds
    Valik jagatud_ = kKoik;   // the columns of it set
    // Not a vector: a block of a MiB made and zeroed for every file would
    // cost more than reading a small one. Aligned to the scan's blocks, so
    // that no load of one spans two cache lines.
    struct Vabasta {
        void operator()(char* p) const { ::operator delete[](p, std::align_val_t{64}); }
    };
    using Puhver = std::unique_ptr<char[], Vabasta>;
    static Puhver uusPuhver(std::size_t n) { return Puhver(static_cast<char*>(::operator new[](n, std::align_val_t{64}))); }
    Puhver puhver_;
    std::size_t maht_;
    std::size_t plokk_;          // the size it began with
    std::unique_ptr<Ennakko> ette_;  // the blocks read, when they are read where they lie
    char* d_;                    // the bytes read: puhver_, or before a block of ette_
    std::size_t alg_ = 0;        // where the next record begins in d_
    std::size_t lopp_ = 0;       // the end of the bytes read
    bool otsas_ = false;         // the input has ended
    bool algusel_ = true;        // a byte-order mark may still come
    long rida_ = 1;              // the line at alg_
    // The first '"', '\r' and '\n' at or after alg_, or lopp_, and how far
    // each search has looked: a block is searched once for each, however
    // many records it holds.
    std::size_t jutumark_ = 0, jmOtsitud_ = 0;
    std::size_t kr_ = 0, krOtsitud_ = 0;
    std::size_t lf_ = 0, lfOtsitud_ = 0;
    std::size_t merk_ = SIZE_MAX;  // where the kept bytes begin
    long hoitudRida_ = 0;
    std::size_t eelmineAlg_ = 0;   // where the record read last began
    long eelmineRida_ = 0;

    std::vector<std::string> paised_;
    std::vector<int> siht_;      // for each column of the file, its place among veerud_, or -1
    std::vector<std::size_t> failis_;  // for each of veerud_, its place in the file, or SIZE_MAX
    Valik failisOn_ = 0;               // of the first 64 of veerud_, those the file has
    Valik syvusValik_ = 0;             // the set syvus_ is of, which changes seldom
    std::size_t syvus_ = 0;
    std::size_t valju_ = 0;
    bool paisesse_ = false;  // the record read is the header: every field goes to paised_
    bool tyhiRida_ = false;  // the line read was blank
    CsvViga viga_ = CsvViga::pole;
    long vigaRida_ = 0;
    std::string valjad_;         // a slow record's fields, unquoted, back to back
    std::vector<std::pair<std::size_t, std::size_t>> kohad_;  // where each of veerud_ lies in valjad_
};

template <typename Rida>
std::size_t CsvLugeja::kaiJarjest(std::size_t j, std::string_view arvo, std::size_t syvus, Rida rida) {
    // Of a file of one column a blank line is no record: it is left to
    // jargmine, as is all of a file whose header was not read.
    if (viga_ != CsvViga::pole || algusel_ || paisesse_ || paised_.size() < 2 || paised_.size() > piirid_.valju) {
        return 0;
    }
    const std::size_t fj = failis_[j];
    if (fj == SIZE_MAX) return 0;
    const std::size_t komasid = paised_.size() - 1;
    // The commas up to the end of the columns.
    syvus = std::min(komasid, syvus + 1);
    if (syvus > kKomasid) return 0;
    const char* const d = d_;
    std::size_t n = 0;
    while (alg_ < lopp_) {
        std::size_t lopp;  // of the line, at its LF
        if (Skanner::Lyhike l; skanner_.lyhike(alg_, l)) {
            // A line of less than a block: its commas counted and placed
            // from their mask.
            if (d[alg_ + l.pikkus] != '\n' || Skanner::bitte(l.komad) != komasid) break;
            for (std::size_t i = 0; i < syvus; ++i, l.komad &= l.komad - 1) {
                komad_[i] = static_cast<uint32_t>(__builtin_ctzll(l.komad));
            }
            lopp = alg_ + l.pikkus;
        } else {
            const Rivi r = skanner_.rivi(alg_, komad_, syvus);
            if (r.kuidas != Rivi::lf || r.komasid != komasid) break;
            lopp = r.lopp;
        }
        const std::size_t sisuLopp = lopp > alg_ && d[lopp - 1] == '\r' ? lopp - 1 : lopp;
        if (sisuLopp - alg_ > piirid_.rida) break;
        // A field trimmed, as jargmine gives it.
        const auto vali = [&](std::size_t f) {
            const char* a = d + (f == 0 ? alg_ : alg_ + komad_[f - 1] + 1);
            const char* b = d + (f < komasid ? alg_ + komad_[f] : sisuLopp);
            ahenda(a, b);
            return std::string_view(a, static_cast<std::size_t>(b - a));
        };
        if (!samad(vali(fj), arvo) || !rida(vali)) break;
        alg_ = lopp + 1;
        ++rida_;
        ++n;
    }
    return n;
}

template <typename Jata>
std::size_t CsvLugeja::ohita(std::size_t j, std::string_view arvo, std::size_t p, std::size_t q, Jata jata) {
    const std::size_t fj = j < failis_.size() ? failis_[j] : SIZE_MAX;
    const std::size_t fp = p == kPoleVeergu ? fj : failis_[p], fq = q == kPoleVeergu ? fj : failis_[q];
    if (fj == SIZE_MAX || fp == SIZE_MAX || fq == SIZE_MAX) return 0;
    return kaiJarjest(j, arvo, std::max({fj, fp, fq}), [&](const auto& vali) {
        if (p == kPoleVeergu) return true;
        const std::string_view v = vali(fp);
        return static_cast<bool>(jata(v, fq == fp ? v : vali(fq), rida_));
    });
}

template <typename Loe>
std::size_t CsvLugeja::loeJarjest(std::size_t j, std::string_view arvo, Valik valik, Loe loe) {
    if (j >= failis_.size() || failis_[j] == SIZE_MAX || veerud_.size() > 64) return 0;
    valik &= failisOn_;
    std::size_t viimane = failis_[j];  // the file's last column of them
    for (Valik m = valik; m != 0; m &= m - 1) viimane = std::max(viimane, failis_[static_cast<std::size_t>(__builtin_ctzll(m))]);
    return kaiJarjest(j, arvo, viimane, [&](const auto& vali) {
        const auto valja = [&](std::size_t c) {
            return c < 64 && (valik >> c & 1) != 0 ? vali(failis_[c]) : std::string_view();
        };
        return static_cast<bool>(loe(valja, rida_));
    });
}
