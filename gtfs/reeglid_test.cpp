#include "reeglid.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "aeg.h"

namespace {

TEST(Soidab, CalendarAndExceptions) {
    const Paev esmaspaev = *kuupaev("20261221");
    const Kalender toopaevad{*kuupaev("20261201"), esmaspaev, 0x1f};
    const Kalender nadalavahetus{*kuupaev("20261201"), *kuupaev("20261231"), 0x60};
    EXPECT_TRUE(soidab(&toopaevad, Erand::pole, esmaspaev));             // the last day is included
    EXPECT_TRUE(soidab(&toopaevad, Erand::pole, *kuupaev("20261201")));  // and the first
    EXPECT_FALSE(soidab(&toopaevad, Erand::pole, esmaspaev + 1));
    EXPECT_FALSE(soidab(&toopaevad, Erand::eemaldatud, esmaspaev));
    EXPECT_FALSE(soidab(&nadalavahetus, Erand::pole, esmaspaev));
    EXPECT_TRUE(soidab(&nadalavahetus, Erand::pole, esmaspaev - 1));        // Sunday
    EXPECT_TRUE(soidab(&nadalavahetus, Erand::lisatud, esmaspaev));         // added, off its weekdays
    EXPECT_TRUE(soidab(&toopaevad, Erand::lisatud, *kuupaev("20270105")));  // added, out of its range
    EXPECT_TRUE(soidab(nullptr, Erand::lisatud, esmaspaev));                // from calendar_dates alone
    EXPECT_FALSE(soidab(nullptr, Erand::pole, esmaspaev));
}

std::vector<int64_t> minutid(const char* agentuur, const char* peatus, const char* d, int32_t aeg,
                             std::initializer_list<int> paevad) {
    const Kell a(voond(agentuur));
    Kell p(voond(peatus));
    const Paev paev = *kuupaev(d);
    const Aken ak = aken(a, p, paev);
    Paevad mask = 0;
    for (const int s : paevad) mask |= Paevad{1} << (1 - s);
    std::vector<int64_t> r;
    kohale(ak, mask, aeg, [&](int, Hetk h) { r.push_back(failiMinut(p, paev, h)); });
    return r;
}

constexpr int32_t tund(double h) {
    return static_cast<int32_t>(h * 3600);
}

TEST(KalendriPaevad, AsSoidabDayByDay) {
    // Rows of every set of weekdays, whose dates end before the window,
    // reach into it from either side, lie within it, hold it or come after
    // it: each day's bit as soidab gives it.
    const Paev d = *kuupaev("20261221");
    const KalendriPaevad paevad(d);
    for (int nadal = 0; nadal < 128; nadal += 5) {
        for (const int algus : {-100, -50, -43, -42, -20, 0, 1, 2, 30}) {
            for (const int pikkus : {0, 1, 6, 30, 44, 200}) {
                const Kalender k{d + algus, d + algus + pikkus, static_cast<uint8_t>(nadal)};
                Paevad oodatud = 0;
                for (int i = 0; i < kPaevi; ++i) {
                    if (soidab(&k, Erand::pole, teenusePaev(d, i))) oodatud |= Paevad{1} << i;
                }
                EXPECT_EQ(paevad(k), oodatud) << nadal << " " << algus << " " << pikkus;
            }
        }
    }
}

TEST(Kohale, ServiceDaysOntoTheStopsDate) {
    using V = std::vector<int64_t>;
    const char* const tl = "Europe/Tallinn";
    const char* const d = "2026-12-21";
    EXPECT_EQ(minutid(tl, tl, d, tund(6) + 300, {0}), V{365});
    EXPECT_EQ(minutid(tl, tl, d, tund(6) + 359, {0}), V{365});          // rounded down
    EXPECT_EQ(minutid(tl, tl, d, tund(24.25), {0}), V{1440 + 15});      // D's own: hour 24
    EXPECT_EQ(minutid(tl, tl, d, tund(24.25), {-1}), V{15});            // D - 1's: past midnight
    EXPECT_EQ(minutid(tl, tl, d, tund(23), {-1}), V{});                 // D - 1's evening is not D's
    EXPECT_EQ(minutid(tl, tl, d, tund(24.25), {0, -1}), (V{1455, 15}));
    EXPECT_EQ(minutid(tl, tl, d, tund(48) + 1200, {-2}), V{20});        // D - 2's
    EXPECT_EQ(minutid(tl, tl, d, tund(48) + 1200, {-1}), V{1460});      // D - 1's past its next midnight
    EXPECT_EQ(minutid(tl, tl, d, tund(77) + 600, {-3}), V{310});        // D - 3's at 77:10
    EXPECT_EQ(minutid(tl, tl, d, tund(999.5), {-41}), V{15 * 60 + 30});  // as far back as times reach
    EXPECT_EQ(minutid(tl, tl, d, tund(47), {-2}), V{});
    EXPECT_EQ(minutid(tl, tl, d, tund(0.5), {1}), V{});                  // D + 1's is the next file's
    // A stop an hour behind its agency: noon is 11:00 there, and D + 1's
    // first minutes fall on D's evening.
    const char* const be = "Europe/Berlin";
    EXPECT_EQ(minutid(tl, be, d, tund(12), {0}), V{11 * 60});
    EXPECT_EQ(minutid(tl, be, d, tund(0.5), {1}), V{23 * 60 + 30});
    EXPECT_EQ(minutid(tl, be, d, tund(0.5), {0}), V{});                  // the evening before
    // A stop an hour ahead: D - 1's 23:30 is D's 00:30.
    EXPECT_EQ(minutid(be, tl, d, tund(23.5), {-1}), V{30});
}

TEST(Kohale, TheDaysTheClocksChange) {
    // Times count from noon minus 12 h, which on 2026-03-29 in Tallinn is
    // 23:00 the evening before and on 2026-10-25 is 01:00.
    using V = std::vector<int64_t>;
    const char* const tl = "Europe/Tallinn";
    const struct {
        const char* d;
        int paev;  // the service day, from D
        double aeg;
        V minut;
    } cases[] = {
        {"2026-03-29", 0, 0.5, {}},  // 23:30 on the 28th
        {"2026-03-28", 1, 0.5, {23 * 60 + 30}},
        {"2026-03-29", 0, 2.5, {90}},
        {"2026-03-29", 0, 3.5, {150}},
        {"2026-03-29", 0, 4.5, {270}},
        {"2026-03-29", 0, 23.5, {23 * 60 + 30}},
        {"2026-03-29", -1, 24.5, {30}},  // the day before's, past midnight
        {"2026-03-29", -1, 26.5, {150}},
        {"2026-03-29", -1, 27.5, {270}},  // 03:30 does not exist: 04:30
        {"2026-03-29", -1, 29.5, {390}},
        {"2026-03-28", 0, 27.5, {28 * 60 + 30}},
        {"2026-03-30", 0, 0.5, {30}},
        {"2026-03-30", -1, 24.5, {30}},
        {"2026-10-25", 0, 0.5, {90}},  // 01:30
        {"2026-10-25", 0, 2.5, {210}},
        {"2026-10-25", 0, 3.5, {210}},  // 03:30 twice: the second time
        {"2026-10-25", 0, 4.5, {270}},
        {"2026-10-25", -1, 24.5, {30}},
        {"2026-10-25", -1, 27.5, {210}},  // 03:30 the first time
        {"2026-10-25", -1, 28.5, {210}},  // and the second
        {"2026-10-25", -1, 29.5, {270}},
        {"2026-10-24", 1, 0.5, {}},   // the 25th's 01:30
        {"2026-10-24", 0, 24.5, {1440 + 30}},
        {"2026-10-26", 0, 0.5, {30}},
        {"2026-10-26", -1, 24.5, {30}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(minutid(tl, tl, c.d, tund(c.aeg), {c.paev}), c.minut) << c.d << " " << c.paev << " " << c.aeg;
    }
}

TEST(KellaNihkes, WhereTheReferenceRuleDiffersFromTheClock) {
    Kell tl(voond("Europe/Tallinn"));
    const Kell vana = tl;
    const auto nihkes = [&](const char* s, double aeg) {
        const Paev paev = *kuupaev(s);
        const Hetk h = aken(vana, vana, paev).algus[1] + tund(aeg);
        return kellaNihkes(tl, paev, tund(aeg), h);
    };
    EXPECT_TRUE(nihkes("2026-03-29", 0.5));
    EXPECT_TRUE(nihkes("2026-03-29", 3.5));
    EXPECT_FALSE(nihkes("2026-03-29", 4.5));
    EXPECT_TRUE(nihkes("2026-03-28", 27.5));
    EXPECT_FALSE(nihkes("2026-03-28", 26.5));
    EXPECT_TRUE(nihkes("2026-10-25", 2.5));
    EXPECT_FALSE(nihkes("2026-12-21", 2.5));
    Kell utc(nullptr);
    EXPECT_FALSE(kellaNihkes(utc, 0, 3600, 3600));
}

TEST(SagedusAjad, EachRunOnceAMinuteAndOnlyWhatReachesTheDate) {
    Kell utc(nullptr);
    const Paev d = *kuupaev("20261221");
    const Aken ak = aken(utc, utc, d);
    const auto ajad = [&](const std::vector<Sagedus>& s, int32_t nihe, Paevad paevad = 0b10) {
        std::vector<int64_t> r;
        sagedusAjad(s, nihe, paevad, ak, utc, [&](int, Hetk h, bool) {
            r.push_back(failiMinut(utc, d, h));
            return r.back() + 1;
        });
        return r;
    };
    using V = std::vector<int64_t>;
    const int32_t h6 = tund(6);
    EXPECT_EQ(ajad({{h6, h6 + 3600, 1200, false}}, 240), (V{364, 384, 404}));  // the end is excluded
    EXPECT_EQ(ajad({{h6, h6 + 3601, 1200, false}}, 240), (V{364, 384, 404, 424}));
    EXPECT_EQ(ajad({{h6, h6 + 600, 600, false}, {h6 + 3600, h6 + 4200, 600, false}}, 240), (V{364, 424}));
    EXPECT_EQ(ajad({{h6, h6, 600, false}}, 0), V{});
    EXPECT_EQ(ajad({{h6 + 600, h6, 600, false}}, 0), V{});
    EXPECT_EQ(ajad({{h6, h6 + 600, 0, false}}, 0), V{});  // no headway: no runs, not an endless loop
    // A headway of a second: each minute once.
    EXPECT_EQ(ajad({{h6, h6 + 180, 1, false}}, 30), (V{360, 361, 362, 363}));
    // The day before's runs from its 23:59 to its 24:02: only D's minutes.
    EXPECT_EQ(ajad({{tund(23) + 3540, tund(24) + 120, 60, false}}, 0, 0b100), (V{0, 1}));
    // Runs a second apart to 999:59:59 give every minute from the date on,
    // in work that follows the minutes, not the runs.
    const std::vector<int64_t> koik = ajad({{0, tund(999) + 3599, 1, false}}, 0, 0b110);
    EXPECT_EQ(koik.size(), 2 * 1000u * 60 - 1440);
}

TEST(VahepealneAeg, ByDistanceElseByPosition) {
    const auto p = [](int32_t jrk, std::optional<int32_t> aeg, std::optional<double> kaugus = std::nullopt) {
        return Punkt{jrk, aeg, kaugus};
    };
    const std::vector<Punkt> kaugusega{p(1, 600, 0.0), p(2, {}, 300.0), p(3, {}, 900.0), p(4, 1320, 1200.0)};
    EXPECT_EQ(vahepealneAeg(kaugusega, 1), 600 + 180);
    EXPECT_EQ(vahepealneAeg(kaugusega, 2), 600 + 540);
    const std::vector<Punkt> kohaga{p(1, 600), p(5, {}), p(9, {}), p(12, 1140)};
    EXPECT_EQ(vahepealneAeg(kohaga, 1), 600 + 180);  // by position, not by stop_sequence
    EXPECT_EQ(vahepealneAeg(kohaga, 2), 600 + 360);
    // One of the three without a distance: by position.
    const std::vector<Punkt> osaliselt{p(1, 600, 0.0), p(2, {}), p(3, 900, 100.0)};
    EXPECT_EQ(vahepealneAeg(osaliselt, 1), 750);
    // Distances that do not grow: by position.
    const std::vector<Punkt> vale{p(1, 600, 5.0), p(2, {}, 1.0), p(3, 900, 5.0)};
    EXPECT_EQ(vahepealneAeg(vale, 1), 750);
    // Finite distances whose difference is not: by position.
    const std::vector<Punkt> suured{p(1, 21600, -1e308), p(2, {}, 0.0), p(3, 22200, 1e308)};
    EXPECT_EQ(vahepealneAeg(suured, 1), 21900);
    const std::vector<Punkt> koikSuured{p(1, 21600, -1e308), p(2, {}, 1e308), p(3, 22200, 1e308)};
    EXPECT_EQ(vahepealneAeg(koikSuured, 1), 21900);
    EXPECT_EQ(vahepealneAeg({p(1, {}), p(2, 900)}, 0), std::nullopt);  // nothing before
    EXPECT_EQ(vahepealneAeg({p(1, 900), p(2, {})}, 1), std::nullopt);  // nothing after
    EXPECT_EQ(vahepealneAeg({p(1, 601), p(2, {}), p(3, 602)}, 1), 601);  // rounded down
    EXPECT_EQ(vahepealneAeg({p(1, 900), p(2, {}), p(3, 601)}, 1), 750);  // times that run back
    // One trip's stops asked in turn, then again from its start: each as
    // when asked alone, across timed stops between them.
    const std::vector<Punkt> kaks{p(1, 600), p(2, {}), p(3, {}), p(4, 900), p(5, {}), p(6, 1200), p(7, {})};
    Vahepealsed v(kaks);
    for (int kord = 0; kord < 2; ++kord) {
        EXPECT_EQ(v.aeg(1), 700);
        EXPECT_EQ(v.aeg(2), 800);
        EXPECT_EQ(v.aeg(4), 1050);
        EXPECT_EQ(v.aeg(6), std::nullopt);
    }
}

}  // namespace
