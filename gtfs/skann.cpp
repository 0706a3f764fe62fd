#include "skann.h"

#if defined(__x86_64__) || defined(__i386__)
#define BUSSIAEG_X86 1
#include <immintrin.h>
#endif

namespace {

void lisa(uint32_t* komad, std::size_t mahub, std::size_t& n, std::size_t koht) {
    if (n < mahub) komad[n] = static_cast<uint32_t>(koht);
    ++n;
}

// The commas of mask, bit i at q + i, past those with places counted only.
void lisaKomad(uint32_t mask, std::size_t q, uint32_t* komad, std::size_t mahub, std::size_t& n) {
    for (; mask != 0 && n < mahub; mask &= mask - 1) {
        komad[n++] = static_cast<uint32_t>(q + static_cast<unsigned>(__builtin_ctz(mask)));
    }
    n += static_cast<std::size_t>(__builtin_popcount(mask));
}

// The rule, a byte at a time: the others must give what this gives.
Rivi baidid(const char* d, std::size_t alg, std::size_t lopp, uint32_t* komad, std::size_t mahub) {
    std::size_t n = 0;
    for (std::size_t q = alg; q < lopp; ++q) {
        switch (d[q]) {
            case '\n':
                return {Rivi::lf, q, n};
            case '"':
                return {Rivi::erand, q, n};
            case '\r':
                if (q + 1 < lopp && d[q + 1] == '\n') continue;
                return {Rivi::erand, q, n};
            case ',':
                lisa(komad, mahub, n, q - alg);
                break;
            default:
                break;
        }
    }
    return {Rivi::otsas, lopp, n};
}

// Where a chunk of W bytes holds each byte that matters, a bit each.
struct Maskid {
    uint32_t lf, koma, jutumark, cr;
};

// The rule over chunks of W bytes, whose masks lae gives.
template <unsigned W, typename Lae>
Rivi laiad(const char* d, std::size_t alg, std::size_t lopp, uint32_t* komad, std::size_t mahub, Lae lae) {
    std::size_t n = 0;
    bool crEnne = false;  // the chunk before ended in a CR, and more bytes came
    for (std::size_t q = alg; q < lopp; q += W) {
        Maskid m = lae(d + q);
        const std::size_t jaanud = lopp - q;
        if (jaanud < W) {
            const uint32_t kehtiv = (uint32_t{1} << jaanud) - 1;
            m.lf &= kehtiv;
            m.koma &= kehtiv;
            m.jutumark &= kehtiv;
            m.cr &= kehtiv;
        }
        if (crEnne && (m.lf & 1) == 0) return {Rivi::erand, q - 1, n};
        // A CR an LF follows at once is the line end's; one at the chunk's
        // end waits for the next chunk, if the bytes go on.
        const uint32_t viimane = jaanud > W ? m.cr & (uint32_t{1} << (W - 1)) : 0;
        const uint32_t vale = m.jutumark | (m.cr & ~(m.lf >> 1) & ~viimane);
        crEnne = viimane != 0;
        const uint32_t lopud = m.lf | vale;
        if (lopud != 0) {
            const unsigned b = static_cast<unsigned>(__builtin_ctz(lopud));
            lisaKomad(m.koma & ((uint32_t{1} << b) - 1), q - alg, komad, mahub, n);
            return {(m.lf >> b & 1) != 0 ? Rivi::lf : Rivi::erand, q + b, n};
        }
        lisaKomad(m.koma, q - alg, komad, mahub, n);
    }
    return {Rivi::otsas, lopp, n};
}

#ifdef BUSSIAEG_X86

// Flattened: laiad and its loads inlined into one loop, which for AVX2 is
// then compiled for it whole.
__attribute__((flatten)) Rivi sse2(const char* d, std::size_t alg, std::size_t lopp, uint32_t* komad,
                                   std::size_t mahub) {
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i koma = _mm_set1_epi8(',');
    const __m128i jm = _mm_set1_epi8('"');
    const __m128i cr = _mm_set1_epi8('\r');
    return laiad<16>(d, alg, lopp, komad, mahub, [&](const char* p) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const auto mask = [&](__m128i c) { return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, c))); };
        return Maskid{mask(lf), mask(koma), mask(jm), mask(cr)};
    });
}

__attribute__((target("avx2"), flatten)) Rivi avx2(const char* d, std::size_t alg, std::size_t lopp,
                                                   uint32_t* komad, std::size_t mahub) {
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i koma = _mm256_set1_epi8(',');
    const __m256i jm = _mm256_set1_epi8('"');
    const __m256i cr = _mm256_set1_epi8('\r');
    return laiad<32>(d, alg, lopp, komad, mahub, [&](const char* p) __attribute__((target("avx2"))) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const auto mask = [&](__m256i c) __attribute__((target("avx2"))) {
            return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, c)));
        };
        return Maskid{mask(lf), mask(koma), mask(jm), mask(cr)};
    });
}

#endif

}  // namespace

bool jooksutab(Tase t) {
    switch (t) {
        case Tase::baidid:
            return true;
#ifdef BUSSIAEG_X86
        case Tase::sse2:
            return true;
        case Tase::avx2:
            return __builtin_cpu_supports("avx2") != 0;
#else
        default:
            return false;
#endif
    }
    return false;
}

std::vector<Tase> tasemed() {
    std::vector<Tase> r;
    for (const Tase t : {Tase::baidid, Tase::sse2, Tase::avx2}) {
        if (jooksutab(t)) r.push_back(t);
    }
    return r;
}

Tase parimTase() {
    if (jooksutab(Tase::avx2)) return Tase::avx2;
    if (jooksutab(Tase::sse2)) return Tase::sse2;
    return Tase::baidid;
}

Rivi skanni(Tase t, const char* d, std::size_t alg, std::size_t lopp, uint32_t* komad, std::size_t mahub) {
    switch (t) {
#ifdef BUSSIAEG_X86
        case Tase::avx2:
            return avx2(d, alg, lopp, komad, mahub);
        case Tase::sse2:
            return sse2(d, alg, lopp, komad, mahub);
#endif
        default:
            return baidid(d, alg, lopp, komad, mahub);
    }
}
