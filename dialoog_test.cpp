/*
 * Checks the functions of dialoog.h from the bottom up: texts to numbers, clock times to minutes,
 * timetable rows to departures and listing lines, then the wait for a bus and the whole query
 * loop. The loe and kysi tests replace file and terminal with readers over text and writers that
 * collect or refuse output, so both the exact bytes written and the returned Seis can be compared.
 * Departures are minutes since midnight throughout, 06:05 being 365. Two helpers, loeTekst and
 * dialoog, run the error-free cases, while failing reads and writes are set up inside their own
 * tests.
 */
#include "dialoog.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

TEST(Arv, AsAtoiReadsIt) {
    EXPECT_EQ(arv(""), 0);
    EXPECT_EQ(arv("x"), 0);
    EXPECT_EQ(arv("07"), 7);
    EXPECT_EQ(arv(" 7"), 7);
    EXPECT_EQ(arv("\t\n\v\f\r 7"), 7);
    EXPECT_EQ(arv("7a"), 7);
    EXPECT_EQ(arv("+5"), 5);
    EXPECT_EQ(arv("-5"), -5);
    // One sign is taken and the next byte must then be a digit: the space here and the second sign
    // below end the number at once, leaving 0.
    EXPECT_EQ(arv("- 5"), 0);
    EXPECT_EQ(arv("+-5"), 0);
    EXPECT_EQ(arv("5 6"), 5);
    EXPECT_EQ(arv("1\0" "2"s), 1);   // a NUL ends the digits as atoi's C string would
    EXPECT_EQ(arv("\xa0" "7"), 0);   // no byte above 0x7f is white space
    EXPECT_EQ(arv("\x1a" "7"), 0);
}

TEST(Arv, SaturatesAtThe32BitBounds) {
    EXPECT_EQ(arv("2147483647"), kMax);
    EXPECT_EQ(arv("2147483648"), kMax);
    // The negative bound is one larger in magnitude than the positive one, so this value is
    // reached exactly, while its positive twin above is cut to kMax.
    EXPECT_EQ(arv("-2147483648"), kMin);
    EXPECT_EQ(arv("-2147483649"), kMin);
    // Saturation depends on the value, not on the length: leading zeros keep the sum at 0 however
    // many there are.
    EXPECT_EQ(arv("000000000000000000000000000042"), 42);
    // Thirty nines would overflow even 64 bits. The loop stops at the tenth, where 9999999999
    // first passes the bound.
    EXPECT_EQ(arv("999999999999999999999999999999"), kMax);
    EXPECT_EQ(arv("-999999999999999999999999999999"), kMin);
}

TEST(Minuteid, ClockTimes) {
    EXPECT_EQ(minuteid("12:30"), 750);
    EXPECT_EQ(minuteid("7:5"), 425);
    EXPECT_EQ(minuteid("07:05"), 425);
    EXPECT_EQ(minuteid("00:00"), 0);
    EXPECT_EQ(minuteid("12:"), 720);
    EXPECT_EQ(minuteid(":45"), 45);
    EXPECT_EQ(minuteid(":"), 0);
    // Only the first colon splits, so the minute text is "30:15" and its digits end at the second
    // colon.
    EXPECT_EQ(minuteid("12:30:15"), 750);
    EXPECT_EQ(minuteid("1:2x"), 62);
    EXPECT_EQ(minuteid("ab:cd"), 0);
    EXPECT_EQ(minuteid("25:00"), 1500);
    EXPECT_EQ(minuteid("10:99"), 699);
    // The sign belongs to the hour alone: -60 + 30.
    EXPECT_EQ(minuteid("-1:30"), -30);
    EXPECT_EQ(minuteid("1\0:30"s), 90);
}

TEST(Minuteid, NoColonIsBothHourAndMinute) {
    // 7 * 60 + 7, the same text read twice.
    EXPECT_EQ(minuteid("7"), 427);
    EXPECT_EQ(minuteid("abc"), 0);
    EXPECT_EQ(minuteid(""), 0);
    EXPECT_EQ(minuteid("-2"), -122);
}

TEST(Minuteid, StaysInThe32BitRange) {
    // 35791394 * 60 is 2147483640, so 7 minutes land exactly on the bound and 8 are the first to
    // be clamped. The negative pair below does the same with kMin, which is one further from zero.
    EXPECT_EQ(minuteid("35791394:7"), kMax);
    EXPECT_EQ(minuteid("35791394:8"), kMax);
    EXPECT_EQ(minuteid("99999999999:0"), kMax);
    EXPECT_EQ(minuteid("-35791394:-8"), kMin);
    EXPECT_EQ(minuteid("-99999999999:99999999999"), kMin);
    EXPECT_EQ(minuteid("99999999999"), kMax);
    // The hour's product lies above the 32-bit range and must not be clamped before the minutes
    // are added, or the sum would be -1.
    EXPECT_EQ(minuteid("40000000", "-99999999999"), 252516352);  // 2400000000 + kMin
}

struct Loetud {
    std::string listing;
    std::vector<int32_t> valjub;
};

// The expectation does not abort, so after an unexpected Seis the partial result is still returned
// and the caller's comparisons show how far the reading came.
Loetud loeTekst(const std::string& fail) {
    Loetud r;
    EXPECT_EQ(loe(tekstiLugeja(fail), tekstiKirjutaja(r.listing), r.valjub), Seis::korras);
    return r;
}

using V = std::vector<int32_t>;

TEST(Loe, Rows) {
    // Entries without leading digits still count as departures, at minute 0 of their hour: "xx"
    // and ":07" under hour 06 both give 360. In the row that starts with bytes above 0x7f the hour
    // text has no leading digit either, so its hour is 0 and only the 5 minutes remain.
    const struct {
        std::string fail, listing;
        V valjub;
    } cases[] = {
        {"06: 05 25 45 \n", "06:05\n06:25\n06:45\n", {365, 385, 405}},
        {"06: 05 25 45\n", "06:05\n06:25\n", {365, 385}},      // text after the last space
        {"06: 05  25 \n", "06:05\n", {365}},                  // two spaces end the row
        {"06: \n", "", {}},
        {"6: 5 \n", "6:5\n", {365}},
        {"-----\n", "", {}},
        {"-06: 05 \n", "", {}},                                // a comment whatever follows
        {"06: 05 -1 \n", "06:05\n06:-1\n", {365, 359}},        // a later '-' is an entry
        {"06:05 25 \n", "06:5\n06:25\n", {365, 385}},          // the 0 is the separator
        {"06:x05 \n", "06:05\n", {365}},
        {" 6: 05 \n", " 6:05\n", {365}},
        {"06: xx \n", "06:xx\n", {360}},
        {"06: 05\t25 \n", "06:05\t25\n", {365}},               // a tab ends no entry
        {"06: 05 25 \r\n", "06:05\n06:25\n", {365, 385}},      // a kept CR is no entry
        {"\xef\xbb\xbf" "06: 05 \n", "\xef\xbb\xbf" "06:05\n", {5}},
        {"06: 05 :07 \n", "06:05\n06::07\n", {365, 360}},      // only the first colon splits
        {"23: 40 \n06: 05 \n", "23:40\n06:05\n", {1420, 365}}, // file order stays
        {"06: 05 05 \n", "06:05\n06:05\n", {365, 365}},        // duplicates stay
        {"99999999999: 0 \n", "99999999999:0\n", {kMax}},
    };
    for (const auto& c : cases) {
        const Loetud r = loeTekst(c.fail);
        EXPECT_EQ(r.listing, c.listing) << c.fail;
        EXPECT_EQ(r.valjub, c.valjub) << c.fail;
    }
}

TEST(Loe, LinesWithoutDepartures) {
    for (const std::string& fail : {""s, "\n"s, "\n\n\n"s, "06:\n"s, "06:"s, "06: "s, ":"s,
                                   "Liin 5 Sulvak\n"s, "- a\n-- b\n"s, "\r\n"s, "\0\0\n"s}) {
        const Loetud r = loeTekst(fail);
        EXPECT_EQ(r.listing, "") << fail;
        EXPECT_EQ(r.valjub, V{}) << fail;
    }
}

TEST(Loe, LastLineEndIsOptional) {
    // The space after the 10 has to stay in both variants, since it is what ends the entry; only
    // the line end may be missing.
    const std::string fail = "-- Sulvak\n06: 05 25 \n07: 10 ";
    const Loetud a = loeTekst(fail + "\n");
    const Loetud b = loeTekst(fail);
    EXPECT_EQ(a.listing, "06:05\n06:25\n07:10\n");
    EXPECT_EQ(a.valjub, (V{365, 385, 430}));
    EXPECT_EQ(b.listing, a.listing);
    EXPECT_EQ(b.valjub, a.valjub);
}

TEST(Loe, RowsAcrossReadBlocks) {
    // Line ends just before, at and after the reader's 64 KiB blocks, and a
    // row longer than a block.
    for (size_t pikkus = 65530; pikkus <= 65540; ++pikkus) {
        // The line end sits at offset pikkus + 1, so it is the last byte of the first 65536-byte
        // block at 65534 and the first byte of the next at 65535.
        const Loetud r = loeTekst("-" + std::string(pikkus, 'x') + "\n06: 05 25 \n07: 10 \n");
        EXPECT_EQ(r.listing, "06:05\n06:25\n07:10\n") << pikkus;
        EXPECT_EQ(r.valjub, (V{365, 385, 430})) << pikkus;
    }
    std::string rida = "06: ";
    for (int i = 0; i < 30000; ++i) rida += std::to_string(i % 60) + " ";
    // The empty lines make the row start 536 bytes before the first block ends. Its 85004 bytes
    // then fill the second block and reach into the third.
    const Loetud r = loeTekst(std::string(65000, '\n') + rida + "\n23: 40 ");
    // Fatal on a mismatch, because the indexing below needs all 30000 entries of the long row and
    // the one after it.
    ASSERT_EQ(r.valjub.size(), 30001u);
    EXPECT_EQ(r.valjub[29999], 360 + 29999 % 60);
    EXPECT_EQ(r.valjub.back(), 1420);
}

TEST(Loe, AReadErrorStopsAfterTheWholeLines) {
    const struct {
        std::string enne, listing;
    } cases[] = {
        {"", ""},
        {"06: 05 25 \n07: 1", "06:05\n06:25\n"},
        {"06: 05 25 \n07: 10 ", "06:05\n06:25\n"},  // the last line may not be whole
        {"06: 05 25 \n", "06:05\n06:25\n"},
    };
    for (const auto& c : cases) {
        std::string listing;
        std::vector<int32_t> valjub;
        // Lines completed before the failure stay listed. The tail "07: 10 " is dropped here,
        // though at a clean end of input it counts as a row.
        EXPECT_EQ(loe(katkevLugeja(c.enne), tekstiKirjutaja(listing), valjub), Seis::lugemisviga) << c.enne;
        EXPECT_EQ(listing, c.listing) << c.enne;
    }
}

TEST(Loe, EachListingLineIsOneWrite) {
    std::vector<std::string> kirjutused;
    std::vector<int32_t> valjub;
    // The 300-byte entry makes a listing line of 304 bytes, more than the 128-byte buffer in loe
    // holds, so the path for long lines is covered too.
    const std::string fail = "06: 05 25 \n" + std::string(70000, '-') + "\n07: 10 " + std::string(300, 'x') + " \n";
    EXPECT_EQ(loe(tekstiLugeja(fail, 7), [&](std::string_view s) {
                  // The view points into a buffer that loe reuses for the next line, so the text
                  // has to be copied.
                  kirjutused.emplace_back(s);
                  return true;
              }, valjub),
              Seis::korras);
    EXPECT_EQ(kirjutused, (std::vector<std::string>{"06:05\n", "06:25\n", "07:10\n", "07:" + std::string(300, 'x') + "\n"}));
}

TEST(Loe, AFailedWriteStopsTheReading) {
    // Nothing is written after the write that failed, and the rest of a long
    // timetable is left unread.
    std::string fail = "06: 05 25 \n";
    for (int i = 0; i < 10000; ++i) fail += "07: 10 \n";
    size_t loetud = 0;
    // Small reads matter here: one full 64 KiB block would already be more than half of the 80011
    // bytes, and the last check could not hold.
    const Lugeja in = [&loetud, loe = tekstiLugeja(fail, 4)](char* buf, size_t n) {
        const std::ptrdiff_t k = loe(buf, n);
        loetud += static_cast<size_t>(k);
        return k;
    };
    std::vector<std::string> kirjutused;
    std::vector<int32_t> valjub;
    EXPECT_EQ(loe(in, [&](std::string_view s) {
                  kirjutused.emplace_back(s);
                  // Counted after the text is stored, so the second write is the one that fails
                  // and is still recorded.
                  return kirjutused.size() < 2;
              }, valjub),
              Seis::kirjutusviga);
    EXPECT_EQ(kirjutused, (std::vector<std::string>{"06:05\n", "06:25\n"}));
    EXPECT_LT(loetud, fail.size() / 2);
}

TEST(Loe, NulBytesAreOrdinaryBytes) {
    const Loetud r = loeTekst("0\0" "6: 0\0" "5 \n"s);
    EXPECT_EQ(r.listing, "0\0" "6:0\0" "5\n"s);
    EXPECT_EQ(r.valjub, V{0});
}

// The answer by its definition: a scan of the departures in file order.
std::optional<int64_t> ootusJarjest(const V& valjub, int32_t m) {
    if (valjub.empty() || valjub.back() < m) return std::nullopt;
    for (const int32_t v : valjub) {
        if (v > m) return int64_t{v} - m;
    }
    return std::nullopt;
}

TEST(Ootus, AgainstADay) {
    const Valjumised paev = valjumised({365, 385, 1420});  // 06:05, 06:25, 23:40
    EXPECT_EQ(ootus(paev, 0), 365);
    EXPECT_EQ(ootus(paev, 365), 20);     // a bus at the very minute is gone
    EXPECT_EQ(ootus(paev, 370), 15);
    EXPECT_EQ(ootus(paev, 720), 700);
    EXPECT_EQ(ootus(paev, 1419), 1);
    // The last departure is not earlier than m, so it does not end the day; the search then finds
    // nothing later than 1420.
    EXPECT_EQ(ootus(paev, 1420), std::nullopt);  // the last bus at the very minute
    EXPECT_EQ(ootus(paev, 1421), std::nullopt);
    EXPECT_EQ(ootus(paev, 1500), std::nullopt);
    EXPECT_EQ(ootus(paev, -30), 395);
}

TEST(Ootus, FollowsFileOrder) {
    // Rows out of time order: the last row decides whether a bus is left and
    // the first later entry in the file is the answer.
    EXPECT_EQ(ootus(valjumised({1420, 365, 385}), 370), 1050);
    EXPECT_EQ(ootus(valjumised({1420, 365}), 400), std::nullopt);
    EXPECT_EQ(ootus(valjumised({1420, 365}), 365), 1055);  // the last at m itself does not end the day
    EXPECT_EQ(ootus(valjumised({600, 365, 385}), 370), 230);
    EXPECT_EQ(ootus(valjumised({365, 365}), 0), 365);
}

TEST(Ootus, EdgesOfTheList) {
    EXPECT_EQ(ootus(valjumised({}), 0), std::nullopt);
    EXPECT_EQ(ootus(valjumised({}), kMin), std::nullopt);
    // The widest possible wait, 2^32 - 1, which is why the result has 64 bits.
    EXPECT_EQ(ootus(valjumised({kMax}), kMin), 4294967295LL);
    EXPECT_EQ(ootus(valjumised({kMin}), kMin), std::nullopt);
}

TEST(Ootus, SearchMatchesTheFileOrderScan) {
    // Small values so that ties, repeats and rows out of order are common.
    std::mt19937 rng(11);
    for (int k = 0; k < 2000; ++k) {
        V valjub(rng() % 12);
        // Departures run from -2 to 17 and m from -4 to 21, so times before and after every
        // departure are tried. The cast comes before the subtraction, which would wrap around in
        // unsigned arithmetic.
        for (auto& v : valjub) v = static_cast<int32_t>(rng() % 20) - 2;
        const Valjumised vv = valjumised(valjub);
        for (int32_t m = -4; m < 22; ++m) {
            EXPECT_EQ(ootus(vv, m), ootusJarjest(valjub, m)) << ::testing::PrintToString(valjub) << " m=" << m;
        }
    }
}

TEST(Valjumised, KeepFileOrder) {
    const Valjumised v = valjumised({1420, 365, 1500, 385});
    EXPECT_EQ(v.valjub, (V{1420, 365, 1500, 385}));
    EXPECT_EQ(ootus(v, 370), 1050);  // the first later one in the file, not the nearest
    EXPECT_EQ(ootus(valjumised({}), 0), std::nullopt);
    EXPECT_EQ(ootus(valjumised({kMin, kMin}), kMin), std::nullopt);
}

std::string dialoog(const V& valjub, const std::string& sisend) {
    std::string out;
    EXPECT_EQ(kysi(tekstiLugeja(sisend), tekstiKirjutaja(out), valjumised(valjub)), Seis::korras);
    return out;
}

TEST(Kysi, Dialogue) {
    const std::string p = "Sisesta kellaaeg hh:mm ";
    const std::string ei = "T\xe4na bussi enam ei tule!\n";
    auto buss = [](const char* n) { return "Buss tuleb "s + n + " minuti p\xe4rast\n"; };
    const V paev{365, 385, 1420};
    EXPECT_EQ(dialoog(paev, ""), p);
    // White space alone is no word: it gets neither an answer nor a second prompt.
    EXPECT_EQ(dialoog(paev, " \n\t\n"), p);
    EXPECT_EQ(dialoog(paev, "00:00\n06:05\n6:10\n23:41\n25:00\n12:\n"),
              p + buss("365") + p + buss("20") + p + buss("15") + p + ei + p + ei + p + buss("700") + p);
    // The second word is ended by the end of input and is answered all the same: 1420 - 420.
    EXPECT_EQ(dialoog(paev, "06:00 07:00"), p + buss("5") + p + buss("1000") + p);
    EXPECT_EQ(dialoog(paev, "\n\n23:40\r\n\v\f06:00"), p + ei + p + buss("5") + p);
    EXPECT_EQ(dialoog(V{}, "06:00\n"), p + ei + p);
}

TEST(Kysi, AReadErrorEndsTheLoopWithoutTheCutWord) {
    const std::string p = "Sisesta kellaaeg hh:mm ";
    std::string out;
    // "07:0" would be a valid time, but the read fails before its end is seen, so the output stops
    // at the prompt.
    EXPECT_EQ(kysi(katkevLugeja("06:00\n07:0"), tekstiKirjutaja(out), valjumised({365, 1420})), Seis::lugemisviga);
    EXPECT_EQ(out, p + "Buss tuleb 5 minuti p\xe4rast\n" + p);
}

TEST(Kysi, WordsAcrossReads) {
    // A reader that hands over one byte a read cuts every word.
    std::string out;
    const std::string p = "Sisesta kellaaeg hh:mm ";
    // The final 7 has no colon and means 427, which leaves 993 minutes to 1420.
    EXPECT_EQ(kysi(tekstiLugeja(" 06:00\n\n23:39 7", 1), tekstiKirjutaja(out), valjumised({365, 1420})),
              Seis::korras);
    EXPECT_EQ(out, p + "Buss tuleb 5 minuti p\xe4rast\n" + p + "Buss tuleb 1 minuti p\xe4rast\n" + p +
                       "Buss tuleb 993 minuti p\xe4rast\n" + p);
}

TEST(Kysi, EachAnswerIsOneWriteWithThePromptAfterIt) {
    std::vector<std::string> kirjutused;
    const std::string p = "Sisesta kellaaeg hh:mm ";
    EXPECT_EQ(kysi(tekstiLugeja("06:00\n\n23:50 23:39", 3), [&](std::string_view s) {
                  kirjutused.emplace_back(s);
                  return true;
              }, valjumised({365, 1420})),
              Seis::korras);
    EXPECT_EQ(kirjutused, (std::vector<std::string>{p, "Buss tuleb 5 minuti p\xe4rast\n" + p,
                                                   "T\xe4na bussi enam ei tule!\n" + p,
                                                   "Buss tuleb 1 minuti p\xe4rast\n" + p}));
}

TEST(Kysi, StopsWhenOutputFails) {
    // A passenger who cannot be answered is asked nothing: the input is
    // left as it was, for whoever reads it next.
    size_t loetud = 0;
    const Lugeja in = [&loetud, loe = tekstiLugeja("06:00\n07:00\n", 1)](char* buf, size_t n) {
        const std::ptrdiff_t k = loe(buf, n);
        loetud += static_cast<size_t>(k);
        return k;
    };
    // The first prompt is already refused, so kysi returns before its first read and the count
    // stays 0.
    EXPECT_EQ(kysi(in, [](std::string_view) { return false; }, valjumised({365})), Seis::kirjutusviga);
    EXPECT_EQ(loetud, 0u);
}

}  // namespace
