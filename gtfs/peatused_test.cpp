#include "peatused.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "indeks.h"
#include "nimi.h"

namespace {

PeatusteRead peatused(Varamu& v) {
    const auto q = [&](const char* id, const char* kood, const char* nimi, int liik = 0, const char* vanem = "") {
        Peatus p = Peatus::uus(v, {id, kood, nimi, "", vanem, "", ""}, liik);
        p.vordlus = v.lisa(vordlusnimi(nimi));
        return p;
    };
    return PeatusteRead{q("S1", "1001", "Sõlna tee"),
            q("S2", "1002", "Sõlna tee (lõuna)"),
            q("J", "", "Balti jaam", 1),
            q("JA", "2001", "Balti jaam", 0, "J"),
            q("JB", "2002", "Balti jaam", 0, "J"),
            q("JS", "", "Balti jaam", 2, "J"),  // an entrance
            q("K1", "3001", "Kesklinn"),
            q("K2", "3002", "Kesklinn"),
            q("1002", "", "Nimeta"),
            q("B", "", "Barcelona-Sants")};
}

TEST(OtsiPeatust, IdThenCodeThenName) {
    Varamu v;
    const PeatusteRead pp = peatused(v);
    using V = std::vector<size_t>;
    // As the importer asks: by code, and by name when no code fits.
    const auto otsi = [&](const char* s) {
        const std::vector<size_t> r = otsiKoodiga(pp, s);
        return r.empty() ? otsiNimega(pp, vordlusnimi(s)) : r;
    };
    EXPECT_EQ(otsi("S1"), V{0});
    EXPECT_EQ(otsi("1001"), V{0});
    EXPECT_EQ(otsi("1002"), V{8});  // a stop_id before a stop_code
    EXPECT_EQ(otsi("solna tee"), V{0});  // the whole name before a part of one
    EXPECT_EQ(otsi("  SÕLNA   Tee "), V{0});
    EXPECT_EQ(otsi("solna"), (V{0, 1}));
    EXPECT_EQ(otsi("balti jaam"), (V{2, 3, 4}));  // no entrance
    EXPECT_EQ(otsi("kesklinn"), (V{6, 7}));
    EXPECT_EQ(otsi("Barcelona Sants"), V{9});  // punctuation folds
    EXPECT_EQ(otsi("barcelona.sants"), V{9});
    EXPECT_EQ(otsi("Narva"), V{});
    EXPECT_EQ(otsi("   "), V{});
    EXPECT_EQ(otsi(""), V{});
}

TEST(UksKoht, OneStopOrOneStation) {
    Varamu v;
    const PeatusteRead pp = peatused(v);
    EXPECT_TRUE(uksKoht(pp, {0}));
    EXPECT_TRUE(uksKoht(pp, {2, 3, 4}));
    EXPECT_TRUE(uksKoht(pp, {3, 4}));
    EXPECT_TRUE(uksKoht(pp, {2}));
    EXPECT_FALSE(uksKoht(pp, {0, 1}));
    EXPECT_FALSE(uksKoht(pp, {6, 7}));
    EXPECT_FALSE(uksKoht(pp, {3, 6}));
    EXPECT_FALSE(uksKoht(pp, {}));
    using V = std::vector<size_t>;
    const Jaamad jaamad = jaamadeLapsed(pp);
    EXPECT_EQ(lapsed(pp, jaamad, 2), (V{3, 4}));  // a station's stops, not its entrance
    EXPECT_EQ(lapsed(pp, jaamad, 3), V{3});
}

TEST(Lahimad, NearMissesByEditDistance) {
    EXPECT_EQ(kaugus("kesklinn", "kesklinn", 2), 0u);
    EXPECT_EQ(kaugus("keskiln", "kesklinn", 2), 2u);
    EXPECT_EQ(kaugus("narva", "kesklinn", 2), 3u);  // past the bound
    EXPECT_EQ(kaugus("", "abc", 5), 3u);
    EXPECT_EQ(kaugus("abc", "", 5), 3u);
    Varamu v;
    const PeatusteRead pp = peatused(v);
    using V = std::vector<std::vector<size_t>>;
    EXPECT_EQ(lahimad(pp, "kesklin"), (V{{6, 7}}));  // one name, both its stops
    EXPECT_EQ(lahimad(pp, "balti jaama"), (V{{2, 3, 4}}));
    EXPECT_EQ(lahimad(pp, "solna te"), (V{{0}}));
    EXPECT_EQ(lahimad(pp, "narva"), V{});
}

}  // namespace
