// The release notes view (RuvoHTMLView, at its size in the update window)
// showing notes while the interface thread is watched: a repeating timer of
// 1 ms runs throughout, and the longest gap between two of its ticks is how
// long the interface thread was kept from its event loop. Each run loads
// the notes, waits until they are shown (they are tried off the interface
// thread first), resizes the view to its narrowest and back, scrolls to
// the end and turns the wheel with Ctrl a notch each way (a user who would
// zoom). Each kind of notes runs beside a flat page of words of the same
// size, in the same run: the notes that stalled the update window, for
// each kind of cost the view bounds the costliest notes that can be
// written for it, notes of 4 MiB, and ordinary notes in three scripts.
//
// An unfiltered run ends with the medians of runs that alternate between
// each page and the flat page of the same size (the longest stall and the
// most processor time of one stall, how long the notes took to appear, and
// how long closing the view 20 ms into the trial takes), the longest stall
// of each kind shown in a process of its own, whose interface thread meets
// the fonts for the first time (--cold=NAME shows one kind so), and the
// longest stall of all against the goal: no notes keep the interface thread
// busy more than 250 ms. Then notes of 94 KB
// given 200 times back to back, beside once (the longest stall, threads and
// peak memory), closing the view while the trial reads the plain text
// of 4 MiB, and while it lays notes out at the narrowest width, beside
// closing a view that tries nothing (goal: 100 ms).

#include "bench/BenchSupport.h"
#include "tests/support/NotesSamples.h"
#include "tests/support/ProcessMemory.h"
#include "tests/support/ScopedRuntimeFolder.h"
#include "tests/support/ThreadTime.h"
#include "tests/support/TrialThreads.h"
#include "update/window/notes/RuvoHTMLBounds.h"
#include "update/window/notes/RuvoHTMLSanitizer.h"
#include "update/window/notes/RuvoHTMLTrial.h"
#include "update/window/notes/RuvoHTMLView.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

QString Nested(const QString &open, const QString &close, int levels)
{
    return open.repeated(levels) + QStringLiteral("x") + close.repeated(levels);
}

QString NestedTables(int levels)
{
    return Nested(QStringLiteral("<table><tr><td>"), QStringLiteral("</td></tr></table>"), levels);
}

// Paragraphs of words, as long as the given page.
QString FlatPage(qsizetype size)
{
    const QString paragraph = QStringLiteral("<p>Fixed the layout of screens with many panels.</p>");
    return paragraph.repeated(size / paragraph.size() + 1).left(std::max<qsizetype>(size, 1));
}

// The piece as many times as fit in the size.
QString Repeated(const QString &piece, qsizetype size)
{
    return piece.repeated(size / piece.size());
}

QString Table(int rows, int columns, const QString &text = QStringLiteral("a cell"))
{
    const QString row = QStringLiteral("<tr>") + (QStringLiteral("<td>") + text + QStringLiteral("</td>")).repeated(columns)
        + QStringLiteral("</tr>");
    return QStringLiteral("<table border=1>") + row.repeated(rows) + QStringLiteral("</table>");
}

// The elements, in turn, as many as the bound on tags lets through, each
// holding the text.
QString InTurn(const QStringList &names, const QString &text = QStringLiteral("x"))
{
    QString html;
    for (int i = 0; i < int(RuvoHTMLBounds::MaxTags / 2); ++i) {
        const QString &name = names[i % names.size()];
        html += u'<' + name + u'>' + text + QStringLiteral("</") + name + u'>';
    }
    return html;
}

// Words of 18 scripts, each in the fonts a page may give it (headings,
// bold, italic, code and their mixes): 47 distinct fonts; with eachWord,
// each word an element of its own.
QString FontsOfScripts(bool eachWord = false)
{
    static const char16_t *const words[] = {
        u"Screens", u"\u039F\u03B8\u03CC\u03BD\u03B5\u03C2", u"\u042D\u043A\u0440\u0430\u043D\u044B",
        u"\u0567\u056F\u0580\u0561\u0576", u"\u05DE\u05E1\u05DB\u05D9\u05DD", u"\u0634\u0627\u0634\u0627\u062A",
        u"\u0938\u094D\u0915\u094D\u0930\u0940\u0928", u"\u09B8\u09CD\u0995\u09CD\u09B0\u09BF\u09A8",
        u"\u0E08\u0E2D\u0E20\u0E32\u0E1E", u"\u10D4\u10D9\u10E0\u10D0\u10DC\u10D8",
        u"\uD654\uBA74", u"\u304C\u3081\u3093", u"\u5C4F\u5E55", u"\u121B\u12EB", u"\u0BA4\u0BBF\u0BB0\u0BC8",
        u"\u17A2\u17C1\u1780\u17D2\u179A\u1784\u17CB", u"\u0F58\u0F51\u0F74\u0F53", u"\u0DAD\u0DD2\u0DBB\u0DBA"};
    static const char *const fonts[][2] = {
        {"", ""}, {"<b>", "</b>"}, {"<i>", "</i>"}, {"<b><i>", "</i></b>"}, {"<code>", "</code>"},
        {"<code><b>", "</b></code>"}, {"<code><i>", "</i></code>"}, {"<h1>", "</h1>"}, {"<h2>", "</h2>"},
        {"<h3>", "</h3>"}, {"<h4>", "</h4>"}, {"<h5>", "</h5>"}, {"<h6>", "</h6>"}, {"<h1><i>", "</i></h1>"},
        {"<h2><i>", "</i></h2>"}, {"<h3><i>", "</i></h3>"}, {"<h4><i>", "</i></h4>"}, {"<sub>", "</sub>"},
        {"<sup>", "</sup>"}, {"<h1><code>", "</code></h1>"}, {"<h2><code>", "</code></h2>"},
        {"<h3><code>", "</code></h3>"}, {"<h4><code>", "</code></h4>"}};
    QString html;
    for (const auto &font : fonts) {
        html += QLatin1String(font[0]);
        for (const char16_t *word : words) {
            if (eachWord)
                html += QLatin1String(font[1]) + QLatin1String(font[0]);
            html += QString::fromUtf16(word) + u' ';
        }
        html += QLatin1String(font[1]);
    }
    return html;
}

// Words whose direction changes with each one, as many as given.
QString MixedWords(int words)
{
    return QStringLiteral("a\u05D0 ").repeated(words);
}

// 36 KB of text whose direction changes with every character, in runs of
// 998 characters (as long as a page's runs may be).
QString DirectionChanges()
{
    return (QStringLiteral("a\u05D0").repeated(499) + u' ').repeated(18);
}

using NotesSamples::Shown;

struct Notes
{
    const char *name;
    QString html;
    Shown shown;
};

const char *Name(Shown shown)
{
    return shown == Shown::Page ? "page" : shown == Shown::Text ? "text" : "notice";
}

const std::vector<Notes> &AllNotes()
{
    static const std::vector<Notes> notes = [] {
        using B = RuvoHTMLBounds;
        const int tags = int(B::MaxTags);
        const qsizetype most = B::MaxCharacters;
        std::vector<Notes> all;
        // The notes that stalled the window: tables nested 25 and 3,000
        // deep, words that may not break; and the elements of the largest
        // margins, the tallest lines and every font size a page keeps (the
        // sizes and margins that styles ask for are dropped).
        all.push_back({"NestedTables25", NestedTables(25), Shown::Text});
        all.push_back({"NestedTables3000", NestedTables(3000), Shown::Text});
        all.push_back({"MostMargins", InTurn({"h1", "blockquote", "pre", "p"}), Shown::Page});
        all.push_back({"TallestLines", InTurn({"h1"}), Shown::Page});
        all.push_back({"EveryFontSize", InTurn({"h1", "h2", "h3", "h4", "h5", "h6", "sub", "sup", "code"}), Shown::Page});
        all.push_back({"NobrAroundWords",
            QStringLiteral("<nobr>") + Repeated(QStringLiteral("word "), most - 13) + QStringLiteral("</nobr>"),
            Shown::Page});
        // Building: elements as deep as the tags go, the most tags, pictures
        // in one paragraph, a font list of many families (dropped), a grid
        // as large as the count lets through, a style sheet (dropped).
        all.push_back({"DeepestElements", QStringLiteral("<div>").repeated(tags) + QStringLiteral("x"), Shown::Page});
        all.push_back({"DeepestInlineElements", QStringLiteral("<b>").repeated(tags) + QStringLiteral("x"), Shown::Page});
        all.push_back(
            {"MostListItems", QStringLiteral("<ol>") + QStringLiteral("<li>Fixed a bug").repeated(tags - 1), Shown::Page});
        all.push_back(
            {"MostLineBreaks", QStringLiteral("<p>") + QStringLiteral("A line<br>").repeated(tags - 1), Shown::Page});
        all.push_back({"MostPictures",
            QStringLiteral("<p>") + QStringLiteral("<img src=a> x ").repeated(int(B::MaxPictures)), Shown::Page});
        all.push_back({"AFontListDropped",
            QStringLiteral("<p style=\"font-family:") + QStringLiteral("a,").repeated(8192) + QStringLiteral("b\">x</p>"),
            Shown::Page});
        const int span = RuvoHTMLSanitizer::MaxSpan;
        const int emptyRows = int(B::MaxGridCells / span) - 1;
        all.push_back({"LargestGrid",
            QStringLiteral("<table>") + QStringLiteral("<tr>").repeated(emptyRows) + QStringLiteral("<tr><td colspan=")
                + QString::number(span) + QStringLiteral(">x</table>"),
            Shown::Text});
        all.push_back({"RaggedTable",
            QStringLiteral("<table><tr>") + QStringLiteral("<td>c").repeated(90)
                + QStringLiteral("<tr><td>r").repeated(90) + QStringLiteral("</table>"),
            Shown::Text});
        all.push_back({"StyleSheetOverDeepElements",
            QStringLiteral("<style>.x *{color:red}</style>") + QStringLiteral("<div>").repeated(tags - 2)
                + QStringLiteral("x"),
            Shown::Page});
        // Laying out: tables nested to the bound with the most work in the
        // innermost, a table of the most cells, the most blocks, the longest
        // runs, the largest font over much text, prose of the most markup,
        // the most formats that each differ.
        const QString tableOpen = QStringLiteral("<table border=1><tr><td>");
        const QString tableClose = QStringLiteral("</td></tr></table>");
        all.push_back({"MostNestedTableWork",
            tableOpen.repeated(B::MaxFrameNesting - 1) + Table(18, 4) + tableClose.repeated(B::MaxFrameNesting - 1),
            Shown::Page});
        all.push_back({"MostTableCells", Table(36, 4), Shown::Page});
        all.push_back({"MostLinesInPre",
            QStringLiteral("<pre>") + QStringLiteral("Fixed a bug.\n").repeated(int(B::MaxBlocks) - 1), Shown::Page});
        all.push_back({"LongestRuns",
            QStringLiteral("<p>")
                + Repeated(QString(int(B::MaxRunLength) - 1, QLatin1Char('w')) + QStringLiteral(" "), most - 3),
            Shown::Page});
        all.push_back({"LongestNoBreakRuns",
            QStringLiteral("<p>")
                + Repeated(
                    QStringLiteral("w&nbsp;").repeated(int(B::MaxRunLength) / 2 - 1) + QStringLiteral(" "), most - 3),
            Shown::Page});
        all.push_back({"BigFontsOverText", QStringLiteral("<h1>") + Repeated(QStringLiteral("wide "), 44000), Shown::Page});
        all.push_back({"MostMarkupInProse",
            Repeated(QStringLiteral("<p>")
                    + QStringLiteral("Fixed the layout of screens with many panels. ").repeated(5)
                    + QStringLiteral("</p>"),
                most),
            Shown::Page});
        QString formats;
        static const char *const looks[] = {"font-weight:bold", "font-style:italic", "text-decoration:underline",
                                            "text-decoration:line-through"};
        for (int i = 0; i < tags / 2 - 1; ++i)
            formats += QStringLiteral("<span style=\"color:#%1; %2\">x </span>")
                           .arg(i * 7919 % 0x1000000, 6, 16, QLatin1Char('0'))
                           .arg(QLatin1String(looks[i % 4]));
        all.push_back({"MostDistinctFormats", QStringLiteral("<p>") + formats, Shown::Page});
        const qsizetype fourMiB = 4 * 1024 * 1024;
        const QString prose = QStringLiteral("<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit.\n");
        all.push_back({"OneWordOf4MiB", QString(fourMiB, QLatin1Char('a')), Shown::Text});
        all.push_back({"ProseOf4MiB", Repeated(prose, fourMiB), Shown::Text});
        all.push_back(
            {"NestedElementsOf4MiB", Repeated(QStringLiteral("<b>"), fourMiB - 1) + QStringLiteral("x"), Shown::Text});
        all.push_back({"LinesOf4MiB", QStringLiteral("<pre>") + Repeated(QStringLiteral("x\n"), fourMiB - 5), Shown::Text});
        all.push_back({"AmpersandsOf4MiB", QString(fourMiB, QLatin1Char('&')), Shown::Text});
        all.push_back({"AttributesOf4MiB", QStringLiteral("<p ") + Repeated(QStringLiteral("a=b "), fourMiB - 4)
                + QStringLiteral(">x"), Shown::Page});
        // Pictures floated both ways, in the most pictures a page holds; one
        // table of 50 KB of text whose direction changes with every word;
        // 47 fonts over 18 scripts.
        QString floated = QStringLiteral("<h2>Version 2.4</h2>");
        for (int i = 0; i < int(B::MaxPictures) / 2; ++i)
            floated += QStringLiteral("<p><img src=\"logo.png\" align=\"left\" width=\"64\" height=\"64\">Screens "
                                      "refresh twice as fast.<img src=a style=\"float:right\" width=32 height=32></p>");
        all.push_back({"FloatedPictures", floated, Shown::Page});
        all.push_back({"TableOf50KBOfMixedDirections", QStringLiteral("<table border=1><tr><td>")
                + Repeated(QStringLiteral("word \u05DE\u05D9\u05DC\u05D4 "), 25 * 1024) + QStringLiteral("</td></tr></table>"),
            Shown::Page});
        all.push_back({"FontsOf18Scripts", FontsOfScripts(), Shown::Text});
        // One paragraph of 9,000 words that change direction, the fonts of
        // 18 scripts with each word an element of its own, four cells
        // nested in one another around 800 such words: pages whose one
        // block or table the view lays out at once.
        all.push_back({"OneParagraphOf9000MixedWords", QStringLiteral("<p>") + MixedWords(9000), Shown::Page});
        all.push_back({"FontsOf18ScriptsWordByWord", FontsOfScripts(true), Shown::Text});
        all.push_back({"FourNestedCellsOf800MixedWords",
            QStringLiteral("<table><tr><td>").repeated(4) + MixedWords(800), Shown::Page});
        // A paragraph, and a table, of 36 KB whose direction changes with
        // every character, in runs as long as a page's runs may be: laid out
        // at the narrowest, several times the cost at the view's width.
        all.push_back({"DirectionChanges36KB", QStringLiteral("<p>") + DirectionChanges(), Shown::Notice});
        all.push_back({"DirectionChanges36KBInATable",
            QStringLiteral("<table border=1><tr><td>") + DirectionChanges() + QStringLiteral("</td></tr></table>"),
            Shown::Notice});
        // The kinds of cost the markup does not show, and ordinary notes.
        for (const NotesSamples::Sample &sample : NotesSamples::Costly())
            all.push_back({sample.name, sample.html, sample.shown});
        for (const NotesSamples::Sample &sample : NotesSamples::BeyondTheBudget())
            all.push_back({sample.name, sample.html, sample.shown});
        all.push_back({"OrdinaryEnglish", NotesSamples::English(), Shown::Page});
        all.push_back({"OrdinaryChinese", NotesSamples::Chinese(), Shown::Page});
        all.push_back({"OrdinaryArabic", NotesSamples::Arabic(), Shown::Page});
        return all;
    }();
    return notes;
}

std::unique_ptr<RuvoHTMLView> view;

RuvoHTMLView &View()
{
    if (!view) {
        view = std::make_unique<RuvoHTMLView>();
        view->resize(631, 445);
        view->show();
        QCoreApplication::processEvents();
    }
    return *view;
}

// Runs the event loop for the time, or until done says so.
void Run(int ms, const std::function<bool()> &done = {})
{
    QElapsedTimer running;
    running.start();
    while (!running.hasExpired(ms) && !(done && done()))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

// Watches the interface thread from now on: a repeating timer of 1 ms,
// whose longest gap between two ticks is the longest the thread was kept
// from its event loop, and the most processor time the thread spent in any
// one gap. Each tick also calls onTick.
class StallWatch
{
public:
    explicit StallWatch(std::function<void()> onTick = {})
        : mOnTick(std::move(onTick))
    {
        mTicker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&mTicker, &QTimer::timeout, [this] {
            Gap();
            if (mOnTick)
                mOnTick();
        });
        mTick.start();
        mTickCpu = ThreadCpuMs();
        mTicker.start(1);
    }

    // The longest stall until now; the watch ends.
    double Stop()
    {
        mTicker.stop();
        Gap();
        return mLongestMs;
    }

    // The most processor time of one stall.
    double LongestCpuMs() const { return mLongestCpuMs; }

private:
    void Gap()
    {
        const double cpu = ThreadCpuMs();
        mLongestMs = std::max(mLongestMs, double(mTick.nsecsElapsed()) / 1e6);
        mLongestCpuMs = std::max(mLongestCpuMs, cpu - mTickCpu);
        mTick.restart();
        mTickCpu = cpu;
    }

    std::function<void()> mOnTick;
    QElapsedTimer mTick;
    double mTickCpu = 0;
    QTimer mTicker;
    double mLongestMs = 0;
    double mLongestCpuMs = 0;
};

struct Stall
{
    double longestMs = 0; // the longest the interface thread was away from its event loop
    double cpuMs = 0;     // the most processor time of one such stall
    double shownMs = 0;   // until the notes were on show
    Shown shown = Shown::Page;
};

// A notch of the wheel over the view, with Ctrl: a user who would zoom.
void ZoomNotch(RuvoHTMLView &view, int delta)
{
    const QPointF at(20, 20);
    QWheelEvent wheel(at, view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view.viewport(), &wheel);
}

// Shows the notes as a user does: waits for them, makes the view its
// narrowest and gives it back its width, scrolls to the end, turns the
// wheel a notch each way with Ctrl.
Stall Show(const QString &html)
{
    RuvoHTMLView &shown = View();
    shown.LoadPage(QStringLiteral("<p>-</p>")); // a fresh page each time
    Run(2000, [&] { return shown.WhatIsShown() != RuvoHTMLView::Shown::Nothing; });
    Run(30);

    Stall stall;
    QElapsedTimer total;
    total.start();
    StallWatch watch;
    shown.LoadPage(html);
    Run(60000, [&] { return shown.WhatIsShown() != RuvoHTMLView::Shown::Nothing; });
    stall.shownMs = double(total.nsecsElapsed()) / 1e6;
    shown.viewport()->repaint();
    Run(60);
    shown.resize(shown.minimumWidth(), 445);
    Run(60);
    shown.resize(631, 445);
    Run(60);
    shown.verticalScrollBar()->setValue(shown.verticalScrollBar()->maximum());
    shown.viewport()->repaint();
    Run(60);
    ZoomNotch(shown, 120);
    Run(60);
    ZoomNotch(shown, -120);
    Run(60);
    stall.longestMs = watch.Stop();
    stall.cpuMs = watch.LongestCpuMs();
    stall.shown = shown.WhatIsShown() == RuvoHTMLView::Shown::Page ? Shown::Page
        : shown.WhatIsShown() == RuvoHTMLView::Shown::Text       ? Shown::Text
                                                                 : Shown::Notice;
    return stall;
}

// How long closing a view takes while it tries the notes: the moment a
// trial it no longer wants holds the interface thread (and the quit) up.
double StopMs(const QString &html)
{
    auto closing = std::make_unique<RuvoHTMLView>();
    closing->resize(631, 445);
    closing->show();
    closing->LoadPage(html);
    Run(20);
    QElapsedTimer stop;
    stop.start();
    closing.reset();
    return double(stop.nsecsElapsed()) / 1e6;
}

// Notes of about 94 KB, shown as a page: 600 paragraphs of a changelog.
QString LongNotes()
{
    return QStringLiteral("<p>Fixed the layout of screens with many panels, so that the grid keeps its place while "
                          "a control is dragged across the design area and dropped.</p>")
        .repeated(600);
}

struct Loads
{
    double longestMs = 0; // the longest stall
    double shownMs = 0;   // until the last notes given were on show
    int threads = 0;      // the most threads trying notes at once
    double peakMiB = 0;   // the peak resident memory beyond that before
};

// Gives the view the notes the given times back to back, as a window does
// that is given notes again and again, and waits until the last are shown.
Loads Reload(const QString &html, int times)
{
    RuvoHTMLView &shown = View();
    shown.LoadPage(QStringLiteral("<p>-</p>"));
    Run(2000, [&] { return shown.WhatIsShown() != RuvoHTMLView::Shown::Nothing; });
    Run(30);
    ProcessMemory::ResetPeak();
    const qint64 memory = ProcessMemory::StatusBytes("VmHWM");
    Loads loads;
    QElapsedTimer total;
    total.start();
    StallWatch watch([&] { loads.threads = std::max(loads.threads, TrialThreads()); });
    for (int i = 0; i < times; ++i) {
        shown.LoadPage(html + QString::number(i));
        loads.threads = std::max(loads.threads, TrialThreads());
    }
    Run(60000, [&] { return shown.WhatIsShown() != RuvoHTMLView::Shown::Nothing; });
    loads.shownMs = double(total.nsecsElapsed()) / 1e6;
    Run(60);
    loads.longestMs = watch.Stop();
    loads.peakMiB = double(ProcessMemory::StatusBytes("VmHWM") - memory) / (1024 * 1024);
    return loads;
}

// How long closing a view takes once its trial, given the notes, is where
// there says; with no notes, a view that tries nothing.
double ClosingMs(const QString &html, const std::function<bool()> &there)
{
    auto closing = std::make_unique<RuvoHTMLView>();
    closing->resize(631, 445);
    closing->show();
    if (!html.isEmpty()) {
        closing->LoadPage(html);
        QElapsedTimer waiting;
        waiting.start();
        while (!there() && !waiting.hasExpired(10000))
            QThread::usleep(50);
    }
    QElapsedTimer stop;
    stop.start();
    closing.reset();
    return double(stop.nsecsElapsed()) / 1e6;
}

// How long closing a view takes once its trial has come to the notes' plain
// text (the second reading of the notes); with idle, a view that tries
// nothing.
double StopDuringPlainTextMs(const QString &html, bool idle)
{
    std::atomic_int readings = 0;
    RuvoHTMLTrial::SetStepHookForTests([&](RuvoHTMLTrial::Step step, int) {
        readings += step == RuvoHTMLTrial::Step::Reading ? 1 : 0;
    });
    const double ms = ClosingMs(idle ? QString() : html, [&] { return readings >= 2; });
    RuvoHTMLTrial::SetStepHookForTests(nullptr);
    return ms;
}

// Where a trial is when its view is closed.
enum class Trying { Nothing, AtTheViewsWidth, AtTheNarrowest };

// How long closing a view takes once its trial has spent 2 ms of processor
// time on the notes at the narrowest width (shaping them, or laying them
// out), or in laying them out at the view's width (the trial given a budget
// that lets it come there); or a view that tries nothing.
double StopWhileMs(const QString &html, Trying trying)
{
    const int width = trying == Trying::AtTheNarrowest ? RuvoHTMLView::NarrowestWidth : View().viewport()->width();
    std::atomic<double> from = -1;
    std::atomic<pthread_t> trial{};
    RuvoHTMLTrial::SetStepHookForTests([&](RuvoHTMLTrial::Step step, int at) {
        const bool there = at == width && (trying == Trying::AtTheNarrowest || step == RuvoHTMLTrial::Step::LayingOut);
        if (there && from < 0) {
            trial = pthread_self();
            from = ThreadCpuMs();
        }
    });
    RuvoHTMLTrial::SetBudgetForTests(10000);
    const double ms = ClosingMs(trying == Trying::Nothing ? QString() : html,
                                [&] { return from >= 0 && ThreadCpuMs(trial.load()) >= from + 2; });
    RuvoHTMLTrial::SetStepHookForTests(nullptr);
    RuvoHTMLTrial::SetBudgetForTests(0);
    return ms;
}

void Load(benchmark::State &state, const Notes &notes, bool baseline)
{
    const QString html = baseline ? FlatPage(notes.html.size()) : notes.html;
    Stall stall;
    for (auto _ : state) {
        stall = Show(html);
        state.SetIterationTime(stall.longestMs / 1e3);
    }
    if (!baseline && stall.shown != notes.shown)
        state.SkipWithError((std::string("shown as ") + Name(stall.shown)).c_str());
    state.counters["shown_ms"] = stall.shownMs;
    state.counters["bytes"] = double(html.size() * 2);
}

// Shows the notes of the name once in this process, whose interface thread
// has yet to meet any font, and prints the longest stall, its processor
// time and what was shown.
int ShowCold(const QString &name)
{
    for (const Notes &notes : AllNotes()) {
        if (QLatin1String(notes.name) != name)
            continue;
        const Stall stall = Show(notes.html);
        std::printf("%.3f %.3f %s\n", stall.longestMs, stall.cpuMs, Name(stall.shown));
        return 0;
    }
    return 1;
}

// The longest stall and its processor time of the notes of the name, each
// shown in a process of its own: the fonts are new to the interface thread.
std::pair<double, double> ColdStall(const char *name)
{
    std::vector<double> stalls, cpus;
    for (int i = 0; i < 3; ++i) {
        QProcess cold;
        cold.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--cold=") + QLatin1String(name)});
        cold.waitForFinished(120000);
        const QList<QByteArray> figures = cold.readAllStandardOutput().trimmed().split(' ');
        if (figures.size() < 2)
            continue;
        stalls.push_back(figures[0].toDouble());
        cpus.push_back(figures[1].toDouble());
    }
    if (stalls.empty())
        return {0, 0};
    return {BenchSupport::Median(stalls), BenchSupport::Median(cpus)};
}

void Summary()
{
    std::printf("\nmedians of 5 alternating runs, ms: the longest stall of the interface thread and the most processor\n"
                "time of one stall, until shown, and closing the view 20 ms into the trial; the flat page of the same\n"
                "size as the baseline; then the longest stall and its processor time, medians of 3 processes of their\n"
                "own (cold: the interface thread meets the fonts for the first time)\n");
    std::printf("  %-30s %8s %8s %8s %8s %7s %9s   %8s %8s   %8s %8s\n", "notes", "stall", "cpu", "shown", "close", "as",
                "chars", "flat", "shown", "cold", "cpu");
    double slowest = 0;
    const char *slowestName = "";
    int unexpected = 0;
    for (const Notes &notes : AllNotes()) {
        std::vector<double> stalls, cpus, shownMs, stops, flatStalls, flatShownMs;
        const QString baseline = FlatPage(notes.html.size());
        Shown shown = Shown::Page;
        for (int i = 0; i < 5; ++i) {
            const Stall page = Show(notes.html);
            stalls.push_back(page.longestMs);
            cpus.push_back(page.cpuMs);
            shownMs.push_back(page.shownMs);
            shown = page.shown;
            stops.push_back(StopMs(notes.html));
            const Stall flat = Show(baseline);
            flatStalls.push_back(flat.longestMs);
            flatShownMs.push_back(flat.shownMs);
        }
        const auto [coldStall, coldCpu] = ColdStall(notes.name);
        const double median = std::max(BenchSupport::Median(stalls), coldStall);
        if (median > slowest) {
            slowest = median;
            slowestName = notes.name;
        }
        unexpected += shown != notes.shown ? 1 : 0;
        std::printf("  %-30s %8.1f %8.1f %8.1f %8.1f %7s %9lld   %8.1f %8.1f   %8.1f %8.1f%s\n", notes.name,
                    BenchSupport::Median(stalls), BenchSupport::Median(cpus), BenchSupport::Median(shownMs),
                    BenchSupport::Median(stops), Name(shown), static_cast<long long>(notes.html.size()),
                    BenchSupport::Median(flatStalls), BenchSupport::Median(flatShownMs), coldStall, coldCpu,
                    shown != notes.shown ? "  (expected otherwise)" : "");
        std::fflush(stdout);
    }
    std::printf("longest stall, warm or cold: %s %.1f ms (goal: at most 250 ms); shown otherwise than expected: %d\n",
                slowestName, slowest, unexpected);

    // Notes given 200 times back to back, beside once.
    std::vector<double> stalls, shownMs, peaks, onceStalls, onceShownMs, oncePeaks;
    int threads = 0;
    const QString notes = LongNotes();
    for (int i = 0; i < 5; ++i) {
        const Loads rapid = Reload(notes, 200);
        stalls.push_back(rapid.longestMs);
        shownMs.push_back(rapid.shownMs);
        peaks.push_back(rapid.peakMiB);
        threads = std::max(threads, rapid.threads);
        const Loads once = Reload(notes, 1);
        onceStalls.push_back(once.longestMs);
        onceShownMs.push_back(once.shownMs);
        oncePeaks.push_back(once.peakMiB);
    }
    std::printf("\n94 KB notes given 200 times back to back (beside once), medians of 5: longest stall %.1f ms (%.1f), "
                "last shown after %.1f ms (%.1f), peak memory +%.1f MiB (+%.1f), most threads trying notes at once: %d\n",
                BenchSupport::Median(stalls), BenchSupport::Median(onceStalls), BenchSupport::Median(shownMs),
                BenchSupport::Median(onceShownMs), BenchSupport::Median(peaks), BenchSupport::Median(oncePeaks), threads);

    // Closing while the trial reads the plain text of 4 MiB: a tag of
    // attributes and then text beyond a page's bounds.
    const QString attributes = QStringLiteral("<p ") + Repeated(QStringLiteral("a=b "), 4 * 1024 * 1024 - 100 * 1024)
        + QStringLiteral(">") + Repeated(QStringLiteral("word "), 100 * 1024);
    std::vector<double> stops, idle;
    for (int i = 0; i < 5; ++i) {
        stops.push_back(StopDuringPlainTextMs(attributes, false));
        idle.push_back(StopDuringPlainTextMs(attributes, true));
    }
    std::printf("closing during the plain text of 4 MiB of attributes, median of 5: %.1f ms (a view trying "
                "nothing: %.1f ms; goal: at most 100 ms)\n",
                BenchSupport::Median(stops), BenchSupport::Median(idle));

    // Closing once the trial works at the narrowest width, beside closing
    // once it lays the notes out at the view's width, and a view that tries
    // nothing.
    const QList<std::pair<const char *, QString>> changes{
        {"a paragraph", QStringLiteral("<p>") + DirectionChanges()},
        {"a table", QStringLiteral("<table border=1><tr><td>") + DirectionChanges() + QStringLiteral("</td></tr></table>")}};
    for (const auto &[name, html] : changes) {
        std::vector<double> narrowest, wide, nothing;
        for (int i = 0; i < 5; ++i) {
            narrowest.push_back(StopWhileMs(html, Trying::AtTheNarrowest));
            wide.push_back(StopWhileMs(html, Trying::AtTheViewsWidth));
            nothing.push_back(StopWhileMs(html, Trying::Nothing));
        }
        std::printf("closing 2 ms into %s of 36 KB of direction changes at the narrowest, median of 5: %.1f ms "
                    "(2 ms into its layout at the view's width: %.1f ms; a view trying nothing: %.1f ms; goal: at most "
                    "100 ms)\n",
                    name, BenchSupport::Median(narrowest), BenchSupport::Median(wide), BenchSupport::Median(nothing));
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    // Without a runtime folder of the user's, one of its own that goes with it.
    const ScopedRuntimeFolder runtime;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString cold = QStringLiteral("--cold=");
    if (argc == 2 && QString::fromLocal8Bit(argv[1]).startsWith(cold)) {
        const int status = ShowCold(QString::fromLocal8Bit(argv[1]).mid(cold.size()));
        view.reset();
        return status;
    }
    const bool summary = argc == 1; // a filtered run (profiling) prints no summary
    for (const Notes &notes : AllNotes()) {
        benchmark::RegisterBenchmark((std::string("BM_Notes/") + notes.name).c_str(), Load, notes, false)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
        benchmark::RegisterBenchmark((std::string("BM_FlatPageOfTheSameSize/") + notes.name).c_str(), Load, notes, true)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (summary)
        Summary();
    view.reset();
    benchmark::Shutdown();
    return 0;
}
