// The release notes view (RuvoHTMLView, at its size in the update window)
// loading notes until they are laid out and drawn: the 25 nested tables
// that stalled the update window for minutes, beside a flat page of the
// same size as its baseline in the same run; the costliest pages the view
// still lays out as pages, one for each of its bounds; and notes of 4 MiB,
// which it shows as a part of their text.
//
// An unfiltered run ends with the medians of runs that alternate between
// each page and the flat page of the same size.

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

// The page of the most parts that the view still lays out as a page.
QString AtBound(const std::function<QString(int parts)> &page)
{
    int parts = 1;
    while (RuvoHTMLBounds::Fits(page(parts + 1)))
        ++parts;
    return page(parts);
}

struct Notes
{
    const char *name;
    QString html;
    bool laidOut; // as a page, not as its text
};

// The notes of the issue, the costliest page at each bound of the view, and
// notes of 4 MiB shown as text.
const std::vector<Notes> &AllNotes()
{
    static const std::vector<Notes> notes = [] {
        using B = RuvoHTMLBounds;
        const QString tableOpen = QStringLiteral("<table border=1><tr><td>");
        const QString tableClose = QStringLiteral("</td></tr></table>");
        std::vector<Notes> all;
        all.push_back({"NestedTables25", NestedTables(25), false});
        all.push_back({"NestedTables3000", NestedTables(3000), false});
        // Tables nested to the bound, the innermost with the most cells of
        // text that wraps in them; a table of the most cells, and of the most
        // text.
        const QString wrapping = QStringLiteral("Fixed the layout of screens with many panels on them.");
        all.push_back({"MostNestedTableWork", AtBound([&](int rows) {
                           return tableOpen.repeated(B::MaxTableNesting - 1) + Table(rows, 4, wrapping)
                               + tableClose.repeated(B::MaxTableNesting - 1);
                       }),
                       true});
        all.push_back({"MostTableCells", AtBound([](int rows) { return Table(rows, 4); }), true});
        all.push_back({"MostTableText", AtBound([&](int rows) { return Table(rows, 4, wrapping.repeated(4)); }), true});
        all.push_back({"MostListItems",
                       QStringLiteral("<ul>") + QStringLiteral("<li>Fixed a bug").repeated(int(B::MaxElements) - 1), true});
        const QString deep = Nested(QStringLiteral("<div>"), QStringLiteral("</div>"), B::MaxDepth - 1);
        all.push_back({"MostDeepElements", deep.repeated(int(B::MaxElements) / (B::MaxDepth - 1)), true});
        // Rules that each element is matched against, a match looking
        // through all elements around it, and elements as deep as they go,
        // up to the bound on style work.
        QString styled = QStringLiteral("<style>") + QStringLiteral(".none *{color:red}").repeated(5)
            + QStringLiteral("</style>");
        const QString block = Nested(QStringLiteral("<div>"), QStringLiteral("</div>"), B::MaxDepth - 2)
                                  .replace(QStringLiteral(">x<"), QStringLiteral("><p>x</p><"));
        while (RuvoHTMLBounds::Measure(styled + block).styleWork <= B::MaxStyleWork)
            styled += block;
        all.push_back({"MostStyleWork", styled, true});
        const QString longestWord = QString(int(B::MaxWordLength), QLatin1Char('w')) + QStringLiteral(" ");
        all.push_back({"MostMarkupInLongestWords", QStringLiteral("<p>") + Repeated(longestWord, B::MaxCharacters - 3), true});
        const QString paragraph = QStringLiteral("<p>")
            + QStringLiteral("Fixed the layout of screens with many panels. ").repeated(5) + QStringLiteral("</p>");
        all.push_back({"MostMarkupInProse", Repeated(paragraph, B::MaxCharacters), true});
        all.push_back({"MostLinesInPre",
                       QStringLiteral("<pre>") + QStringLiteral("Fixed a bug.\n").repeated(int(B::MaxLines)), true});
        const qsizetype fourMiB = 4 * 1024 * 1024;
        const QString prose = QStringLiteral("<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit.\n");
        all.push_back({"OneWordOf4MiB", QString(fourMiB, QLatin1Char('a')), false});
        all.push_back({"ProseOf4MiB", Repeated(prose, fourMiB), false});
        all.push_back({"NestedElementsOf4MiB", Repeated(QStringLiteral("<b>"), fourMiB - 1) + QStringLiteral("x"), false});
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
    for (const Notes &notes : AllNotes()) {
        std::vector<double> page, flat;
        const QString baseline = FlatPage(notes.html.size());
        bool laidOut = true;
        for (int i = 0; i < 9; ++i) {
            page.push_back(LoadMs(notes.html, &laidOut));
            flat.push_back(LoadMs(baseline));
        }
        std::printf("  %-26s %8.1f  (%s; %7lld chars)  flat page %8.1f\n", notes.name, BenchSupport::Median(page),
                    laidOut ? "page" : "text", static_cast<long long>(notes.html.size()), BenchSupport::Median(flat));
    }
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
