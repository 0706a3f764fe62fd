#include "teated.h"

#include <gtest/gtest.h>

#include <string>

#include "kanal.h"

namespace {

TEST(Teated, AWarningIsMadeOnlyWhenItIsWritten) {
    // Of a file's warnings past its share, nor of any while they are not
    // given, no text is made: a feed of a million bad rows costs no more
    // messages than one of twenty.
    std::string err;
    Teated t{tekstiKirjutaja(err), {}};
    int tehtud = 0;
    const auto tekst = [&] {
        ++tehtud;
        return std::string("x");
    };
    t.vait = true;
    t.hoiatus("f.txt", 1, tekst);
    EXPECT_EQ(tehtud, 0);
    t.vait = false;
    for (long rida = 1; rida <= Teated::kIgaFailiKohta + 5; ++rida) t.hoiatus("f.txt", rida, tekst);
    EXPECT_EQ(tehtud, Teated::kIgaFailiKohta);
    t.kokkuvote();
    const std::string esimene = "f.txt:1: hoiatus: x\n", viimane = "f.txt: hoiatus: veel 5 hoiatust\n";
    EXPECT_EQ(err.substr(0, esimene.size()), esimene);
    EXPECT_EQ(err.substr(err.size() - viimane.size()), viimane);
}

TEST(Lause, TheSameMessageOfTheSameTextAndPlaces) {
    const Lause a = lause("rida {1}, {2}", "x", std::string("y"));
    EXPECT_EQ(a.tekst(), "rida x, y");
    EXPECT_TRUE(a == lause("rida {1}, {2}", "x", "y"));
    EXPECT_FALSE(a == lause("rida {1}, {2}", "x", "z"));
    EXPECT_FALSE(a == lause("rea {1}, {2}", "x", "y"));
    EXPECT_FALSE(a == lause("rida {1}, {2}", "x"));
}

}  // namespace
