#include "core/App.h"
#include "core/VersionText.h"

#include <gtest/gtest.h>

namespace {

struct Case
{
    qint64 major, minor, third, stage, nonRelease;
    const char *text;
};

TEST(VersionText, WritesEachStageAndLeavesOutWhatIsNotShown)
{
    const Case cases[] = {
        {1, 0, 2, 0, 0, "1.0.2d0"},   // development, number 0 still written
        {1, 0, 0, 0, 0, "1.0d0"},     // third number 0 left out
        {1, 0, -3, 1, 0, "1.0a0"},    // negative third number left out
        {1, 0, 2, 1, 0, "1.0.2a0"},
        {1, 0, 2, 2, 12, "1.0.2b12"},
        {1, 0, 2, 3, 0, "1.0.2"},     // final without a build number
        {1, 0, 2, 3, -1, "1.0.2"},
        {1, 3, 4, 3, 232, "1.3.4 (232)"},
        {-1, 2, 0, 0, -4, "-1.2d-4"}, // negatives are written as they are
    };
    for (const Case &c : cases)
        EXPECT_EQ(VersionText::For(c.major, c.minor, c.third, c.stage, c.nonRelease), QString::fromLatin1(c.text))
            << c.text;
}

TEST(VersionText, TheApplicationsTextComesFromItsVersionNumbers)
{
    EXPECT_EQ(VersionText::Application(),
              VersionText::For(App::MajorVersion, App::MinorVersion, App::BugVersion, App::StageCode,
                               App::NonReleaseVersion));
    EXPECT_EQ(VersionText::Application(), QStringLiteral("1.0.2d0"));
}

} // namespace
