#include "keel.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

TEST(Taida, EachPlaceByItsNumber) {
    const struct {
        const char* mall;
        std::initializer_list<std::string_view> kohad;
        const char* taidetud;
    } cases[] = {
        {"a {1} b", {"x"}, "a x b"},
        {"{2} {1}", {"x", "y"}, "y x"},  // a translation's own order
        {"{1}{1}", {"x"}, "xx"},
        {"{1} {2}", {"{2}", "y"}, "{2} y"},  // a piece is not filled again
        {"{3} {1}", {"x"}, "{3} x"},         // a place with no piece stays
        {"{0} {x} {10} { {1", {"x"}, "{0} {x} {10} { {1"},
        {"{9}", {"1", "2", "3", "4", "5", "6", "7", "8", "9"}, "9"},
        {"", {"x"}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(taida(c.mall, c.kohad), c.taidetud) << c.mall;
        // The same of pieces kept to be filled in later.
        EXPECT_EQ(taida(c.mall, std::vector<std::string>(c.kohad.begin(), c.kohad.end())), c.taidetud) << c.mall;
    }
}

#ifndef _WIN32
TEST(SeaKeel, SetsTheMessagesLocaleAlone) {
    // Whatever the locale, numbers, letters, order and dates stay the C
    // locale's: a text is read and compared the same way in every locale.
    // C.UTF-8 is a locale every Debian has.
    setenv("LC_ALL", "C.UTF-8", 1);
    seaKeel("bussiaeg-keel-test");
    EXPECT_STREQ(std::setlocale(LC_MESSAGES, nullptr), "C.UTF-8");
    for (const int c : {LC_CTYPE, LC_NUMERIC, LC_COLLATE, LC_TIME, LC_MONETARY}) {
        EXPECT_STREQ(std::setlocale(c, nullptr), "C") << c;
    }
    unsetenv("LC_ALL");
    std::setlocale(LC_ALL, "C");
}
#endif

}  // namespace
