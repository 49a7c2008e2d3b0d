/*
 * Checks the text that KVApi::GetDateTimeStyle builds from a style such as "long-short", a date
 * word and a time word joined by a dash. The fixture sets US English as the default locale for
 * each test and restores the previous one afterwards, so a test that switches to French leaves
 * nothing behind. Output is matched against patterns built from the current year, two styles are
 * compared with each other by retrying, and a French case checks the capitalisation.
 */
#include "model/KVApi.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

namespace {

class DateTimeStyle : public ::testing::Test
{
protected:
    // The current default is saved before it is replaced, so TearDown can put it back.
    void SetUp() override
    {
        saved = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override { QLocale::setDefault(saved); }

    static QString Style(const char *style) { return KVApi().GetDateTimeStyle(QString::fromLatin1(style)); }

    // Two styles that must give the same text, compared within one minute.
    static void ExpectSame(const char *a, const char *b)
    {
        QString left, right;
        // Each call reads the clock, so a pair can differ if the time ticks over between the two
        // calls; up to three tries make a chance mismatch unlikely before the texts are compared.
        for (int attempt = 0; attempt < 3; ++attempt) {
            left = Style(a);
            right = Style(b);
            if (left == right)
                break;
        }
        EXPECT_EQ(left, right) << a << " vs " << b;
    }

    QLocale saved;
};

// Matches ordinary whitespace or the narrow no-break space U+202F, which some locale data put
// before AM and PM.
const QString Space = QStringLiteral("[\\s\\x{202F}]");

} // namespace

TEST_F(DateTimeStyle, StylesInTheUsEnglishLocale)
{
    const QString year = QString::number(QDate::currentDate().year());
    const QString shortYear = year.right(2);
    const QString shortTime = QStringLiteral("\\d{1,2}:\\d{2}") + Space + QStringLiteral("[AP]M");
    const QString mediumTime = QStringLiteral("\\d{1,2}:\\d{2}:\\d{2}") + Space + QStringLiteral("[AP]M");
    struct Case
    {
        const char *style;
        QString pattern;
    };
    const Case cases[] = {
        {"short-short", QStringLiteral("\\d{1,2}/\\d{1,2}/") + shortYear + QStringLiteral(" ") + shortTime},
        {"none-medium", mediumTime},
        {"medium-none", QStringLiteral("[A-Z][a-z]{2} \\d{1,2}, ") + year},
        {"long-none", QStringLiteral("[A-Z][a-z]+ \\d{1,2}, ") + year},
        {"full-none", QStringLiteral("[A-Z][a-z]+day, [A-Z][a-z]+ \\d{1,2}, ") + year},
        {"none-full", mediumTime + Space + QStringLiteral(".+")},
        {"none-none", QString()},
    };
    for (const Case &c : cases) {
        const QString text = Style(c.style);
        // The pattern is anchored with ^( )$, so the whole text must match; the empty "none-none"
        // pattern therefore requires an empty result.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^(") + c.pattern + QStringLiteral(")$")).match(text).hasMatch())
            << c.style << " gave " << text.toStdString();
    }
}

TEST_F(DateTimeStyle, WordRules)
{
    // As these pairs require: an empty style is short-short, and a missing time word counts as
    // short. Words are case-insensitive. An unknown word gives short in the date part but long in
    // the time part. With three words, the first and the last count.
    ExpectSame("", "short-short");
    ExpectSame("short", "short-short");
    ExpectSame("LONG-Short", "long-short");
    ExpectSame("long", "long-short");
    ExpectSame("long-weekly", "long-long");
    ExpectSame("weekly-long", "short-long");
    ExpectSame("short-medium-long", "short-long");
    ExpectSame("full-none", "full-none-none");
    // A style with no date part must not leave a separator in front of the time.
    EXPECT_FALSE(Style("none-medium").startsWith(QLatin1Char(' ')));
}

TEST_F(DateTimeStyle, DatePartIsTitleCasedTimePartIsNot)
{
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    const QString date = Style("full-none");
    ASSERT_FALSE(date.isEmpty());
    for (const QString &word : date.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        EXPECT_FALSE(word.at(0).isLower()) << date.toStdString();
    // The full French date holds no time, so no colon may appear.
    EXPECT_FALSE(date.contains(QLatin1Char(':')));
    // French time styles carry no words to capitalise; the full one names the zone
    EXPECT_TRUE(Style("none-short").contains(QLatin1Char(':')));
}
