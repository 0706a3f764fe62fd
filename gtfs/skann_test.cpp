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

// A scan of tekst from alg at level t, with room for mahub commas and the
// bytes past the end that a scan may read.
Leid skann(Tase t, const std::string& tekst, std::size_t alg = 0, std::size_t mahub = 64) {
    std::string puhver = tekst + std::string(32, '\0');
    std::vector<uint32_t> komad(mahub);
    const Rivi r = skanni(t, puhver.data(), alg, tekst.size(), komad.data(), mahub);
    komad.resize(std::min(r.komasid, mahub));
    return {r, komad};
}

TEST(Skanni, WhereALineEndsAndWhatItHolds) {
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
        // A lone CR at the very last byte of a chunk of 16, 32 and 64, with
        // more to come and at the end, and a CR LF across each.
        {std::string(15, 'x') + "\rz\n", Rivi::erand, 15, 0},
        {std::string(31, 'x') + "\rz\n", Rivi::erand, 31, 0},
        {std::string(63, 'x') + "\rz\n", Rivi::erand, 63, 0},
        {std::string(15, 'x') + "\r", Rivi::erand, 15, 0},
        {std::string(31, 'x') + "\r", Rivi::erand, 31, 0},
        {std::string(63, 'x') + "\r", Rivi::erand, 63, 0},
        {std::string(63, 'x') + "\r\nz", Rivi::lf, 64, 0},
    };
    for (const Tase t : tasemed()) {
        for (const auto& c : cases) {
            const Leid l = skann(t, c.tekst);
            EXPECT_EQ(l.r.kuidas, c.kuidas) << static_cast<int>(t) << " " << c.tekst;
            EXPECT_EQ(l.r.lopp, c.lopp) << static_cast<int>(t) << " " << c.tekst;
            EXPECT_EQ(l.r.komasid, c.komasid) << static_cast<int>(t) << " " << c.tekst;
        }
    }
    EXPECT_EQ(skann(Tase::baidid, "ab,c,,d\n").komad, (std::vector<uint32_t>{2, 4, 5}));
}

TEST(Skanni, EveryLevelAsTheByteLoop) {
    // Lines of the bytes that matter and others, of every length around the
    // chunks, from every start, with room for few commas and many.
    std::mt19937 juhus(12345);
    const char kTahed[] = {',', ',', 'x', 'y', '\n', '\r', '"', ' '};
    for (int katse = 0; katse < 3000; ++katse) {
        std::string tekst(juhus() % 100, 'a');
        for (char& c : tekst) {
            if (juhus() % 3 == 0) c = kTahed[juhus() % sizeof kTahed];
        }
        const std::size_t alg = tekst.empty() ? 0 : juhus() % tekst.size();
        const std::size_t mahub = juhus() % 2 == 0 ? 64 : juhus() % 5;
        const Leid oige = skann(Tase::baidid, tekst, alg, mahub);
        for (const Tase t : tasemed()) EXPECT_EQ(skann(t, tekst, alg, mahub), oige) << static_cast<int>(t) << " " << tekst;
    }
}

}  // namespace
