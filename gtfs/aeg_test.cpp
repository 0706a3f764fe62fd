/*
 * Checks the parsing of times and dates, the zone lookup and the date on a zone's clock. The
 * parsing tests run tables of texts and preset the output flags to the wrong value, so that a flag
 * never written shows up as a failure. The last test changes the process's TZ and puts it back at
 * its end, since the environment is shared with whatever else runs in the process.
 */
#include "aeg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Covers hours past 24, one to three hour digits, outer spaces and missing seconds, then near
// misses that must give nothing. Among those, pikk tells an hour that is merely too long from text
// that is malformed elsewhere.
TEST(Sekundid, TimesOfTheServiceDay) {
    // For rows that expect no time, the value of lyhike is not compared.
    const struct {
        std::string aeg;
        std::optional<int32_t> s;
        bool lyhike;
        bool pikk = false;  // of the form but for an hour of more than three digits
    } cases[] = {
        {"06:05:00", 6 * 3600 + 300, false},
        {"6:05:09", 6 * 3600 + 309, false},
        {" 9:51:00", 9 * 3600 + 3060, false},  // spaces around it occur
        {"9:51:00 ", 9 * 3600 + 3060, false},
        {"24:15:00", 24 * 3600 + 900, false},
        {"123:00:01", 123 * 3600 + 1, false},  // three hour digits
        {"00:00:00", 0, false},
        {"06:05", 6 * 3600 + 300, true},  // accepted, without its seconds
        {"1234:00:00", std::nullopt, false, true},
        {"2400:05:00", std::nullopt, false, true},
        {"99999999999999999999:05", std::nullopt, false, true},
        {"1234:60:00", std::nullopt, false},
        {"12a4:00:00", std::nullopt, false},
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
        // Both flags start as the opposite of what is expected, so sekundid has to write them to
        // pass.
        bool lyhike = !c.lyhike;
        bool pikk = !c.pikk;
        EXPECT_EQ(sekundid(c.aeg, &lyhike, &pikk), c.s) << c.aeg;
        EXPECT_EQ(pikk, c.pikk) << c.aeg;
        // sekundid writes lyhike only when it returns a time; after a failure it still holds the
        // preset.
        if (c.s) {
            EXPECT_EQ(lyhike, c.lyhike) << c.aeg;
        }
    }
    // Never compared as text: "9:00:00" is earlier than "10:00:00".
    EXPECT_LT(*sekundid("9:00:00"), *sekundid("10:00:00"));
}

// The differences between neighbouring dates check the calendar without writing out day counts: 28
// February to 1 March is 2 days in a leap year, else 1.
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
        // Preset to the other reason, so a kuupaev that failed without setting miks would be
        // caught.
        KuupaevaViga miks = v.miks == KuupaevaViga::kuju ? KuupaevaViga::olematu : KuupaevaViga::kuju;
        EXPECT_EQ(kuupaev(v.tekst, &miks), std::nullopt) << v.tekst;
        EXPECT_EQ(miks, v.miks) << v.tekst;
    }
    EXPECT_EQ(iso(*kuupaev("20261221")), "2026-12-21");
    // A date before 1970 is a negative count, and must still print as the same day.
    EXPECT_EQ(iso(*kuupaev("19000101")), "1900-01-01");
    EXPECT_EQ(nadalapaev(*kuupaev("20261221")), 0);  // Monday
    EXPECT_EQ(nadalapaev(*kuupaev("20261227")), 6);  // Sunday
    // Day -1 has the library's weekday 3, and (3 + 6) % 7 = 2.
    EXPECT_EQ(nadalapaev(*kuupaev("19691231")), 2);  // Wednesday, before the epoch
}

TEST(Voond, OnlyNamesOfTheDatabase) {
    // Without a zone database this fails, so the null results below cannot pass merely because
    // nothing is ever found.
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
    // Widened to 64 bits before the multiplication: some 20000 days of 86400 seconds do not fit in
    // 32.
    const Hetk keskoo = int64_t{*kuupaev("20261221")} * kOopaev;  // UTC midnight
    // A null entry means TZ unset, which is a different case from the empty string at the end.
    const char* const masinal[] = {nullptr, "UTC", "Europe/Tallinn", "America/Los_Angeles", "Asia/Tokyo",
                                   "Pacific/Chatham", "Australia/Lord_Howe", "EST5EDT", "Mars/Olympus", ""};
    const char* const vana = std::getenv("TZ");
    // Copied now, because the setenv calls below may invalidate the pointer getenv gave;
    // afterwards vana is only compared with null.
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
            // One clock serves all the instants of a zone, so its remembered offset span is tested
            // along with the lookup.
            Kell kell(voond(v.voond));
            // Around UTC midnight and around the zone's own.
            for (const Hetk keskel : {keskoo, keskoo - v.nihe}) {
                // Steps over each midnight by a second, a minute and an hour. For Tallinn the
                // zone's own midnight is 22:00 UTC the day before, so delta -1 must give 20
                // December and delta 0 the 21st.
                for (const int delta : {-3600, -61, -60, -1, 0, 1, 59, 60, 3600}) {
                    const Hetk h = keskel + delta;
                    EXPECT_EQ(tana(kell, h), static_cast<Paev>(jagaAlla(h + v.nihe, kOopaev)))
                        << v.voond << " " << h << " TZ=" << (tz != nullptr ? tz : "(none)");
                    ++katseid;
                }
            }
        }
    }
    // A TZ that was unset must be unset again, not left empty.
    if (vana != nullptr) {
        ::setenv("TZ", varasem.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
    // 10 settings of TZ, 6 zones, 2 midnights and 9 deltas: 10 * 6 * 2 * 9 = 1080. A changed list
    // needs a new count here.
    EXPECT_EQ(katseid, 1080);
}

}  // namespace
