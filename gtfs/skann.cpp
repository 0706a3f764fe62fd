/*
 * Turns bytes into bit masks, 64 to a block, and a window of those masks into the blocks that
 * Skanner's line search walks. maskid sends the work to one of four loops by level, each of which
 * writes one Maskid a block. ava sets the bytes and must come before any search; tee then fills
 * the window anew whenever the search needs a block outside it, so one window's masks serve many
 * lines.
 */
#include "skann.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#define BUSSIAEG_X86 1
#include <immintrin.h>
#endif

namespace {

// The rule, a byte at a time: the others must give what this gives.
void baidid(const char* d, std::size_t n, Maskid* m) {
    for (std::size_t j = 0; j < n; ++j, d += 64) {
        Maskid r{0, 0, 0, 0};
        for (unsigned i = 0; i < 64; ++i) {
            // Widened before the shift, since i runs to 63, past the width of an int.
            const uint64_t bitt = uint64_t{1} << i;
            switch (d[i]) {
                case '\n':
                    r.lf |= bitt;
                    break;
                case '\r':
                    r.cr |= bitt;
                    break;
                case ',':
                    r.koma |= bitt;
                    break;
                case '"':
                    r.jutumark |= bitt;
                    break;
                default:
                    break;
            }
        }
        m[j] = r;
    }
}

#ifdef BUSSIAEG_X86

void sse2(const char* d, std::size_t n, Maskid* m) {
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i koma = _mm_set1_epi8(',');
    const __m128i jm = _mm_set1_epi8('"');
    for (std::size_t j = 0; j < n; ++j, d += 64) {
        Maskid r{0, 0, 0, 0};
        for (unsigned i = 0; i < 64; i += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
            const auto mask = [&](__m128i c) {
                // Bit k of a chunk is byte i + k of the block: a comma at byte 37 is bit 5 of the
                // chunk at 32.
                return uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, c)))} << i;
            };
            r.lf |= mask(lf);
            r.cr |= mask(cr);
            r.koma |= mask(koma);
            r.jutumark |= mask(jm);
        }
        m[j] = r;
    }
}

// The attribute lets this one function use AVX2 in a build for lesser processors, so it may run
// only where jooksutab says so.
__attribute__((target("avx2"))) void avx2(const char* d, std::size_t n, Maskid* m) {
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i koma = _mm256_set1_epi8(',');
    const __m256i jm = _mm256_set1_epi8('"');
    for (std::size_t j = 0; j < n; ++j, d += 64) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + 32));
        const auto mask = [&](__m256i c) __attribute__((target("avx2"))) {
            // Unsigned before it is widened: a match at byte 31 makes the int negative, and its
            // sign would fill bits 32 to 63.
            const auto a = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, c)));
            const auto b = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(y, c)));
            return uint64_t{b} << 32 | a;
        };
        m[j] = Maskid{mask(lf), mask(cr), mask(koma), mask(jm)};
    }
}

__attribute__((target("avx512bw"))) void avx512(const char* d, std::size_t n, Maskid* m) {
    const __m512i lf = _mm512_set1_epi8('\n');
    const __m512i cr = _mm512_set1_epi8('\r');
    const __m512i koma = _mm512_set1_epi8(',');
    const __m512i jm = _mm512_set1_epi8('"');
    for (std::size_t j = 0; j < n; ++j, d += 64) {
        const __m512i x = _mm512_loadu_si512(d);
        m[j] = Maskid{_mm512_cmpeq_epi8_mask(x, lf), _mm512_cmpeq_epi8_mask(x, cr), _mm512_cmpeq_epi8_mask(x, koma),
                      _mm512_cmpeq_epi8_mask(x, jm)};
    }
}

#endif

}  // namespace

bool jooksutab(Tase t) {
    switch (t) {
        case Tase::baidid:
            return true;
#ifdef BUSSIAEG_X86
        case Tase::sse2:
            // sse2 carries no target attribute, so the build itself already requires SSE2 and
            // there is nothing to ask at run time.
            return true;
        case Tase::avx2:
            return __builtin_cpu_supports("avx2") != 0;
        case Tase::avx512:
            return __builtin_cpu_supports("avx512bw") != 0;
#else
        default:
            return false;
#endif
    }
    return false;
}

std::vector<Tase> tasemed() {
    std::vector<Tase> r;
    // From the slowest up, as parimTase takes the last; baidid always runs, so the list is never
    // empty.
    for (const Tase t : {Tase::baidid, Tase::sse2, Tase::avx2, Tase::avx512}) {
        if (jooksutab(t)) r.push_back(t);
    }
    return r;
}

Tase parimTase() {
    return tasemed().back();
}

void maskid(Tase t, const char* d, std::size_t n, Maskid* m) {
    switch (t) {
#ifdef BUSSIAEG_X86
        case Tase::avx512:
            return avx512(d, n, m);
        case Tase::avx2:
            return avx2(d, n, m);
        case Tase::sse2:
            return sse2(d, n, m);
#endif
        // Off x86 every level comes here. On x86 the level is not checked against the processor:
        // the caller must have done so.
        default:
            return baidid(d, n, m);
    }
}

Skanner::Skanner(Tase t, std::size_t aken)
    : tase_(jooksutab(t) ? t : parimTase()), maskid_(std::max<std::size_t>(aken, 1)), plokid_(maskid_.size()) {}

void Skanner::ava(const char* d, std::size_t lopp) {
    d_ = d;
    lopp_ = lopp;
    // An empty window, so that the next block asked for is made from the new bytes.
    esimene_ = viimane_ = 0;
}

void Skanner::tee(std::size_t j) {
    esimene_ = j;
    // Rounded up, so a last block that is only partly filled is read whole: 115 bytes make 2
    // blocks.
    viimane_ = std::min(j + maskid_.size(), (lopp_ + 63) / 64);
    maskid(tase_, d_ + j * 64, viimane_ - j, maskid_.data());
    for (std::size_t k = j; k < viimane_; ++k) {
        Maskid m = maskid_[k - j];
        // Past the end the bytes are anything.
        if (k * 64 + 64 > lopp_) {
            // Only a partly filled block gets here, so the remainder is 1 to 63 and the mask never
            // empty. With lopp_ 115, block 1 keeps bits 0 to 50.
            const uint64_t kehtiv = (uint64_t{1} << (lopp_ % 64)) - 1;
            m.lf &= kehtiv;
            m.cr &= kehtiv;
            m.koma &= kehtiv;
            m.jutumark &= kehtiv;
        }
        // A CR that an LF follows is the line end's, which the LF marks;
        // for the block's last byte, the LF is the next block's first. A CR
        // at the end of the bytes stays: what follows it is not known.
        uint64_t lfJargneb = m.lf >> 1;
        // The shift leaves bit 63 clear, and the next block may lie outside the window, so its
        // first byte is read directly, and only when it is before lopp_.
        if (k * 64 + 64 < lopp_ && d_[k * 64 + 64] == '\n') lfJargneb |= uint64_t{1} << 63;
        plokid_[k - j] = Plokk{m.koma, m.lf, m.lf | m.jutumark | (m.cr & ~lfJargneb)};
    }
}
