/*
 * Checks that HexPicture::Decode, the fast reader of a picture given as hexadecimal digits, gives
 * the same result as HexPicture::DecodeGeneral for many kinds of text, and that JSONApi::ValImage
 * gives the same picture however the reply's text writes the member. Scene paints a test picture
 * and Encode turns it into JPEG or PNG bytes. WithOrientation adds an Exif block to a JPEG.
 * AsRgb32 lets the tests compare pixels whatever format each reader returns.
 */
#include "core/HexPicture.h"
#include "core/JSONApi.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

namespace {

// The format only sets the result: painting always happens on an RGB32 image, which is then
// converted, for example to Grayscale8 for the grey JPEG case.
QImage Scene(int w, int h, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(w, h, QImage::Format_RGB32);
    QPainter g(&image);
    g.fillRect(image.rect(), QColor(30, 60, 200));
    g.setBrush(QColor(250, 200, 20));
    g.drawEllipse(QRect(w / 4, h / 5, w / 2, h / 2));
    g.setPen(Qt::white);
    g.drawLine(0, h - 1, w - 1, 0);
    g.end();
    return image.convertToFormat(format);
}

// Quality is fixed at 80. A failed write records a test failure through EXPECT_TRUE but still
// returns the bytes, which may then be empty.
QByteArray Encode(const QImage &image, const char *format = "JPG", bool progressive = false)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(80);
    if (progressive)
        writer.setProgressiveScanWrite(true);
    EXPECT_TRUE(writer.write(image));
    return bytes;
}

// A JPEG with an Exif block that says "turn a quarter to the right".
QByteArray WithOrientation(const QByteArray &jpeg)
{
    const QByteArray tiff = QByteArray::fromHex("4d4d002a00000008" // big-endian TIFF, first directory at 8
                                                "0001"             // one entry
                                                "011200030000000100060000" // orientation 6
                                                "00000000");
    const QByteArray body = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment = QByteArray::fromHex("ffe1");
    // The two big-endian length bytes count themselves as well as the body, hence the +2. A
    // 32-byte body gives a length of 34, which is written as 0x00 then 0x22.
    segment.append(char((body.size() + 2) >> 8)).append(char((body.size() + 2) & 0xFF)).append(body);
    // The new segment goes straight after the first two bytes, the JPEG start marker, so it comes
    // before every segment of the original file.
    return jpeg.left(2) + segment + jpeg.mid(2);
}

// The two readers may return different formats for the same pixels, so both are converted before
// comparing. A null image is passed back unchanged, so two null results still compare equal.
QImage AsRgb32(const QImage &image)
{
    return image.isNull() ? image : image.convertToFormat(QImage::Format_RGB32);
}

} // namespace

// Whatever the text, the fast reader gives what the general road gives:
// the same null picture, or the same pixels.
TEST(HexPicture, DecodesAsTheGeneralRoadDoes)
{
    // One encoding is shared by several cases, so the cut, stray-character and orientation
    // variants all derive from the same bytes as the plain colour case.
    const QByteArray colour = Encode(Scene(37, 23));
    const QByteArray colourHex = colour.toHex();
    struct Case
    {
        const char *name;
        QByteArray hex;
        bool picture;
    };
    // A case marked picture must decode to a non-null image. A case marked false is not required
    // to be null: it must only give the same result from both readers.
    const Case cases[] = {
        {"colour JPEG", colourHex, true},
        {"upper-case digits", colour.toHex().toUpper(), true},
        {"grey JPEG", Encode(Scene(16, 9, QImage::Format_Grayscale8)).toHex(), true},
        {"progressive JPEG", Encode(Scene(64, 48), "JPG", true).toHex(), true},
        {"JPEG with an orientation", WithOrientation(colour).toHex(), true},
        {"PNG", Encode(Scene(5, 4), "PNG").toHex(), true},
        {"cut short", colourHex.left(colourHex.size() / 2), false},
        {"a stray character inside", colourHex.left(400) + "zz" + colourHex.mid(400), true},
        {"a stray character after the end", colourHex + "zz00", true},
        {"an odd digit count", colourHex + "0", false},
        {"only a JPEG header", QByteArray("ffd8ffe0"), false},
        {"JPEG marker then garbage", QByteArray("ffd8") + QByteArray(300, 'a'), false},
        {"not a picture", QByteArray("0102030405"), false},
        {"no digits", QByteArray("zz12"), false},
        {"empty", QByteArray(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage fast = HexPicture::Decode(c.hex);
        const QImage general = HexPicture::DecodeGeneral(c.hex);
        // The null check and the pixel check are both needed: the null check makes a failure show
        // which reader gave up, beyond a bare pixel mismatch.
        EXPECT_EQ(fast.isNull(), general.isNull());
        EXPECT_EQ(AsRgb32(fast), AsRgb32(general));
        if (c.picture) {
            EXPECT_FALSE(fast.isNull());
        }
    }
    // What the canvas draws: no conversion left to do.
    EXPECT_EQ(HexPicture::Decode(colourHex).format(), QImage::Format_RGB32);
    // The size must match what Scene painted (37 by 23), so the fast reader neither scales nor
    // rotates a plain JPEG.
    EXPECT_EQ(HexPicture::Decode(colourHex).size(), QSize(37, 23));
}

// ValImage reads the digits straight from the reply's text when it can;
// every other form of the same member gives the same picture as the
// parsed value does.
TEST(HexPicture, RepliesGiveTheirPictureWhateverTheirForm)
{
    const QByteArray hex = Encode(Scene(20, 10)).toHex();
    // The general reader's result is the reference for every form of the reply below, so this test
    // does not depend on the fast path's own output.
    const QImage expected = HexPicture::DecodeGeneral(hex);
    ASSERT_FALSE(expected.isNull());
    // An 8 by 8 grey picture differs from the 20 by 10 expected one, so reading the wrong member
    // shows up as a mismatch.
    const QByteArray other = Encode(Scene(8, 8, QImage::Format_Grayscale8)).toHex();
    QByteArray escaped = hex;
    escaped.replace(0, 2, "\\u0066f"); // "ff" with its first digit escaped
    struct Case
    {
        const char *name;
        QByteArray text;
        QImage picture;
    };
    // Only the top-level "data" counts. The nested "data", the "}" inside a string and the escaped
    // "data" inside "s" must not be taken for it. When the member is a number, null or an empty
    // text, ValImage must return a null picture.
    const Case cases[] = {
        {"plain", "{\"data\":\"" + hex + "\",\"error\":0,\"id\":7}", expected},
        {"blanks", " {\n \"error\" : 0 ,\t\"data\" :\r\n \"" + hex + "\" } ", expected},
        {"after nested members",
         "{\"a\":{\"data\":\"" + other + "\",\"b\":[1,{\"c\":\"}\"}]},\"s\":\"x\\\"data\\\"\",\"data\":\"" + hex + "\"}",
         expected},
        {"an escaped digit", "{\"data\":\"" + escaped + "\"}", expected},
        {"an escaped key", "{\"dat\\u0061\":\"" + hex + "\"}", expected},
        {"only inside another member", "{\"a\":{\"data\":\"" + hex + "\"}}", QImage()},
        {"a number", "{\"data\":12}", QImage()},
        {"null", "{\"data\":null}", QImage()},
        {"empty text", "{\"data\":\"\"}", QImage()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        JSONApi reply;
        // ASSERT stops this case if parsing fails, so ValImage is never called on a reply that was
        // not filled.
        ASSERT_TRUE(JSONApi::Parse(c.text, &reply));
        EXPECT_EQ(AsRgb32(reply.ValImage("data")), AsRgb32(c.picture));
    }

    // Repeated keys: the parsed object's choice holds.
    JSONApi twice;
    // The expected picture comes from ValString, so the test does not fix which of the repeated
    // keys wins: ValImage only has to agree with the parsed value.
    ASSERT_TRUE(JSONApi::Parse("{\"data\":\"" + other + "\",\"data\":\"" + hex + "\"}", &twice));
    EXPECT_EQ(AsRgb32(twice.ValImage("data")),
              AsRgb32(HexPicture::DecodeGeneral(twice.ValString("data").toLatin1())));

    // A changed member is read from its new value, not from the text.
    JSONApi changed;
    ASSERT_TRUE(JSONApi::Parse("{\"data\":\"" + hex + "\"}", &changed));
    changed.Set("data", QString::fromLatin1(other));
    // A size of 8 by 8 can only come from the value passed to Set, since the parsed text held the
    // 20 by 10 picture.
    EXPECT_EQ(changed.ValImage("data").size(), QSize(8, 8));
}
