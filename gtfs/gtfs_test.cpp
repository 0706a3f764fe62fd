#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "aeg.h"
#include "csvlugeja.h"
#include "indeks.h"
#include "nimi.h"
#include "reeglid.h"
#include "tekst.h"

namespace {

using namespace std::string_literals;

TEST(Sekundid, TimesOfTheServiceDay) {
    const struct {
        std::string aeg;
        std::optional<int32_t> s;
        bool lyhike;
    } cases[] = {
        {"06:05:00", 6 * 3600 + 300, false},
        {"6:05:09", 6 * 3600 + 309, false},
        {" 9:51:00", 9 * 3600 + 3060, false},  // spaces around it occur
        {"9:51:00 ", 9 * 3600 + 3060, false},
        {"24:15:00", 24 * 3600 + 900, false},
        {"123:00:01", 123 * 3600 + 1, false},  // three hour digits
        {"00:00:00", 0, false},
        {"06:05", 6 * 3600 + 300, true},  // accepted, without its seconds
        {"1234:00:00", std::nullopt, false},
        {"06:60:00", std::nullopt, false},
        {"06:05:60", std::nullopt, false},
        {"06:5:00", std::nullopt, false},
        {"06:05:0", std::nullopt, false},
        {"06.05.00", std::nullopt, false},
        {"-1:00:00", std::nullopt, false},
        {":05:00", std::nullopt, false},
        {"", std::nullopt, false},
        {"06:05:00:00", std::nullopt, false},
    };
    for (const auto& c : cases) {
        bool lyhike = !c.lyhike;
        EXPECT_EQ(sekundid(c.aeg, &lyhike), c.s) << c.aeg;
        if (c.s) {
            EXPECT_EQ(lyhike, c.lyhike) << c.aeg;
        }
    }
    // Never compared as text: "9:00:00" is earlier than "10:00:00".
    EXPECT_LT(*sekundid("9:00:00"), *sekundid("10:00:00"));
}

TEST(Kuupaev, BothFormsAndOnlyRealDays) {
    EXPECT_EQ(kuupaev("19700101"), 0);
    EXPECT_EQ(kuupaev("1970-01-02"), 1);
    EXPECT_EQ(kuupaev("1969-12-31"), -1);
    EXPECT_EQ(kuupaev("20261221"), kuupaev("2026-12-21"));
    EXPECT_EQ(*kuupaev("20270101") - *kuupaev("20261231"), 1);
    EXPECT_EQ(*kuupaev("20240301") - *kuupaev("20240228"), 2);  // a leap year
    EXPECT_EQ(*kuupaev("21000301") - *kuupaev("21000228"), 1);  // a century that is none
    EXPECT_EQ(*kuupaev("20000301") - *kuupaev("20000228"), 2);  // one that is
    const struct {
        const char* tekst;
        KuupaevaViga miks;
    } vale[] = {
        {"20260230", KuupaevaViga::olematu}, {"2025-02-29", KuupaevaViga::olematu},
        {"20261301", KuupaevaViga::olematu}, {"20260001", KuupaevaViga::olematu},
        {"20260100", KuupaevaViga::olematu}, {"2026-1-01", KuupaevaViga::kuju},
        {"2026122", KuupaevaViga::kuju},     {"202612210", KuupaevaViga::kuju},
        {"2026/12/21", KuupaevaViga::kuju},  {"", KuupaevaViga::kuju},
        {"abcdefgh", KuupaevaViga::kuju},    {"2026-12-2x", KuupaevaViga::kuju},
    };
    for (const auto& v : vale) {
        KuupaevaViga miks = v.miks == KuupaevaViga::kuju ? KuupaevaViga::olematu : KuupaevaViga::kuju;
        EXPECT_EQ(kuupaev(v.tekst, &miks), std::nullopt) << v.tekst;
        EXPECT_EQ(miks, v.miks) << v.tekst;
    }
    EXPECT_EQ(iso(*kuupaev("20261221")), "2026-12-21");
    EXPECT_EQ(iso(*kuupaev("19000101")), "1900-01-01");
    EXPECT_EQ(nadalapaev(*kuupaev("20261221")), 0);  // Monday
    EXPECT_EQ(nadalapaev(*kuupaev("20261227")), 6);  // Sunday
    EXPECT_EQ(nadalapaev(*kuupaev("19691231")), 2);  // Wednesday, before the epoch
}

TEST(Voond, OnlyNamesOfTheDatabase) {
    EXPECT_NE(voond("Europe/Tallinn"), nullptr);
    for (const char* vale : {"Mars/Olympus", "", "../../etc/passwd", "/etc/localtime", "Europe/../Europe/Tallinn",
                             "/usr/share/zoneinfo/Europe/Tallinn"}) {
        EXPECT_EQ(voond(vale), nullptr) << vale;
    }
}

TEST(Tana, TheDateOnTheStopsClockWhateverTheMachinesZone) {
    // In December these zones keep one offset, so the date is plain
    // arithmetic: the instant plus the offset, in whole days.
    const struct {
        const char* voond;
        int nihe;  // seconds east of UTC
    } voondid[] = {{"Europe/Tallinn", 7200},    {"America/New_York", -18000}, {"Asia/Kolkata", 19800},
                   {"Pacific/Kiritimati", 50400}, {"Pacific/Pago_Pago", -39600}, {"UTC", 0}};
    const Hetk keskoo = int64_t{*kuupaev("20261221")} * kOopaev;  // UTC midnight
    const char* const masinal[] = {nullptr, "UTC", "Europe/Tallinn", "America/Los_Angeles", "Asia/Tokyo",
                                   "Pacific/Chatham", "Australia/Lord_Howe", "EST5EDT", "Mars/Olympus", ""};
    const char* const vana = std::getenv("TZ");
    const std::string varasem = vana != nullptr ? vana : "";
    int katseid = 0;
    for (const char* tz : masinal) {
        if (tz == nullptr) {
            ::unsetenv("TZ");
        } else {
            ::setenv("TZ", tz, 1);
        }
        ::tzset();
        for (const auto& v : voondid) {
            Kell kell(voond(v.voond));
            // Around UTC midnight and around the zone's own.
            for (const Hetk keskel : {keskoo, keskoo - v.nihe}) {
                for (const int delta : {-3600, -61, -60, -1, 0, 1, 59, 60, 3600}) {
                    const Hetk h = keskel + delta;
                    EXPECT_EQ(tana(kell, h), static_cast<Paev>(jagaAlla(h + v.nihe, kOopaev)))
                        << v.voond << " " << h << " TZ=" << (tz != nullptr ? tz : "(none)");
                    ++katseid;
                }
            }
        }
    }
    if (vana != nullptr) {
        ::setenv("TZ", varasem.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
    EXPECT_EQ(katseid, 1080);
}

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

// The minutes of D's file at which a departure aeg seconds into its service
// day leaves, on each of the service days s (as offsets from D).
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
}

std::vector<Peatus> peatused(Varamu& v) {
    const auto q = [&](const char* id, const char* kood, const char* nimi, int liik = 0, const char* vanem = "") {
        Peatus p;
        p.id = id;
        p.kood = kood;
        p.nimi = nimi;
        p.liik = liik;
        p.vanem = vanem;
        p.vordlus = v.lisa(vordlusnimi(nimi));
        return p;
    };
    return {q("S1", "1001", "Sõlna tee"),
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
    const std::vector<Peatus> pp = peatused(v);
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
    const std::vector<Peatus> pp = peatused(v);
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
    const std::vector<Peatus> pp = peatused(v);
    using V = std::vector<std::vector<size_t>>;
    EXPECT_EQ(lahimad(pp, "kesklin"), (V{{6, 7}}));  // one name, both its stops
    EXPECT_EQ(lahimad(pp, "balti jaama"), (V{{2, 3, 4}}));
    EXPECT_EQ(lahimad(pp, "solna te"), (V{{0}}));
    EXPECT_EQ(lahimad(pp, "narva"), V{});
}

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
}

TEST(Cp1257, TheBalticCodePage) {
    EXPECT_EQ(cp1257("Sõlna tee"), "S\xf5lna tee");
    EXPECT_EQ(cp1257("äöüõšžÄŠ"), "\xe4\xf6\xfc\xf5\xf0\xfe\xc4\xd0");
    EXPECT_EQ(cp1257("āčėįų"), "\xe2\xe8\xeb\xe1\xf8");  // Latvian and Lithuanian
    EXPECT_EQ(cp1257("Ж 日 🚌"), "? ? ?");                        // beyond it
    EXPECT_EQ(cp1257("a\xff" "b\xc3"), "a?b?");                                     // no UTF-8
    EXPECT_EQ(cp1257("a\xc3(b"), "a?(b");  // a sequence cut short
    EXPECT_EQ(cp1257(""), "");
}

TEST(Kuvatav, NoControlByteAndValidUtf8) {
    EXPECT_EQ(kuvatav("Sõlna tee"), "Sõlna tee");
    EXPECT_EQ(kuvatav("\x1b]0;x\x07"), "\\x1B]0;x\\x07");
    EXPECT_EQ(kuvatav("a\nb\tc\x7f"), "a\\x0Ab\\x09c\\x7F");
    EXPECT_EQ(kuvatav("\xc2\x9b" "2J"), "\\xC2\\x9B2J");  // a C1 control, as terminals read it
    EXPECT_EQ(kuvatav("\xf5" "x"), "\\xF5x");              // no UTF-8
    EXPECT_EQ(kuvatav("\xc0\xaf"), "\\xC0\\xAF");           // an overlong form
    EXPECT_EQ(kuvatav("\xed\xa0\x80"), "\\xED\\xA0\\x80");  // a surrogate
    EXPECT_EQ(kuvatav("\xe2\x82"), "\\xE2\\x82");           // cut short
    EXPECT_EQ(kuvatav("\\x41"), "\\x41");                   // shown once, it shows the same again
    EXPECT_EQ(kuvatav(kuvatav("\x1b")), kuvatav("\x1b"));
    EXPECT_EQ(jutus("a\x01"), "„a\\x01“");
}

TEST(Arvud, IntegersAndDistances) {
    EXPECT_EQ(taisarv("12"), 12);
    EXPECT_EQ(taisarv("-3"), -3);
    EXPECT_EQ(taisarv("0007"), 7);
    for (const char* vale : {"", "1.0", "12a", " 1", "+1", "99999999999"}) {
        EXPECT_EQ(taisarv(vale), std::nullopt) << vale;
    }
    EXPECT_EQ(murdarv("12.5"), 12.5);
    EXPECT_EQ(murdarv("-3"), -3.0);
    EXPECT_EQ(murdarv("+4"), 4.0);
    EXPECT_EQ(murdarv("1e3"), 1000.0);
    EXPECT_EQ(murdarv("1e308"), 1e308);
    for (const char* vale : {"", "x", "1e309", "inf", "nan", "1,5", "+-1", "+", "12 "}) {
        EXPECT_EQ(murdarv(vale), std::nullopt) << vale;
    }
}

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

// A CSV file read whole by the reader, in reads of plokk bytes into a buffer
// of puhver bytes.
struct Loetud {
    std::vector<std::string> paised;
    std::vector<std::vector<std::string>> read;
    std::vector<long> reanumbrid;
    std::vector<long> valed;
    CsvViga viga = CsvViga::pole;
    long vigaRida = 0;
    bool paisega = false;

    bool operator==(const Loetud& o) const {
        return paised == o.paised && read == o.read && reanumbrid == o.reanumbrid && valed == o.valed &&
               viga == o.viga && vigaRida == o.vigaRida;
    }
};

Loetud loe(const std::string& tekst, std::vector<std::string> veerud = {"a", "b"}, size_t plokk = SIZE_MAX,
           size_t puhver = 1 << 20) {
    Loetud r;
    CsvLugeja l(tekstiLugeja(tekst, plokk), std::move(veerud), puhver);
    r.paisega = l.loePaised();
    r.paised = l.paised();
    Kirje k;
    for (bool edasi = r.paisega; edasi;) {
        switch (l.jargmine(k)) {
            case CsvLugeja::Samm::kirje:
                r.read.emplace_back(k.v.begin(), k.v.end());
                r.reanumbrid.push_back(k.rida);
                break;
            case CsvLugeja::Samm::vale:
                r.valed.push_back(k.rida);
                break;
            case CsvLugeja::Samm::lopp:
                edasi = false;
                break;
            case CsvLugeja::Samm::viga:
                edasi = false;
                break;
        }
    }
    r.viga = l.viga();
    r.vigaRida = l.vigaRida();
    return r;
}

using S = std::vector<std::string>;

TEST(CsvLugeja, TheFormsAFeedUses) {
    const Loetud r = loe("\xef\xbb\xbf\"stop_id\",\"stop_name\"\r\n"
                         "S1,\"Sõlna, tee\"\r\n"
                         "\r\n"
                         " S2 ,  \"Ta \"\"Vana\"\" \" \r\n"
                         "S3,\"kaks\nrida\"\n"
                         "S4,x,liigne\n"
                         "S5,\n"
                         "   \t\n"
                         "S6,\"a\"b\"\n"   // a stray quote in a field that ends on its line
                         "S7,x\"y\n"       // a quote in an unquoted field is text
                         "S8,viimane",
                         {"stop_name", "stop_id", "puudub"});
    EXPECT_EQ(r.viga, CsvViga::pole);
    EXPECT_EQ(r.paised, (S{"stop_id", "stop_name"}));
    ASSERT_EQ(r.read.size(), 7u);
    EXPECT_EQ(r.read[0], (S{"Sõlna, tee", "S1", ""}));
    EXPECT_EQ(r.read[1], (S{"Ta \"Vana\"", "S2", ""}));
    EXPECT_EQ(r.read[2], (S{"kaks\nrida", "S3", ""}));
    EXPECT_EQ(r.read[3], (S{"", "S5", ""}));
    EXPECT_EQ(r.read[4], (S{"a\"b", "S6", ""}));
    EXPECT_EQ(r.read[5], (S{"x\"y", "S7", ""}));
    EXPECT_EQ(r.read[6], (S{"viimane", "S8", ""}));  // with no line end
    EXPECT_EQ(r.reanumbrid, (std::vector<long>{2, 4, 5, 8, 10, 11, 12}));
    EXPECT_EQ(r.valed, std::vector<long>{7});  // the wrong number of fields, by its line
}

TEST(CsvLugeja, LineEndsOfEveryKindCountOneLine) {
    const Loetud r = loe("a,b\r1,2\r\r3,4\r\n5,\"x\ry\"\r6,7\n8,9");
    EXPECT_EQ(r.read, (std::vector<S>{{"1", "2"}, {"3", "4"}, {"5", "x\ry"}, {"6", "7"}, {"8", "9"}}));
    EXPECT_EQ(r.reanumbrid, (std::vector<long>{2, 4, 5, 7, 8}));
    EXPECT_EQ(loe("a,b\r1,\"x\"y\r\n").viga, CsvViga::neelab);  // a lone CR is a line end too
}

TEST(CsvLugeja, ReadsAndBuffersCutAnywhere) {
    const std::string tekst = "\xef\xbb\xbf" "a,b\r\n1,\"x\r\ny\"\r\n2,3\r\n\r\n4,\"\"\"5\"\"\"\r6,7";
    const Loetud koos = loe(tekst);
    EXPECT_EQ(koos.paised, (S{"a", "b"}));
    EXPECT_EQ(koos.reanumbrid, (std::vector<long>{2, 4, 6, 7}));
    for (size_t plokk = 1; plokk <= 7; ++plokk) {
        for (size_t puhver : {size_t{16}, size_t{17}, size_t{64}, size_t{1} << 16}) {
            EXPECT_EQ(loe(tekst, {"a", "b"}, plokk, puhver), koos) << plokk << " " << puhver;
        }
    }
}

TEST(CsvLugeja, WhatEndsTheReading) {
    const struct {
        std::string tekst;
        CsvViga viga;
        long rida;
    } cases[] = {
        {"a,b\n1,\"open\n2,3\n", CsvViga::lopetamata, 2},
        {"a,b\n1,\"x\"\"\n", CsvViga::lopetamata, 2},
        // A quote opened on line 3 runs to the next quote of the file.
        {"a,b\n1,2\n3,\"4,5\n6,7\n8,\"Kesklinn\"\n", CsvViga::neelab, 3},
        {"a,b\n1,\"x\ny\"z\"\n", CsvViga::neelab, 2},
        {"a,b\n1,\"" + std::string(kPikimRida + 100000, 'x'), CsvViga::pikkRida, 2},
        {"a,b\n1,\"x\n" + std::string(kPikimRida + 100000, 'x'), CsvViga::lopetamata, 2},
        {"a,b\n1,2\n" + std::string(kPikimRida + 10, 'x') + "\n", CsvViga::pikkRida, 3},
        {"a,b\n1,2\n" + std::string(kEnimValju, ',') + "\n", CsvViga::paljuValju, 3},
        {"a,b\n1,2\n\"" + std::string(kEnimValju, ',') + "\"," + std::string(kEnimValju, ',') + "\n",
         CsvViga::paljuValju, 3},
    };
    for (const auto& c : cases) {
        const Loetud r = loe(c.tekst);
        EXPECT_EQ(r.viga, c.viga) << c.tekst.substr(0, 40);
        EXPECT_EQ(r.vigaRida, c.rida) << c.tekst.substr(0, 40);
    }
    // The limits are of a record, not of the file.
    std::string pikk = "a,b\n";
    for (int i = 0; i < 30000; ++i) pikk += std::to_string(i) + "," + std::string(60, 'x') + "\n";
    const Loetud r = loe(pikk, {"a", "b"}, 1000, 4096);
    EXPECT_EQ(r.viga, CsvViga::pole);
    EXPECT_EQ(r.read.size(), 30000u);

    for (const std::string& tyhi : {""s, "\xef\xbb\xbf"s, "\n\n  \n"s}) {
        const Loetud t = loe(tyhi);
        EXPECT_FALSE(t.paisega);
        EXPECT_EQ(t.viga, CsvViga::pole);
    }
    // A read that fails ends it, whatever was read before.
    CsvLugeja l(katkevLugeja("a,b\n1,2\n"), {"a"});
    EXPECT_FALSE(l.loePaised());
    EXPECT_EQ(l.viga(), CsvViga::lugemine);
    Kirje k;
    EXPECT_EQ(l.jargmine(k), CsvLugeja::Samm::viga);
}

TEST(CsvLugeja, ColumnsByName) {
    CsvLugeja l(tekstiLugeja(" b ,a,b,c\n1,2,3,4\n"), {"a", "b", "x"});
    ASSERT_TRUE(l.loePaised());
    EXPECT_TRUE(l.on(0));
    EXPECT_TRUE(l.on(1));
    EXPECT_FALSE(l.on(2));
    Kirje k;
    ASSERT_EQ(l.jargmine(k), CsvLugeja::Samm::kirje);
    EXPECT_EQ(k.v, (std::vector<std::string_view>{"2", "1", ""}));  // of two columns "b", the first
}

TEST(CsvLugeja, KeptRecordsReadAgain) {
    CsvLugeja l(tekstiLugeja("t,s\nT1,A\nT1,\"B\"\n\nT1,C\nT2,D\n", 3), {"t", "s"}, 16);
    ASSERT_TRUE(l.loePaised());
    Kirje k;
    ASSERT_EQ(l.jargmine(k), CsvLugeja::Samm::kirje);
    l.hoia();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(l.jargmine(k), CsvLugeja::Samm::kirje);
    EXPECT_EQ(k[0], "T2");
    EXPECT_EQ(l.hoitud(), "T1,A\nT1,\"B\"\n\nT1,C\n");
    EXPECT_EQ(l.hoitudRida(), 2);
    CsvLugeja uuesti(tekstiLugeja(l.hoitud()), l, l.hoitudRida());
    std::vector<std::string> s;
    std::vector<long> read;
    while (uuesti.jargmine(k) == CsvLugeja::Samm::kirje) {
        s.emplace_back(k[1]);
        read.push_back(k.rida);
    }
    EXPECT_EQ(s, (S{"A", "B", "C"}));
    EXPECT_EQ(read, (std::vector<long>{2, 3, 5}));
    l.unusta();
    EXPECT_EQ(l.hoitud(), "");
}

}  // namespace
