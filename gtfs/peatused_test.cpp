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
            q("JS", "2009", "Balti jaam", 2, "J"),  // an entrance, of a code no stop has
            q("K1", "3001", "Kesklinn"),
            q("K2", "3002", "Kesklinn"),
            q("1002", "", "Nimeta"),
            q("B", "", "Barcelona-Sants"),
            q("E1", "E1", "Eraldi"),  // its stop_code is its stop_id
            q("M1", "", "McCarran International Airport"),
            q("M2", "", "McCarran Airport Terminal 3")};
}

TEST(Peatus, EachTextAsGiven) {
    // Texts of lengths about those of one, two and three bytes of length.
    Varamu v;
    const std::string a(127, 'a'), b(128, 'b'), c(16384, 'c'), d(300, 'd');
    const Peatus p = Peatus::uus(v, {"S1", "", a, b, c, "x", d}, 1);
    EXPECT_EQ(p.id(), "S1");
    EXPECT_EQ(p.kood(), "");
    EXPECT_EQ(p.nimi(), a);
    EXPECT_EQ(p.perroon(), b);
    EXPECT_EQ(p.vanem(), c);
    EXPECT_EQ(p.kirjeldus(), "x");
    EXPECT_EQ(p.voond(), d);
    EXPECT_EQ(p.liik, 1);
}

TEST(OtsiPeatust, IdThenCodeThenName) {
    Peatused pp;
    pp.read = peatused(pp.varamu);
    using K = Otsing::Kuidas;
    const struct {
        const char* paring;
        K kuidas;
        std::vector<size_t> leitud;
    } cases[] = {
        {"S1", K::id, {0}},
        {"1001", K::kood, {0}},
        {"1002", K::kahemotteline, {8, 1}},  // one stop's stop_id, another's stop_code: the keeper says
        {"stop_id:1002", K::id, {8}},
        {"stop_code:1002", K::kood, {1}},
        {"E1", K::id, {10}},  // a stop's code that is its own id is no question
        {"JS", K::id, {5}},   // an entrance by its id, which leiaKoht refuses
        {"2009", K::nimi, {}},  // its code finds no place, nor does it as a name
        {"stop_code:2009", K::kood, {}},
        {"stop_code:S1", K::kood, {}},
        {"stop_id:Sõlna tee", K::id, {}},
        {"stop_name:S1", K::nimi, {}},
        {"solna tee", K::nimi, {0}},  // the whole name before a part of one
        {"stop_name:solna tee", K::nimi, {0}},
        {"  SÕLNA   Tee ", K::nimi, {0}},
        {"solna", K::nimi, {0, 1}},
        {"balti jaam", K::nimi, {2, 3, 4}},  // no entrance
        {"kesklinn", K::nimi, {6, 7}},
        {"Barcelona Sants", K::nimi, {9}},  // punctuation folds
        {"barcelona.sants", K::nimi, {9}},
        {"Narva", K::nimi, {}},
        {"mccarran airport", K::nimi, {11, 12}},  // each word, wherever it stands
        {"airport mccarran", K::nimi, {11, 12}},
        {"mccarran terminal", K::nimi, {12}},
        {"mccarran narva", K::nimi, {}},
        {"   ", K::nimi, {}},
        {"", K::nimi, {}},
    };
    for (const auto& c : cases) {
        const Otsing o = otsi(pp, c.paring);
        EXPECT_EQ(o.kuidas, c.kuidas) << c.paring;
        EXPECT_EQ(o.leitud, c.leitud) << c.paring;
    }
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
    Varamu v;
    const PeatusteRead pp = peatused(v);
    using V = std::vector<std::vector<size_t>>;
    EXPECT_EQ(lahimad(pp, "kesklin"), (V{{6, 7}}));  // one name, both its stops
    EXPECT_EQ(lahimad(pp, "balti jaama"), (V{{2, 3, 4}}));
    EXPECT_EQ(lahimad(pp, "solna te"), (V{{0}, {1}}));
    EXPECT_EQ(lahimad(pp, "narva"), V{});
    // A name of several words, word by word: the nearest first.
    EXPECT_EQ(lahimad(pp, "mccaran airprt"), (V{{12}, {11}}));
    EXPECT_EQ(lahimad(pp, "mccaran terminl"), (V{{12}}));
    EXPECT_EQ(lahimad(pp, "mccaran narva"), V{});
}

}  // namespace
