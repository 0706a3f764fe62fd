#include "nimi.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Vordlusnimi, AsTheSearchComparesNames) {
    EXPECT_EQ(vordlusnimi("Sõlna tee"), "solna tee");
    EXPECT_EQ(vordlusnimi("  SÕLNA \t  TEE  "), "solna tee");
    EXPECT_EQ(vordlusnimi("Šampoonivabrik Žäöü"), "sampoonivabrik zaou");
    EXPECT_EQ(vordlusnimi("Straße"), "strasse");
    EXPECT_EQ(vordlusnimi("Barcelona-Sants"), "barcelona sants");
    EXPECT_EQ(vordlusnimi("St. Peter's, Hbf."), "st peter s hbf");
    EXPECT_EQ(vordlusnimi("Saint\u2010Denis \u2013 Gare"), "saint denis gare");  // other dashes
    EXPECT_EQ(vordlusnimi("L\u2019Isle"), "l isle");
    EXPECT_EQ(vordlusnimi("S\xf5lna"), "s\xf5lna");  // no UTF-8: ASCII lower-cased, the rest kept
    EXPECT_EQ(vordlusnimi(""), "");
    // ASCII case at both ends of the range, and the bytes beside it.
    EXPECT_EQ(vordlusnimi("ZOO AZ"), "zoo az");
    EXPECT_EQ(vordlusnimi("@[`{"), "@[`{");
}

TEST(Tahesuuruseta, RouteNamesByTheirCase) {
    EXPECT_EQ(tahesuuruseta("Z1"), "z1");
    EXPECT_EQ(tahesuuruseta("A@[Z"), "a@[z");
    EXPECT_EQ(tahesuuruseta("ÕHTU"), "õhtu");
    EXPECT_EQ(tahesuuruseta("11A"), "11a");
}

TEST(Kaugus, EditDistanceWithinABound) {
    EXPECT_EQ(kaugus("kesklinn", "kesklinn", 2), 0u);
    EXPECT_EQ(kaugus("keskiln", "kesklinn", 2), 2u);
    EXPECT_EQ(kaugus("narva", "kesklinn", 2), 3u);  // past the bound
    EXPECT_EQ(kaugus("", "abc", 5), 3u);
    EXPECT_EQ(kaugus("abc", "", 5), 3u);
}

TEST(Cp1257, TheBalticCodePage) {
    EXPECT_EQ(cp1257("Sõlna tee"), "S\xf5lna tee");
    EXPECT_EQ(cp1257("äöüõšžÄŠ"), "\xe4\xf6\xfc\xf5\xf0\xfe\xc4\xd0");
    EXPECT_EQ(cp1257("āčėįų"), "\xe2\xe8\xeb\xe1\xf8");  // Latvian and Lithuanian
    EXPECT_EQ(cp1257("Gudiña, França, Curaçao, Bucureşti"), "Gudina, Franca, Curacao, Bucuresti");  // without marks
    // A letter written decomposed, as its precomposed form: ñ as n, õ as õ.
    EXPECT_EQ(cp1257("Gudin\u0303a"), "Gudina");
    EXPECT_EQ(cp1257("So\u0303lna"), "S\xf5lna");
    EXPECT_EQ(cp1257("x\u0303y"), "xy");  // a mark that makes no letter of its own is nothing
    EXPECT_EQ(cp1257("ﬁ ² Ǆ"), "fi \xb2 D\xde");  // as compatibility writes them
    EXPECT_EQ(cp1257("Ж 日 🚌"), "? ? ?");     // beyond it
    EXPECT_EQ(cp1257("a\xff" "b\xc3"), "a?b?");  // no UTF-8
    EXPECT_EQ(cp1257("a\xc3(b"), "a?(b");  // a sequence cut short
    EXPECT_EQ(cp1257(""), "");
}

}  // namespace
