#include "kontroll.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "keel.h"

namespace {

using namespace std::string_literals;

struct Tulemus {
    std::string valja;
    long leide;
};

Tulemus kontrolliTekst(const std::string& fail) {
    std::string out;
    const Kontroll k = kontrolli(tekstiLugeja(fail), "S.txt", tekstiKirjutaja(out));
    EXPECT_EQ(k.seis, Seis::korras);
    return {out, k.leide};
}

// A weekday as its keepers write it: comments, CR LF line ends, every entry
// followed by its space.
const std::string kPuhas =
    "-- Sulvak, liin 11 kesklinna suunas\r\n"
    "-- t\xf6\xf6p\xe4" "ev (E-R)\r\n"
    "05: 12 32 47 \r\n"
    "06: 02 14 24 33 41 49 56 \r\n"
    "\r\n"
    "07: 03 09 15 21 27 33 39 45 51 57 \r\n"
    "23: 05 40 \r\n";

TEST(Kontrolli, CleanTimetableHasNoFindings) {
    const Tulemus r = kontrolliTekst(kPuhas);
    EXPECT_EQ(r.valja, "S.txt: 22 v\xe4ljumist, 0 leidu\n");
    EXPECT_EQ(r.leide, 0);
    // The same with plain line ends, and without the last one.
    std::string lf;
    for (const char c : kPuhas) {
        if (c != '\r') lf += c;
    }
    lf.pop_back();
    EXPECT_EQ(kontrolliTekst(lf).valja, r.valja);
}

// The findings in English, as a keeper whose locale asks for it reads them:
// the catalogue beside the test, as it lies beside the checker. The Windows
// build speaks Estonian only (tolgitav), and has no setenv.
#ifndef _WIN32
class Englishly {
  public:
    Englishly() {
        for (const char* nimi : {"LC_ALL", "LC_MESSAGES", "LANG"}) unsetenv(nimi);
        setenv("LANGUAGE", "en", 1);
        seaKeel("bussiaeg-kontroll");
    }
    ~Englishly() {
        unsetenv("LANGUAGE");
        std::setlocale(LC_MESSAGES, "C");
    }
};

std::string english(const std::string& fail) {
    const Englishly keel;
    std::string out;
    kontrolli(tekstiLugeja(fail), "S.txt", tekstiKirjutaja(out), Kood::utf8);
    return out;
}
#else
std::string english(const std::string&) {
    return "";
}
#endif

// The findings alone, without the summary.
std::string englishFindings(const std::string& fail) {
    const std::string out = english(fail);
    return out.substr(0, out.rfind("S.txt: "));
}

TEST(Kontrolli, EachFindingOnItsLine) {
    const std::string x60(60, 'x');
    const struct {
        std::string fail, leid, english;
    } cases[] = {
        // 1. text after the last space
        {"06: 05 25 45\n",
         "S.txt:1: tekst \"45\" rea viimase t\xfchiku j\xe4rel ei ole v\xe4ljumine: igale minutile peab "
         "j\xe4rgnema t\xfchik\n",
         "S.txt:1: text \"45\" after the row's last space is no departure: every minute must be followed by a space\n"},
        {"-- a\r\n06: 05 25\r\n",
         "S.txt:2: tekst \"25\" rea viimase t\xfchiku j\xe4rel ei ole v\xe4ljumine: igale minutile peab "
         "j\xe4rgnema t\xfchik\n",
         "S.txt:2: text \"25\" after the row's last space is no departure: every minute must be followed by a space\n"},
        // A text of the quote's limit is quoted whole; one byte more, by
        // its start and its length.
        {"06: 05 " + x60 + "\n",
         "S.txt:1: tekst \"" + x60 + "\" rea viimase t\xfchiku j\xe4rel ei ole v\xe4ljumine: igale minutile peab "
         "j\xe4rgnema t\xfchik\n",
         "S.txt:1: text \"" + x60 + "\" after the row's last space is no departure: every minute must be followed by "
         "a space\n"},
        {"06: 05 " + x60 + "y\n",
         "S.txt:1: tekst \"" + x60.substr(20) + "...\" (61 baiti) rea viimase t\xfchiku j\xe4rel ei ole v\xe4ljumine: "
         "igale minutile peab j\xe4rgnema t\xfchik\n",
         "S.txt:1: text \"" + x60.substr(20) + "...\" (61 bytes) after the row's last space is no departure: every "
         "minute must be followed by a space\n"},
        // 2. two spaces, and what they leave unread
        {"06: 05  25 45 \n", "S.txt:1: kaks t\xfchikut j\xe4rjest l\xf5petavad rea: \"25 45\" j\xe4\xe4" "b lugemata\n",
         "S.txt:1: two spaces in a row end the row: \"25 45\" is not read\n"},
        // 3. the separator that is not a space
        {"06:05 25 \n",
         "S.txt:1: kooloni j\xe4rel olev \"0\" j\xe4" "etakse vahele kui eraldaja: kooloni j\xe4rel peab olema "
         "t\xfchik\n",
         "S.txt:1: \"0\" after the colon is skipped as a separator: the colon must be followed by a space\n"},
        // 4. neither a comment nor a row
        {"Liin 11\r\n06: 05 \n",
         "S.txt:1: rida \"Liin 11\" ei ole kommentaar ega sisalda koolonit ja j\xe4" "etakse vahele\n",
         "S.txt:1: line \"Liin 11\" is not a comment and has no colon, and is skipped\n"},
        // 5. hours and minutes that are not plain numbers, or out of range
        {" 6: 05 \n", "S.txt:1: tund \" 6\" ei ole puhas arv; see loetakse 6\n",
         "S.txt:1: hour \" 6\" is not a plain number; it is read as 6\n"},
        {"06: 5a \n", "S.txt:1: minut \"5a\" ei ole puhas arv; see loetakse 5\n",
         "S.txt:1: minute \"5a\" is not a plain number; it is read as 5\n"},
        {"06: 60 \n", "S.txt:1: minut \"60\" ei ole vahemikus 0-59\n", "S.txt:1: minute \"60\" is not in the range 0-59\n"},
        // A UTF-8 BOM, named, never shown.
        {"\xef\xbb\xbf" "06: 05 \n",
         "S.txt:1: faili alguses on UTF-8 BOM, mida programm loeb tekstina: esimese rea tund \"06\" loetakse "
         "seet\xf5ttu 0; salvesta fail ilma BOM-ita\n",
         "S.txt:1: the file begins with a UTF-8 BOM, which the program reads as text: the first row's hour \"06\" is "
         "therefore read as 0; save the file without the BOM\n"},
        {"\xef\xbb\xbf" "-- Sulvak:\n06: 05 \n",
         "S.txt:1: faili alguses on UTF-8 BOM, mida programm loeb tekstina: kommentaariks m\xf5" "eldud rida "
         "loetakse seet\xf5ttu reaks ja selle kooloni j\xe4rel olev tekst v\xe4ljumisteks; salvesta fail ilma "
         "BOM-ita\n",
         "S.txt:1: the file begins with a UTF-8 BOM, which the program reads as text: the line meant as a comment is "
         "therefore read as a row, and the text after its colon as departures; save the file without the BOM\n"},
        {"\xef\xbb\xbf" "-- Sulvak 11\n06: 05 \n",
         "S.txt:1: faili alguses on UTF-8 BOM, mida programm loeb tekstina: esimene rida \"-- Sulvak 11\" ei ole "
         "seet\xf5ttu kommentaar ega sisalda koolonit ja j\xe4" "etakse vahele; salvesta fail ilma BOM-ita\n",
         "S.txt:1: the file begins with a UTF-8 BOM, which the program reads as text: the first line \"-- Sulvak 11\" "
         "is therefore not a comment and has no colon, and is skipped; save the file without the BOM\n"},
        // 6. a control byte inside an entry
        {"06: 05\t25 \n",
         "S.txt:1: minutis \"05\\x0925\" on juhtm\xe4rk 0x09: tabeldusm\xe4rk ega muu juhtm\xe4rk ei eralda "
         "minuteid\n",
         "S.txt:1: minute \"05\\x0925\" holds the control character 0x09: neither a tab nor any other control "
         "character separates minutes\n"},
        {"06: 05\0 \n"s,
         "S.txt:1: minutis \"05\\x00\" on juhtm\xe4rk 0x00: tabeldusm\xe4rk ega muu juhtm\xe4rk ei eralda "
         "minuteid\n",
         "S.txt:1: minute \"05\\x00\" holds the control character 0x00: neither a tab nor any other control "
         "character separates minutes\n"},
        // 7. a departure not later than the one before it
        // with advice that fits why: a row out of place, minutes out of
        // order, or a bus after midnight.
        {"06: 25 \n-- x\n06: 05 \n",
         "S.txt:3: v\xe4ljumine \"06:05\" ei ole hilisem kui eelmine, \"06:25\" real 1: programm vastab faili "
         "j\xe4rjekorras, mitte j\xe4rgmise bussiga; kirjuta read ajalises j\xe4rjekorras\n",
         "S.txt:3: departure \"06:05\" is not later than the one before, \"06:25\" on line 1: the program answers in "
         "file order, not with the next bus; write the rows in time order\n"},
        {"07: 05 \n06: 45 \n",
         "S.txt:2: v\xe4ljumine \"06:45\" ei ole hilisem kui eelmine, \"07:05\" real 1: programm vastab faili "
         "j\xe4rjekorras, mitte j\xe4rgmise bussiga; kirjuta read ajalises j\xe4rjekorras\n",
         "S.txt:2: departure \"06:45\" is not later than the one before, \"07:05\" on line 1: the program answers in "
         "file order, not with the next bus; write the rows in time order\n"},
        {"23: 40 \n00: 15 \n",
         "S.txt:2: v\xe4ljumine \"00:15\" ei ole hilisem kui eelmine, \"23:40\" real 1: programm vastab faili "
         "j\xe4rjekorras, mitte j\xe4rgmise bussiga; kui see buss v\xe4ljub p\xe4rast s\xfc" "da\xf6\xf6" "d, kirjuta "
         "tunniks 24\n",
         "S.txt:2: departure \"00:15\" is not later than the one before, \"23:40\" on line 1: the program answers in "
         "file order, not with the next bus; if this bus leaves after midnight, write its hour as 24\n"},
        {"24: 30 \n01: 15 \n",
         "S.txt:2: v\xe4ljumine \"01:15\" ei ole hilisem kui eelmine, \"24:30\" real 1: programm vastab faili "
         "j\xe4rjekorras, mitte j\xe4rgmise bussiga; kui see buss v\xe4ljub p\xe4rast s\xfc" "da\xf6\xf6" "d, kirjuta "
         "tunniks 25\n",
         "S.txt:2: departure \"01:15\" is not later than the one before, \"24:30\" on line 1: the program answers in "
         "file order, not with the next bus; if this bus leaves after midnight, write its hour as 25\n"},
        // The advice at its bound: a small hour is to 05, an evening's
        // from 18 and up to the hours after midnight.
        {"23: 40 \n05: 15 \n",
         "S.txt:2: v\xe4ljumine \"05:15\" ei ole hilisem kui eelmine, \"23:40\" real 1: programm vastab faili "
         "j\xe4rjekorras, mitte j\xe4rgmise bussiga; kui see buss v\xe4ljub p\xe4rast s\xfc" "da\xf6\xf6" "d, kirjuta "
         "tunniks 29\n",
         "S.txt:2: departure \"05:15\" is not later than the one before, \"23:40\" on line 1: the program answers in "
         "file order, not with the next bus; if this bus leaves after midnight, write its hour as 29\n"},
        {"23: 40 \n06: 15 \n",
         "S.txt:2: v\xe4ljumine \"06:15\" ei ole hilisem kui eelmine, \"23:40\" real 1: programm vastab faili "
         "j\xe4rjekorras, mitte j\xe4rgmise bussiga; kirjuta read ajalises j\xe4rjekorras\n",
         "S.txt:2: departure \"06:15\" is not later than the one before, \"23:40\" on line 1: the program answers in "
         "file order, not with the next bus; write the rows in time order\n"},
        {"18: 40 \n01: 15 \n",
         "S.txt:2: v\xe4ljumine \"01:15\" ei ole hilisem kui eelmine, \"18:40\" real 1: programm vastab faili "
         "j\xe4rjekorras, mitte j\xe4rgmise bussiga; kui see buss v\xe4ljub p\xe4rast s\xfc" "da\xf6\xf6" "d, kirjuta "
         "tunniks 25\n",
         "S.txt:2: departure \"01:15\" is not later than the one before, \"18:40\" on line 1: the program answers in "
         "file order, not with the next bus; if this bus leaves after midnight, write its hour as 25\n"},
        {"17: 40 \n01: 15 \n",
         "S.txt:2: v\xe4ljumine \"01:15\" ei ole hilisem kui eelmine, \"17:40\" real 1: programm vastab faili "
         "j\xe4rjekorras, mitte j\xe4rgmise bussiga; kirjuta read ajalises j\xe4rjekorras\n",
         "S.txt:2: departure \"01:15\" is not later than the one before, \"17:40\" on line 1: the program answers in "
         "file order, not with the next bus; write the rows in time order\n"},
        // A byte-order mark is one only at the start of the file: before a
        // later line it is text.
        {"06: 05 \n\xef\xbb\xbfLiin 11\n",
         "S.txt:2: rida \"\xef\xbb\xbfLiin 11\" ei ole kommentaar ega sisalda koolonit ja j\xe4" "etakse vahele\n",
         "S.txt:2: line \"ļ»æLiin 11\" is not a comment and has no colon, and is skipped\n"},
        {"06: 05 05 \n",
         "S.txt:1: v\xe4ljumine \"06:05\" ei ole hilisem kui eelmine, \"06:05\" real 1: programm vastab faili "
         "j\xe4rjekorras, mitte j\xe4rgmise bussiga; kirjuta rea minutid kasvavas j\xe4rjekorras\n",
         "S.txt:1: departure \"06:05\" is not later than the one before, \"06:05\" on line 1: the program answers in "
         "file order, not with the next bus; write the row's minutes in increasing order\n"},
        // Notepad's "Unicode", either way round: one finding, not one for
        // each of its bytes.
        {"\xff\xfe" "0\0" "6\0:\0 \0" "5\0 \0\n\0"s,
         "S.txt:1: fail on UTF-16 kodeeringus (Notepadis \x84Unicode\x93), mida programm ei loe; salvesta fail "
         "Notepadis kodeeringuga \x84" "ANSI\x93\n",
         "S.txt:1: the file is in the UTF-16 encoding (Notepad's “Unicode”), which the program does not read; save "
         "the file in Notepad with the encoding “ANSI”\n"},
    };
    for (const auto& c : cases) {
        const Tulemus r = kontrolliTekst(c.fail);
        const size_t summary = r.valja.rfind("S.txt: ");
        ASSERT_NE(summary, std::string::npos) << r.valja;
        EXPECT_EQ(r.valja.substr(0, summary), c.leid) << c.fail;
        EXPECT_EQ(r.leide, 1) << c.fail;
        if (tolgitav()) {
            EXPECT_EQ(englishFindings(c.fail), c.english) << c.fail;
        }
    }
}

TEST(Kontrolli, HarmlessLinesAreNoFindings) {
    // An empty line, a row that ends at its colon or separator, two spaces
    // with nothing after them, a CR after the last space.
    // Hours past 23 in time order: the service day's buses after midnight.
    for (const std::string& fail : {"\n"s, "\r\n"s, "06:\n"s, "06: \n"s, "06:\r\n"s, "06: 05  \n"s,
                                   "06: 05 \r\n"s, "-- 06:05 25\n"s, "-\n"s, "23: 40 \n24: 15 \n25: 05 \n"s}) {
        EXPECT_EQ(kontrolliTekst(fail + "26: 00 \n").leide, 0) << fail;
    }
}

TEST(Kontrolli, SummaryCountsDeparturesAsTheProgramReadsThem) {
    // No departure at all is a finding: every answer would be no more buses.
    const std::string tyhi = "S.txt: failis ei ole \xfchtki v\xe4ljumist: programm vastab igale kellaajale, et "
                             "t\xe4na bussi enam ei tule\nS.txt: 0 v\xe4ljumist, 1 leid\n";
    for (const std::string& fail : {""s, "-- Sulvak\n"s, "06: \n"s, "\r\n"s}) {
        const Tulemus r = kontrolliTekst(fail);
        EXPECT_EQ(r.valja.substr(r.valja.find("S.txt: f")), tyhi) << fail;
    }
    EXPECT_EQ(kontrolliTekst("06: 05 \n").valja, "S.txt: 1 v\xe4ljumine, 0 leidu\n");
    // Only 06:05 and 06:25 are read; the loss is one finding.
    const Tulemus r = kontrolliTekst("06: 05 25 45");
    EXPECT_EQ(r.valja.substr(r.valja.rfind("S.txt: ")), "S.txt: 2 v\xe4ljumist, 1 leid\n");
}

TEST(Kontrolli, CountsInBothLanguages) {
    // One of a thing and many, and the findings past the hundred written
    // out at that bound: none at 100, one at 101.
    std::string sada, sadaYks;
    for (int i = 0; i < 101; ++i) (i < 100 ? sada : sadaYks) += std::to_string(i) + ": 05 25\n";
    sadaYks = sada + sadaYks;
    const struct {
        std::string fail, viimased, english;
    } cases[] = {
        {"06: 05 \n", "S.txt: 1 v\xe4ljumine, 0 leidu\n", "S.txt: 1 departure, 0 findings\n"},
        {"06: 05 25 45", "S.txt: 2 v\xe4ljumist, 1 leid\n", "S.txt: 2 departures, 1 finding\n"},
        {"",
         "S.txt: failis ei ole \xfchtki v\xe4ljumist: programm vastab igale kellaajale, et t\xe4na bussi enam ei "
         "tule\nS.txt: 0 v\xe4ljumist, 1 leid\n",
         "S.txt: the file has no departure at all: the program answers every time with no more buses today\n"
         "S.txt: 0 departures, 1 finding\n"},
        {sada, "S.txt:100: tekst \"25\" rea viimase t\xfchiku j\xe4rel ei ole v\xe4ljumine: igale minutile peab "
               "j\xe4rgnema t\xfchik\nS.txt: 100 v\xe4ljumist, 100 leidu\n",
         "S.txt:100: text \"25\" after the row's last space is no departure: every minute must be followed by a "
         "space\nS.txt: 100 departures, 100 findings\n"},
        {sadaYks, "S.txt: veel 1 leid, mida ei n\xe4idata\nS.txt: 101 v\xe4ljumist, 101 leidu\n",
         "S.txt: 1 more finding, not shown\nS.txt: 101 departures, 101 findings\n"},
    };
    const auto lopp = [](const std::string& out, const std::string& viimased) {
        return out.size() < viimased.size() ? out : out.substr(out.size() - viimased.size());
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lopp(kontrolliTekst(c.fail).valja, c.viimased), c.viimased) << c.fail;
        if (tolgitav()) {
            EXPECT_EQ(lopp(english(c.fail), c.english), c.english) << c.fail;
        }
    }
}

TEST(Kontrolli, Utf8ForALinuxTerminal) {
    // The texts, and the file's bytes read as Windows-1257 (0xD0 is Š); the
    // name as it is given; a byte the code page lacks and a control byte
    // shown \xNN.
    std::string out;
    const Kontroll k = kontrolli(tekstiLugeja("S\xf5lna \xd0\xa1\x01\n06: 05 \n"), "Sõ.txt", tekstiKirjutaja(out),
                                 Kood::utf8);
    EXPECT_EQ(k.leide, 1);
    EXPECT_EQ(out, "Sõ.txt:1: rida \"Sõlna Š\\xA1\\x01\" ei ole kommentaar ega sisalda koolonit ja jäetakse vahele\n"
                   "Sõ.txt: 1 väljumine, 1 leid\n");
}

TEST(Kontrolli, AReadErrorGivesNoSummary) {
    std::string out;
    const Kontroll k = kontrolli(katkevLugeja("06: 05 25 45\n07:0"), "S.txt", tekstiKirjutaja(out));
    EXPECT_EQ(k.seis, Seis::lugemisviga);
    EXPECT_EQ(k.leide, 1);
    EXPECT_EQ(out, "S.txt:1: tekst \"45\" rea viimase t\xfchiku j\xe4rel ei ole v\xe4ljumine: igale minutile peab "
                   "j\xe4rgnema t\xfchik\n");
}

}  // namespace
