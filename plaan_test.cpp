/*
 * Checks the timetable format in both directions: jaota and kirjeKaupa take single lines apart,
 * the writers' output is fed back to jaota, and whole texts are cut into lines through a Lugeja.
 * The readers hand out their text in blocks of a chosen size or break off with an error, so a line
 * is met both whole in one block and spread over several. Two helpers gather what the callbacks
 * receive, so that a result can be compared as one list.
 */
#include "plaan.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using namespace std::string_literals;

TEST(Jaota, WhatEachLineHolds) {
    const struct {
        std::string line;
        Liik liik;
        std::string hh, eraldaja, kirjed;
        // jaota sets only liik for a line that is no row. The rest keeps the zero values of Rida
        // r{}, so comments, empty lines and lines without a colon expect reaLopp, the first value
        // of Lopp.
        Lopp lopp;
        // In "06: 05  25 " the entries begin at byte 4 and the space at 6 moves pos to 7. Byte 7
        // is a space too, so the loop breaks there and jaak keeps that second space.
        std::string jaak;
    } cases[] = {
        {"06: 05 25 45 ", Liik::rida, "06", " ", "05 25 45 ", Lopp::reaLopp, ""},
        {"06: 05 25 45", Liik::rida, "06", " ", "05 25 ", Lopp::tekst, "45"},
        {"06: 05  25 ", Liik::rida, "06", " ", "05 ", Lopp::kaksTyhikut, " 25 "},
        {"06:  05 ", Liik::rida, "06", " ", "", Lopp::kaksTyhikut, " 05 "},
        {"06:05 25 ", Liik::rida, "06", "0", "5 25 ", Lopp::reaLopp, ""},
        {"06: ", Liik::rida, "06", " ", "", Lopp::reaLopp, ""},
        {"06:", Liik::rida, "06", "", "", Lopp::reaLopp, ""},
        {":", Liik::rida, "", "", "", Lopp::reaLopp, ""},
        {" 6: 05 :07 ", Liik::rida, " 6", " ", "05 :07 ", Lopp::reaLopp, ""},  // the first colon splits
        {"06: 05\t25 ", Liik::rida, "06", " ", "05\t25 ", Lopp::reaLopp, ""},   // a tab ends no entry
        {"\xef\xbb\xbf" "06: 05 ", Liik::rida, "\xef\xbb\xbf" "06", " ", "05 ", Lopp::reaLopp, ""},
        {"0\0" "6: 0\0" "5 "s, Liik::rida, "0\0" "6"s, " ", "0\0" "5 "s, Lopp::reaLopp, ""},
        {"-06: 05 ", Liik::kommentaar, "", "", "", Lopp::reaLopp, ""},
        {"-", Liik::kommentaar, "", "", "", Lopp::reaLopp, ""},
        {"Liin 5", Liik::muu, "", "", "", Lopp::reaLopp, ""},
        {"", Liik::tyhi, "", "", "", Lopp::reaLopp, ""},
    };
    for (const auto& c : cases) {
        // The views in r point into c.line, so the string given to jaota must outlive them.
        const Rida r = jaota(c.line);
        EXPECT_EQ(r.liik, c.liik) << c.line;
        EXPECT_EQ(r.hh, c.hh) << c.line;
        EXPECT_EQ(r.eraldaja, c.eraldaja) << c.line;
        EXPECT_EQ(r.kirjed, c.kirjed) << c.line;
        EXPECT_EQ(r.lopp, c.lopp) << c.line;
        EXPECT_EQ(r.jaak, c.jaak) << c.line;
    }
}

std::vector<std::string> kirjedNagu(std::string_view kirjed) {
    std::vector<std::string> r;
    // Each entry must come with its space: kirjeKaupa makes no call for text after the last one.
    kirjeKaupa(kirjed, [&](std::string_view mm) { r.emplace_back(mm); });
    return r;
}

TEST(KirjeKaupa, EachEntryWithoutItsSpace) {
    using S = std::vector<std::string>;
    EXPECT_EQ(kirjedNagu(""), S{});
    EXPECT_EQ(kirjedNagu("05 "), S{"05"});
    // The outer parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(kirjedNagu("05 25 x\t "), (S{"05", "25", "x\t"}));
}

TEST(KirjutaRida, TheFormatReadsBackWhatItWrites) {
    const struct {
        int tund;
        std::vector<int> minutid;
        std::string rida;
    } cases[] = {
        {6, {5, 35}, "06: 05 35 \n"},
        {0, {0}, "00: 00 \n"},
        {24, {15}, "24: 15 \n"},
        {123, {59}, "123: 59 \n"},
        {7, {}, "07: \n"},
    };
    for (const auto& c : cases) {
        const std::string s = kirjutaRida(c.tund, c.minutid);
        EXPECT_EQ(s, c.rida);
        // jaota wants the line without its line end. A line feed left on would stand after the
        // last space and turn reaLopp into tekst.
        const Rida r = jaota(std::string_view(s).substr(0, s.size() - 1));
        EXPECT_EQ(r.liik, Liik::rida);
        EXPECT_EQ(r.lopp, Lopp::reaLopp);
        EXPECT_EQ(kirjedNagu(r.kirjed).size(), c.minutid.size());
    }
}

TEST(KirjutaKommentaar, StaysOneCommentLine) {
    EXPECT_EQ(kirjutaKommentaar("S\xf5lna tee"), "-- S\xf5lna tee\n");
    // CR and LF become a space each, hence the two between a and b.
    EXPECT_EQ(kirjutaKommentaar("a\r\nb\tc\x7f"), "-- a  b c \n");
    EXPECT_EQ(jaota("-- x: 05 ").liik, Liik::kommentaar);
}

std::vector<std::string> ridadena(const std::string& fail, size_t plokk = 1 << 20) {
    std::vector<std::string> r;
    EXPECT_TRUE(ridadeKaupa(tekstiLugeja(fail, plokk), [&](std::string_view line) {
        // Copied, since line may lie in the read buffer, which the next read overwrites.
        r.emplace_back(line);
        return true;
    }));
    return r;
}

TEST(RidadeKaupa, LinesWithoutTheirLineEnds) {
    using S = std::vector<std::string>;
    EXPECT_EQ(ridadena(""), S{});
    EXPECT_EQ(ridadena("\n"), S{""});
    EXPECT_EQ(ridadena("a\nb"), (S{"a", "b"}));           // a last line without its line end
    EXPECT_EQ(ridadena("a\r\nb\r\n"), (S{"a", "b"}));     // CR LF is one line end
    // The closing lone CR has length 1, so it counts as a last line, and is then dropped, which
    // leaves that line empty.
    EXPECT_EQ(ridadena("a\r\r\n\r"), (S{"a\r", ""}));     // only the CR before the line end
    EXPECT_EQ(ridadena("a\rb\n"), S{"a\rb"});
    EXPECT_EQ(ridadena("ab\r\ncd\nef", 1), (S{"ab", "cd", "ef"}));  // every line across reads
}

TEST(RidadeKaupa, ALineCutAtItsLimit) {
    // Of each line its first three bytes, and its whole length, whatever
    // the blocks.
    for (const size_t plokk : {size_t{1}, size_t{2}, size_t{1} << 20}) {
        std::vector<std::pair<std::string, size_t>> r;
        EXPECT_TRUE(ridadeKaupaPiiriga(tekstiLugeja("abcdef\nabc\r\nabc\rd\r\nab\nabcd", plokk), 3,
                                       [&](std::string_view line, size_t pikkus) {
                                           r.emplace_back(line, pikkus);
                                           return true;
                                       }));
        // In "abc\r" the CR lies past the limit. When the line is gathered across blocks only
        // viimane still tells of it, and the length goes from 4 to 3. "abc\rd\r" has 6 bytes and
        // loses only its last CR, which gives 5.
        EXPECT_EQ(r, (std::vector<std::pair<std::string, size_t>>{
                         {"abc", 6}, {"abc", 3}, {"abc", 5}, {"ab", 2}, {"abc", 4}}))
            << plokk;
    }
}

TEST(RidadeKaupa, StopsWhenAsked) {
    int ridu = 0;
    // The callback returns false at the second line, so c is never handed over. Stopping on
    // request still returns true, as false means a failed read.
    EXPECT_TRUE(ridadeKaupa(tekstiLugeja("a\nb\nc\n"), [&](std::string_view) { return ++ridu < 2; }));
    EXPECT_EQ(ridu, 2);
}

TEST(RidadeKaupa, AReadErrorAfterTheWholeLines) {
    std::vector<std::string> r;
    // By the time the read fails, b has been gathered but has met no line end. The error returns
    // before the final call for a last line, so a piece cut off by it is not taken for a whole
    // line.
    EXPECT_FALSE(ridadeKaupa(katkevLugeja("a\nb"), [&](std::string_view line) {
        r.emplace_back(line);
        return true;
    }));
    EXPECT_EQ(r, std::vector<std::string>{"a"});
}

}  // namespace
