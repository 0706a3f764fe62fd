// One pass over a line of a CSV file, as the reader's fast path needs it:
// where the line ends, where its commas lie, and whether it holds what only
// the slow path reads. Thirty-two bytes at a time with AVX2 where the
// processor has it, sixteen with SSE2, or a byte at a time: which, the
// program chooses when it runs, and all three give the same answer for the
// same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// How a line is scanned.
enum class Tase { baidid, sse2, avx2 };

// The best this processor runs.
Tase parimTase();

// Whether this processor runs t.
bool jooksutab(Tase t);

// The levels this processor runs, from the byte loop up.
std::vector<Tase> tasemed();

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

// Scans d[alg, lopp) for the line that begins at alg, giving in komad the
// offsets from alg of its first mahub commas, and counting the rest. Reads up to 32 bytes past
// lopp, which must be there; what they hold does not matter. A CR at lopp - 1
// is erand: whether an LF follows it is not known yet.
Rivi skanni(Tase t, const char* d, std::size_t alg, std::size_t lopp, uint32_t* komad, std::size_t mahub);
