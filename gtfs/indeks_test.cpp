#include "indeks.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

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

}  // namespace
