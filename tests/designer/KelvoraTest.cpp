#include "designer/Kelvora.h"
#include "windows/W_IDE.h"

#include <gtest/gtest.h>

#include <limits>

TEST(KelvoraSnap, RemainderOfFiveGoesTowardZeroExceptFour)
{
    const struct { qint64 value, snapped; } cases[] = {
        {0, 0},    {23, 20},  {24, 25},  {25, 25},  {28, 25}, {29, 30},
        {-23, -20}, {-9, -5}, {-3, 0},   {-24, -20}, {-25, -25},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Kelvora::Snap(c.value), c.snapped) << c.value;
}

TEST(KelvoraIntegerOf, NumericTextsConvertOthersGiveZero)
{
    const struct { const char *text; qint64 value; } cases[] = {
        {"42", 42},
        {"-15", -15},
        {"0", 0},
        {"12.7", 12},
        {"-12.7", -12},
        {"abc", 0},
        {"", 0},
        {"12abc", 0},
        {"99999999999999999999", std::numeric_limits<qint64>::max()},
        {"-99999999999999999999", std::numeric_limits<qint64>::min()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Kelvora::IntegerOf(QString::fromLatin1(c.text)), c.value) << c.text;
}

// The fit of a design on the main screen, with the worked examples: the test
// uses the size the service reported, the computation the field values.
TEST(W_IDEFitZoom, WorkedExamples)
{
    const struct {
        qint64 aw, ah, left, top, width, height, zoom;
    } cases[] = {
        {1440, 875, 0, 0, 1920, 1080, 61},
        {1440, 875, 0, 0, 1024, 768, 87},
        {1440, 875, 0, 0, 900, 500, 100},
        {1440, 875, 0, 0, 1000, 500, 118},
        {1920, 1055, 100, 50, 1920, 1080, 69},
    };
    for (const auto &c : cases) {
        W_IDE::FitInput in;
        in.availableWidth = c.aw;
        in.availableHeight = c.ah;
        in.left = c.left;
        in.top = c.top;
        in.replyWidth = in.fieldWidth = c.width;
        in.replyHeight = in.fieldHeight = c.height;
        EXPECT_EQ(W_IDE::FitZoom(in), c.zoom) << c.width << "x" << c.height;
    }
}

TEST(W_IDEFitZoom, StaysWithinTheSliderRangeAndNeverDividesByZero)
{
    W_IDE::FitInput in;
    in.availableWidth = 1440;
    in.availableHeight = 875;

    // Stored zero sizes that must be scaled.
    in.replyWidth = 5000;
    in.replyHeight = 5000;
    in.fieldWidth = 0;
    in.fieldHeight = 1000;
    EXPECT_EQ(W_IDE::FitZoom(in), 100);
    in.fieldWidth = 1000;
    in.fieldHeight = 0;
    EXPECT_EQ(W_IDE::FitZoom(in), 100);

    // A design far larger than the screen: at least 1.
    in.fieldWidth = in.replyWidth = 1000000;
    in.fieldHeight = in.replyHeight = 1000000;
    EXPECT_EQ(W_IDE::FitZoom(in), 1);

    // Margins larger than the screen give a negative room: at least 1.
    in.fieldWidth = in.replyWidth = 1024;
    in.fieldHeight = in.replyHeight = 768;
    in.left = 2000;
    in.top = 2000;
    EXPECT_EQ(W_IDE::FitZoom(in), 1);

    // Scaled up past the slider's maximum: rw = 880 - 260 = 620 < 400 + 260,
    // 620 * 100 / 400 = 155 -> 150.
    in.left = in.top = 0;
    in.availableWidth = 880;
    in.availableHeight = 1000;
    in.fieldWidth = in.replyWidth = 400;
    in.fieldHeight = in.replyHeight = 100;
    EXPECT_EQ(W_IDE::FitZoom(in), 150);
}
