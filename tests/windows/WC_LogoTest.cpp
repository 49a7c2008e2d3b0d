/*
 * Checks the logo panel's two text helpers, and that its labels get their texts only once the
 * window holding the panel is shown; before that, the version label keeps its placeholder text.
 */
#include "windows/WC_Logo.h"

#include <gtest/gtest.h>

#include <QLabel>

namespace {

TEST(WC_Logo, VersionTextShowsFourNumbers)
{
    EXPECT_EQ(WC_Logo::VersionText(1, 0, 2, 0), QStringLiteral("Vesrion 1.0.2.0"));
    EXPECT_EQ(WC_Logo::VersionText(12, 3, 10000, 7), QStringLiteral("Vesrion 12.3.10000.7"));
}

TEST(WC_Logo, StageTextByCode)
{
    const struct
    {
        int code;
        const char *expected;
    } cases[] = {{0, "Developpement"}, {1, "Alpha"}, {2, "Beta"}, {3, ""}, {4, "Untitled"}, {-1, "Untitled"}};
    for (const auto &c : cases)
        EXPECT_EQ(WC_Logo::StageText(c.code, QStringLiteral("Untitled")), QString::fromLatin1(c.expected))
            << "code " << c.code;
}

TEST(WC_Logo, OpeningTheHoldingWindowWritesTheLabels)
{
    QWidget window;
    auto *panel = new WC_Logo(&window);
    EXPECT_EQ(panel->L_Version->text(), QStringLiteral("Untitled"));
    window.show();
    // Showing the parent fills the labels; the version text equals VersionText(1, 0, 2, 0).
    EXPECT_EQ(panel->L_Version->text(), QStringLiteral("Vesrion 1.0.2.0"));
    EXPECT_EQ(panel->L_VersionStage->text(), QStringLiteral("Developpement"));
    EXPECT_EQ(panel->Label1->text(), QStringLiteral("Welcome to Kelvora"));
    EXPECT_EQ(panel->focusPolicy(), Qt::NoFocus);
}

} // namespace
