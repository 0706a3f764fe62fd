#include "koht.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "feed.h"
#include "peatused.h"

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

// A station of n platforms, each found once, and by its id, past the
// handful compared one by one too.
TEST(LeiaKoht, EachStopOfAStationOnceByItsId) {
    for (const int n : {1, 8, 9, 12}) {
        std::string mall = ::testing::TempDir() + "koht_test.XXXXXX";
        char* const kaust = mkdtemp(mall.data());
        ASSERT_NE(kaust, nullptr);
        const std::string tee = std::string(kaust) + "/stops.txt";
        std::string tekst = "stop_id,stop_name,location_type,parent_station\nJ,Suur jaam,1,\n";
        for (int i = 0; i < n; ++i) tekst += "P" + std::to_string(i) + ",Suur jaam,0,J\n";
        FILE* f = std::fopen(tee.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(tekst.c_str(), f);
        std::fclose(f);
        {
            Tulemus<std::unique_ptr<Feed>> feed = avaFeed(kaust);
            ASSERT_TRUE(feed);
            std::string err;
            Teated t{tekstiKirjutaja(err), {}};
            Peatused pp;
            ASSERT_TRUE(loePeatused(**feed, t, pp));
            const Tulemus<Koht> k = leiaKoht(**feed, t, pp, "stop_id:J", Kell(nullptr));
            ASSERT_TRUE(k) << n;
            ASSERT_EQ(k->sihid.size(), static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i) {
                EXPECT_EQ(k->sihid[static_cast<std::size_t>(i)].id, "P" + std::to_string(i));
                EXPECT_EQ(k->leia("P" + std::to_string(i)), &k->sihid[static_cast<std::size_t>(i)]) << n << " " << i;
            }
            EXPECT_EQ(k->leia("J"), nullptr);
            EXPECT_EQ(k->leia("P" + std::to_string(n)), nullptr);
        }
        ::unlink(tee.c_str());
        ::rmdir(kaust);
    }
}

}  // namespace
