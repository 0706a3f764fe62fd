#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "aeg.h"
#include "csvlugeja.h"
#include "nimi.h"
#include "reeglid.h"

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
        {" 9:51:00", 9 * 3600 + 3060, false},    // spaces around it occur
        {"9:51:00 ", 9 * 3600 + 3060, false},
        {"24:15:00", 24 * 3600 + 900, false},
        {"123:00:01", 123 * 3600 + 1, false},  // three hour digits
        {"00:00:00", 0, false},
        {"06:05", 6 * 3600 + 300, true},       // accepted, without its seconds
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
    for (const char* vale : {"20260230", "20261301", "20260001", "20260100", "2026-1-01", "2026122", "202612210",
                             "2026/12/21", "", "abcdefgh"}) {
        EXPECT_EQ(kuupaev(vale), std::nullopt) << vale;
    }
    EXPECT_EQ(iso(*kuupaev("20261221")), "2026-12-21");
    EXPECT_EQ(iso(*kuupaev("19000101")), "1900-01-01");
    EXPECT_EQ(nadalapaev(*kuupaev("20261221")), 0);  // Monday
    EXPECT_EQ(nadalapaev(*kuupaev("20261227")), 6);  // Sunday
    EXPECT_EQ(nadalapaev(*kuupaev("19691231")), 2);  // Wednesday, before the epoch
}

TEST(Tana, TheDateInTheFeedsZone) {
    // 2026-12-20 22:30 UTC is already the 21st in Tallinn, still the 20th in
    // New York.
    const std::time_t hetk = 1797805800;
    EXPECT_EQ(tana("Europe/Tallinn", hetk), kuupaev("20261221"));
    EXPECT_EQ(tana("America/New_York", hetk), kuupaev("20261220"));
    EXPECT_EQ(tana("UTC", hetk), kuupaev("20261220"));
    for (const char* vale : {"Mars/Olympus", "", "../../etc/passwd", "/etc/localtime", "Europe/../Europe/Tallinn"}) {
        EXPECT_EQ(tana(vale, hetk), std::nullopt) << vale;
    }
}

TEST(Soidab, CalendarAndExceptions) {
    const Paev esmaspaev = *kuupaev("20261221");
    const Kalender toopaevad{*kuupaev("20261201"), esmaspaev, 0x1f};
    const Kalender nadalavahetus{*kuupaev("20261201"), *kuupaev("20261231"), 0x60};
    EXPECT_TRUE(soidab(&toopaevad, Erand::pole, esmaspaev));           // the last day is included
    EXPECT_TRUE(soidab(&toopaevad, Erand::pole, *kuupaev("20261201")));  // and the first
    EXPECT_FALSE(soidab(&toopaevad, Erand::pole, esmaspaev + 1));
    EXPECT_FALSE(soidab(&toopaevad, Erand::eemaldatud, esmaspaev));
    EXPECT_FALSE(soidab(&nadalavahetus, Erand::pole, esmaspaev));
    EXPECT_TRUE(soidab(&nadalavahetus, Erand::pole, esmaspaev - 1));      // Sunday
    EXPECT_TRUE(soidab(&nadalavahetus, Erand::lisatud, esmaspaev));       // added, off its weekdays
    EXPECT_TRUE(soidab(&toopaevad, Erand::lisatud, *kuupaev("20270105")));  // added, out of its range
    EXPECT_TRUE(soidab(nullptr, Erand::lisatud, esmaspaev));               // from calendar_dates alone
    EXPECT_FALSE(soidab(nullptr, Erand::pole, esmaspaev));
}

TEST(PaevaMinutid, ServiceDaysOntoTheCalendarDay) {
    const auto minutid = [](int32_t aeg, uint8_t paevad) {
        int32_t m[kPaevi];
        return std::vector<int32_t>(m, m + paevaMinutid(aeg, paevad, m));
    };
    using V = std::vector<int32_t>;
    EXPECT_EQ(minutid(6 * 3600 + 300, 0b001), V{365});
    EXPECT_EQ(minutid(6 * 3600 + 359, 0b001), V{365});                  // rounded down
    EXPECT_EQ(minutid(24 * 3600 + 900, 0b001), V{1440 + 15});           // D's own: hour 24
    EXPECT_EQ(minutid(24 * 3600 + 900, 0b010), V{15});                  // D - 1's: past midnight
    EXPECT_EQ(minutid(23 * 3600, 0b010), V{});                          // D - 1's evening is not D's
    EXPECT_EQ(minutid(24 * 3600 + 900, 0b011), (V{1455, 15}));
    EXPECT_EQ(minutid(48 * 3600 + 1200, 0b100), V{20});                 // D - 2's
    EXPECT_EQ(minutid(48 * 3600 + 1200, 0b111), (V{2900, 1460, 20}));
    EXPECT_EQ(minutid(47 * 3600, 0b100), V{});
    EXPECT_EQ(minutid(0, 0b000), V{});
}

TEST(SagedusAjad, FromEachStartWhileEarlierThanTheEnd) {
    const auto ajad = [](const std::vector<Sagedus>& s, int32_t aeg, int32_t esimene) {
        std::vector<int32_t> r;
        sagedusAjad(s, aeg, esimene, [&](int32_t t) { r.push_back(t); });
        return r;
    };
    using V = std::vector<int32_t>;
    const int32_t h6 = 6 * 3600;
    EXPECT_EQ(ajad({{h6, h6 + 3600, 1200}}, 240, 0), (V{h6 + 240, h6 + 1440, h6 + 2640}));  // the end is excluded
    EXPECT_EQ(ajad({{h6, h6 + 3601, 1200}}, 240, 0), (V{h6 + 240, h6 + 1440, h6 + 2640, h6 + 3840}));
    EXPECT_EQ(ajad({{h6, h6 + 600, 600}, {h6 + 3600, h6 + 4200, 600}}, 300, 60), (V{h6 + 240, h6 + 3840}));
    EXPECT_EQ(ajad({{h6, h6, 600}}, 0, 0), V{});
    EXPECT_EQ(ajad({{h6, h6 + 600, 0}}, 0, 0), V{});  // no headway: no runs, not an endless loop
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
    EXPECT_EQ(vahepealneAeg({p(1, {}), p(2, 900)}, 0), std::nullopt);  // nothing before
    EXPECT_EQ(vahepealneAeg({p(1, 900), p(2, {})}, 1), std::nullopt);  // nothing after
    EXPECT_EQ(vahepealneAeg({p(1, 601), p(2, {}), p(3, 602)}, 1), 601);  // rounded down
}

std::vector<Peatus> peatused() {
    const auto q = [](const char* id, const char* kood, const char* nimi, int liik = 0, const char* vanem = "") {
        Peatus p;
        p.id = id;
        p.kood = kood;
        p.nimi = nimi;
        p.liik = liik;
        p.vanem = vanem;
        p.vordlus = vordlusnimi(nimi);
        return p;
    };
    return {q("S1", "1001", "S\u00f5lna tee"),
            q("S2", "1002", "S\u00f5lna tee (l\u00f5una)"),
            q("J", "", "Balti jaam", 1),
            q("JA", "2001", "Balti jaam", 0, "J"),
            q("JB", "2002", "Balti jaam", 0, "J"),
            q("JS", "", "Balti jaam", 2, "J"),  // an entrance
            q("K1", "3001", "Kesklinn"),
            q("K2", "3002", "Kesklinn"),
            q("1002", "", "Nimeta")};
}

TEST(OtsiPeatust, IdThenCodeThenName) {
    const std::vector<Peatus> pp = peatused();
    using V = std::vector<size_t>;
    EXPECT_EQ(otsiPeatust(pp, "S1"), V{0});
    EXPECT_EQ(otsiPeatust(pp, "1001"), V{0});
    EXPECT_EQ(otsiPeatust(pp, "1002"), V{8});             // a stop_id before a stop_code
    EXPECT_EQ(otsiPeatust(pp, "solna tee"), V{0});        // the whole name before a part of one
    EXPECT_EQ(otsiPeatust(pp, "  S\u00d5LNA   Tee "), V{0});
    EXPECT_EQ(otsiPeatust(pp, "solna"), (V{0, 1}));
    EXPECT_EQ(otsiPeatust(pp, "balti jaam"), (V{2, 3, 4}));  // no entrance
    EXPECT_EQ(otsiPeatust(pp, "kesklinn"), (V{6, 7}));
    EXPECT_EQ(otsiPeatust(pp, "Narva"), V{});
    EXPECT_EQ(otsiPeatust(pp, "   "), V{});
}

TEST(UksKoht, OneStopOrOneStation) {
    const std::vector<Peatus> pp = peatused();
    EXPECT_TRUE(uksKoht(pp, {0}));
    EXPECT_TRUE(uksKoht(pp, {2, 3, 4}));
    EXPECT_TRUE(uksKoht(pp, {3, 4}));
    EXPECT_TRUE(uksKoht(pp, {2}));
    EXPECT_FALSE(uksKoht(pp, {0, 1}));
    EXPECT_FALSE(uksKoht(pp, {6, 7}));
    EXPECT_FALSE(uksKoht(pp, {3, 6}));
    EXPECT_FALSE(uksKoht(pp, {}));
    using V = std::vector<size_t>;
    EXPECT_EQ(lapsed(pp, 2), (V{3, 4}));  // a station's stops, not its entrance
    EXPECT_EQ(lapsed(pp, 3), V{3});
}

TEST(Vordlusnimi, AsTheSearchComparesNames) {
    EXPECT_EQ(vordlusnimi("S\u00f5lna tee"), "solna tee");
    EXPECT_EQ(vordlusnimi("  S\u00d5LNA \t  TEE  "), "solna tee");
    EXPECT_EQ(vordlusnimi("\u0160ampoonivabrik \u017d\u00e4\u00f6\u00fc"), "sampoonivabrik zaou");
    EXPECT_EQ(vordlusnimi("Stra\u00dfe"), "strasse");
    EXPECT_EQ(vordlusnimi("S\xf5lna"), "s\xf5lna");  // no UTF-8: ASCII lower-cased, the rest kept
    EXPECT_EQ(vordlusnimi(""), "");
}

TEST(Cp1257, TheBalticCodePage) {
    EXPECT_EQ(cp1257("S\u00f5lna tee"), "S\xf5lna tee");
    EXPECT_EQ(cp1257("\u00e4\u00f6\u00fc\u00f5\u0161\u017e\u00c4\u0160"), "\xe4\xf6\xfc\xf5\xf0\xfe\xc4\xd0");
    EXPECT_EQ(cp1257("\u0101\u010d\u0117\u012f\u0173"), "\xe2\xe8\xeb\xe1\xf8");  // Latvian and Lithuanian
    EXPECT_EQ(cp1257("\u0416 \u65e5 \U0001F68C"), "? ? ?");                  // beyond it
    EXPECT_EQ(cp1257("a\xff" "b\xc3"), "a?b?");                               // no UTF-8
    EXPECT_EQ(cp1257("a\xc3(b"), "a?(b");                                      // a sequence cut short
    EXPECT_EQ(cp1257(""), "");
}

struct Loetud {
    std::vector<std::string> paised;
    std::vector<std::vector<std::string>> read;
    std::vector<long> reanumbrid;
    std::vector<long> valed;
    CsvSeis seis;
};

Loetud loe(const std::string& tekst, size_t plokk = 1 << 20) {
    Loetud r;
    CsvKasitleja k;
    k.paised = [&](const Paised& p, std::vector<bool>&) {
        r.paised = p.nimed;
        return true;
    };
    k.kirje = [&](const Kirje& kirje) {
        r.read.emplace_back(kirje.valjad.begin(), kirje.valjad.end());
        r.reanumbrid.push_back(kirje.rida);
        return true;
    };
    k.vale = [&](long rida, size_t, size_t) { r.valed.push_back(rida); };
    r.seis = loeCsv(tekstiLugeja(tekst, plokk), k).seis;
    return r;
}

using S = std::vector<std::string>;

TEST(LoeCsv, TheFormsAFeedUses) {
    const Loetud r = loe("\xef\xbb\xbf\"stop_id\",\"stop_name\"\r\n"
                         "S1,\"S\u00f5lna, tee\"\r\n"
                         "\r\n"
                         " S2 ,  \"Ta \"\"Vana\"\" \" \r\n"
                         "S3,\"kaks\nrida\"\n"
                         "S4,x,liigne\n"
                         "S5,\n"
                         "S6,viimane");
    EXPECT_EQ(r.seis, CsvSeis::korras);
    EXPECT_EQ(r.paised, (S{"stop_id", "stop_name"}));
    ASSERT_EQ(r.read.size(), 5u);
    EXPECT_EQ(r.read[0], (S{"S1", "S\u00f5lna, tee"}));
    EXPECT_EQ(r.read[1], (S{"S2", "Ta \"Vana\""}));
    EXPECT_EQ(r.read[2], (S{"S3", "kaks\nrida"}));
    EXPECT_EQ(r.read[3], (S{"S5", ""}));
    EXPECT_EQ(r.read[4], (S{"S6", "viimane"}));  // with no line end
    EXPECT_EQ(r.reanumbrid, (std::vector<long>{2, 4, 5, 8, 9}));
    EXPECT_EQ(r.valed, std::vector<long>{7});  // the wrong number of fields, by its line
}

TEST(LoeCsv, ReadsCutAnywhere) {
    const std::string tekst = "\xef\xbb\xbf" "a,b\r\n1,\"x\r\ny\"\r\n2,3\r\n";
    const Loetud koos = loe(tekst);
    const Loetud tykkideks = loe(tekst, 1);
    EXPECT_EQ(tykkideks.paised, (S{"a", "b"}));
    EXPECT_EQ(tykkideks.read, koos.read);
    EXPECT_EQ(tykkideks.reanumbrid, koos.reanumbrid);
    EXPECT_EQ(koos.reanumbrid, (std::vector<long>{2, 4}));
}

TEST(LoeCsv, WhatEndsTheReading) {
    EXPECT_EQ(loe("a,b\n1,\"open\n2,3\n").seis, CsvSeis::lopetamataJutumark);
    EXPECT_EQ(loe("a,b\n1,\"x\"\"\n").seis, CsvSeis::lopetamataJutumark);
    EXPECT_EQ(loe("a,b\n1,\"" + std::string(kPikimValja + 100000, 'x')).seis, CsvSeis::liigaPikk);
    EXPECT_EQ(loe("").seis, CsvSeis::korras);
    EXPECT_EQ(loe("").paised, S{});
    EXPECT_EQ(loe("\xef\xbb\xbf").paised, S{});
    CsvKasitleja k;
    k.kirje = [](const Kirje&) { return true; };
    EXPECT_EQ(loeCsv(katkevLugeja("a,b\n1,2\n"), k).seis, CsvSeis::lugemisviga);
    int ridu = 0;
    k.kirje = [&](const Kirje&) { return ++ridu < 2; };
    EXPECT_EQ(loeCsv(tekstiLugeja("a\n1\n2\n3\n"), k).seis, CsvSeis::katkestatud);
    EXPECT_EQ(ridu, 2);
}

TEST(LoeCsv, ColumnsNotKeptReadEmpty) {
    std::vector<std::string> valjad;
    CsvKasitleja k;
    k.paised = [](const Paised& p, std::vector<bool>& hoia) {
        hoia[static_cast<size_t>(p.veerg("a"))] = false;
        return p.veerg("puudub") == -1;
    };
    k.kirje = [&](const Kirje& r) {
        valjad.assign(r.valjad.begin(), r.valjad.end());
        return true;
    };
    EXPECT_EQ(loeCsv(tekstiLugeja("a,b\n1,2\n"), k).seis, CsvSeis::korras);
    EXPECT_EQ(valjad, (S{"", "2"}));
}

}  // namespace
