#include "tekst.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Kuvatav, NoControlByteAndValidUtf8) {
    EXPECT_EQ(kuvatav("Sõlna tee"), "Sõlna tee");
    EXPECT_EQ(kuvatav("\x1b]0;x\x07"), "\\x1B]0;x\\x07");
    EXPECT_EQ(kuvatav("a\nb\tc\x7f"), "a\\x0Ab\\x09c\\x7F");
    EXPECT_EQ(kuvatav("\xc2\x9b" "2J"), "\\xC2\\x9B2J");  // a C1 control, as terminals read it
    EXPECT_EQ(kuvatav("\xf5" "x"), "\\xF5x");              // no UTF-8
    EXPECT_EQ(kuvatav("\xc0\xaf"), "\\xC0\\xAF");           // an overlong form
    EXPECT_EQ(kuvatav("\xed\xa0\x80"), "\\xED\\xA0\\x80");  // a surrogate
    EXPECT_EQ(kuvatav("\xe2\x82"), "\\xE2\\x82");           // cut short
    EXPECT_EQ(kuvatav("\\x41"), "\\x41");                   // shown once, it shows the same again
    EXPECT_EQ(kuvatav(kuvatav("\x1b")), kuvatav("\x1b"));
    EXPECT_EQ(jutus("a\x01"), "„a\\x01“");
}

TEST(PuhasId, TheBlanksOfUnicodeAroundIt) {
    EXPECT_EQ(puhasId("S1"), "S1");
    EXPECT_EQ(puhasId("S1\u00a0"), "S1");
    EXPECT_EQ(puhasId("\u00a0 S1 \u3000"), "S1");
    EXPECT_EQ(puhasId("\ufeffS1\u200b"), "S1");
    EXPECT_EQ(puhasId("\u00a0"), "");
    EXPECT_EQ(puhasId("S\u00a01"), "S\u00a01");  // inside it, it is the id's
    EXPECT_EQ(puhasId("Sõ"), "Sõ");               // a letter is no blank
    EXPECT_EQ(puhasId("\xa0"), "\xa0");           // nor a byte that is no UTF-8
}

}  // namespace
