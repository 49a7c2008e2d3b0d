// The release notes view (RuvoHTMLView, at its size in the update window)
// loading notes until they are laid out and drawn: for each kind of cost
// the view bounds (building the page, laying it out, the lengths in its
// styles) the costliest notes that can be written for it, each beside a
// flat page of the same size as its baseline in the same run; the notes of
// the issues that stalled the update window; and notes of 4 MiB, which the
// view shows as a part of their text.
//
// An unfiltered run ends with the medians of runs that alternate between
// each page and the flat page of the same size, and the slowest of them
// against the goal: no notes cost the interface thread more than 250 ms.

#include "bench/BenchSupport.h"
#include "update/window/RuvoHTMLBounds.h"
#include "update/window/RuvoHTMLView.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QTextDocument>

#include <benchmark/benchmark.h>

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

// Paragraphs with the style, as many as the bound on tags lets through.
QString StyledParagraphs(const QString &style, const QString &text = QStringLiteral("x"))
{
    return (QStringLiteral("<p style=\"") + style + QStringLiteral("\">") + text + QStringLiteral("</p>"))
        .repeated(int(RuvoHTMLBounds::MaxTags / 2));
}

struct Notes
{
    const char *name;
    QString html;
    bool laidOut; // as a page, not as its text
};

const std::vector<Notes> &AllNotes()
{
    static const std::vector<Notes> notes = [] {
        using B = RuvoHTMLBounds;
        const int tags = int(B::MaxTags);
        const qsizetype most = B::MaxCharacters;
        std::vector<Notes> all;
        // The notes that stalled the window: tables nested 25 and 3,000
        // deep, lengths in styles beyond the layout's numbers, words that
        // may not break.
        all.push_back({"NestedTables25", NestedTables(25), false});
        all.push_back({"NestedTables3000", NestedTables(3000), false});
        all.push_back({"MarginTop", StyledParagraphs(QStringLiteral("margin-top:20000000px")), true});
        all.push_back({"LineHeights", StyledParagraphs(QStringLiteral("line-height:30000px")), true});
        all.push_back({"FontSizes", StyledParagraphs(QStringLiteral("font-size:30000pt")), true});
        all.push_back({"NobrAroundWords",
            QStringLiteral("<nobr>") + Repeated(QStringLiteral("word "), most - 13) + QStringLiteral("</nobr>"),
            false});
        // Building: elements as deep as the tags go, the most tags, pictures
        // in one paragraph, families of font lists, a grid as large as the
        // count lets through, a style sheet.
        all.push_back({"DeepestElements", QStringLiteral("<div>").repeated(tags) + QStringLiteral("x"), true});
        all.push_back({"DeepestInlineElements", QStringLiteral("<b>").repeated(tags) + QStringLiteral("x"), true});
        all.push_back(
            {"MostListItems", QStringLiteral("<ol>") + QStringLiteral("<li>Fixed a bug").repeated(tags - 1), true});
        all.push_back(
            {"MostLineBreaks", QStringLiteral("<p>") + QStringLiteral("A line<br>").repeated(tags - 1), true});
        all.push_back({"MostPictures",
            QStringLiteral("<p>") + QStringLiteral("<img src=a> x ").repeated(int(B::MaxPictures)), true});
        all.push_back({"MostFontFamilies",
            QStringLiteral("<p style=\"font-family:") + QStringLiteral("a,").repeated(int(B::MaxCommas))
                + QStringLiteral("b\">x</p>"),
            true});
        const int emptyRows = int(B::MaxGridEstimate / B::MaxTags) - 3;
        all.push_back({"LargestGrid",
            QStringLiteral("<table>") + QStringLiteral("<tr>").repeated(emptyRows) + QStringLiteral("<tr><td colspan=")
                + QString::number(B::MaxTags) + QStringLiteral(">x</table>"),
            false});
        all.push_back({"RaggedTable",
            QStringLiteral("<table><tr>") + QStringLiteral("<td>c").repeated(90)
                + QStringLiteral("<tr><td>r").repeated(90) + QStringLiteral("</table>"),
            false});
        all.push_back({"StyleSheetOverDeepElements",
            QStringLiteral("<style>.x *{color:red}</style>") + QStringLiteral("<div>").repeated(tags)
                + QStringLiteral("x"),
            false});
        // Laying out: tables nested to the bound with the most work in the
        // innermost, a table of the most cells, the most blocks, the longest
        // runs, fonts up to the height bound, prose of the most markup,
        // formats that each need clamping.
        const QString tableOpen = QStringLiteral("<table border=1><tr><td>");
        const QString tableClose = QStringLiteral("</td></tr></table>");
        all.push_back({"MostNestedTableWork",
            tableOpen.repeated(B::MaxFrameNesting - 1) + Table(18, 4) + tableClose.repeated(B::MaxFrameNesting - 1),
            true});
        all.push_back({"MostTableCells", Table(36, 4), true});
        all.push_back({"MostLinesInPre",
            QStringLiteral("<pre>") + QStringLiteral("Fixed a bug.\n").repeated(int(B::MaxBlocks) - 1), true});
        all.push_back({"LongestRuns",
            QStringLiteral("<p>")
                + Repeated(QString(int(B::MaxRunLength) - 1, QLatin1Char('w')) + QStringLiteral(" "), most - 3),
            true});
        all.push_back({"LongestNoBreakRuns",
            QStringLiteral("<p>")
                + Repeated(
                    QStringLiteral("w&nbsp;").repeated(int(B::MaxRunLength) / 2 - 1) + QStringLiteral(" "), most - 3),
            true});
        all.push_back({"BigFontsOverText",
            QStringLiteral("<p style=\"font-size:48pt\">") + Repeated(QStringLiteral("wide "), 44000), true});
        all.push_back({"MostMarkupInProse",
            Repeated(QStringLiteral("<p>")
                    + QStringLiteral("Fixed the layout of screens with many panels. ").repeated(5)
                    + QStringLiteral("</p>"),
                most),
            true});
        QString clamped;
        for (int i = 0; i < tags / 2 - 1; ++i)
            clamped += QStringLiteral("<span style=\"font-size:%1px; margin:%1px; letter-spacing:%1px\">x </span>")
                           .arg(100000 + i);
        all.push_back({"DistinctFormatsToClamp", QStringLiteral("<p>") + clamped, true});
        const qsizetype fourMiB = 4 * 1024 * 1024;
        const QString prose = QStringLiteral("<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit.\n");
        all.push_back({"OneWordOf4MiB", QString(fourMiB, QLatin1Char('a')), false});
        all.push_back({"ProseOf4MiB", Repeated(prose, fourMiB), false});
        all.push_back(
            {"NestedElementsOf4MiB", Repeated(QStringLiteral("<b>"), fourMiB - 1) + QStringLiteral("x"), false});
        all.push_back({"LinesOf4MiB", QStringLiteral("<pre>") + Repeated(QStringLiteral("x\n"), fourMiB - 5), false});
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

// Loads the notes until they are laid out and drawn; the time in ms.
double LoadMs(const QString &html, bool *laidOut = nullptr)
{
    RuvoHTMLView &shown = View();
    shown.LoadPage(QStringLiteral("<p>-</p>")); // a fresh page each time
    const double ms = BenchSupport::TimedMs([&] {
        shown.LoadPage(html);
        shown.document()->documentLayout()->documentSize();
        shown.viewport()->repaint();
    });
    if (laidOut)
        *laidOut = !shown.ShowsText();
    return ms;
}

void Load(benchmark::State &state, const Notes &notes, bool baseline)
{
    const QString html = baseline ? FlatPage(notes.html.size()) : notes.html;
    bool laidOut = true;
    for (auto _ : state)
        state.SetIterationTime(LoadMs(html, &laidOut) / 1e3);
    if (!baseline && laidOut != notes.laidOut)
        state.SkipWithError(laidOut ? "laid out as a page" : "shown as text");
    state.counters["bytes"] = double(html.size() * 2);
}

void Summary()
{
    std::printf("\nmedians of 9 alternating runs, ms (the flat page of the same size as its baseline):\n");
    double slowest = 0;
    const char *slowestName = "";
    for (const Notes &notes : AllNotes()) {
        std::vector<double> page, flat;
        const QString baseline = FlatPage(notes.html.size());
        bool laidOut = true;
        for (int i = 0; i < 9; ++i) {
            page.push_back(LoadMs(notes.html, &laidOut));
            flat.push_back(LoadMs(baseline));
        }
        const double median = BenchSupport::Median(page);
        if (median > slowest) {
            slowest = median;
            slowestName = notes.name;
        }
        std::printf("  %-28s %8.1f  (%s; %7lld chars)  flat page %8.1f\n", notes.name, median,
                    laidOut ? "page" : "text", static_cast<long long>(notes.html.size()), BenchSupport::Median(flat));
    }
    std::printf("slowest: %s %.1f ms (goal: at most 250 ms)\n", slowestName, slowest);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool summary = argc == 1; // a filtered run (profiling) prints no summary
    for (const Notes &notes : AllNotes()) {
        benchmark::RegisterBenchmark((std::string("BM_Notes/") + notes.name).c_str(), Load, notes, false)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(5);
        benchmark::RegisterBenchmark((std::string("BM_FlatPageOfTheSameSize/") + notes.name).c_str(), Load, notes, true)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(5);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (summary)
        Summary();
    view.reset();
    benchmark::Shutdown();
    return 0;
}
