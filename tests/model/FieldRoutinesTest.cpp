/*
 * Runs four KVApi helpers against real Qt widgets. SetConditionDay applies a seven-character day
 * mask to a group of checkable buttons. SetConditionTime sets a date-time picker from a count of
 * minutes. IsNumericPositive classifies text as a number that is not negative. InitDelay appends
 * tagged refresh rows to a combo box.
 */
#include "core/SorvanApi.h"
#include "model/KVApi.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QTimeEdit>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// Builds a non-exclusive group of checkable buttons with ids 0 to n-1, each parented to `parent`;
// State reads ids 0 to 6, so it is used only with seven buttons.
struct DayButtons
{
    explicit DayButtons(int segments = 7)
    {
        group.setExclusive(false);
        for (int i = 0; i < segments; ++i) {
            auto *b = new QPushButton(&parent);
            b->setCheckable(true);
            group.addButton(b, i);
        }
    }
    QString State() const
    {
        QString s;
        for (int i = 0; i < 7; ++i)
            s += group.button(i)->isChecked() ? QLatin1Char('1') : QLatin1Char('0');
        return s;
    }
    QWidget parent;
    QButtonGroup group;
};

} // namespace

TEST(FieldRoutines, SetConditionDay)
{
    struct Case
    {
        const char *start;
        const char *mask;
        const char *expected;
    };
    // A '1' checks a segment, a '0' unchecks it, and any other character leaves it alone. For
    // example, start 0000000 with mask 10x0101 gives 1000101, because the x leaves button 2
    // unchecked. A mask whose length is not seven changes nothing.
    const Case cases[] = {
        {"0000000", "1010101", "1010101"},
        {"1111111", "1010101", "1010101"},
        {"1111111", "10x0101", "1010101"}, // another character leaves its segment alone
        {"0000000", "10x0101", "1000101"},
        {"0110000", "101010", "0110000"},  // wrong length: nothing changes
        {"0110000", "", "0110000"},
        {"0110000", "10101010", "0110000"},
    };
    for (const Case &c : cases) {
        DayButtons days;
        for (int i = 0; i < 7; ++i)
            days.group.button(i)->setChecked(c.start[i] == '1');
        KVApi().SetConditionDay(days.group, QString::fromLatin1(c.mask));
        EXPECT_EQ(days.State(), QString::fromLatin1(c.expected)) << c.mask;
    }
    DayButtons tooFew(5);
    // With five buttons, a seven-character mask reaches for a button that does not exist and
    // throws. A three-character mask is refused for its length before any button is touched.
    EXPECT_THROW(KVApi().SetConditionDay(tooFew.group, QStringLiteral("1111111")), std::out_of_range);
    EXPECT_NO_THROW(KVApi().SetConditionDay(tooFew.group, QStringLiteral("111")));
}

TEST(FieldRoutines, SetConditionTime)
{
    struct Case
    {
        qint64 minutes;
        QDateTime expected;
    };
    // Minutes count from midnight of 1 Jan 2020. 1440 rolls over to 2 Jan at 00:00, 1500 to 2 Jan
    // at 01:00, and -30 falls back to 31 Dec 2019 at 23:30.
    const Case cases[] = {
        {0, QDateTime(QDate(2020, 1, 1), QTime(0, 0))},
        {90, QDateTime(QDate(2020, 1, 1), QTime(1, 30))},
        {1439, QDateTime(QDate(2020, 1, 1), QTime(23, 59))},
        {1440, QDateTime(QDate(2020, 1, 2), QTime(0, 0))},
        {1500, QDateTime(QDate(2020, 1, 2), QTime(1, 0))},
        {-30, QDateTime(QDate(2019, 12, 31), QTime(23, 30))},
    };
    for (const Case &c : cases) {
        QDateTimeEdit picker;
        picker.setMinimumDateTime(QDateTime(QDate(1900, 1, 1), QTime(0, 0)));
        KVApi().SetConditionTime(picker, c.minutes);
        EXPECT_EQ(picker.dateTime(), c.expected) << c.minutes;
        QTimeEdit timeOnly; // the dialogs' pickers show hours and minutes
        KVApi().SetConditionTime(timeOnly, c.minutes);
        // A time-only picker keeps just the time of day, so 1500 minutes shows 01:00 there.
        EXPECT_EQ(timeOnly.time(), c.expected.time()) << c.minutes;
    }
}

TEST(FieldRoutines, IsNumericPositive)
{
    // Zero, decimals and a leading plus are accepted. A minus sign, letters, empty text, exponent
    // notation and "nan" are refused.
    for (const char *yes : {"0", "12", "12.5", "+4"})
        EXPECT_TRUE(KVApi().IsNumericPositive(QString::fromLatin1(yes))) << yes;
    for (const char *no : {"-3", "abc", "", "-0.5", "1e3", "nan"})
        EXPECT_FALSE(KVApi().IsNumericPositive(QString::fromLatin1(no))) << no;
}

TEST(FieldRoutines, InitDelayAppendsFiveTaggedRows)
{
    QComboBox menu;
    menu.addItem(QStringLiteral("kept"));
    KVApi().InitDelay(menu);
    // The row already there plus five appended rows makes six; the earlier row stays first.
    ASSERT_EQ(menu.count(), 6);
    const char *texts[] = {"No refresh", "Every 1 minute", "Every 5 minutes", "Every 15 minutes", "Every 1 hour"};
    const char *tags[] = {"0", "1", "5", "15", "60"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(menu.itemText(i + 1), texts[i]);
        // Each appended row carries its refresh interval in minutes as its tag, from "0" for no
        // refresh to "60" for one hour.
        EXPECT_EQ(SorvanApi::RowTag(&menu, i + 1), tags[i]);
    }
    EXPECT_EQ(menu.itemText(0), "kept");
    KVApi().InitDelay(menu);
    // A second call appends five more rows with no clearing or duplicate check, so six becomes
    // eleven.
    EXPECT_EQ(menu.count(), 11);
}
