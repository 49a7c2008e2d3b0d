/*
 * Pins the default field values of newly built KVControl and KVScreen records. Also checks
 * ColorText's colour text form: an "&h" prefix, the alpha byte first, and 00 in that byte meaning
 * opaque.
 */
#include "model/ColorText.h"
#include "model/KVControl.h"
#include "model/KVScreen.h"

#include <gtest/gtest.h>

TEST(Records, NewControlHasTheDocumentedDefaults)
{
    const KVControl c;
    EXPECT_EQ(c.type, "0");
    EXPECT_TRUE(c.enabled);
    EXPECT_TRUE(c.visible);
    // Flags, numbers and texts are checked in groups by type, so a new field of one of these kinds
    // is covered only once it is added to the matching list.
    for (bool flag : {c.active, c.fontbold, c.fontitalic, c.fontunderline, c.selected, c.image_check,
                      c.resize, c.autorefresh, c.control_move, c.control_resize, c.json_check,
                      c.datetime_visible, c.do_refresh, c.refresh_stopped})
        EXPECT_FALSE(flag);
    for (qint64 n : {c.fontalign, c.fontsize, c.height, c.left, c.top, c.width, c.delay,
                     c.datetime_timestart, c.datetime_timestop, c.id, c.delay_refresh})
        EXPECT_EQ(n, 0);
    for (const QString &t : {c.fontname, c.name, c.value, c.prefix, c.sufix, c.param, c.jsonvalue,
                             c.username, c.password, c.datetime_day, c.fontcolor})
        EXPECT_TRUE(t.isEmpty());
    EXPECT_TRUE(c.image.isNull());
}

TEST(Records, NewScreenIsEmpty)
{
    const KVScreen s;
    EXPECT_TRUE(s.name.isEmpty());
    EXPECT_TRUE(s.uniquekey.isEmpty());
    EXPECT_EQ(s.project, 0);
    EXPECT_EQ(s.width, 0);
    EXPECT_EQ(s.height, 0);
    EXPECT_EQ(s.id, 0);
}

TEST(ColorText, ReadsAlphaFirstWithZeroOpaque)
{
    struct Case
    {
        const char *text;
        QColor colour; // invalid: not colour text
    };
    // The alpha byte is inverted: &h80102030 stores 0x80 = 128, giving alpha 255 − 128 = 127. Six
    // digits, as in &hFF0000, read as opaque red. A missing prefix, a non-hex digit, nine digits
    // or a # prefix give an invalid colour.
    const Case cases[] = {
        {"&h00FF2600", QColor(255, 38, 0, 255)},
        {"&h00ffffff", QColor(255, 255, 255, 255)},
        {"&HFF000000", QColor(0, 0, 0, 0)},
        {"&h80102030", QColor(16, 32, 48, 127)},
        {"&hFF0000", QColor(255, 0, 0, 255)},
        {"red", QColor()},
        {"", QColor()},
        {"&h", QColor()},
        {"&h00GG0000", QColor()},
        {"&h000000000", QColor()},
        {"#00FF0000", QColor()},
    };
    for (const Case &c : cases) {
        const QColor got = ColorText::ToColor(QString::fromLatin1(c.text));
        // Validity is compared first; rgba is compared only when a valid colour is expected, since
        // an invalid result has nothing to match.
        EXPECT_EQ(got.isValid(), c.colour.isValid()) << c.text;
        if (c.colour.isValid()) {
            EXPECT_EQ(got.rgba(), c.colour.rgba()) << c.text;
        }
    }
}

TEST(ColorText, WritesEightDigitsAndRoundTrips)
{
    // An opaque colour writes 00 and alpha 0 writes FF, with upper-case digits after a lower-case
    // &h.
    EXPECT_EQ(ColorText::FromColor(QColor(255, 38, 0)), "&h00FF2600");
    EXPECT_EQ(ColorText::FromColor(QColor(1, 2, 3, 0)), "&hFF010203");
    EXPECT_EQ(ColorText::ToColor(ColorText::FromColor(QColor(10, 20, 30, 200))).rgba(),
              QColor(10, 20, 30, 200).rgba());
}
