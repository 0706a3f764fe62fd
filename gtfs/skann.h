// The scan of a CSV file's bytes that the reader's fast path walks: each
// block of 64 bytes turned once into bit masks of its line ends, CRs,
// commas and quotes, and lines then found by their bits, so that a line
// costs a few instructions over the bytes it spans and no byte is looked at
// twice. The masks are made 64 bytes at a time with AVX-512BW where the
// processor has it, 32 with AVX2, 16 with SSE2, or a byte at a time: which,
// the program chooses when it runs, and all four give the same masks for
// the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// How the masks are made.
enum class Tase { baidid, sse2, avx2, avx512 };

// The best this processor runs.
Tase parimTase();

// Whether this processor runs t.
bool jooksutab(Tase t);

// The levels this processor runs, from the byte loop up.
std::vector<Tase> tasemed();

// Of a block of 64 bytes, bit i for the byte at i: where it holds each byte
// that matters.
struct Maskid {
    uint64_t lf, cr, koma, jutumark;
};

// The masks of the n blocks at d, d[0, 64n), into m.
void maskid(Tase t, const char* d, std::size_t n, Maskid* m);

// What a scan found, from where it began.
struct Rivi {
    enum Kuidas : uint8_t {
        lf,     // an LF ends the line at lopp
        erand,  // at lopp a quote, or a CR that no LF follows: the slow path's
        otsas,  // the bytes end at lopp, with neither
    };
    Kuidas kuidas;
    std::size_t lopp;
    std::size_t komasid;  // commas before lopp
};

// Lines of d[0, lopp) found by the masks of the blocks they lie in, which
// are made for a window of blocks at a time as the lines come to them.
class Skanner {
public:
    // A window of aken blocks; a smaller one lets a test cross windows in a
    // few bytes.
    explicit Skanner(Tase t, std::size_t aken = 64);

    // The bytes to scan: d[0, lopp), with d[lopp, lopp + 64) there to read,
    // whatever they hold. Masks made of bytes before are forgotten.
    void ava(const char* d, std::size_t lopp);

    // The line that begins at alg: where and how it ends, the offsets from
    // alg of its first mahub commas into komad, and the count of them all.
    // A CR at lopp - 1 is erand: whether an LF follows it is not known yet.
    __attribute__((always_inline)) Rivi rivi(std::size_t alg, uint32_t* komad, std::size_t mahub) {
        std::size_t n = 0;
        std::size_t j = alg / 64;
        // Nearly every line of a feed is shorter than a block: it ends in
        // the 64 bytes from alg, which the masks of two blocks give, shifted
        // to alg, with no loop and no branch on where the block ends.
        if (Lyhike l; lyhike(alg, l)) {
            lisaKomad(l.komad, 0, komad, mahub, n);
            return {d_[alg + l.pikkus] == '\n' ? Rivi::lf : Rivi::erand, alg + l.pikkus, n};
        }
        uint64_t alates = ~uint64_t{0} << (alg % 64);  // the block's bits from alg on
        // Offsets from alg are j * 64 - alg + bit: for the first block the
        // difference wraps, and the sum, of a bit at or past alg, does not.
        for (;; ++j, alates = ~uint64_t{0}) {
            if (j * 64 >= lopp_) return {Rivi::otsas, lopp_, n};
            const Plokk& m = plokk(j);
            if (const uint64_t lopud = m.lopud & alates; lopud != 0) {
                const auto b = static_cast<unsigned>(__builtin_ctzll(lopud));
                lisaKomad(m.koma & alates & ((uint64_t{1} << b) - 1), j * 64 - alg, komad, mahub, n);
                return {(m.lf >> b & 1) != 0 ? Rivi::lf : Rivi::erand, j * 64 + b, n};
            }
            lisaKomad(m.koma & alates, j * 64 - alg, komad, mahub, n);
        }
    }

    // A line that ends within 64 bytes of where it begins: where it ends,
    // from its start, and its commas, bit i for the byte at i.
    struct Lyhike {
        unsigned pikkus;
        uint64_t komad;
    };
    // Whether the line at alg is such a one, into l. A quote or a CR that
    // no LF follows ends it as an LF does.
    bool lyhike(std::size_t alg, Lyhike& l) {
        const std::size_t j = alg / 64;
        if (j < esimene_ || j + 1 >= viimane_) return false;
        const Plokk& a = plokid_[j - esimene_];
        const Plokk& b = plokid_[j + 1 - esimene_];
        const unsigned nihe = alg % 64;
        // The 64 bits from alg on, across the two: one double shift.
        const auto algusest = [nihe](uint64_t x, uint64_t y) {
#ifdef __SIZEOF_INT128__
            __extension__ using U128 = unsigned __int128;
            return static_cast<uint64_t>((static_cast<U128>(y) << 64 | x) >> nihe);
#else
            return x >> nihe | y << 1 << (63 - nihe);
#endif
        };
        const uint64_t lopud = algusest(a.lopud, b.lopud);
        if (lopud == 0) return false;
        l.pikkus = static_cast<unsigned>(__builtin_ctzll(lopud));
        l.komad = algusest(a.koma, b.koma) & ((uint64_t{1} << l.pikkus) - 1);
        return true;
    }

    // The bits set in x. Not __builtin_popcountll: a processor without
    // POPCNT may run this, and the call that builtin then makes costs more
    // than the twelve instructions here.
    static std::size_t bitte(uint64_t x) {
        x -= x >> 1 & 0x5555555555555555u;
        x = (x & 0x3333333333333333u) + (x >> 2 & 0x3333333333333333u);
        x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fu;
        return static_cast<std::size_t>((x * 0x0101010101010101u) >> 56);
    }

private:
    // Of a block, what a line is found by: its commas, its LFs, and where a
    // line may end, at an LF, a quote or a CR that no LF follows.
    struct Plokk {
        uint64_t koma, lf, lopud;
    };
    const Plokk& plokk(std::size_t j) {
        if (j < esimene_ || j >= viimane_) tee(j);
        return plokid_[j - esimene_];
    }
    void tee(std::size_t j);

    // The commas of mask, bit i at nihe + i, past those with places counted only.
    __attribute__((always_inline)) static void lisaKomad(uint64_t mask, std::size_t nihe, uint32_t* komad, std::size_t mahub, std::size_t& n) {
        for (; mask != 0 && n < mahub; mask &= mask - 1) {
            komad[n++] = static_cast<uint32_t>(nihe + static_cast<unsigned>(__builtin_ctzll(mask)));
        }
        n += bitte(mask);
    }

    Tase tase_;
    const char* d_ = nullptr;
    std::size_t lopp_ = 0;
    std::vector<Maskid> maskid_;  // of the blocks esimene_ up to viimane_, as made
    std::vector<Plokk> plokid_;   // and as lines are found by them
    std::size_t esimene_ = 0, viimane_ = 0;
};
