// A hash of the feed's texts whose collisions nobody can choose in advance.
//
// A feed is anyone's file, and a table of its ids probed by a hash that
// everyone knows can be filled with ids written to collide: then each id
// added costs as many probes as there are ids, and a few megabytes of
// trips.txt cost minutes. So the tables keyed by the feed's texts hash
// them with SipHash-1-3 under a key drawn from the system's random bytes
// when the table is made, which no file can be written against.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

struct Rasi {
    // A key of its own, drawn now.
    Rasi();
    // The key given: for a test that must know the hash.
    Rasi(uint64_t k0, uint64_t k1) : k0_(k0), k1_(k1) {}

    uint64_t operator()(std::string_view s) const { return siphash(s, 1, 3); }

    // SipHash with c rounds a word and d at the end, under the key.
    uint64_t siphash(std::string_view s, int c, int d) const;

private:
    uint64_t k0_, k1_;
};

// A hash of a text's ends that is not keyed, of its first and last eight
// bytes and its length, in a few instructions: for a sieve, or a cache,
// whose collisions, which a feed can be written for, cost only the keyed
// table's look-up.
inline uint64_t otsteRasi(std::string_view s) {
    uint64_t a = 0, b = 0;
    if (s.size() >= 8) {
        std::memcpy(&a, s.data(), 8);
        std::memcpy(&b, s.data() + s.size() - 8, 8);
    } else if (!s.empty()) {
        std::memcpy(&a, s.data(), s.size());
    }
    const uint64_t x = (a * 0x9E3779B97F4A7C15u) ^ (b * 0xC2B2AE3D27D4EB4Fu) ^ s.size();
    return x * 0xFF51AFD7ED558CCDu;
}
