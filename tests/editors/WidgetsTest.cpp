// The widgets the dialogs add to Qt's set, and the number reader of their
// fields.

#include "editors/BackdropCanvas.h"
#include "editors/SegmentedButton.h"
#include "editors/TabPanel.h"
#include "editors/UpDownArrows.h"
#include "editors/WholeNumber.h"
#include "model/KVApi.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <limits>

namespace {

// Gives one character per segment, index 0 first, so a single expectation checks the whole
// selection; for example, three segments with only the last selected give "001".
QString Bits(const SegmentedButton &b)
{
    QString bits;
    for (int i = 0; i < b.SegmentCount(); ++i)
        bits += b.IsSelected(i) ? QLatin1Char('1') : QLatin1Char('0');
    return bits;
}

void Press(SegmentedButton &b, int i)
{
    // Sends a real mouse click to the segment's own widget, so the widget's click handling and its
    // Pressed signal run; SetSelected bypasses both.
    QTest::mouseClick(b.Segment(i), Qt::LeftButton);
}

} // namespace

// The cases show how a field is read. A fraction is cut toward zero: "12.5" gives 12, "-12.9"
// gives -12 and "-0.5" gives 0. A missing digit on either side of the point is accepted (".5",
// "7."). Both ends of qint64 are accepted, but one past the maximum gives nothing. Text with a
// space, an exponent or a thousands separator gives nothing too.
TEST(WholeNumber, ReadsFieldsAsTheDialogsDo)
{
    struct Case
    {
        const char *text;
        std::optional<qint64> value;
    };
    const Case cases[] = {
        {"250", 250},
        {"0", 0},
        {"-20", -20},
        {"+7", 7},
        {"12.5", 12},
        {"-12.9", -12},
        {"-0.5", 0},
        {".5", 0},
        {"7.", 7},
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"9223372036854775808", std::nullopt},
        {"99999999999999999999.5", std::nullopt},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {" 12", std::nullopt},
        {"1e3", std::nullopt},
        {"1,000", std::nullopt},
    };
    for (const Case &c : cases) {
        // The loop reports every failure from the same line, so the trace labels each failure with
        // the case's text.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(WholeNumber::Of(QString::fromLatin1(c.text)), c.value);
    }
    // Text writes no grouping, so 1200 becomes "1200" and not "1,200", which Of would refuse; the
    // text written reads back.
    EXPECT_EQ(WholeNumber::Text(-5), QStringLiteral("-5"));
    EXPECT_EQ(WholeNumber::Text(1200), QStringLiteral("1200"));
}

TEST(SegmentedButton, SingleSelectionKeepsOneSegmentAndMayHoldNone)
{
    SegmentedButton align(SegmentedButton::Selection::Single);
    align.resize(270, 24);
    for (const char *title : {"Left", "Center", "Right"})
        align.AddSegment(QString::fromLatin1(title), 90);
    // Three segments of 90 fill the 270 width; the geometry checks below rely on this.
    align.SizeToFit();
    align.show();
    // The spy starts before the first press, so its count covers only the presses below.
    QSignalSpy pressed(&align, &SegmentedButton::Pressed);

    EXPECT_EQ(Bits(align), "000");
    EXPECT_EQ(align.SelectedIndex(), -1);
    Press(align, 2);
    EXPECT_EQ(Bits(align), "001");
    Press(align, 0);
    EXPECT_EQ(Bits(align), "100");
    // Pressing the selected segment keeps it selected.
    Press(align, 0);
    EXPECT_EQ(Bits(align), "100");
    // The third press changed nothing but still emitted, so the count is 3; the first signal
    // carries the pressed index, 2.
    ASSERT_EQ(pressed.count(), 3);
    EXPECT_EQ(pressed.at(0).at(0).toInt(), 2);

    // Selecting in code clears the others and emits nothing.
    align.SetSelected(1, true);
    EXPECT_EQ(Bits(align), "010");
    align.ClearSelection();
    EXPECT_EQ(align.SelectedIndex(), -1);
    // Index 7 is past the three segments; the call changes nothing, and after ClearSelection no
    // segment is selected.
    align.SetSelected(7, true);
    EXPECT_EQ(Bits(align), "000");
    EXPECT_EQ(pressed.count(), 3);

    // The segments share the control's width.
    EXPECT_EQ(align.Segment(0)->geometry(), QRect(0, 0, 90, 24));
    // Segments sit side by side at x = 0, 90 and 180, each 90 wide and as tall as the control.
    EXPECT_EQ(align.Segment(2)->geometry(), QRect(180, 0, 90, 24));
    EXPECT_EQ(align.Title(1), "Center");
}

TEST(SegmentedButton, MultipleSelectionTogglesEachSegmentAndServesTheDayRoutine)
{
    SegmentedButton days(SegmentedButton::Selection::Multiple);
    days.resize(350, 24);
    for (const char *title : {"S", "M", "T", "W", "T", "F", "S"})
        days.AddSegment(QString::fromLatin1(title), 50);
    days.SizeToFit();
    days.show();

    // In multiple mode each press toggles only its own segment: pressing 0 a second time clears it
    // and leaves 6 selected.
    Press(days, 0);
    Press(days, 6);
    EXPECT_EQ(Bits(days), "1000001");
    Press(days, 0);
    EXPECT_EQ(Bits(days), "0000001");

    KVApi api;
    // Character i of the string selects segment i of the group.
    api.SetConditionDay(days.group(), QStringLiteral("0111110"));
    EXPECT_EQ(Bits(days), "0111110");
    // A malformed string leaves the earlier selection as it was.
    api.SetConditionDay(days.group(), QStringLiteral("1x0"));
    EXPECT_EQ(Bits(days), "0111110");
    // Seven segments of 50 fill 350, so the last one starts at 6 × 50 = 300.
    EXPECT_EQ(days.Segment(6)->geometry(), QRect(300, 0, 50, 24));
    EXPECT_EQ(days.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(days.Segment(3)->focusPolicy(), Qt::NoFocus);
}

TEST(TabPanel, PagesKeepWindowCoordinatesAndShowOnlyTheCurrentPage)
{
    QDialog window;
    window.resize(450, 400);
    // The tab title keeps its doubled ampersand as given; tabText returns it unchanged.
    auto *panel = new TabPanel({QStringLiteral("Position && size"), QStringLiteral("Font")}, &window);
    panel->setGeometry(20, 169, 410, 231);
    // Place takes the rectangle in window coordinates. The panel starts at y 169, yet the label
    // ends up at (40, 218) in the window, as checked below.
    auto *first = panel->Place(new QLabel(QStringLiteral("Left :")), 0, QRect(40, 218, 83, 20));
    auto *second = panel->Place(new QLabel(QStringLiteral("Font Name :")), 1, QRect(40, 218, 181, 17));
    window.show();
    // Waiting for exposure makes isVisible reflect the real shown state of each page.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    EXPECT_EQ(panel->tabText(0), "Position && size");
    EXPECT_EQ(panel->currentIndex(), 0);
    EXPECT_EQ(first->mapTo(&window, QPoint(0, 0)), QPoint(40, 218));
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(second->isVisible());
    panel->setCurrentIndex(1);
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(second->mapTo(&window, QPoint(0, 0)), QPoint(40, 218));
}

TEST(UpDownArrows, ReportPressesAndTakeNoFocus)
{
    UpDownArrows arrows;
    arrows.resize(13, 22);
    arrows.show();
    QSignalSpy up(&arrows, &UpDownArrows::Up);
    QSignalSpy down(&arrows, &UpDownArrows::Down);
    // Each click emits exactly one signal: one Up and two Down.
    QTest::mouseClick(arrows.UpButton(), Qt::LeftButton);
    QTest::mouseClick(arrows.DownButton(), Qt::LeftButton);
    QTest::mouseClick(arrows.DownButton(), Qt::LeftButton);
    EXPECT_EQ(up.count(), 1);
    EXPECT_EQ(down.count(), 2);
    EXPECT_EQ(arrows.UpButton()->focusPolicy(), Qt::NoFocus);
    // Bottom is the last row inside a QRect, so the up button lies wholly above the down button
    // with no shared row.
    EXPECT_LT(arrows.UpButton()->geometry().bottom(), arrows.DownButton()->geometry().top());
}

TEST(BackdropCanvas, ShowsItsBackdropFromTheTopLeftCornerUnscaled)
{
    BackdropCanvas canvas;
    canvas.resize(40, 30);
    // A 10×8 red picture in a 40×30 canvas: (0,0) and (9,7) are its corners, and (12,12) lies
    // outside it, so any scaling to the canvas size would turn that pixel red.
    QImage picture(10, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    canvas.SetBackdrop(picture);
    const QImage shot = canvas.grab().toImage();
    EXPECT_EQ(shot.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(shot.pixelColor(9, 7), QColor(Qt::red));
    EXPECT_NE(shot.pixelColor(12, 12), QColor(Qt::red));
    EXPECT_EQ(canvas.Backdrop().size(), QSize(10, 8));
}
