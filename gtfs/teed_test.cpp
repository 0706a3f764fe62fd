#include "teed.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A tree of folders, files and links, made afresh for each test.
class Teed : public testing::Test {
protected:
    void SetUp() override {
        char t[] = "/tmp/teed-XXXXXX";
        ASSERT_NE(::mkdtemp(t), nullptr);
        juur_ = t;
        for (const char* k : {"d", "d/e"}) ASSERT_EQ(::mkdir((juur_ + "/" + k).c_str(), 0777), 0);
        for (const char* f : {"x.txt", "d/y.txt"}) ::close(::open((juur_ + "/" + f).c_str(), O_CREAT | O_WRONLY, 0666));
        const struct {
            const char *mis, *kuhu;
        } lingid[] = {{"d", "l"},           {"x.txt", "lx"},         {"puudu.txt", "rippuv"},
                      {"../x.txt", "d/yles"}, {"ring", "ring"},       {"d/e", "le"},
                      {"lx", "llx"}};
        for (const auto& l : lingid) ASSERT_EQ(::symlink(l.mis, (juur_ + "/" + l.kuhu).c_str()), 0);
        ASSERT_EQ(::link((juur_ + "/x.txt").c_str(), (juur_ + "/kova.txt").c_str()), 0);
    }
    void TearDown() override { (void)std::system(("rm -rf " + juur_).c_str()); }

    Tee t(const std::string& tee) const { return lahenda(tee.front() == '/' ? tee : juur_ + "/" + tee); }
    std::string juur_;
};

TEST_F(Teed, OneFileHoweverItIsNamed) {
    const struct {
        const char *a, *b;
        bool sama;
    } juhud[] = {
        {"x.txt", "./x.txt", true},
        {"x.txt", "d/../x.txt", true},
        {"x.txt", "uus/../x.txt", true},      // a folder not there yet, and its ".."
        {"x.txt", "uus/a/../../x.txt", true},
        {"x.txt", "d//..//x.txt", true},
        {"x.txt", "lx", true},                // a link to it
        {"x.txt", "llx", true},               // a link to a link
        {"x.txt", "d/yles", true},            // a relative link, from its own folder
        {"x.txt", "kova.txt", true},          // a second hard link
        {"x.txt", "l/../x.txt", true},        // ".." from where the link led
        {"d/y.txt", "l/y.txt", true},         // through a link to the folder
        {"d/y.txt", "le/../y.txt", true},
        {"puudu.txt", "rippuv", true},        // a dangling link and what it names
        {"d/uus.txt", "l/uus.txt", true},     // not there yet, through a link to its folder
        {"uus/a.txt", "./uus//a.txt", true},
        {"x.txt", "d/x.txt", false},
        {"x.txt", "X.txt", false},
        {"uus/a.txt", "uus/b.txt", false},
        {"uus/a.txt", "muu/a.txt", false},
        {"puudu.txt", "d/puudu.txt", false},
    };
    for (const auto& j : juhud) {
        EXPECT_EQ(sama(t(j.a), t(j.b)), j.sama) << j.a << " " << j.b;
    }
}

TEST_F(Teed, WhereTheFileGoes) {
    const struct {
        const char* tee;
        const char* kaust;  // below the tree
        const char* nimi;
        int viga;
        bool kaustOn;
    } juhud[] = {
        {"x.txt", "", "x.txt", 0, true},
        {"lx", "", "x.txt", 0, true},
        {"l/y.txt", "d/", "y.txt", 0, true},
        {"rippuv", "", "puudu.txt", 0, true},
        {"uus/a/b.txt", "uus/a/", "b.txt", 0, false},
        {"uus/../b.txt", "", "b.txt", 0, true},
        {"d", "d/", "", 0, true},            // a folder names no file
        {"d/e/", "d/e/", "", 0, true},
        {"uus/", "uus/", "", 0, false},
        {"ring", "", "ring", ELOOP, true},
        {"x.txt/a.txt", "x.txt/", "a.txt", ENOTDIR, false},
    };
    for (const auto& j : juhud) {
        const Tee r = t(j.tee);
        EXPECT_EQ(r.kaust, juur_ + "/" + j.kaust) << j.tee;
        EXPECT_EQ(r.nimi, j.nimi) << j.tee;
        EXPECT_EQ(r.viga, j.viga) << j.tee;
        EXPECT_EQ(r.kaustOn(), j.kaustOn) << j.tee;
    }
    EXPECT_EQ(lahenda("a.txt").kaust, "");
    EXPECT_EQ(lahenda("../a.txt").kaust, "../");
    EXPECT_EQ(lahenda("/").kaust, "/");
}

TEST_F(Teed, AFileInAFolder) {
    EXPECT_TRUE(kaustas(t("d/y.txt"), t("d")));
    EXPECT_TRUE(kaustas(t("l/y.txt"), t("d/")));
    EXPECT_TRUE(kaustas(t("d/yles"), t(".")));
    EXPECT_TRUE(kaustas(t("uus/a.txt"), t("uus")));
    EXPECT_FALSE(kaustas(t("d/e/z.txt"), t("d")));
    EXPECT_FALSE(kaustas(t("uus/a/b.txt"), t("uus")));
    EXPECT_FALSE(kaustas(t("d"), t(".")));  // a folder is no file in it
}

}  // namespace
