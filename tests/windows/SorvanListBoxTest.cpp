/*
 * Tests a list box that records the row index and the row's tag on each mouse press, and only then
 * calls an optional cell-click handler. The handler's return value decides whether the press also
 * selects the row. The fixture fills three two-column rows, two tagged and one without a tag, and
 * shows the widget so that presses land on real cells.
 */
#include "core/SorvanApi.h"
#include "windows/SorvanListBox.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTest>

namespace {

class SorvanListBoxTest : public ::testing::Test
{
protected:
    SorvanListBoxTest()
    {
        list.setColumnCount(2);
        list.resize(300, 200);
        SorvanApi::AddRowTag(&list, QStringLiteral("7"), {QStringLiteral("first"), QStringLiteral("a")});
        SorvanApi::AddRowTag(&list, QStringLiteral("12"), {QStringLiteral("second"), QStringLiteral("b")});
        SorvanApi::AddRowTag(&list, QString(), {QStringLiteral("untagged"), QStringLiteral("c")});
        list.show();
    }

    void press(int row, int column)
    {
        const QRect cell = list.visualItemRect(list.topLevelItem(row));
        // Column 0 is hit 5 pixels in from the row's left edge, and column 1 5 pixels past where
        // the second header section starts.
        const int x = column == 0 ? cell.left() + 5 : list.header()->sectionPosition(1) + 5;
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(x, cell.center().y()));
    }

    SorvanListBox list;
};

TEST_F(SorvanListBoxTest, PressRecordsTheRowAndItsTagBeforeTheHandler)
{
    // Before any press, the recorded row is -1 and the tag is empty.
    EXPECT_EQ(list.RowClick(), -1);
    EXPECT_TRUE(list.RowTag().isEmpty());

    QList<qint64> seen;
    QString tagSeen;
    // The handler reads RowClick and RowTag from inside, which proves they are set before it runs.
    // Returning false leaves the click unhandled.
    list.SetCellClickHandler([&](qint64 row, qint64 column, qint64, qint64) {
        seen = {row, column, list.RowClick()};
        tagSeen = list.RowTag();
        return false;
    });
    press(1, 1);
    EXPECT_EQ(seen, (QList<qint64>{1, 1, 1}));
    EXPECT_EQ(tagSeen, QStringLiteral("12"));
    EXPECT_EQ(list.RowTag(), QStringLiteral("12"));
    EXPECT_EQ(list.SelectedRow(), 1) << "an unhandled click still selects";

    press(2, 0);
    EXPECT_EQ(list.RowClick(), 2);
    EXPECT_TRUE(list.RowTag().isEmpty()) << "a row without a tag gives empty text";
}

TEST_F(SorvanListBoxTest, HandledClickKeepsTheSelection)
{
    // Returning true marks the click as handled, so no row gets selected (-1), although the tag is
    // still recorded.
    list.SetCellClickHandler([](qint64, qint64, qint64, qint64) { return true; });
    press(0, 0);
    EXPECT_EQ(list.RowTag(), QStringLiteral("7"));
    EXPECT_EQ(list.SelectedRow(), -1);
}

TEST_F(SorvanListBoxTest, OnlyAPressChangesTheRecordedRow)
{
    press(0, 0);
    // Keyboard and code selection, and rebuilding the list, leave it alone.
    list.setFocus();
    QTest::keyClick(&list, Qt::Key_Down);
    // Neither setting the current item in code nor clearing every row resets the recorded row or
    // tag.
    list.setCurrentItem(list.topLevelItem(2));
    list.clear();
    EXPECT_EQ(list.RowClick(), 0);
    EXPECT_EQ(list.RowTag(), QStringLiteral("7"));
    SorvanApi::AddRowTag(&list, QStringLiteral("99"), {QStringLiteral("new")});
    EXPECT_EQ(list.RowTag(), QStringLiteral("7"));

    // A press on empty space below the rows records nothing.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(5, list.viewport()->height() - 3));
    // Row 0 stays recorded after a press below the last row.
    EXPECT_EQ(list.RowClick(), 0);
}

} // namespace
