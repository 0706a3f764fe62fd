#include "indeks.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "rasi.h"

namespace {

TEST(Indeks, NumbersInTheOrderAdded) {
    Indeks i;
    for (int n = 0; n < 1000; ++n) EXPECT_EQ(i.lisa("T" + std::to_string(n)), std::make_pair(uint32_t(n), true));
    EXPECT_EQ(i.lisa("T7"), std::make_pair(uint32_t{7}, false));
    EXPECT_EQ(i.leia("T999"), 999u);
    EXPECT_EQ(i.leia("T1000"), std::nullopt);
    EXPECT_EQ(i[42], "T42");
    EXPECT_EQ(i.lisa(""), std::make_pair(uint32_t{1000}, true));
    EXPECT_EQ(i.leia(""), 1000u);
    EXPECT_EQ(Indeks().leia("x"), std::nullopt);
}

TEST(Rasi, SipHashAsPublished) {
    // The reference's key 00 01 ... 0f and its messages 00 01 ... of each
    // length, SipHash-2-4, from the paper's appendix and its vectors.h.
    const Rasi r(0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull);
    std::string m;
    for (int i = 0; i < 15; ++i) m += static_cast<char>(i);
    EXPECT_EQ(r.siphash(m, 2, 4), 0xa129ca6149be45e5ull);
    EXPECT_EQ(r.siphash("", 2, 4), 0x726fdb47dd0e0e31ull);
    EXPECT_EQ(r.siphash(m.substr(0, 8), 2, 4), 0x93f5f5799a932462ull);
}

TEST(Rasi, EachTableItsOwnKey) {
    // Two tables hash alike only by a chance of 2^-64 a text.
    const Rasi a, b;
    EXPECT_EQ(a("c3_357821862"), a("c3_357821862"));
    EXPECT_NE(a("c3_357821862"), b("c3_357821862"));
    EXPECT_NE(a("T1"), a("T2"));
}

}  // namespace
