// The notes view's trials as the update window meets them: pictures that
// the notes float, notes given again and again while earlier ones are
// tried, tool tips the notes name, answers that come too late, and trials
// the view no longer wants.

#include "tests/support/NotesSamples.h"
#include "tests/support/ThreadTime.h"
#include "tests/support/TrialThreads.h"
#include "tests/update/window/UpdateWindowFixture.h"
#include "update/window/notes/RuvoHTMLSanitizer.h"
#include "update/window/notes/RuvoHTMLTrial.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QThread>
#include <QToolTip>
#include <QWheelEvent>

#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <ostream>
#include <thread>

namespace {

QJsonObject WithNotes(UpdateFeedServer &server, const QString &notes)
{
    QJsonObject record = server.Record(QStringLiteral("1.1"), QStringLiteral("/Kelvora.zip"), "zip");
    record[QStringLiteral("ReleaseNotes")] = notes;
    return record;
}

bool NotesSettled(RuvoHTMLView *view)
{
    return WaitFor([view] { return view->WhatIsShown() != RuvoHTMLView::Shown::Nothing; }, 30000);
}

// The pictures of the page, and the frames that float beside the text.
std::pair<int, int> PicturesAndFloats(QTextDocument *document)
{
    int pictures = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment)
            pictures += fragment.fragment().charFormat().isImageFormat() ? 1 : 0;
    }
    int floats = 0;
    QList<QTextFrame *> frames{document->rootFrame()};
    while (!frames.isEmpty()) {
        QTextFrame *frame = frames.takeLast();
        floats += frame->frameFormat().position() != QTextFrameFormat::InFlow ? 1 : 0;
        frames += frame->childFrames();
    }
    return {pictures, floats};
}

struct Floated
{
    const char *name;
    QString html;
    int pictures;
};

void PrintTo(const Floated &notes, std::ostream *out)
{
    *out << notes.name;
}

class FloatedPicturesTest : public UpdateWindowTest, public ::testing::WithParamInterface<Floated>
{
};

// Notes as ordinary as notes get, with a logo beside the text: the text
// engine places a floated picture through state that only its own layout
// pass holds. The picture stays in the line, as a placeholder.
TEST_P(FloatedPicturesTest, StayInTheLineOfAPage)
{
    QPointer<RuvoUpdateWindow> window = Offer({WithNotes(Server, GetParam().html)});
    ASSERT_TRUE(window);
    ASSERT_TRUE(NotesSettled(window->hvNotes));
    RuvoHTMLView *view = window->hvNotes;
    window->grab(); // painted
    EXPECT_EQ(view->WhatIsShown(), RuvoHTMLView::Shown::Page);
    EXPECT_TRUE(view->toPlainText().contains(QStringLiteral("fast"))) << view->toPlainText().toStdString();
    EXPECT_EQ(PicturesAndFloats(view->document()), std::make_pair(GetParam().pictures, 0));
    // The view goes on, and lays the page out each time: at its narrowest
    // (taller, the text in more lines), wide again, scrolled to the end.
    const QSizeF wide = view->document()->documentLayout()->documentSize();
    view->resize(view->minimumWidth(), view->height());
    window->grab();
    const QSizeF narrowest = view->document()->documentLayout()->documentSize();
    EXPECT_EQ(view->document()->pageSize().width(), view->viewport()->width());
    EXPECT_GT(narrowest.height(), wide.height());
    view->resize(631, 445);
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    window->grab();
    EXPECT_EQ(view->document()->documentLayout()->documentSize(), wide);
    EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
    // With KELVORA_SCREENSHOT_DIR set, saves the window there.
    const QByteArray shots = qgetenv("KELVORA_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        window->hvNotes->verticalScrollBar()->setValue(0);
        window->grab().save(QFile::decodeName(shots) + "/RuvoUpdateWindow-floated-" + GetParam().name + ".png");
    }
}

QString Logo(const QString &how)
{
    return QStringLiteral("<img src=\"logo.png\" ") + how + QStringLiteral(" width=\"64\" height=\"64\">");
}

const QString kText = QStringLiteral("Screens with many panels now refresh twice as fast.");

INSTANTIATE_TEST_SUITE_P(
    Notes, FloatedPicturesTest,
    ::testing::Values(
        Floated{"LeftByAttributeInAParagraph",
                "<h2>Version 2.4</h2><p>" + Logo("align=\"left\"") + kText + "</p>", 1},
        Floated{"RightByAttributeInAParagraph", "<p>" + Logo("align=\"right\"") + kText + "</p>", 1},
        Floated{"LeftByStyleInAListItem", "<ul><li>" + Logo("style=\"float: left\"") + kText + "</li><li>more</li></ul>", 1},
        Floated{"RightByStyleInAHeading", "<h1>" + Logo("style=\"float:right\"") + kText + "</h1>", 1},
        Floated{"LeftByAttributeInATableCell",
                "<table border=1><tr><td>" + Logo("align=left") + kText + "</td><td>" + Logo("align=right") + "</td></tr></table>", 2},
        Floated{"RightByStyleInATableCell", "<table><tr><td>" + Logo("style='float:right'") + kText + "</td></tr></table>", 1},
        Floated{"BothWaysInOneParagraph",
                "<p>" + Logo("align=left") + Logo("style=\"float:right\"") + kText + Logo("align=right") + "</p>", 3},
        Floated{"InTheLine", "<p>Before " + Logo("align=middle") + " and " + Logo("align=top") + kText + "</p>", 2},
        Floated{"AFloatedTable", "<table style=\"float:right\"><tr><td>" + kText + "</td></tr></table>" + Logo("align=left"), 1}),
    [](const auto &info) { return std::string(info.param.name); });

// The widths the trials lay out at, and those the view lays each page it
// shows out at (seen through the signal a page's layout sends at the end of
// each layout), while it lives.
class LayoutWidths
{
public:
    LayoutWidths()
    {
        RuvoHTMLTrial::SetStepHookForTests([this](RuvoHTMLTrial::Step step, int width) {
            const std::lock_guard<std::mutex> locked(mLock);
            if (step == RuvoHTMLTrial::Step::LayingOut)
                mMeasured.append(width);
        });
        RuvoHTMLView::SetPageHookForTests([this](QTextDocument *page) {
            QObject::connect(page, &QTextDocument::documentLayoutChanged, page, [this, page] {
                QObject::connect(page->documentLayout(), &QAbstractTextDocumentLayout::update, page,
                                 [this, page] { mLaidOut[page].append(page->pageSize().width()); });
            });
        });
    }
    ~LayoutWidths()
    {
        RuvoHTMLTrial::SetStepHookForTests(nullptr);
        RuvoHTMLView::SetPageHookForTests(nullptr);
    }

    QList<int> Measured()
    {
        const std::lock_guard<std::mutex> locked(mLock);
        return mMeasured;
    }
    QList<qreal> LaidOut(QTextDocument *page) const { return mLaidOut.value(page); }
    void Clear()
    {
        const std::lock_guard<std::mutex> locked(mLock);
        mMeasured.clear();
        mLaidOut.clear();
    }

private:
    std::mutex mLock;
    QList<int> mMeasured;
    QHash<QTextDocument *, QList<qreal>> mLaidOut;
};

// What the interface thread does with a page is what its trial measured:
// the view lays the page out once, at the width the trial laid it out at,
// whether or not the page needs the scroll bar or is wider than the view,
// and again only when its width changes, at a width no narrower than the
// narrowest the trial laid it out at. The layout of the view's page is seen
// through the signal its layout sends at the end of each layout.
TEST(NotesTrials, APageIsLaidOutOnlyAtTheWidthsItsTrialMeasured)
{
    LayoutWidths widths;
    RuvoHTMLView view;
    view.resize(631, 445);
    view.show();
    const qreal width = view.viewport()->width();
    const QString words = QStringLiteral("a\u05D0 ").repeated(9000);
    const QList<std::pair<const char *, QString>> pages{
        {"short", QStringLiteral("<p>Screens refresh twice as fast.")},
        {"a long paragraph", "<p>" + words},
        {"short again", QStringLiteral("<p>Screens refresh twice as fast.")},
        {"a wide table", "<table width=1500 border=1><tr><td>" + words.left(6000) + "</td></tr></table>"},
        {"nested cells", NotesSamples::Repeated("<table><tr><td>", 4) + words.left(2400)},
    };
    for (const auto &[name, html] : pages) {
        widths.Clear();
        view.LoadPage(html);
        ASSERT_TRUE(NotesSettled(&view)) << name;
        QTest::qWait(100);
        EXPECT_EQ(view.WhatIsShown(), RuvoHTMLView::Shown::Page) << name;
        EXPECT_EQ(widths.LaidOut(view.document()), QList<qreal>{width}) << name;
        EXPECT_EQ(widths.Measured(), (QList<int>{int(width), RuvoHTMLView::NarrowestWidth})) << name;
    }
    // Resized: laid out again when the width changes, not the height, and
    // not to scroll.
    widths.Clear();
    view.resize(view.minimumWidth(), 445);
    QTest::qWait(50);
    view.resize(view.minimumWidth(), 300);
    QTest::qWait(50);
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    QTest::qWait(50);
    view.resize(631, 445);
    QTest::qWait(50);
    EXPECT_EQ(widths.LaidOut(view.document()), (QList<qreal>{qreal(RuvoHTMLView::NarrowestWidth), width}));
    // The wheel with Ctrl scrolls and does not zoom: the font stays the one
    // the page was tried with.
    view.LoadPage("<p>" + words);
    ASSERT_TRUE(NotesSettled(&view));
    QTest::qWait(50);
    widths.Clear();
    const QFont font = view.font();
    QWheelEvent wheel(QPointF(20, 20), view.viewport()->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view.viewport(), &wheel);
    QTest::qWait(50);
    EXPECT_EQ(view.font(), font);
    EXPECT_GT(view.verticalScrollBar()->value(), 0);
    EXPECT_TRUE(widths.LaidOut(view.document()).isEmpty());
}

// The same in the update window, which gives the view its notes before it
// first shows it.
TEST_F(UpdateWindowTest, TheNotesAreLaidOutAtTheWidthTheirTrialMeasured)
{
    auto widths = std::make_unique<LayoutWidths>();
    QPointer<RuvoUpdateWindow> window = Offer({WithNotes(Server, "<p>" + QStringLiteral("a\u05D0 ").repeated(9000))});
    ASSERT_TRUE(window);
    ASSERT_TRUE(NotesSettled(window->hvNotes));
    QTest::qWait(100);
    const qreal width = window->hvNotes->viewport()->width();
    EXPECT_EQ(window->hvNotes->WhatIsShown(), RuvoHTMLView::Shown::Page);
    EXPECT_EQ(widths->LaidOut(window->hvNotes->document()), QList<qreal>{width});
    EXPECT_EQ(widths->Measured(), (QList<int>{int(width), RuvoHTMLView::NarrowestWidth}));
    widths.reset();
    delete window;
}

// Notes of about 94 KB, shown as a page: 600 paragraphs of a changelog.
QString LongNotes()
{
    return QStringLiteral("<p>Fixed the layout of screens with many panels, so that the grid keeps its place while "
                          "a control is dragged across the design area and dropped.</p>")
        .repeated(600);
}

// The window gives the notes view its notes again when notes arrive from
// their address and when another version is chosen: given again and again
// while earlier notes are tried, the view tries one at a time, only the
// newest of those given meanwhile, and shows that.
TEST(NotesTrials, RunOneAtATimeHoweverOftenNotesAreGiven)
{
    const QString page = LongNotes();
    RuvoHTMLView view;
    view.resize(631, 445);
    view.show();
    RuvoHTMLTrial::ResetMostAtOnceForTests();
    int mostThreads = 0;
    for (int round = 0; round < 5; ++round) {
        for (int load = 0; load < 200; ++load) {
            view.LoadPage(page + QString::number(load));
            mostThreads = std::max(mostThreads, TrialThreads());
        }
        ASSERT_TRUE(NotesSettled(&view));
        EXPECT_EQ(view.WhatIsShown(), RuvoHTMLView::Shown::Page);
        EXPECT_TRUE(view.toPlainText().endsWith(QStringLiteral("199"))) << view.toPlainText().right(40).toStdString();
    }
    EXPECT_EQ(RuvoHTMLTrial::MostAtOnceForTests(), 1);
    EXPECT_LE(mostThreads, 1);
}

// A trial whose answer comes after newer notes were given: its answer is
// never shown, whatever it holds.
TEST(NotesTrials, AnAnswerForNotesGivenBeforeTheLastIsNeverShown)
{
    std::atomic_bool started = false;
    RuvoHTMLTrial::SetStepHookForTests([&](RuvoHTMLTrial::Step, int) { started = true; });
    RuvoHTMLView view;
    view.resize(631, 445);
    view.LoadPage(QStringLiteral("<p>Old notes</p>"));
    // The trial ends and posts its answer; no event is taken meanwhile.
    QElapsedTimer waited;
    waited.start();
    while ((!started || RuvoHTMLTrial::RunningForTests() > 0) && waited.elapsed() < 30000)
        QThread::msleep(1);
    QThread::msleep(20);
    RuvoHTMLTrial::SetStepHookForTests(nullptr);
    // Newer notes, which take a while to try.
    view.LoadPage(NotesSamples::Repeated(QStringLiteral("<p>") + QStringLiteral("a\u05D0").repeated(400), 100));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(view.WhatIsShown(), RuvoHTMLView::Shown::Nothing);
    EXPECT_TRUE(view.toPlainText().isEmpty()) << view.toPlainText().toStdString();
    ASSERT_TRUE(NotesSettled(&view));
    EXPECT_TRUE(view.toPlainText().startsWith(QStringLiteral("a\u05D0")));
}

// A trial the view no longer wants ends within a moment, while the fonts
// of the notes are looked up (one paragraph whose direction changes with
// every word, shaped a line at a time), while the notes are laid out (many
// paragraphs whose direction changes with every character, each laid out
// in a moment), and while they are shaped and laid out at the narrowest
// width: there the layout breaks each block into several times the lines,
// and where breaking a line costs as much as the run it breaks (a
// paragraph, or a table, whose direction changes with every character, in
// runs of 998 characters, as long as a page's runs may be), it costs
// several times the layout at the view's width. All of it takes much
// longer.
struct CutShort
{
    std::optional<RuvoHTMLTrial::Step> step; // none: any
    int width;                               // that the trial works at; 0: any
    const char *name;
    QString notes;

    bool At(RuvoHTMLTrial::Step at, int atWidth) const
    {
        return (!step || *step == at) && (width == 0 || width == atWidth);
    }
};

void PrintTo(const CutShort &cut, std::ostream *out)
{
    *out << cut.name;
}

class NotesTrialCutShortTest : public ::testing::TestWithParam<CutShort>
{
};

// A trial cancelled once it has spent 2 ms at a step ends within a moment:
// what it does after the cancel, in processor time of its own thread (which
// the machine's load does not lengthen as it does the wall clock), is at
// most a seventh of trying the notes to the end. Here that is a few
// milliseconds at most: a line shaped, a piece laid out, and the
// bidirectional analysis of the one long paragraph before its first line is
// shaped (about a twentieth). Left to finish shaping the paragraph, it is
// about a third; left to lay the notes out at the narrowest at once, about
// half. The view closed while its trial is at the step waits for no more
// than that.
TEST_P(NotesTrialCutShortTest, EndsWithinAMomentWhenCancelled)
{
    const QString notes = GetParam().notes;
    RuvoHTMLTrial::Settings settings;
    settings.font = QApplication::font().toString();
    settings.narrowestWidth = RuvoHTMLView::NarrowestWidth;
    settings.width = 631;
    settings.height = 445;

    double toTheEndMs = 0;
    std::thread([&] {
        const std::atomic_bool never = false;
        const double start = ThreadCpuMs();
        EXPECT_EQ(RuvoHTMLTrial::Run(notes, settings, never).outcome, RuvoHTMLTrial::Outcome::Page);
        toTheEndMs = ThreadCpuMs() - start;
    }).join();

    // Where the trial's processor time stood when it came to the step.
    std::atomic<double> reachedAt = -1;
    RuvoHTMLTrial::SetStepHookForTests([&](RuvoHTMLTrial::Step step, int width) {
        if (GetParam().At(step, width) && reachedAt < 0)
            reachedAt = ThreadCpuMs();
    });
    std::atomic_bool cancel = false;
    std::atomic_bool ended = false;
    std::atomic<double> cancelledAt = 0;
    double afterMs = 0;
    std::thread trial([&] {
        EXPECT_TRUE(RuvoHTMLTrial::Run(notes, settings, cancel).cancelled);
        afterMs = ThreadCpuMs() - cancelledAt;
        ended = true;
    });
    QElapsedTimer waited;
    waited.start();
    while (!ended && !waited.hasExpired(60000)) {
        const double spent = ThreadCpuMs(trial.native_handle());
        if (reachedAt >= 0 && spent >= reachedAt + 2) {
            cancelledAt = spent;
            cancel = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    trial.join();
    RuvoHTMLTrial::SetStepHookForTests(nullptr);
    ASSERT_TRUE(cancel);
    EXPECT_LT(afterMs * 7, toTheEndMs) << afterMs << " ms after the cancel, " << toTheEndMs << " ms to the end";

    std::atomic_bool reached = false;
    RuvoHTMLTrial::SetStepHookForTests([&](RuvoHTMLTrial::Step step, int width) {
        reached = reached || GetParam().At(step, width);
    });
    auto *view = new RuvoHTMLView;
    view->resize(631, 445);
    view->LoadPage(notes);
    EXPECT_TRUE(WaitFor([&] { return reached.load(); }, 30000));
    delete view;
    RuvoHTMLTrial::SetStepHookForTests(nullptr);
    EXPECT_EQ(RuvoHTMLTrial::RunningForTests(), 0);
}

const QString kDirectionChanges = (QStringLiteral("a\u05D0").repeated(499) + u' ').repeated(8);

INSTANTIATE_TEST_SUITE_P(
    NotesTrials, NotesTrialCutShortTest,
    ::testing::Values(
        CutShort{RuvoHTMLTrial::Step::Shaping, 0, "WhileShaping", "<p>" + QStringLiteral("a\u05D0 ").repeated(29000)},
        CutShort{RuvoHTMLTrial::Step::LayingOut, 0, "WhileLayingOut",
                 NotesSamples::Repeated(QStringLiteral("<p>") + QStringLiteral("a\u05D0").repeated(400), 110)},
        CutShort{std::nullopt, RuvoHTMLView::NarrowestWidth, "AParagraphAtTheNarrowest", "<p>" + kDirectionChanges},
        CutShort{std::nullopt, RuvoHTMLView::NarrowestWidth, "ATableAtTheNarrowest",
                 "<table border=1><tr><td>" + kDirectionChanges + "</td></tr></table>"}),
    [](const auto &info) { return std::string(info.param.name); });

// A file whose opening shows: inotify reports each open.
class Canary
{
public:
    explicit Canary(const QString &path)
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::red);
        picture.save(&file, "PNG");
        file.close();
        mFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        inotify_add_watch(mFd, QFile::encodeName(path).constData(), IN_OPEN | IN_ACCESS);
    }
    ~Canary() { ::close(mFd); }

    bool Opened() const
    {
        char events[4096];
        return ::read(mFd, events, sizeof events) > 0;
    }

private:
    int mFd = -1;
};

// A title holding a picture and tables: the text engine shows a title as a
// tool tip, rendered as rich text, when the pointer rests on the text.
// Nothing of the notes shows outside the page: no tool tip, no file read.
TEST_F(UpdateWindowTest, NotesShowNoToolTips)
{
    QTemporaryDir folder;
    const QString canaryPath = folder.filePath(QStringLiteral("canary.png"));
    const Canary canary(canaryPath);
    const QString inside = QStringLiteral("<img src=&quot;%1&quot;>").arg(canaryPath)
        + QStringLiteral("<table><tr><td>").repeated(3) + QStringLiteral("deep") + QStringLiteral("</td></tr></table>").repeated(3);
    const QString notes = QStringLiteral("<p><span title=\"%1\">Rest the pointer here</span> or on <a href=\"https://e.org\" "
                                         "title=\"%1\">this link</a>.</p>")
                              .arg(inside);
    QPointer<RuvoUpdateWindow> window = Offer({WithNotes(Server, notes)});
    ASSERT_TRUE(window);
    ASSERT_TRUE(NotesSettled(window->hvNotes));
    ASSERT_EQ(window->hvNotes->WhatIsShown(), RuvoHTMLView::Shown::Page);
    EXPECT_FALSE(canary.Opened());
    for (const int at : {3, 30}) {
        QTextCursor cursor(window->hvNotes->document());
        cursor.setPosition(at);
        const QPoint point = window->hvNotes->cursorRect(cursor).center();
        QHelpEvent rest(QEvent::ToolTip, point, window->hvNotes->viewport()->mapToGlobal(point));
        QApplication::sendEvent(window->hvNotes->viewport(), &rest);
        QApplication::processEvents();
        EXPECT_FALSE(QToolTip::isVisible()) << QToolTip::text().toStdString();
        EXPECT_TRUE(QToolTip::text().isEmpty()) << QToolTip::text().toStdString();
    }
    EXPECT_FALSE(canary.Opened());
    QToolTip::hideText();
}

} // namespace
