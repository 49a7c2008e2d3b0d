/*
 * Table-driven checks of SorvanApi's static helpers: email and number validation, hour and minute
 * arithmetic on QDateTime, and a hidden string tag stored with each row added to a QTreeWidget or
 * QComboBox. Each table prints the failing input with the expectation, so a failure names its
 * case.
 */
#include "core/KelvoraException.h"
#include "core/SorvanApi.h"

#include <limits>
#include <gtest/gtest.h>

#include <QComboBox>
#include <QTreeWidget>

namespace {

TEST(SorvanApi, IsEmail)
{
    // The accepted cases use ASCII local parts with the listed symbols and dotted domains.
    // Rejected are dots that lead, trail or repeat, hyphens at a label's edge, a domain without a
    // dot, any whitespace including a trailing newline, and any non-ASCII letter, even ones that
    // fold to ASCII.
    const QList<QPair<QString, bool>> cases = {
        {"user@example.com", true},
        {"USER@EXAMPLE.COM", true},
        {"Jean.Dupont@Mail.Example.FR", true},
        {"first+tag_x@sub-domain.example.org", true},
        {"a!#$%&'*+/=?^_`{|}~-@x.io", true},
        {"", false},
        {"user.example.com", false},
        {"user@localhost", false},
        {".user@example.com", false},
        {"user.@example.com", false},
        {"us..er@example.com", false},
        {"user@-example.com", false},
        {"user@example-.com", false},
        {"user@example.-com", false},
        {" user@example.com", false},
        {"user@example.com ", false},
        {"user@example.com\n", false},
        {"us er@example.com", false},
        {"user@@example.com", false},
        {"usér@example.com", false},
        // letters that fold to ASCII under Unicode case folding
        {QString::fromUtf8("\u212A@a.bc"), false},          // Kelvin sign
        {QString::fromUtf8("\u017Fam@example.com"), false}, // long s
        {QString::fromUtf8("k@\u212Aelvora.com"), false},
        {QString::fromUtf8("user@example.\u212Ao"), false},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(SorvanApi::IsEmail(text), expected) << text.toStdString();
}

TEST(SorvanApi, IsNumeric)
{
    // A sign, digits and at most one point, which may lead or trail, pass; exponents, nan and
    // infinity, surrounding spaces, grouping commas, hex and non-ASCII digits fail.
    const QList<QPair<QString, bool>> cases = {
        {"0", true},    {"123", true},  {"-42", true},  {"+7", true},   {"3.25", true},
        {"-0.5", true}, {".5", true},   {"7.", true},   {"", false},    {"abc", false},
        {"12a", false}, {"-", false},   {".", false},   {"nan", false}, {"NaN", false},
        {"inf", false}, {"-inf", false}, {"infinity", false}, {"1e5", false}, {" 12", false},
        {"12 ", false}, {"1,000", false}, {"0x1F", false}, {"1.2.3", false}, {"--1", false},
        {"١٢", false},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(SorvanApi::IsNumeric(text), expected) << text.toStdString();
}

TEST(SorvanApi, AddHoursAndMinutes)
{
    // UTC keeps the results free of daylight-saving jumps, so 90 minutes from 10:15:30 is
    // 11:45:30.
    const QDateTime start(QDate(2024, 3, 5), QTime(10, 15, 30), Qt::UTC);
    EXPECT_EQ(SorvanApi::AddHours(start, -1), QDateTime(QDate(2024, 3, 5), QTime(9, 15, 30), Qt::UTC));
    EXPECT_EQ(SorvanApi::AddHours(start, 48), QDateTime(QDate(2024, 3, 7), QTime(10, 15, 30), Qt::UTC));
    EXPECT_EQ(SorvanApi::AddMinutes(start, 90), QDateTime(QDate(2024, 3, 5), QTime(11, 45, 30), Qt::UTC));
    EXPECT_EQ(SorvanApi::AddMinutes(start, 1440), QDateTime(QDate(2024, 3, 6), QTime(10, 15, 30), Qt::UTC));
    EXPECT_EQ(SorvanApi::AddMinutes(start, -20), QDateTime(QDate(2024, 3, 5), QTime(9, 55, 30), Qt::UTC));
    // Counts whose seconds do not fit 64 bits give no date instead of overflowing.
    EXPECT_FALSE(SorvanApi::AddHours(start, std::numeric_limits<qint64>::max() / 60).isValid());
    EXPECT_FALSE(SorvanApi::AddMinutes(start, std::numeric_limits<qint64>::min()).isValid());
    EXPECT_EQ(start, QDateTime(QDate(2024, 3, 5), QTime(10, 15, 30), Qt::UTC)); // argument unchanged
}

TEST(SorvanApi, AddRowTagToAListBox)
{
    QTreeWidget list;
    list.setColumnCount(2);
    // The first argument is the hidden tag; the list gives the text of each column in order.
    SorvanApi::AddRowTag(&list, "12", {"Clock", "datetime"});
    SorvanApi::AddRowTag(&list, "ABC-key", {"Hall", "screen"});

    ASSERT_EQ(list.topLevelItemCount(), 2);
    QTreeWidgetItem *last = list.topLevelItem(1);
    EXPECT_EQ(last->text(0), "Hall");
    EXPECT_EQ(last->text(1), "screen");
    EXPECT_EQ(SorvanApi::RowTag(&list, 1), "ABC-key");
    EXPECT_EQ(SorvanApi::RowTag(&list, 0), "12");
    // The tag is kept on column 0 under RowTagRole as a QString, even when it looks numeric like
    // "12".
    EXPECT_EQ(last->data(0, SorvanApi::RowTagRole).typeId(), QMetaType::QString);
    // An index past the last row gives an empty tag rather than throwing.
    EXPECT_EQ(SorvanApi::RowTag(&list, 5), "");
    // Adding rows must not select or make any of them current.
    EXPECT_TRUE(list.selectedItems().isEmpty());
    EXPECT_EQ(list.currentItem(), nullptr);
    // A null widget throws KelvoraException instead of being dereferenced.
    EXPECT_THROW(SorvanApi::AddRowTag(static_cast<QTreeWidget *>(nullptr), "1", {"x"}), KelvoraException);
}

TEST(SorvanApi, AddRowTagToAPopUpMenuDoesNotSelectIt)
{
    QComboBox menu;
    SorvanApi::AddRowTag(&menu, "0", "No refresh");
    SorvanApi::AddRowTag(&menu, "5", "5 minutes");
    ASSERT_EQ(menu.count(), 2);
    EXPECT_EQ(menu.itemText(1), "5 minutes");
    EXPECT_EQ(SorvanApi::RowTag(&menu, 1), "5");
    // A plain QComboBox::addItem makes the first item current, so AddRowTag must be keeping the
    // index at -1.
    EXPECT_EQ(menu.currentIndex(), -1);

    menu.setCurrentIndex(0);
    SorvanApi::AddRowTag(&menu, "15", "15 minutes");
    // Once an item is chosen, later additions leave the choice alone.
    EXPECT_EQ(menu.currentIndex(), 0);
    EXPECT_THROW(SorvanApi::AddRowTag(static_cast<QComboBox *>(nullptr), "1", "x"), KelvoraException);
}

} // namespace
