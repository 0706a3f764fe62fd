/*
 * Writes and reads the file beside a feed in a temporary folder: once to see the fields come back
 * as they were, and once with something other than a regular file in its place. Warnings are
 * gathered in a string, so that a test can ask for silence or for a certain message. The feed
 * itself is never made, as its path alone names the file.
 */
#include "kulg.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "kanal.h"

namespace {

// A folder of its own for a test, removed after it.
struct Kaust {
    std::string tee;
    Kaust() {
        // An array and not a pointer to the literal, since mkdtemp writes the folder's name over
        // the X's.
        char mall[] = "/tmp/kulg_test.XXXXXX";
        tee = ::mkdtemp(mall);
    }
    ~Kaust() { std::filesystem::remove_all(tee); }
};

std::string sisu(const std::string& tee) {
    std::ifstream f(tee);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(Kulg, WhatIsWrittenIsReadBack) {
    Kaust k;
    const std::string feed = k.tee + "/gtfs.zip";
    std::string said;
    Teated t{tekstiKirjutaja(said), {}};
    Kulg a;
    a.v = {"https://peatus.ee/gtfs.zip", "\"v2\"", "Sun, 20 Dec 2026 10:00:00 GMT"};
    a.fail = "-";
    // Three different days, so that two fields swapped in writing or reading would show.
    a.tingimusteta = 20441;
    a.lopp = 20442;
    a.vigaPaev = 20443;
    a.viga = "HTTP 500";
    kirjutaKulg(feed, a, t);
    const Kulg b = loeKulg(feed, t);
    EXPECT_EQ(said, "");
    EXPECT_EQ(b.v.url, a.v.url);
    EXPECT_EQ(b.v.etag, a.v.etag);
    EXPECT_EQ(b.v.muudetud, a.v.muudetud);
    EXPECT_EQ(b.fail, "-");
    EXPECT_EQ(b.tingimusteta, a.tingimusteta);
    EXPECT_EQ(b.lopp, a.lopp);
    EXPECT_EQ(b.vigaPaev, a.vigaPaev);
    EXPECT_EQ(b.viga, "HTTP 500");
}

TEST(Kulg, NoRegularFileIsNeitherReadNorWrittenThrough) {
    Kaust k;
    const std::string feed = k.tee + "/gtfs.zip";
    const std::string muu = k.tee + "/muu";
    {
        std::ofstream f(muu);
        f << "URL x\n";
    }
    for (const char* kuidas : {"link", "dangling link", "FIFO", "folder"}) {
        const std::string kulg = kulgFail(feed);
        // Clears what the last round left; a link is removed itself, and its target muu stays for
        // the next check.
        std::filesystem::remove_all(kulg);
        const std::string s(kuidas);
        int r = 0;
        if (s == "link") r = ::symlink(muu.c_str(), kulg.c_str());
        if (s == "dangling link") r = ::symlink((k.tee + "/pole").c_str(), kulg.c_str());
        if (s == "FIFO") r = ::mkfifo(kulg.c_str(), 0600);
        if (s == "folder") r = ::mkdir(kulg.c_str(), 0700);
        ASSERT_EQ(r, 0) << kuidas;
        std::string said;
        Teated t{tekstiKirjutaja(said), {}};
        Kulg a;
        a.v.url = "https://peatus.ee/gtfs.zip";
        // This Kulg was not read from the file, so kirjutamatu is false and the write must find
        // out by itself what is there.
        kirjutaKulg(feed, a, t);
        EXPECT_EQ(sisu(muu), "URL x\n") << kuidas;
        EXPECT_NE(said.find("ei ole tavaline fail: seda ei kirjutata"), std::string::npos) << kuidas << said;
        said.clear();
        // Links are refused by the open itself; the FIFO and the folder do open, and are refused
        // by their type after it. Both ways must end in the same warning and mark.
        const Kulg b = loeKulg(feed, t);
        EXPECT_EQ(b.v.url, "") << kuidas;
        EXPECT_TRUE(b.kirjutamatu) << kuidas;
        EXPECT_NE(said.find("ei ole tavaline fail: seda ei loeta ega kirjutata"), std::string::npos) << kuidas << said;
        struct stat st;
        EXPECT_EQ(::stat((k.tee + "/pole").c_str(), &st), -1) << kuidas;  // nothing made through the link
    }
}

}  // namespace
