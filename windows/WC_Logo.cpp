/*
 * Lays out the welcome panel's three fixed labels. Each time the program shows the panel, it fills
 * in the version line and the stage word, and shrinks the stage font until the word fits its
 * label.
 */
#include "windows/WC_Logo.h"

#include "core/App.h"
#include "windows/FixedLayout.h"

#include <QFontMetrics>
#include <QLabel>
#include <QShowEvent>


WC_Logo::WC_Logo(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(230, 400);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);

    Label1 = FixedLayout::Label(this, "Label1", QStringLiteral("Welcome to Kelvora"), QRect(34, 121, 154, 20));
    L_Version = FixedLayout::Label(this, "L_Version", QStringLiteral("Untitled"), QRect(34, 145, 141, 20));
    L_VersionStage = FixedLayout::Label(this, "L_VersionStage", QStringLiteral("Untitled"), QRect(32, 217, 166, 31));

    // The loop in Event_Open reads this pixel size. A font sized in points would report -1 there,
    // and the word would never shrink.
    FixedLayout::SetSize(L_VersionStage, 20);
    QFont stageFont = L_VersionStage->font();
    stageFont.setBold(true);
    L_VersionStage->setFont(stageFont);
    QPalette stagePalette = L_VersionStage->palette();
    stagePalette.setColor(QPalette::WindowText, QColor(255, 38, 0));
    L_VersionStage->setPalette(stagePalette);
}

QString WC_Logo::VersionText(int major, int minor, int bug, int nonRelease)
{
    return QStringLiteral("Vesrion %1.%2.%3.%4").arg(major).arg(minor).arg(bug).arg(nonRelease);
}

QString WC_Logo::StageText(int stageCode, const QString &current)
{
    // Codes 0 to 2 name a stage and 3 clears the word. Any other code leaves the label's current
    // text.
    switch (stageCode) {
    case 0:
        return QStringLiteral("Developpement");
    case 1:
        return QStringLiteral("Alpha");
    case 2:
        return QStringLiteral("Beta");
    case 3:
        return QString();
    default:
        return current;
    }
}

void WC_Logo::Event_Open()
{
    L_Version->setText(VersionText(App::MajorVersion, App::MinorVersion, App::BugVersion, App::NonReleaseVersion));
    L_VersionStage->setText(StageText(App::StageCode, L_VersionStage->text()));

    // The stage word is drawn large; where the platform's font is wider than
    // the label, it is made smaller rather than cut.
    QFont font = L_VersionStage->font();
    // The font shrinks one pixel at a time but never below 10. A word that is still too wide at 10
    // pixels is drawn cut.
    while (font.pixelSize() > 10
           && QFontMetrics(font).horizontalAdvance(L_VersionStage->text()) > L_VersionStage->width())
        font.setPixelSize(font.pixelSize() - 1);
    L_VersionStage->setFont(font);
}

void WC_Logo::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Shows from the window system, such as restoring a minimised window, are spontaneous and
    // leave the labels as they are.
    if (!event->spontaneous())
        Event_Open();
}
