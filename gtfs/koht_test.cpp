#include "koht.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Of the stops asked for, few or many, each found by its id as the rows
// write it, and no other: ids of every length, ids that begin alike, and
// ids that share the slots of their first bytes, their last and their
// length, as a feed may write them to; those found by the keyed table
// alone are found as well.
TEST(Kohad, EachStopByItsIdAndNoOther) {
    std::vector<std::string> idd = {"1", "12", "123", "1234567", "12345678", "123456789", "1234567890123456",
                                    "12345678901234567890", "A", "a", "AB"};
    for (int i = 0; i < 10; ++i) idd.push_back("ABCDEFGH-" + std::to_string(i) + "-12345678");
    const std::vector<std::string> muud = {"", "2", "1234", "12345679", "1234567891", "ABCDEFGH-x-12345678",
                                           "ABCDEFGH-10-12345678", "b", "12345678901234567891"};
    for (const std::size_t lisa : {std::size_t{0}, std::size_t{1000}}) {
        std::vector<std::string> koik = idd;
        for (std::size_t i = 0; i < lisa; ++i) koik.push_back("S" + std::to_string(i));
        // A place of each, and one of two of them, as a station is.
        std::vector<Koht> kohad(koik.size() + 1);
        for (std::size_t i = 0; i < koik.size(); ++i) kohad[i].sihid.push_back({koik[i], {0}, 0});
        kohad.back().sihid.push_back({koik[1], {0}, 0});
        kohad.back().sihid.push_back({koik[2], {1}, 0});
        std::vector<const Koht*> k;
        for (const Koht& c : kohad) k.push_back(&c);
        const Kohad leitud(k);
        ASSERT_EQ(leitud.peatused.size(), koik.size());
        for (std::size_t i = 0; i < koik.size(); ++i) {
            EXPECT_EQ(leitud.leia(koik[i]), i) << koik[i];
            EXPECT_EQ(leitud.leia(" " + koik[i] + "\xc2\xa0"), i) << koik[i];  // as puhasId trims it
            EXPECT_EQ(leitud.peatused[i].jarjest, i == 1 || i == 2) << koik[i];
        }
        for (const std::string& id : muud) EXPECT_EQ(leitud.leia(id), Kohad::kPole) << id << " " << lisa;
    }
}

}  // namespace
