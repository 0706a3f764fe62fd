#include "indeks.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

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

TEST(Indeks, ManyAtOnce) {
    // Twins next to each other, far apart and of the first, among more
    // texts than are fetched ahead: the first of each kept, the numbers
    // after a twin closing up.
    Indeks i;
    std::vector<std::string> tekstid;
    for (int n = 0; n < 100; ++n) tekstid.push_back("T" + std::to_string(n));
    tekstid.insert(tekstid.begin() + 5, "T4");
    tekstid.push_back("T0");
    tekstid.push_back("T99");
    tekstid.insert(tekstid.begin() + 50, "T20");
    for (const std::string& t : tekstid) i.lisaHiljem(t);
    EXPECT_EQ(i.koonda(), (std::vector<uint32_t>{5, 50, 102, 103}));
    ASSERT_EQ(i.size(), 100u);
    for (uint32_t n = 0; n < 100; ++n) {
        EXPECT_EQ(i[n], "T" + std::to_string(n));
        EXPECT_EQ(i.leia("T" + std::to_string(n)), n);
    }
    EXPECT_EQ(i.leia("T100"), std::nullopt);
    EXPECT_EQ(i.lisa("T100"), std::make_pair(uint32_t{100}, true));
    EXPECT_EQ(i.leia("T100"), 100u);  // past the sieve made before
    EXPECT_EQ(i.lisa("T20"), std::make_pair(uint32_t{20}, false));
    Indeks tyhi;
    EXPECT_EQ(tyhi.koonda(), std::vector<uint32_t>{});
    EXPECT_EQ(tyhi.leia("x"), std::nullopt);
}

TEST(Varamu, EveryLengthFoundAgain) {
    // Texts about the bounds of a block and of the length a place holds,
    // between short ones, each read back as it was.
    Varamu v;
    std::vector<std::pair<Varamu::Koht, std::string>> pandud;
    for (const std::size_t n : {0u, 1u, 3u, (1u << 20) - 1, 1u << 20, 5u, (1u << 21) - 2, (1u << 21) - 1, 1u << 21,
                                (1u << 21) + 5, 2u}) {
        std::string t(n, static_cast<char>('a' + pandud.size()));
        pandud.emplace_back(v.pane(t), std::move(t));
    }
    for (const auto& [k, t] : pandud) EXPECT_EQ(v[k], t) << t.size();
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
