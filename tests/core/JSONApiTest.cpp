/*
 * Tests JSONApi: how Parse accepts or refuses text, how IsSuccess, IsFailure and ErrorText read
 * the "error" member, and how the typed getters convert each kind of value. It also covers ValJSON
 * copies, ValImage, Set, copying a reply, and the separate handling of long top-level texts. The
 * parse helper records a test failure when Parse refuses the text.
 */
#include "core/JSONApi.h"
#include "core/KelvoraException.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QJsonDocument>
#include <QImage>

namespace {

// A refused text still returns the default reply, so the test goes on and reports its own checks
// too.
JSONApi parse(const QByteArray &text)
{
    JSONApi reply;
    EXPECT_TRUE(JSONApi::Parse(text, &reply)) << text.constData();
    return reply;
}

TEST(JSONApi, EnvelopeFailureTest)
{
    // Success holds only when "error" is missing, null, a numeric zero or a text of zero, blanks
    // allowed. Any other text (even an empty one), true or an object counts as failure.
    const QList<QPair<QByteArray, bool>> cases = {
        {"{}", false},
        {"{\"error\":0}", false},
        {"{\"error\":0.0}", false},
        {"{\"error\":\"0\"}", false},
        {"{\"error\":\" 0 \"}", false},
        {"{\"error\":null}", false},
        {"{\"error\":1}", true},
        {"{\"error\":-1}", true},
        {"{\"error\":\"404\"}", true},
        {"{\"error\":\"Could not connect to server\"}", true},
        {"{\"error\":\"0 errors? no: a message\"}", true},
        {"{\"error\":\"\"}", true},
        {"{\"error\":true}", true},
        {"{\"error\":{\"code\":0}}", true},
    };
    for (const auto &[text, failure] : cases) {
        const JSONApi reply = parse(text);
        EXPECT_EQ(reply.IsFailure(), failure) << text.constData();
        EXPECT_EQ(reply.IsSuccess(), !failure) << text.constData();
    }
    EXPECT_EQ(parse("{\"error\":\"Timeout\"}").ErrorText(), "Timeout");
    EXPECT_EQ(parse("{\"error\":0}").ErrorText(), "");
}

TEST(JSONApi, IntegerGetterReadsNumbersAndNumericTexts)
{
    const JSONApi reply = parse(R"({"n":12,"neg":-7,"frac":12.9,"text":"42","lead":"12abc","word":"abc",
                                    "empty":"","t":true,"f":false,"nul":null,"big":9007199254740993,
                                    "obj":{"a":1}})");
    // Fractions are cut (12.9 gives 12), leading digits of a text count ("12abc" gives 12),
    // booleans give 1 or 0, and anything else gives 0. The value 9007199254740993 cannot be held
    // exactly by a double, so it must be read without going through one.
    const QList<QPair<QString, qint64>> cases = {
        {"n", 12}, {"neg", -7}, {"frac", 12}, {"text", 42}, {"lead", 12}, {"word", 0}, {"empty", 0},
        {"t", 1},  {"f", 0},    {"nul", 0},   {"missing", 0}, {"big", 9007199254740993LL}, {"obj", 0},
    };
    for (const auto &[key, expected] : cases)
        EXPECT_EQ(reply.ValInt(key), expected) << key.toStdString();
}

TEST(JSONApi, TextAndBooleanGetters)
{
    const JSONApi reply = parse(R"({"s":"abc","n":12,"d":1.5,"t":true,"f":false,"nul":null,
                                    "bt":"true","b1":"1","b0":"0","zero":0,"one":1})");
    // Numbers come back as their text ("12", "1.5"). Null and missing members come back as an
    // empty text.
    EXPECT_EQ(reply.ValString("s"), "abc");
    EXPECT_EQ(reply.ValString("n"), "12");
    EXPECT_EQ(reply.ValString("d"), "1.5");
    EXPECT_EQ(reply.ValString("nul"), "");
    EXPECT_EQ(reply.ValString("missing"), "");

    // Only true, the texts "true" and "1", and a non-zero number count as true. The text "abc"
    // counts as false.
    EXPECT_TRUE(reply.ValBool("t"));
    EXPECT_FALSE(reply.ValBool("f"));
    EXPECT_TRUE(reply.ValBool("bt"));
    EXPECT_TRUE(reply.ValBool("b1"));
    EXPECT_FALSE(reply.ValBool("b0"));
    EXPECT_FALSE(reply.ValBool("zero"));
    EXPECT_TRUE(reply.ValBool("one"));
    EXPECT_FALSE(reply.ValBool("nul"));
    EXPECT_FALSE(reply.ValBool("missing"));
    EXPECT_FALSE(reply.ValBool("s"));
}

TEST(JSONApi, ValJSONGivesAnIndependentCopyOrThrows)
{
    const JSONApi reply = parse(R"({"count":2,"0":{"id":1},"1":[5,6],"n":3,"nul":null})");
    JSONApi item = reply.ValJSON("0");
    // Changing the copy leaves the reply untouched, so ValJSON must return an independent object.
    item.Set("id", 99);
    EXPECT_EQ(reply.ValJSON("0").ValInt("id"), 1);

    const JSONApi array = reply.ValJSON("1");
    EXPECT_TRUE(array.IsArray());
    // Array elements are reached by their index written as a key: "1" gives the second element, 6.
    EXPECT_EQ(array.ValInt("1"), 6);

    // A missing key, a number and null all throw a KelvoraException with a message and a non-zero
    // error number.
    for (const char *key : {"2", "n", "nul"}) {
        try {
            reply.ValJSON(key);
            ADD_FAILURE() << key;
        } catch (const KelvoraException &e) {
            EXPECT_FALSE(e.Message().isEmpty());
            EXPECT_NE(e.ErrorNumber(), 0);
        }
    }
}

TEST(JSONApi, ValImageDecodesHexadecimalPictures)
{
    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "JPG", 80));

    JSONApi reply;
    // The values come through Set, not through parsed text, so ValImage must also work on members
    // that were never part of a reply's text.
    reply.Set("lower", QString::fromLatin1(jpeg.toHex()));
    reply.Set("upper", QString::fromLatin1(jpeg.toHex().toUpper()));
    reply.Set("junk", "zz12");
    reply.Set("notpicture", "0102030405");
    EXPECT_EQ(reply.ValImage("lower").size(), QSize(4, 3));
    EXPECT_EQ(reply.ValImage("upper").size(), QSize(4, 3));
    EXPECT_TRUE(reply.ValImage("junk").isNull());
    EXPECT_TRUE(reply.ValImage("notpicture").isNull());
    EXPECT_TRUE(reply.ValImage("missing").isNull());
}

TEST(JSONApi, ParseRefusesWhatIsNotAnObjectOrArray)
{
    JSONApi reply;
    QString error;
    // Empty text, HTML, a bare number and a cut-off object are all refused, and each refusal fills
    // the error text.
    for (const QByteArray &text : {QByteArray(""), QByteArray("<html>"), QByteArray("12"), QByteArray("{\"a\":")}) {
        EXPECT_FALSE(JSONApi::Parse(text, &reply, &error)) << text.constData();
        EXPECT_FALSE(error.isEmpty());
    }
    // Failure wraps the message as the "error" member, and ToJson writes it with no blanks.
    EXPECT_EQ(JSONApi::Failure("boom").ToJson(), "{\"error\":\"boom\"}");
}

} // namespace

// Long texts of a reply's top level (a picture's digits) are kept aside from
// the parsed object; every getter and raw access still sees them as parsed,
// also after the reply changes, and a broken text is refused as before.
TEST(JSONApi, LongTextsReadAsEveryOtherValue)
{
    // 3200 hexadecimal digits, long enough to be kept aside from the parsed object.
    const QByteArray digits = QByteArray("0123456789abcdef").repeated(200);
    const QString accented = QStringLiteral("é\\u00e9").repeated(400);
    const QByteArray text = "{\"data\":\"" + digits + "\",\"error\":0,\"id\":7,\"note\":\"" + QByteArray(1500, 'x')
                            + "\",\"accented\":\"" + accented.toUtf8() + "\",\"list\":{\"data\":\"" + digits + "\"}}";
    // Qt's own parse of the same text is the reference for every comparison below.
    const QJsonObject parsed = QJsonDocument::fromJson(text).object();
    ASSERT_FALSE(parsed.isEmpty());

    JSONApi reply;
    ASSERT_TRUE(JSONApi::Parse(text, &reply));
    EXPECT_TRUE(reply.IsSuccess());
    EXPECT_EQ(reply.ValInt("id"), 7);
    for (const char *key : {"data", "note", "accented"})
        EXPECT_EQ(reply.ValString(key), parsed.value(key).toString()) << key;
    EXPECT_EQ(reply.ValJSON("list").ValString("data"), QString::fromLatin1(digits));
    EXPECT_TRUE(reply.Has("data"));
    // Object() and ToJson must hold the long texts too, so they match the reference exactly.
    EXPECT_EQ(reply.Object(), parsed);
    EXPECT_EQ(QJsonDocument::fromJson(reply.ToJson()).object(), parsed);

    // The copy is taken before Set, so it must keep id 7 while the reply moves to 8. Both must
    // still see the long digits.
    const JSONApi copy = reply;
    reply.Set("id", 8);
    EXPECT_EQ(reply.ValString("data"), QString::fromLatin1(digits));
    EXPECT_EQ(reply.ValInt("id"), 8);
    EXPECT_EQ(copy.ValInt("id"), 7);
    EXPECT_EQ(copy.ValString("data"), QString::fromLatin1(digits));

    // A byte that is not printable ASCII anywhere in a long text (the first
    // byte, either side of a 64-byte block, the last) leaves it to the
    // parser, which reads it as UTF-8.
    for (const QByteArray &odd : {QByteArray("\xc3\xa9"), QByteArray("\x7f"), QByteArray("\xe2\x82\xac")}) {
        // Positions 0, 63, 64 and 3199 are tried. Inserting at 3199 puts the odd bytes just before
        // the last digit.
        for (const qsizetype at : {qsizetype(0), qsizetype(63), qsizetype(64), digits.size() - 1}) {
            QByteArray value = digits;
            value.insert(at, odd);
            const QByteArray oddText = "{\"data\":\"" + value + "\",\"id\":7}";
            JSONApi oddReply;
            ASSERT_TRUE(JSONApi::Parse(oddText, &oddReply)) << at;
            EXPECT_EQ(oddReply.ValString("data"), QString::fromUtf8(value)) << at;
            // The id after the long text must still be read, so a fallback to the parser must not
            // lose later members.
            EXPECT_EQ(oddReply.ValInt("id"), 7) << at;
        }
    }

    // Each broken text still carries a long value, so the separate handling of long texts must not
    // accept what the parser would refuse.
    const QList<QByteArray> broken{
        "{\"data\":\"" + digits + "\"",                    // no closing brace
        "{\"data\":\"" + digits + "\"} trailing",          // text after the object
        "{\"data\":\"" + digits + "\",}",                  // a comma too many
        "{\"data\":\"" + digits + "\"\"id\":7}",             // no comma
    };
    for (const QByteArray &bad : broken) {
        JSONApi untouched;
        QString error;
        EXPECT_FALSE(JSONApi::Parse(bad, &untouched, &error)) << bad.right(12).constData();
        EXPECT_FALSE(error.isEmpty());
    }
}
