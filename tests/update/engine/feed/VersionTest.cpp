/*
 * Checks how update-feed version text maps to numbers and back. VersionToDouble turns text into a
 * double that orders versions, VersionStringFor writes text from five numbers, and the two
 * round-trip. Malformed text must raise a RuvoException carrying the text and a fixed location.
 * The English defaults of update strings and error messages are pinned here too.
 */
#include "update/engine/RuvoException.h"
#include "update/engine/RuvoLocale.h"
#include "update/engine/feed/RuvoVersion.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

TEST(Version, NumbersOfVersionTexts)
{
    const struct
    {
        const char *text;
        // Expected value: major×1,000,000 + minor×1,000 + patch, plus 0 for d, 0.1 for a, 0.2 for
        // b or 0.4 for a release, plus the last number ÷ 10,000; "1.3.4 (232)" gives 1003004 + 0.4
        // + 0.0232.
        double number;
    } cases[] = {
        {"", 0},
        {"1", 1000000.4},
        {"1.2", 1002000.4},
        {"1.2.0", 1002000.4},
        {"1.2.3", 1002003.4},
        {"1.2d4", 1002000.0004},
        {"1.2a4", 1002000.1004},
        {"1.2b4", 1002000.2004},
        {"1.2.4b4", 1002004.2004},
        {"1.3.4 (232)", 1003004.4232},
        {"1.0.2d0", 1000002.0},
        {"1.0.2 (7)", 1000002.4007},
        {"1.2.3.4", 1002003.4},
        {"1.2D4", 1002000.0004},
        {"1.2B4", 1002000.2004},
        {"9.99.999", 9099999.4},
        {"word\n1.2", 1002000.4},
        // Carries: a number above 999 reaches the part before it.
        {"1.1000", 2000000.4},
        {"1.2a1000", 1002000.2},
        {"1.2b1999", 1002000.3999},
        {"1.3.4 (6000)", 1003005.0},
        {"1.3.5d0", 1003005.0},
    };
    // Compared within 1e-6 because sums such as 0.2 + 0.0004 are not exact in binary.
    for (const auto &c : cases)
        EXPECT_NEAR(Ruvo::VersionToDouble(QString::fromUtf8(c.text)), c.number, 1e-6) << c.text;

    EXPECT_EQ(Ruvo::VersionToDouble("1.2"), Ruvo::VersionToDouble("1.2 (0)"));
    // Alpha 1000 carries into the stage: 0.1 + 1000/10000 = 0.2, the value of beta 0.
    EXPECT_EQ(Ruvo::VersionToDouble("1.2a1000"), Ruvo::VersionToDouble("1.2b0"));
    // The stage order for the same three numbers.
    const QStringList ordered{"1.2d4", "1.2a4", "1.2b4", "1.2", "1.2 (5)", "1.2.1d0"};
    // Each neighbour must rise strictly: d < a < b < release < release with build, all below the
    // next patch's d0.
    for (int i = 1; i < ordered.size(); ++i)
        EXPECT_LT(Ruvo::VersionToDouble(ordered[i - 1]), Ruvo::VersionToDouble(ordered[i])) << ordered[i].toStdString();
}

TEST(Version, MalformedTextsRaiseWithTheTextAndLocation)
{
    // Each text breaks the format: stray spaces, letters before the digits, an unknown suffix, a
    // stage or parentheses without a number, a minus sign.
    for (const QString text : {"1.2.3 ", "x1.2", "1.2-beta", "1.2 b4", "1.2b", "1.2 ()", "-1.0", " 1.2"}) {
        try {
            Ruvo::VersionToDouble(text);
            // ADD_FAILURE lets the loop go on, so every text is checked.
            ADD_FAILURE() << "no exception for " << text.toStdString();
        } catch (const RuvoException &error) {
            EXPECT_EQ(error.Message(), "Version is not properly formatted: " + text);
            EXPECT_EQ(error.Location(), "Ruvo.VersionToDouble");
        }
    }
}

TEST(Version, TextsWrittenFromFiveNumbers)
{
    // Arguments read as major, minor, patch, stage (0 d, 1 a, 2 b, 3 release) and build; a patch
    // of 0 or below is left out, and a release shows its build only when above zero.
    EXPECT_EQ(Ruvo::VersionStringFor(1, 0, 0, 0, 0), "1.0d0");
    EXPECT_EQ(Ruvo::VersionStringFor(1, 0, 2, 3, 0), "1.0.2");
    EXPECT_EQ(Ruvo::VersionStringFor(1, 0, 2, 3, 7), "1.0.2 (7)");
    EXPECT_EQ(Ruvo::VersionStringFor(1, 0, 2, 1, 0), "1.0.2a0");
    EXPECT_EQ(Ruvo::VersionStringFor(1, 0, 2, 2, 12), "1.0.2b12");
    EXPECT_EQ(Ruvo::VersionStringFor(1, 0, -3, 3, -1), "1.0");
    // Whatever text a negative major gives, VersionToDouble rejects it.
    EXPECT_THROW(Ruvo::VersionToDouble(Ruvo::VersionStringFor(-1, 0, 0, 0, 0)), RuvoException);
    // Round trip: the number is the five numbers' sum.
    const double fraction[] = {0, 0.1, 0.2, 0.4};
    // Stage 1 gives "2.5.9a31", hence 2005009 + 0.1 + 0.0031.
    for (int stage = 0; stage <= 3; ++stage)
        EXPECT_NEAR(Ruvo::VersionToDouble(Ruvo::VersionStringFor(2, 5, 9, stage, 31)),
                    2005009 + fraction[stage] + 31 / 10000.0, 1e-6);

    EXPECT_EQ(Ruvo::AppVersionString(), "1.0.2d0");
    EXPECT_EQ(Ruvo::VersionToDouble(Ruvo::AppVersionString()), 1000002.0);
}

TEST(Version, UpdateTextsComeWithTheirEnglishDefaults)
{
    EXPECT_EQ(RuvoLocale::kQuitButton(), "Quit && Install");
    EXPECT_EQ(RuvoLocale::kDownloadingMessage(), "Downloading...");
    EXPECT_EQ(RuvoLocale::kExplain64bitMessage(),
              QString::fromUtf8("Your system may not be able to run the 64-bit version. If you\xE2\x80\x99re not sure, "
                                "do not select it."));
    EXPECT_EQ(RuvoLocale::kSecondaryNoticeOne(),
              "You have version <<ThisVersion>>. Would you like to install version <<NewVersion>>?");
    EXPECT_EQ(RuvoException::kErrorMissingUpdateURL(), "The update URL is missing.");
    EXPECT_EQ(RuvoException::kErrorCantFindLibsFolder(),
              QString::fromUtf8("Can\xE2\x80\x99t locate this applications Libs folder."));

    // The message comes first and the location second; what() returns the message.
    const RuvoException error("boom", "Ruvo.Somewhere.Member");
    EXPECT_STREQ(error.what(), "boom");
    EXPECT_EQ(error.Location(), "Ruvo.Somewhere.Member");
}

} // namespace
