#include "aadress.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(Naidatav, NoPartOfAUserOrAPassword) {
    EXPECT_EQ(naidatav("https://peatus.ee/gtfs/gtfs.zip"), "https://peatus.ee/gtfs/gtfs.zip");
    EXPECT_EQ(naidatav("https://keeper:s3cret@peatus.ee/gtfs.zip"), "https://peatus.ee/gtfs.zip");
    EXPECT_EQ(naidatav("https://keeper@peatus.ee/gtfs.zip"), "https://peatus.ee/gtfs.zip");
    EXPECT_EQ(naidatav("http://keeper:Pa#w0rd@host/x"), "http://host/x");
    EXPECT_EQ(naidatav("http://keeper:Pa?w0rd@host/x"), "http://host/x");
    EXPECT_EQ(naidatav("http://keeper:Pa@w0rd?@host/x"), "http://host/x");
    EXPECT_EQ(naidatav("http://keeper:Pa/w0rd@host/x?q=1"), "http://host/x?q=1");
    EXPECT_EQ(naidatav("keeper:s3cret@host/x"), "host/x");  // no scheme
    EXPECT_EQ(naidatav("http://host/x?mail=a@b"), "http://b");  // less shown, never a secret
    EXPECT_EQ(naidatav("http://host/\x1b[2J"), "http://host/\\x1B[2J");
}

TEST(AadressiViga, AUserPartThatCannotBeToldFromTheHost) {
    const struct {
        const char* url;
        bool hea;
    } kCases[] = {
        {"https://peatus.ee/gtfs/gtfs.zip", true},
        {"https://keeper:s3cret@peatus.ee/gtfs.zip", true},
        {"https://keeper:s3%40cr%2Ft@peatus.ee/gtfs.zip?x=1#y", true},
        {"http://keeper:Pa#w0rd@host/", false},
        {"http://keeper:Pa?w0rd@host/", false},
        {"http://keeper:Pa@w0rd?@host/", false},
        {"http://keeper:Pa/w0rd@host/", false},
        {"http://me@corp.ee:s3cret@host/", false},
        {"http://host/path@x", false},
        {"http://host?a@b", false},
    };
    for (const auto& c : kCases) EXPECT_EQ(!aadressiViga(c.url), c.hea) << c.url;
}

TEST(PuhvriViga, WhatLibcurlCouldNotUse) {
    const struct {
        const char* p;
        const char* miks;  // nullptr: usable
    } kCases[] = {
        {"http://proxy:3128", nullptr},
        {"proxy:3128", nullptr},
        {"http://keeper:s3cret@proxy:3128/", nullptr},
        {"socks5h://[::1]:1080", nullptr},
        {"HTTPS://proxy", nullptr},
        {"socks9://keeper:Pa55@proxy:1", "tundmatu skeem"},
        {"http://keeper:Pa#55@proxy:1", "märk # või ?"},
        {"http://keeper:Pa?55@proxy:1", "märk # või ?"},
        {"http://keeper:Pa/55@proxy:1", "tee hosti järel"},
        {"http://keeper:Pa 55@proxy:1", "tühik või juhtmärk"},
        {"http://keeper:Pa55@proxy:99999", "port ei ole arv 1 kuni 65535"},
        {"http://keeper:Pa55@proxy:0", "port ei ole arv 1 kuni 65535"},
        {"http://keeper:Pa55@proxy:65535", nullptr},
        {"http://keeper:Pa55@proxy:x1", "port ei ole arv 1 kuni 65535"},
        {"http://keeper:Pa55@[::1:1", "sulgemata ["},
        {"http://a@b@proxy", "mitu märki @"},
        {"http://keeper:Pa55@", "host puudub"},
    };
    for (const auto& c : kCases) {
        const std::optional<std::string> v = puhvriViga("http_proxy", c.p);
        if (c.miks == nullptr) {
            EXPECT_EQ(v, std::nullopt) << c.p;
        } else {
            EXPECT_EQ(v, "keskkonnamuutuja http_proxy ei ole puhverserveri aadress, mida saab kasutada (" +
                             std::string(c.miks) + ")")
                << c.p;
        }
    }
}

TEST(Salajane, LibcurlsDetailThatQuotesAUserOrAPassword) {
    EXPECT_TRUE(salajane("Could not resolve host: keeper", "http://keeper:s3cret@host/"));
    EXPECT_TRUE(salajane("bad s3cret", "http://keeper:s3cret@host/"));
    EXPECT_FALSE(salajane("transfer closed with 1000 bytes remaining to read", "http://keeper:s3cret@host/"));
    EXPECT_FALSE(salajane("Could not resolve host: host", "http://host/"));
}

}  // namespace
