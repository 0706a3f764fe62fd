#include "csvlugeja.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tabel.h"

namespace {

using namespace std::string_literals;

// The minutes of D's file at which a departure aeg seconds into its service

// day leaves, on each of the service days s (as offsets from D).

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
           size_t puhver = 1 << 20, CsvPiirid piirid = {}, Tase tase = parimTase()) {
    Loetud r;
    CsvLugeja l(tekstiLugeja(tekst, plokk), std::move(veerud), puhver, piirid, tase);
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
                         "S3,\"kaks rida\"\n"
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
    EXPECT_EQ(r.read[2], (S{"kaks rida", "S3", ""}));
    EXPECT_EQ(r.read[3], (S{"", "S5", ""}));
    EXPECT_EQ(r.read[4], (S{"a\"b", "S6", ""}));
    EXPECT_EQ(r.read[5], (S{"x\"y", "S7", ""}));
    EXPECT_EQ(r.read[6], (S{"viimane", "S8", ""}));  // with no line end
    EXPECT_EQ(r.reanumbrid, (std::vector<long>{2, 4, 5, 7, 9, 10, 11}));
    EXPECT_EQ(r.valed, std::vector<long>{6});  // the wrong number of fields, by its line
}

TEST(CsvLugeja, LineEndsOfEveryKindCountOneLine) {
    const Loetud r = loe("a,b\r1,2\r\r3,4\r\n5,\"x y\"\r6,7\n8,9");
    EXPECT_EQ(r.read, (std::vector<S>{{"1", "2"}, {"3", "4"}, {"5", "x y"}, {"6", "7"}, {"8", "9"}}));
    EXPECT_EQ(r.reanumbrid, (std::vector<long>{2, 4, 5, 6, 7}));
    // A run of lone CRs, long enough to be skipped eight at a time, that
    // ends in CR LF: each a line, and the rows after at their lines, read
    // whole or in pieces.
    for (const size_t plokk : {SIZE_MAX, size_t{5}}) {
        const Loetud crt = loe("a,b\r" + std::string(15, '\r') + "\r\n1,2,3\n4,5", {"a", "b"}, plokk);
        EXPECT_EQ(crt.valed, std::vector<long>{18}) << plokk;
        EXPECT_EQ(crt.reanumbrid, std::vector<long>{19}) << plokk;
    }
    // A lone CR inside quotes is a line end too.
    const Loetud cr = loe("a,b\r1,2\r3,\"x\ry\"\r\n");
    EXPECT_EQ(cr.viga, CsvViga::reavahetus);
    EXPECT_EQ(cr.vigaRida, 3);
}

TEST(CsvLugeja, ALoneCrAtTheEndOfAChunk) {
    // The file's last line ends in a lone CR that is the last byte of a
    // chunk of the scan, at every level.
    for (const Tase t : tasemed()) {
        for (const size_t w : {16u, 32u, 64u}) {
            const std::string x(w - 3, 'x');
            const Loetud r = loe("a,b\r1," + x + "\r", {"a", "b"}, SIZE_MAX, 1 << 20, {}, t);
            EXPECT_EQ(r.viga, CsvViga::pole) << w;
            EXPECT_EQ(r.read, (std::vector<S>{{"1", x}})) << static_cast<int>(t) << " " << w;
            EXPECT_EQ(r.reanumbrid, std::vector<long>{2}) << static_cast<int>(t) << " " << w;
        }
    }
}

TEST(CsvLugeja, ReadsAndBuffersCutAnywhere) {
    // Quoted fields with unquoted ones after them, and lone CR line ends in
    // more bytes than the smallest buffers hold: all read by the slow path,
    // which must wait for a field cut at the end of what it has. A line
    // with no LF reaches that path cut only once the buffer holds more than
    // a row may be long: so the rows are held to 16 bytes here.
    const std::string tekst = "\xef\xbb\xbf" "a,b\r\n\"x, y\",zzzz\r\n2,3\r\n\r\n4,\"\"\"5\"\"\"\r6,7\r"
                              "\"8\",  nine \r10,eleven twelve\r";
    const Loetud koos = loe(tekst);
    EXPECT_EQ(koos.paised, (S{"a", "b"}));
    EXPECT_EQ(koos.read, (std::vector<S>{{"x, y", "zzzz"}, {"2", "3"}, {"4", "\"5\""}, {"6", "7"}, {"8", "nine"},
                                         {"10", "eleven twelve"}}));
    EXPECT_EQ(koos.reanumbrid, (std::vector<long>{2, 3, 5, 6, 7, 8}));
    // And a quote that runs across a lone CR, told at its line however cut.
    const std::string vale = "a,b\r1,2\r3,\"x\ry\",4\r";
    const CsvPiirid lyhikesed{16, 10};
    for (size_t plokk = 1; plokk <= 7; ++plokk) {
        for (size_t puhver : {size_t{16}, size_t{17}, size_t{64}, size_t{1} << 16}) {
            for (const CsvPiirid piirid : {CsvPiirid{}, lyhikesed}) {
                for (const Tase tase : tasemed()) {
                    EXPECT_EQ(loe(tekst, {"a", "b"}, plokk, puhver, piirid, tase), koos) << plokk << " " << puhver;
                    const Loetud v = loe(vale, {"a", "b"}, plokk, puhver, piirid, tase);
                    EXPECT_EQ(v.viga, CsvViga::reavahetus) << plokk << " " << puhver;
                    EXPECT_EQ(v.vigaRida, 3) << plokk << " " << puhver;
                }
            }
        }
    }
}

TEST(CsvLugeja, WhatEndsTheReading) {
    const struct {
        std::string tekst;
        CsvViga viga;
        long rida;
    } cases[] = {
        {"a,b\n1,\"open", CsvViga::lopetamata, 2},
        // A quote that runs across a line end, whether it closes later or not.
        {"a,b\n1,\"open\n2,3\n", CsvViga::reavahetus, 2},
        {"a,b\n1,\"x\"\"\n", CsvViga::reavahetus, 2},
        {"a,b\n1,2\n3,\"4,5\n6,7\n8,\"Kesklinn\"\n", CsvViga::reavahetus, 3},
        {"a,b\n1,2\n3,\"Downtown,0\n4,5\n6,Gate 2\",0\n", CsvViga::reavahetus, 3},  // closes before a comma
        {"a,b\n1,\"x\ny\"z\"\n", CsvViga::reavahetus, 2},
        {"a,b\n1,\"x\n" + std::string(kPikimRida + 100000, 'x'), CsvViga::reavahetus, 2},
        // The limits, on every path.
        {"a,b\n1,\"" + std::string(kPikimRida + 100000, 'x'), CsvViga::pikkRida, 2},
        {"a,b\n1,2\n" + std::string(kPikimRida + 10, 'x') + "\n", CsvViga::pikkRida, 3},
        {"a,b\n1,\"X\"" + std::string(kPikimRida * 2, ' ') + "\n", CsvViga::pikkRida, 2},  // blanks after a quote
        {"a,b\n1,\"" + std::string(kPikimRida - 3, 'x') + "\"\n", CsvViga::pikkRida, 2},  // one byte too many
        {"a,b\n1,2\n" + std::string(kEnimValju, ',') + "\n", CsvViga::paljuValju, 3},
        {"a,b\n1,2\n\"" + std::string(kEnimValju, ',') + "\"," + std::string(kEnimValju, ',') + "\n",
         CsvViga::paljuValju, 3},
        // Two byte-order marks, which would hide the first column's name;
        // one, and one later, are no such thing.
        {"\xef\xbb\xbf\xef\xbb\xbf" "a,b\n1,2\n", CsvViga::kaksBomi, 1},
        {"\xef\xbb\xbf\xef\xbb\xbf", CsvViga::kaksBomi, 1},
        {"\xef\xbb\xbf" "a,b\n\xef\xbb\xbf" "1,2\n", CsvViga::pole, 0},
        // Exactly at the limits: read, though of the wrong count of fields.
        {"a,b\n1," + std::string(kPikimRida - 2, 'x') + "\n", CsvViga::pole, 0},
        {"a," + std::string(kPikimRida - 2, 'x') + "\n1,2\n", CsvViga::pole, 0},  // the header's own path
        {"a,b\n1,\"" + std::string(kPikimRida - 4, 'x') + "\"\r\n", CsvViga::pole, 0},
        {"a,b\n" + std::string(kEnimValju - 1, ',') + "\n", CsvViga::pole, 0},
        {"a,b\n\"\"" + [] {
             std::string s;
             for (size_t i = 1; i < kEnimValju; ++i) s += ",\"\"";
             return s;
         }() + "\n",
         CsvViga::pole, 0},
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

TEST(CsvLugeja, OnlyTheColumnsAsked) {
    // A row split to one column, then to more: each as a whole split gives
    // it, and the record checked whole either way.
    using V = CsvLugeja::Valik;
    for (const Tase tase : tasemed()) {
        CsvLugeja l(tekstiLugeja("t, x ,s,u\nT1, 1 ,A,9\nT1,2,B\nT2,3,C,8\n"), {"s", "t", "u"}, 1 << 20, {}, tase);
        ASSERT_TRUE(l.loePaised());
        Kirje k;
        ASSERT_EQ(l.jargmine(k, CsvLugeja::ainult(1)), CsvLugeja::Samm::kirje);
        EXPECT_EQ(k[1], "T1");
        EXPECT_EQ(k[0], "");  // not split
        l.lisaVeerud(k, CsvLugeja::ainult(0));
        EXPECT_EQ(k[0], "A");
        l.lisaVeerud(k, CsvLugeja::ainult(2));
        EXPECT_EQ(k[2], "9");
        EXPECT_EQ(l.jargmine(k, V{0}), CsvLugeja::Samm::vale);  // three fields of four
        ASSERT_EQ(l.jargmine(k, CsvLugeja::ainult(1)), CsvLugeja::Samm::kirje);
        EXPECT_EQ(k[1], "T2");
        l.lisaVeerud(k, CsvLugeja::kKoik);
        EXPECT_EQ(k.v, (std::vector<std::string_view>{"C", "T2", "8"}));
    }
}

TEST(CsvLugeja, PastTheCommasKept) {
    // A row of 80 columns asked for in reverse, split one by one from the
    // last, past the commas a scan keeps the places of.
    std::string paised, rida;
    std::vector<std::string> veerud;
    for (int i = 0; i < 80; ++i) {
        paised += (i > 0 ? "," : "") + ("v" + std::to_string(i));
        rida += (i > 0 ? "," : "") + std::to_string(i * 7);
        veerud.push_back("v" + std::to_string(79 - i));
    }
    for (const Tase tase : tasemed()) {
        const std::string tekst = paised + "\n" + rida + "\n";
        CsvLugeja l(tekstiLugeja(tekst), veerud, 1 << 20, {}, tase);
        ASSERT_TRUE(l.loePaised());
        Kirje k;
        ASSERT_EQ(l.jargmine(k, CsvLugeja::ainult(0)), CsvLugeja::Samm::kirje);
        EXPECT_EQ(k[0], "553");  // the file's 80th
        for (size_t j = 1; j < 64; ++j) l.lisaVeerud(k, CsvLugeja::ainult(j));
        for (int i = 0; i < 80; ++i) EXPECT_EQ(k[static_cast<size_t>(79 - i)], std::to_string(i * 7)) << i;
    }
}

TEST(CsvLugeja, BlocksReadWhereTheyLie) {
    // Rows across the blocks read ahead, and of them the rows of trip K
    // kept across a block's start, one of them longer than the room before
    // a block: read from the blocks where they lie as from a buffer of the
    // reader's own.
    std::string t = "t,s\n";
    for (int i = 0; t.size() < Ennakko::kPlokk - 150000; ++i) t += "A," + std::to_string(i) + "\n";
    const std::size_t kAlgab = t.size();
    for (int i = 0; i < 21; ++i) t += "K," + (i == 10 ? std::string(200000, 'x') : std::to_string(i)) + "\n";
    const std::size_t kPikkus = t.size() - kAlgab;
    for (int i = 0; t.size() < 3 * Ennakko::kPlokk; ++i) t += "B," + std::to_string(i) + "\n";
    const auto loeKoik = [&](CsvLugeja& l) {
        std::vector<std::string> r;
        EXPECT_TRUE(l.loePaised());
        Kirje k;
        while (l.jargmine(k) == CsvLugeja::Samm::kirje) {
            r.push_back(std::to_string(k.rida) + " " + std::string(k[0]) + " " + std::string(k[1]).substr(0, 8));
            if (k[0] == "K" && !l.hoiab()) l.hoia();
            if (k[0] == "B" && l.hoiab()) {
                EXPECT_EQ(l.hoitud(), std::string_view(t).substr(kAlgab, kPikkus));
                l.unusta();
            }
        }
        EXPECT_EQ(l.viga(), CsvViga::pole);
        return r;
    };
    CsvLugeja omas(tekstiLugeja(t, 4096), {"t", "s"});
    CsvLugeja plokkides(std::make_unique<Ennakko>(tekstiLugeja(t, 4096)), {"t", "s"});
    EXPECT_EQ(loeKoik(omas), loeKoik(plokkides));
    EXPECT_GT(kPikkus, Ennakko::kEes);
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
    // The same reader, for other bytes: as new, from their line.
    uuesti.loeUuesti(tekstiLugeja("T9,\"Z\"\nT9,Y"), 7);
    ASSERT_EQ(uuesti.jargmine(k), CsvLugeja::Samm::kirje);
    EXPECT_EQ(std::make_pair(std::string(k[1]), k.rida), std::make_pair(std::string("Z"), 7L));
    ASSERT_EQ(uuesti.jargmine(k), CsvLugeja::Samm::kirje);
    EXPECT_EQ(std::make_pair(std::string(k[1]), k.rida), std::make_pair(std::string("Y"), 8L));
    EXPECT_EQ(uuesti.jargmine(k), CsvLugeja::Samm::lopp);
    l.unusta();
    EXPECT_EQ(l.hoitud(), "");
    // Kept bytes at their bound are kept, whatever the buffer holds past
    // them; a byte more, and they are let go.
    for (const std::size_t liigne : {0u, 1u}) {
        const std::string rida = "T1," + std::string(1020, 'x') + "\n";  // 1 KiB
        std::string t = "t,s\n";
        for (std::size_t i = 0; i < CsvLugeja::kEnimHoitud / rida.size(); ++i) t += rida;
        t.insert(t.size() - 1, liigne, 'x');
        t += "T2,D\n" + std::string(3 << 20, '\n');
        CsvLugeja suur(tekstiLugeja(t, 1 << 20), {"t", "s"});
        ASSERT_TRUE(suur.loePaised());
        ASSERT_EQ(suur.jargmine(k), CsvLugeja::Samm::kirje);
        suur.hoia();
        while (suur.jargmine(k) == CsvLugeja::Samm::kirje && k[0] == "T1") {
        }
        EXPECT_EQ(k[0], "T2");
        EXPECT_EQ(suur.hoiab(), liigne == 0);
        EXPECT_EQ(suur.hoitud().size(), liigne == 0 ? CsvLugeja::kEnimHoitud : 0);
    }
}

}  // namespace

namespace {

// Of a file read record by record, each record as its line and fields, or
// "vale"; with ohita, each record's run of its first column skipped after
// it as far as ohita goes (with kolmas, only its rows whose third column
// reads "jah"), and what is skipped marked with a '-' before it, as the
// plain read gives it.
std::vector<std::string> loeOhitades(const std::string& tekst, size_t plokk, size_t puhver, Tase tase, int ohita) {
    const std::vector<std::string> koik = ohita == 0 ? std::vector<std::string>{} : loeOhitades(tekst, plokk, puhver, tase, 0);
    CsvLugeja l(tekstiLugeja(tekst, plokk), {"t", "s", "k"}, puhver, {}, tase);
    std::vector<std::string> r;
    if (!l.loePaised()) return r;
    Kirje k;
    for (;;) {
        const CsvLugeja::Samm s = l.jargmine(k);
        if (s == CsvLugeja::Samm::lopp || s == CsvLugeja::Samm::viga) break;
        if (s == CsvLugeja::Samm::vale) {
            r.push_back(std::to_string(k.rida) + " vale");
            continue;
        }
        r.push_back(std::to_string(k.rida) + " " + std::string(k[0]) + "|" + std::string(k[1]) + "|" + std::string(k[2]));
        if (ohita == 0) continue;
        const std::string t(k[0]);
        const size_t n = ohita == 2 ? l.ohita(0, t, 2, [](std::string_view v) { return v == "jah"; }) : l.ohita(0, t);
        for (size_t i = 0; i < n; ++i) {
            const size_t j = r.size();
            r.push_back("-" + (j < koik.size() ? koik[j] : "?"));
        }
    }
    return r;
}

TEST(CsvLugeja, SkipsWhatJargmineWouldGive) {
    // Runs of a trip broken by every kind of line the fast path does not
    // read, or reads as no record: each ends the skipping, and the rest of
    // the run is skipped after it.
    const std::string tekst =
        "t,s,k\n"
        "A,1,jah\nA,2,jah\nA, 3 ,jah\n A ,4,jah\nA,5,ei\nA,6,jah\n"
        "A,\"7\",jah\nA,8,jah\n"        // a quote
        "A,9\nA,10,jah\n"               // too few fields
        "A,11,jah,x\nA,12,jah\n"        // too many
        "\nA,13,jah\n"                  // a blank line
        "A,14,jah\r\nA,15,jah\r\n"      // CR LF
        "A,16,jah\rA,17,jah\n"          // a lone CR
        "B,1,jah\nB,2,jah\n"            // another trip
        "AA,1,jah\nA,18,jah\n"
        "A,19,jah";                     // no line end at the end
    const std::vector<std::string> yks = {
        "2 A|1|jah", "-3 A|2|jah", "-4 A|3|jah", "-5 A|4|jah", "-6 A|5|ei", "-7 A|6|jah", "8 A|7|jah", "-9 A|8|jah",
        "10 vale", "11 A|10|jah", "12 vale", "13 A|12|jah", "15 A|13|jah", "-16 A|14|jah", "-17 A|15|jah",
        "18 A|16|jah", "-19 A|17|jah", "20 B|1|jah", "-21 B|2|jah", "22 AA|1|jah", "23 A|18|jah", "24 A|19|jah"};
    std::vector<std::string> kaks = yks;
    kaks[4] = "6 A|5|ei";
    for (const Tase tase : tasemed()) {
        EXPECT_EQ(loeOhitades(tekst, SIZE_MAX, 1 << 20, tase, 1), yks) << static_cast<int>(tase);
        EXPECT_EQ(loeOhitades(tekst, SIZE_MAX, 1 << 20, tase, 2), kaks) << static_cast<int>(tase);
        // Cut anywhere, it skips only what it has read, and only what it
        // should: the rest jargmine reads as it always does.
        for (const size_t plokk : {size_t{1}, size_t{7}, SIZE_MAX}) {
            for (const size_t puhver : {size_t{16}, size_t{100}}) {
                const std::vector<std::string> koik = loeOhitades(tekst, plokk, puhver, tase, 0);
                for (const int ohita : {1, 2}) {
                    std::vector<std::string> r = loeOhitades(tekst, plokk, puhver, tase, ohita);
                    for (size_t i = 0; i < r.size(); ++i) {
                        const std::vector<std::string>& oige = ohita == 1 ? yks : kaks;
                        if (r[i][0] == '-') {
                            EXPECT_EQ(r[i], oige[i]) << plokk << " " << puhver;
                            r[i].erase(0, 1);
                        }
                    }
                    EXPECT_EQ(r, koik) << static_cast<int>(tase) << " " << plokk << " " << puhver;
                }
            }
        }
    }
}

TEST(CsvLugeja, SkippedRowsAreKept) {
    // The rows skipped after hoia() are among the kept bytes, read again as
    // the records they are.
    CsvLugeja l(tekstiLugeja("t,s\nT1,A\nT1,B\nT1,C\nT2,D\n"), {"t", "s"});
    ASSERT_TRUE(l.loePaised());
    Kirje k;
    ASSERT_EQ(l.jargmine(k), CsvLugeja::Samm::kirje);
    l.hoia();
    EXPECT_EQ(l.ohita(0, "T1"), 2u);
    ASSERT_EQ(l.jargmine(k), CsvLugeja::Samm::kirje);
    EXPECT_EQ(k[0], "T2");
    EXPECT_EQ(l.hoitud(), "T1,A\nT1,B\nT1,C\n");
    EXPECT_EQ(l.ohita(1, "nothing"), 0u);
}

}  // namespace
