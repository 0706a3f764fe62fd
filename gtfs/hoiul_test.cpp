/*
 * Checks three decisions about the feeds on hand: which fate each gets, how many days ahead those
 * that stay answer without a gap, and which file names belong to the refresh. The feeds are small
 * values built by helpers and counted from one fixed day, so no result hangs on the clock. The
 * fates are tested as a table of cases run through one loop, the other two decisions by single
 * calls at the edges of their rules.
 */
#include "hoiul.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <vector>

namespace {

// Periods below are set about this day: one ending on 99 is over, one ending on 100 still has
// today, and one starting at 120 is for later.
constexpr Paev kTana = 100;

// A feed of the days alates to kuni, as the choice weighs it.
Kaal kaal(Paev alates, Paev kuni, Proov proov = Proov::proovimata, std::optional<std::size_t> vastatud = 1,
          std::size_t kysitud = 1) {
    Kaal k;
    k.alates = alates;
    k.kuni = kuni;
    k.proov = proov;
    // None means a count not known, which only a newer feed answering every question can cover:
    // beside a newer one of 2 of 3 such a feed stays, beside one of 3 of 3 it is kaetud.
    k.vastatud = vastatud;
    k.kysitud = kysitud;
    return k;
}

// Marks its own copy of k and returns it, so that it can wrap a kaal(...) inside a case.
Kaal koopia(Kaal k) {
    k.koopia = true;
    return k;
}

// The mark changes the fate of a feed not tried: a new one goes as ei, while one without the mark
// may stay as hoitud.
Kaal uus(Kaal k) {
    k.uus = true;
    return k;
}

using S = Saatus;

// With today at 100, an old copy of days 0 to 200 has 100 to 200 left. A new one of 90 to 300
// answers them all, so the old is kaetud; one of 90 to 150 leaves it 151 to 200, so it stays. The
// bound of three does not count the copy.
TEST(Otsusta, EachFeedStaysWhileSomeDayIsItsToAnswer) {
    const struct {
        const char* miks;
        std::vector<Kaal> k;  // newest first
        // An index into k; none leaves the copy in its place.
        std::optional<std::size_t> tanane;
        std::vector<Saatus> saatus;
    } kCases[] = {
        {"a new copy answers every day the old one would", {uus(kaal(90, 300, Proov::vastas)), koopia(kaal(0, 200))}, 0,
         {S::koopia, S::kaetud}},
        {"the old copy answers days the new one does not",
         {uus(kaal(90, 150, Proov::vastas)), koopia(kaal(0, 200))}, 0, {S::koopia, S::hoitud}},
        {"a feed published ahead waits", {uus(kaal(120, 300, Proov::vastas)), koopia(kaal(0, 110))}, std::nullopt,
         {S::hoitud, S::koopia}},
        {"a new feed long over", {uus(kaal(0, 99, Proov::vastas)), koopia(kaal(0, 200))}, std::nullopt,
         {S::aegunud, S::koopia}},
        {"its last day is today", {uus(kaal(0, 100, Proov::vastas)), koopia(kaal(0, 99))}, 0, {S::koopia, S::aegunud}},
        {"a new feed without the stop", {uus(kaal(0, 300, Proov::ei, 0)), koopia(kaal(0, 200))}, std::nullopt,
         {S::ei, S::koopia}},
        {"a new feed tried on no day of its own", {uus(kaal(0, 300)), koopia(kaal(0, 200))}, std::nullopt,
         {S::ei, S::koopia}},
        {"a kept feed damaged, and one that no longer answers",
         {kaal(120, 300, Proov::rikutud), kaal(130, 300, Proov::ei, 0), koopia(kaal(0, 110))}, std::nullopt,
         {S::rikutud, S::ei, S::koopia}},
        {"two published ahead, the older answering days before the newer",
         {kaal(130, 300), kaal(120, 200), koopia(kaal(0, 110))}, std::nullopt, {S::hoitud, S::hoitud, S::koopia}},
        {"a newer one answers every day of an older one", {kaal(120, 300), kaal(125, 200), koopia(kaal(0, 110))},
         std::nullopt, {S::hoitud, S::kaetud, S::koopia}},
        {"the copy goes not, though a newer one would answer its days", {kaal(0, 300), koopia(kaal(0, 200))},
         std::nullopt, {S::hoitud, S::koopia}},
        {"three kept, the bound", {kaal(140, 500), kaal(130, 400), kaal(120, 300), koopia(kaal(0, 110))}, std::nullopt,
         {S::hoitud, S::hoitud, S::hoitud, S::koopia}},
        {"a fourth, the oldest goes",
         {uus(kaal(150, 600, Proov::vastas)), kaal(140, 500), kaal(130, 400), kaal(120, 300), koopia(kaal(0, 110))},
         std::nullopt, {S::hoitud, S::hoitud, S::hoitud, S::liigne, S::koopia}},
        {"no copy, and a new feed for later", {uus(kaal(120, 300, Proov::vastas))}, std::nullopt, {S::hoitud}},
        // Of many stops, by how many each answers.
        {"a newer feed that answers fewer than an older one", {uus(kaal(0, 200, Proov::vastas, 1, 3)),
                                                               koopia(kaal(0, 200, Proov::vastas, 3, 3))},
         std::nullopt, {S::kaetud, S::koopia}},
        {"a newer that answers fewer, on days the older does not",
         {uus(kaal(0, 300, Proov::vastas, 1, 3)), koopia(kaal(0, 200, Proov::vastas, 3, 3))}, std::nullopt,
         {S::hoitud, S::koopia}},
        {"as many: the newer's", {uus(kaal(0, 200, Proov::vastas, 1, 2)), koopia(kaal(0, 200, Proov::vastas, 1, 2))}, 0,
         {S::koopia, S::kaetud}},
        {"a kept feed of a count not known, and a newer of some",
         {uus(kaal(120, 300, Proov::vastas, 2, 3)), kaal(120, 300, Proov::proovimata, std::nullopt, 3),
          koopia(kaal(0, 110, Proov::vastas, 3, 3))},
         std::nullopt, {S::hoitud, S::hoitud, S::koopia}},
        {"a kept feed of a count not known, and a newer of all",
         {uus(kaal(120, 300, Proov::vastas, 3, 3)), kaal(120, 300, Proov::proovimata, std::nullopt, 3),
          koopia(kaal(0, 110, Proov::vastas, 3, 3))},
         std::nullopt, {S::hoitud, S::kaetud, S::koopia}},
    };
    for (const auto& c : kCases) {
        // Whole lists are compared, so a fate missing or out of order fails too, and miks tells
        // which case it was.
        EXPECT_EQ(otsusta(c.k, kTana, c.tanane), c.saatus) << c.miks;
    }
}

TEST(KaetudKuni, TheDaysFromTodayWithoutAGap) {
    // Fates are matched to feeds by index; the cases below have fewer than three feeds, and the
    // fates left over belong to none.
    const std::vector<Saatus> koik(3, Saatus::hoitud);
    EXPECT_EQ(kaetudKuni({kaal(0, 105), kaal(106, 200)}, koik, kTana), 200);
    // The feed that answers today comes second here, so one pass in order would stop at 105.
    EXPECT_EQ(kaetudKuni({kaal(106, 200), kaal(0, 105)}, koik, kTana), 200);
    // Days 106 and 107 have no feed, so the later period does not count.
    EXPECT_EQ(kaetudKuni({kaal(0, 105), kaal(108, 200)}, koik, kTana), 105);
    EXPECT_EQ(kaetudKuni({kaal(0, 100)}, koik, kTana), 100);
    EXPECT_EQ(kaetudKuni({kaal(0, 99), kaal(101, 200)}, koik, kTana), std::nullopt);
    // The day after this end does not fit in 32 signed bits, so the search must end here.
    EXPECT_EQ(kaetudKuni({kaal(0, INT32_MAX)}, koik, kTana), INT32_MAX);
    // The second period follows on from the first, but its feed does not stay, so the answer is
    // 105 and not 200.
    EXPECT_EQ(kaetudKuni({kaal(0, 105), kaal(106, 200)}, {Saatus::koopia, Saatus::kaetud}, kTana), 105);
}

TEST(UuenduseNimi, TheNamesTheRefreshKeeps) {
    EXPECT_TRUE(uuenduseNimi("gtfs.zip.uus", "gtfs.zip"));
    EXPECT_TRUE(uuenduseNimi("gtfs.zip.uus.2", "gtfs.zip"));
    // The number may be above kEnimHoitud: the name alone decides.
    EXPECT_TRUE(uuenduseNimi("gtfs.zip.uus.17", "gtfs.zip"));
    EXPECT_TRUE(uuenduseNimi("gtfs.zip.allikas", "gtfs.zip"));
    EXPECT_TRUE(uuenduseNimi("gtfs.zip.uus.allikas", "gtfs.zip"));
    EXPECT_FALSE(uuenduseNimi("gtfs.zip", "gtfs.zip"));
    EXPECT_FALSE(uuenduseNimi("gtfs.zip.uus.1", "gtfs.zip"));   // 1 is FEED.uus
    EXPECT_FALSE(uuenduseNimi("gtfs.zip.uus.02", "gtfs.zip"));
    EXPECT_FALSE(uuenduseNimi("gtfs.zip.uus.2x", "gtfs.zip"));
    EXPECT_FALSE(uuenduseNimi("gtfs.zip.uusi", "gtfs.zip"));
    EXPECT_FALSE(uuenduseNimi("other.zip.uus", "gtfs.zip"));
}

}  // namespace
