/*
 * Checks ColorText's conversion between QColor and "&h"-prefixed hex texts in both directions. The
 * first digit pair is transparency (00 opaque, FF clear), followed by red, green and blue. The
 * prefix test ignores letter case.
 */
#include <gtest/gtest.h>

#include "core/ColorText.h"

TEST(ColorText, ReadsStoredTextsWithTransparencyFirst)
{
    struct Case { const char *text; QColor expected; };
    // Alpha is 255 minus the first pair, so FF gives 0 and 80 (128) gives 127. A six-digit text
    // has no transparency pair and reads as opaque.
    const Case cases[] = {
        {"&h00000000", QColor(0, 0, 0, 255)},
        {"&h00ffffff", QColor(255, 255, 255, 255)},
        {"&H00FF8000", QColor(255, 128, 0, 255)},
        {"&hFF102030", QColor(0x10, 0x20, 0x30, 0)},
        {"&h80102030", QColor(0x10, 0x20, 0x30, 127)},
        {"&h102030", QColor(0x10, 0x20, 0x30, 255)},
    };
    for (const Case &c : cases) {
        const auto color = ColorText::ToColor(QString::fromLatin1(c.text));
        ASSERT_TRUE(color.has_value()) << c.text;
        EXPECT_EQ(color->rgba(), c.expected.rgba()) << c.text;
    }
}

TEST(ColorText, RefusesTextsThatNameNoColour)
{
    // Each text lacks the prefix, has a digit count other than six or eight, or holds a non-hex
    // character or a space, and must yield no value.
    for (const char *text : {"", "red", "00ffffff", "#00ffffff", "&h", "&h0ffff", "&h00ffffffff", "&h00gg0000", "&h 0ffffff"})
        EXPECT_FALSE(ColorText::ToColor(QString::fromLatin1(text)).has_value()) << text;
}

TEST(ColorText, WritesEightUpperCaseDigitsAndRoundTrips)
{
    EXPECT_EQ(ColorText::FromColor(QColor(255, 255, 255)), QStringLiteral("&h00FFFFFF"));
    EXPECT_EQ(ColorText::FromColor(QColor(1, 2, 3, 0)), QStringLiteral("&hFF010203"));
    // A colour built in HSV form is still written as its RGB digits, so pure red comes out as FF
    // in the red pair.
    EXPECT_EQ(ColorText::FromColor(QColor::fromHsv(0, 255, 255)), QStringLiteral("&h00FF0000"));
    // Each text must come back unchanged through ToColor then FromColor. For example, 7F gives
    // alpha 255 - 127 = 128, which writes back as 7F.
    for (const char *text : {"&h00000000", "&h7F123456", "&hFFABCDEF"})
        EXPECT_EQ(ColorText::FromColor(*ColorText::ToColor(QString::fromLatin1(text))), QString::fromLatin1(text));
}

TEST(ColorText, PrefixIgnoresLetterCase)
{
    EXPECT_TRUE(ColorText::HasPrefix(QStringLiteral("&h")));
    EXPECT_TRUE(ColorText::HasPrefix(QStringLiteral("&Hzz")));
    EXPECT_FALSE(ColorText::HasPrefix(QStringLiteral("h&00")));
}
