#include "skann.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

struct Leid {
    Rivi r;
    std::vector<uint32_t> komad;

    bool operator==(const Leid& o) const {
        return r.kuidas == o.r.kuidas && r.lopp == o.r.lopp && r.komasid == o.r.komasid && komad == o.komad;
    }
};

// The rule, a byte at a time, as the reader's fast path must find a line.
Leid reegel(const std::string& d, std::size_t alg, std::size_t mahub) {
    Leid l{{Rivi::otsas, d.size(), 0}, {}};
    for (std::size_t q = alg; q < d.size(); ++q) {
        const bool crLf = d[q] == '\r' && q + 1 < d.size() && d[q + 1] == '\n';
        if (d[q] == '\n' || d[q] == '"' || (d[q] == '\r' && !crLf)) {
            l.r = {d[q] == '\n' ? Rivi::lf : Rivi::erand, q, l.r.komasid};
            break;
        }
        if (d[q] == ',') {
            if (l.komad.size() < mahub) l.komad.push_back(static_cast<uint32_t>(q - alg));
            ++l.r.komasid;
        }
    }
    return l;
}

// A scan of tekst from alg at level t, with room for mahub commas, in a
// window of aken blocks, with bytes past the end that must not matter.
Leid skann(Tase t, const std::string& tekst, std::size_t alg = 0, std::size_t mahub = 64, std::size_t aken = 64) {
    const std::string puhver = tekst + std::string(64, '\n');
    Skanner s(t, aken);
    s.ava(puhver.data(), tekst.size());
    std::vector<uint32_t> komad(mahub);
    const Rivi r = s.rivi(alg, komad.data(), mahub);
    komad.resize(std::min(r.komasid, mahub));
    return {r, komad};
}

TEST(Skanner, WhereALineEndsAndWhatItHolds) {
    const struct {
        std::string tekst;
        Rivi::Kuidas kuidas;
        std::size_t lopp, komasid;
    } cases[] = {
        {"a,b,c\nd", Rivi::lf, 5, 2},
        {"a,b,c\r\nd", Rivi::lf, 6, 2},     // the CR of CR LF is the line end's
        {"a,b\"c\n", Rivi::erand, 3, 1},    // a quote: the slow path's
        {"a,b\rc\n", Rivi::erand, 3, 1},    // a lone CR
        {"a,b\r", Rivi::erand, 3, 1},       // a CR at the end: what follows is not known
        {"a,b,c", Rivi::otsas, 5, 2},
        {"", Rivi::otsas, 0, 0},
        {std::string(31, 'x') + "\r\nz", Rivi::lf, 32, 0},  // CR LF across a chunk of 32
        {std::string(15, 'x') + "\r\nz", Rivi::lf, 16, 0},  // and of 16
        {std::string(31, ',') + "\rz", Rivi::erand, 31, 31},
        {std::string(70, ',') + "\n", Rivi::lf, 70, 70},  // more commas than places
        {std::string(200, ',') + "\n", Rivi::lf, 200, 200},  // across windows of a block
        // A lone CR at the very last byte of a chunk of 16, 32 and 64, with
        // more to come and at the end, and a CR LF across each.
        {std::string(15, 'x') + "\rz\n", Rivi::erand, 15, 0},
        {std::string(31, 'x') + "\rz\n", Rivi::erand, 31, 0},
        {std::string(63, 'x') + "\rz\n", Rivi::erand, 63, 0},
        {std::string(15, 'x') + "\r", Rivi::erand, 15, 0},
        {std::string(31, 'x') + "\r", Rivi::erand, 31, 0},
        {std::string(63, 'x') + "\r", Rivi::erand, 63, 0},
        {std::string(63, 'x') + "\r\nz", Rivi::lf, 64, 0},
        {std::string(127, 'x') + "\r\nz", Rivi::lf, 128, 0},
        // The bytes past the end are not the line's: here all LF.
        {std::string(64, 'x'), Rivi::otsas, 64, 0},
        {std::string(65, ','), Rivi::otsas, 65, 65},
    };
    for (const Tase t : tasemed()) {
        for (const std::size_t aken : {1u, 64u}) {
            for (const auto& c : cases) {
                const Leid l = skann(t, c.tekst, 0, 64, aken);
                EXPECT_EQ(l.r.kuidas, c.kuidas) << static_cast<int>(t) << " " << c.tekst;
                EXPECT_EQ(l.r.lopp, c.lopp) << static_cast<int>(t) << " " << c.tekst;
                EXPECT_EQ(l.r.komasid, c.komasid) << static_cast<int>(t) << " " << c.tekst;
            }
        }
    }
    EXPECT_EQ(skann(Tase::baidid, "ab,c,,d\n").komad, (std::vector<uint32_t>{2, 4, 5}));
    EXPECT_EQ(skann(Tase::baidid, "x,ab,c,,d\n", 2).komad, (std::vector<uint32_t>{2, 4, 5}));
}

TEST(Skanner, EveryLevelAsTheRule) {
    // Lines of the bytes that matter and others, of every length around the
    // blocks and windows, from every start, with room for few commas and
    // many; and each level's masks as the byte loop's.
    std::mt19937 juhus(12345);
    const char kTahed[] = {',', ',', 'x', 'y', '\n', '\r', '"', ' ', '\0', '\xff'};
    for (int katse = 0; katse < 3000; ++katse) {
        std::string tekst(juhus() % 300, 'a');
        const auto tihedus = static_cast<unsigned>(2 + juhus() % 30);
        for (char& c : tekst) {
            if (juhus() % tihedus == 0) c = kTahed[juhus() % sizeof kTahed];
        }
        const std::size_t alg = tekst.empty() ? 0 : juhus() % tekst.size();
        const std::size_t mahub = juhus() % 2 == 0 ? 64 : juhus() % 5;
        const std::size_t aken = 1 + juhus() % 3;
        const Leid oige = reegel(tekst, alg, mahub);
        for (const Tase t : tasemed()) {
            EXPECT_EQ(skann(t, tekst, alg, mahub, aken), oige) << static_cast<int>(t) << " " << alg << " " << tekst;
        }
        std::string plokid = tekst + std::string(64 - tekst.size() % 64, 'z');
        std::vector<Maskid> baidid(plokid.size() / 64), teised(plokid.size() / 64);
        maskid(Tase::baidid, plokid.data(), baidid.size(), baidid.data());
        for (const Tase t : tasemed()) {
            maskid(t, plokid.data(), teised.size(), teised.data());
            for (std::size_t j = 0; j < baidid.size(); ++j) {
                EXPECT_EQ(teised[j].lf, baidid[j].lf) << static_cast<int>(t);
                EXPECT_EQ(teised[j].cr, baidid[j].cr) << static_cast<int>(t);
                EXPECT_EQ(teised[j].koma, baidid[j].koma) << static_cast<int>(t);
                EXPECT_EQ(teised[j].jutumark, baidid[j].jutumark) << static_cast<int>(t);
            }
        }
    }
}

TEST(Skanner, OneScanForManyLines) {
    // Lines read one after another in a window, then the bytes moved and
    // more of them: what was scanned before is not taken for them.
    for (const Tase t : tasemed()) {
        std::string d = std::string(100, 'x') + ",y\n" + std::string(10, ',') + "\n" + std::string(80, '\n');
        Skanner s(t, 2);
        s.ava(d.data(), 115);
        uint32_t komad[4];
        Rivi r = s.rivi(0, komad, 4);
        EXPECT_EQ(r.lopp, 102u);
        EXPECT_EQ(r.komasid, 1u);
        EXPECT_EQ(komad[0], 100u);
        r = s.rivi(103, komad, 4);
        EXPECT_EQ(r.kuidas, Rivi::lf);
        EXPECT_EQ(r.komasid, 10u);
        d.replace(0, 103, std::string(103, ','));
        s.ava(d.data(), 115);
        r = s.rivi(0, komad, 4);
        EXPECT_EQ(r.komasid, 103u + 10u) << static_cast<int>(t);
    }
}

}  // namespace
