/*
 * Computes SipHash with a chosen number of rounds, under a key drawn when a Rasi is made. Two
 * objects made without a given key hash the same text differently, so a table must be filled and
 * probed with the same one, or a copy of it.
 */
#include "rasi.h"

#include <cstring>
#include <ctime>

#include <sys/random.h>

namespace {

// b must lie between 1 and 63, as a shift by 64 is undefined.
inline uint64_t rotl(uint64_t x, int b) {
    return (x << b) | (x >> (64 - b));
}

struct Olek {
    uint64_t v0, v1, v2, v3;

    void ring() {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }
};

}  // namespace

Rasi::Rasi() {
    uint64_t k[2] = {};
    // Fewer bytes than asked for count as a failure too; the fallback mixes into whatever did
    // arrive.
    if (::getrandom(k, sizeof k, 0) != static_cast<ssize_t>(sizeof k)) {
        // No random bytes to be had, as in a sandbox without the call: the
        // clock and where this lies still differ from run to run.
        timespec t{};
        ::clock_gettime(CLOCK_MONOTONIC, &t);
        k[0] ^= static_cast<uint64_t>(t.tv_nsec) * 0x9e3779b97f4a7c15ull ^ static_cast<uint64_t>(t.tv_sec);
        k[1] ^= reinterpret_cast<uintptr_t>(this) * 0xc2b2ae3d27d4eb4full ^ k[0];
    }
    k0_ = k[0];
    k1_ = k[1];
}

uint64_t Rasi::siphash(std::string_view s, int c, int d) const {
    Olek o{k0_ ^ 0x736f6d6570736575ull, k1_ ^ 0x646f72616e646f6dull, k0_ ^ 0x6c7967656e657261ull,
           k1_ ^ 0x7465646279746573ull};
    const char* p = s.data();
    const std::size_t n = s.size();
    // The end of the whole 8-byte words: 13 bytes give one word and leave 5.
    const char* const lopp = p + (n & ~std::size_t{7});
    for (; p != lopp; p += 8) {
        uint64_t m;
        std::memcpy(&m, p, 8);  // little-endian, as every machine this runs on
        o.v3 ^= m;
        for (int i = 0; i < c; ++i) o.ring();
        o.v0 ^= m;
    }
    // The length modulo 256 fills the top byte and the up to 7 bytes left over go below it, so
    // texts that differ only in trailing zero bytes make different words.
    uint64_t b = static_cast<uint64_t>(n) << 56;
    for (std::size_t i = 0; i < (n & 7); ++i) b |= static_cast<uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    o.v3 ^= b;
    for (int i = 0; i < c; ++i) o.ring();
    o.v0 ^= b;
    o.v2 ^= 0xff;
    for (int i = 0; i < d; ++i) o.ring();
    return o.v0 ^ o.v1 ^ o.v2 ^ o.v3;
}
