// Release notes the notes view cannot lay out as a page: tables nested
// twenty and more deep (each level doubles the layout time), three thousand
// nested tables (the layout's recursion overflows the stack) and notes of
// 4 MiB fetched from their address. They open at once as plain text, at
// every start, and ordinary notes still open as a page with guarded links.

#include "tests/support/NotesSamples.h"
#include "tests/update/window/UpdateWindowFixture.h"
#include "update/engine/RuvoLocale.h"
#include "update/window/notes/RuvoHTMLBounds.h"
#include "update/window/notes/RuvoHTMLPlainText.h"
#include "update/window/notes/RuvoHTMLSanitizer.h"
#include "update/window/notes/RuvoHTMLTrial.h"
#include "update/window/notes/RuvoTextCut.h"

#include <QAbstractTextDocumentLayout>
#include <QPointer>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QThread>

#include <ostream>

namespace {

// What the trial's budget decides depends on the machine: a sanitized build
// or tests in parallel take several times as long for the same notes. So
// the tests that show what the bounds, the cuts and the fallbacks make of
// notes leave the budget out (one no notes here reach), and the budget
// itself is shown on notes far beyond it (TheBudgetDecides,
// bench/NotesLayoutBench.cpp for the costs).
constexpr double kTestBudgetMs = UpdateWindowTest::NotesTrialBudgetMs;

class TrialBudget : public ::testing::Environment
{
public:
    void SetUp() override { RuvoHTMLTrial::SetBudgetForTests(kTestBudgetMs); }
    void TearDown() override { RuvoHTMLTrial::SetBudgetForTests(0); }
};

[[maybe_unused]] ::testing::Environment *const trialBudget = ::testing::AddGlobalTestEnvironment(new TrialBudget);

QString Nested(const QString &open, const QString &close, int levels, const QString &inside = QStringLiteral("x"))
{
    return open.repeated(levels) + inside + close.repeated(levels);
}

QString NestedTables(int levels)
{
    return Nested(QStringLiteral("<table><tr><td>"), QStringLiteral("</td></tr></table>"), levels);
}

// A table as release notes hold them: a heading row, then rows of a
// version, a link to its issue and words in each cell.
QString ChangelogTable(int rows, int columns)
{
    QString html = QStringLiteral("<table border=1 cellpadding=2><tr>");
    for (int column = 0; column < columns; ++column)
        html += QStringLiteral("<th>Column %1</th>").arg(column);
    html += QStringLiteral("</tr>");
    for (int row = 1; row < rows; ++row) {
        html += QStringLiteral("<tr><td><a href=\"https://example.com/issues/%1\">#%1</a></td>").arg(row);
        for (int column = 1; column < columns; ++column)
            html += QStringLiteral("<td>Fixed %1</td>").arg(column);
        html += QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table>");
}

// The tables the view holds, nested ones included.
int Tables(QTextEdit *view)
{
    int tables = 0;
    QList<QTextFrame *> frames{view->document()->rootFrame()};
    while (!frames.isEmpty()) {
        QTextFrame *frame = frames.takeLast();
        tables += qobject_cast<QTextTable *>(frame) ? 1 : 0;
        frames += frame->childFrames();
    }
    return tables;
}

// Waits until the view shows the notes it was given last.
bool Settled(RuvoHTMLView *view)
{
    return WaitFor([view] { return view->WhatIsShown() != RuvoHTMLView::Shown::Nothing; }, 30000);
}

// The notes as the user sees them: laid out to the view's width and painted.
QString Shown(RuvoUpdateWindow *window)
{
    EXPECT_TRUE(Settled(window->hvNotes));
    window->grab(); // painted, as the user sees it
    EXPECT_GT(window->hvNotes->document()->documentLayout()->documentSize().height(), 0);
    return window->hvNotes->toPlainText();
}

// With KELVORA_SCREENSHOT_DIR set, saves the window there.
void SaveScreenshot(RuvoUpdateWindow *window, const QString &name)
{
    const QByteArray shots = qgetenv("KELVORA_SCREENSHOT_DIR");
    if (!shots.isEmpty())
        window->grab().save(QFile::decodeName(shots) + "/RuvoUpdateWindow-notes-" + name + ".png");
}

QJsonObject WithNotes(UpdateFeedServer &server, const QString &version, const QString &notes)
{
    QJsonObject record = server.Record(version, QStringLiteral("/Kelvora.zip"), "zip");
    record[QStringLiteral("ReleaseNotes")] = notes;
    return record;
}

struct Notes
{
    const char *name;
    QString html;
    QString shown; // the whole text the view shows
};

void PrintTo(const Notes &notes, std::ostream *out)
{
    *out << notes.name;
}

class NotesInTheFeedTest : public UpdateWindowTest, public ::testing::WithParamInterface<Notes>
{
};

TEST_P(NotesInTheFeedTest, OpenAtOnce)
{
    RuvoUpdateWindow *window = Offer({WithNotes(Server, QStringLiteral("1.1"), GetParam().html)});
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(Shown(window), GetParam().shown);
    EXPECT_EQ(Tables(window->hvNotes), 0);
}

// The two documents the layout cannot take: 661 bytes that stall it for
// seconds (25 levels: minutes), and nesting that crashes it. They are shown
// as their text.
INSTANTIATE_TEST_SUITE_P(Hostile, NotesInTheFeedTest,
                         ::testing::Values(Notes{"TwentyNestedTables", NestedTables(20), "x"},
                                           Notes{"TwentyFiveNestedTables", NestedTables(25), "x"},
                                           Notes{"ThreeThousandNestedTables", NestedTables(3000), "x"}),
                         [](const auto &info) { return std::string(info.param.name); });

// A few bytes of styles whose distances the layout adds up beyond what its
// fixed-point numbers hold (it then never ends), and non-breaking text that
// it wraps for about a second: the allow-list drops them, and the words
// wrap as any others.
INSTANTIATE_TEST_SUITE_P(
    Styles, NotesInTheFeedTest,
    ::testing::Values(
        Notes{"MarginTop", "<p style=\"margin-top:20000000px\">x</p><p style=\"margin-top:20000000px\">y</p>", "x\ny"},
        Notes{"MarginBottom", "<p style=\"margin-bottom:20000000px\">x</p><p style=\"margin-bottom:20000000px\">y</p>",
              "x\ny"},
        Notes{"LineHeights", QStringLiteral("<p style=\"line-height:30000px\">x</p>").repeated(1400),
              QStringLiteral("x\n").repeated(1399) + "x"},
        Notes{"FontSizes", QStringLiteral("<p style=\"font-size:30000pt\">x</p>").repeated(1400),
              QStringLiteral("x\n").repeated(1399) + "x"},
        Notes{"NobrAroundWords", "<nobr>" + QStringLiteral("word ").repeated(18000) + "</nobr>",
              QStringLiteral("word ").repeated(18000)}),
    [](const auto &info) { return std::string(info.param.name); });

struct Fetched
{
    const char *name;
    QByteArray body;   // 4 MiB, the most a reply of notes may hold
    QString beginning; // how the text shown begins
};

void PrintTo(const Fetched &fetched, std::ostream *out)
{
    *out << fetched.name;
}

// 4 MiB: head, piece after piece, and end.
QByteArray FourMiB(const QByteArray &piece, const QByteArray &end = {}, const QByteArray &head = {})
{
    const qsizetype size = 4 * 1024 * 1024 - head.size() - end.size();
    return head + piece.repeated(size / piece.size() + 1).left(size) + end;
}

class NotesFromTheirAddressTest : public UpdateWindowTest, public ::testing::WithParamInterface<Fetched>
{
};

TEST_P(NotesFromTheirAddressTest, ReplaceTheFeedNotesWithAShortenedText)
{
    Server.Serve(QStringLiteral("/notes.html"), GetParam().body, "text/html; charset=utf-8");
    RuvoUpdateWindow *window = Offer({WithNotes(
        Server, QStringLiteral("1.1"), Server.Url(QStringLiteral("/notes.html")) + "\n<p>Notes of the feed</p>")});
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitFor([&] {
        return window->hvNotes->WhatIsShown() != RuvoHTMLView::Shown::Nothing && !window->hvNotes->toPlainText().isEmpty()
            && window->hvNotes->toPlainText() != "Notes of the feed";
    }, 30000));
    const QString shown = Shown(window);
    EXPECT_TRUE(shown.startsWith(GetParam().beginning)) << shown.left(200).toStdString();
    // A part of the text, not 4 MiB of it.
    EXPECT_LT(shown.size(), 512 * 1024);
    EXPECT_EQ(Tables(window->hvNotes), 0);
    EXPECT_EQ(Text(window, "lblMain"), "A new version of Kelvora is available!");
    SaveScreenshot(window, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    FourMiB, NotesFromTheirAddressTest,
    ::testing::Values(
        // One word: wrapping it at the view's width costs the layout time that
        // grows with the square of its length.
        Fetched{"OneWord", FourMiB("a"), QString(100, 'a')},
        Fetched{"Prose", FourMiB("<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit.\n"),
                "Lorem ipsum dolor sit amet, consectetur adipiscing elit.\nLorem ipsum"},
        // More than a million elements, each inside the one before.
        Fetched{"NestedElements", FourMiB("<b>", "x"), "x"},
        // Rows whose one cell spans the most columns a table takes: a grid
        // of a hundred thousand rows of 20480 columns.
        Fetched{"WideTable", FourMiB("<tr><td colspan=20480>w</td></tr>", "</table>", "<table>"), "w"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(UpdateWindowTest, OrdinaryNotesStillOpenAsAPageWithGuardedLinks)
{
    // A long changelog as release notes are written: items left open as HTML
    // allows, links, code, a table of panels and a table inside it.
    QString notes = QStringLiteral("<h2>What's new in 1.1</h2><ul>");
    for (int i = 1; i <= 200; ++i)
        notes += QStringLiteral("<li>Fixed <a href=\"https://example.com/issues/%1\">issue %1</a> in <code>Screen%1</code>")
                     .arg(i);
    notes += QStringLiteral("</ul><p>Read the <a href=\"https://example.com/guide\" target=\"_blank\">guide</a>."
                            "<p>Panels:<table border=1><tr><th>Panel<th>Pixels");
    for (int i = 1; i <= 30; ++i)
        notes += QStringLiteral("<tr><td>Panel %1<td>%2 x 480").arg(i).arg(640 + i);
    notes += QStringLiteral("<tr><td colspan=2><table><tr><td>Both sides</td></tr></table></table>");

    RuvoUpdateWindow *window = Offer({WithNotes(Server, QStringLiteral("1.1"), notes)});
    ASSERT_NE(window, nullptr);
    const QString shown = Shown(window);
    EXPECT_TRUE(shown.startsWith("What's new in 1.1\nFixed issue 1 in Screen1\nFixed issue 2 in Screen2\n"))
        << shown.left(200).toStdString();
    EXPECT_TRUE(shown.contains("Panel 30")) << shown.right(200).toStdString();
    EXPECT_EQ(Tables(window->hvNotes), 2);
    int items = 0;
    for (QTextBlock block = window->hvNotes->document()->begin(); block.isValid(); block = block.next())
        items += block.textList() ? 1 : 0;
    EXPECT_EQ(items, 200);
    SaveScreenshot(window, QStringLiteral("Ordinary"));

    // Links are still guarded: the view does not navigate, and a link with
    // a target opens in the browser.
    window->hvNotes->FollowLink(QUrl(QStringLiteral("https://example.com/issues/7")));
    window->hvNotes->FollowLink(QUrl(QStringLiteral("https://example.com/guide")));
    EXPECT_EQ(Opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/guide"))});
    EXPECT_EQ(window->hvNotes->toPlainText(), shown);
}

// Notes whose cost does not show in their markup, and ordinary notes in
// three scripts, through the window: each ends as a page, as its text or
// as the line that says it cannot be shown, and a page keeps its links.
class CostlyNotesTest : public UpdateWindowTest, public ::testing::WithParamInterface<NotesSamples::Sample>
{
};

RuvoHTMLView::Shown ViewShown(NotesSamples::Shown shown)
{
    return shown == NotesSamples::Shown::Page ? RuvoHTMLView::Shown::Page
        : shown == NotesSamples::Shown::Text  ? RuvoHTMLView::Shown::Text
                                              : RuvoHTMLView::Shown::Notice;
}

using NotesSamples::LongestCluster;

TEST_P(CostlyNotesTest, EndAsIntended)
{
    RuvoUpdateWindow *window = Offer({WithNotes(Server, QStringLiteral("1.1"), GetParam().html)});
    ASSERT_NE(window, nullptr);
    const QString shown = Shown(window);
    EXPECT_EQ(window->hvNotes->WhatIsShown(), ViewShown(GetParam().shown));
    EXPECT_LE(LongestCluster(*window->hvNotes->document()), 31);
    if (GetParam().shown == NotesSamples::Shown::Notice) {
        EXPECT_EQ(shown, RuvoLocale::kReleaseNotesNotShownMessage());
    } else {
        EXPECT_FALSE(shown.isEmpty());
        for (const char16_t control : {u'\u202B', u'\u202C', u'\u2067', u'\u2069'})
            EXPECT_EQ(shown.contains(QChar(control)), false);
    }
    SaveScreenshot(window, GetParam().name);
    // Whatever the notes, the window goes on: its buttons work.
    window->btnCancel->click();
    Flush();
    EXPECT_EQ(RuvoUpdateWindow::Existing(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Costly, CostlyNotesTest, ::testing::ValuesIn(NotesSamples::Costly()),
                         [](const auto &info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Ordinary, CostlyNotesTest,
    ::testing::Values(NotesSamples::Sample{"English", NotesSamples::English(), NotesSamples::Shown::Page},
                      NotesSamples::Sample{"Chinese", NotesSamples::Chinese(), NotesSamples::Shown::Page},
                      NotesSamples::Sample{"Arabic", NotesSamples::Arabic(), NotesSamples::Shown::Page}),
    [](const auto &info) { return std::string(info.param.name); });

// Clusters whose cut could join them to their neighbours (prepended
// marks, jamo, joined emoji, syllables of other scripts), as a page and as
// text: what is shown never holds a cluster over 31 code points.
class JoiningClustersTest : public UpdateWindowTest, public ::testing::WithParamInterface<NotesSamples::Shape>
{
};

TEST_P(JoiningClustersTest, AreShownCut)
{
    const QString text = GetParam().text;
    for (const QString &notes : {"<p>" + text.toHtmlEscaped() + "</p><ul><li>" + text.toHtmlEscaped() + "</li></ul>",
                                 // Beyond a page's bounds: shown as text.
                                 text.toHtmlEscaped() + "<p>" + QString(RuvoHTMLBounds::MaxCharacters, 'x')}) {
        QPointer<RuvoUpdateWindow> window = Offer({WithNotes(Server, QStringLiteral("1.1"), notes)});
        ASSERT_TRUE(window);
        Shown(window);
        EXPECT_NE(window->hvNotes->WhatIsShown(), RuvoHTMLView::Shown::Notice);
        EXPECT_LE(LongestCluster(*window->hvNotes->document()), RuvoTextCut::MaxClusterLength)
            << int(window->hvNotes->WhatIsShown());
        delete window;
        Flush();
    }
}

INSTANTIATE_TEST_SUITE_P(Notes, JoiningClustersTest, ::testing::ValuesIn(NotesSamples::JoiningClusters()),
                         [](const auto &info) { return std::string(info.param.name); });

// A Devanagari letter, a line break, an emoji under marks: a page keeps the
// lines in one block, and its layout reads them together; the plain text
// makes a block of each line, and each is read alone. Either way what is
// shown holds no long cluster.
TEST_F(UpdateWindowTest, ClustersAreCutAsTheLayoutReadsEachLine)
{
    using NotesSamples::Point;
    const QString lines = NotesSamples::Repeated(Point(0x0915) + "<br>" + Point(0x1F600) + Point(0x0301, 990), 90);
    const QList<std::pair<QString, RuvoHTMLView::Shown>> notes{
        {"<p>" + lines, RuvoHTMLView::Shown::Page},
        {"<p>" + lines + "<p>" + QString(RuvoHTMLBounds::MaxCharacters, 'x'), RuvoHTMLView::Shown::Text},
    };
    for (const auto &[html, shown] : notes) {
        QPointer<RuvoUpdateWindow> window = Offer({WithNotes(Server, QStringLiteral("1.1"), html)});
        ASSERT_TRUE(window);
        Shown(window);
        EXPECT_EQ(window->hvNotes->WhatIsShown(), shown);
        EXPECT_LE(LongestCluster(*window->hvNotes->document()), RuvoTextCut::MaxClusterLength);
        delete window;
        Flush();
    }
}

TEST_F(UpdateWindowTest, OrdinaryNotesInThreeScriptsAreAPageWithItsListsTableAndLinks)
{
    const QList<std::pair<QString, QString>> notes{{NotesSamples::English(), "Panel 5"},
                                                   {NotesSamples::Chinese(), "面板 5"},
                                                   {NotesSamples::Arabic(), "لوحة 5"}};
    for (const auto &[html, lastCell] : notes) {
        SCOPED_TRACE(lastCell.toStdString());
        QPointer<RuvoUpdateWindow> window = Offer({WithNotes(Server, QStringLiteral("1.1"), html)});
        ASSERT_TRUE(window);
        const QString shown = Shown(window);
        EXPECT_EQ(window->hvNotes->WhatIsShown(), RuvoHTMLView::Shown::Page);
        EXPECT_TRUE(shown.contains(lastCell)) << shown.toStdString();
        EXPECT_EQ(Tables(window->hvNotes), 1);
        int items = 0;
        for (QTextBlock block = window->hvNotes->document()->begin(); block.isValid(); block = block.next())
            items += block.textList() ? 1 : 0;
        EXPECT_EQ(items, 20);
        Opened.clear();
        window->hvNotes->FollowLink(QUrl(QStringLiteral("https://example.com/issues/3")));
        window->hvNotes->FollowLink(QUrl(QStringLiteral("https://example.com/guide")));
        EXPECT_EQ(Opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/guide"))});
        SaveScreenshot(window, QStringLiteral("Ordinary-") + QString::number(notes.indexOf({html, lastCell})));
        delete window;
        Flush();
    }
}

// While costly notes are tried the window answers: another version's notes
// show at once, and a trial the window no longer wants ends without a word.
TEST_F(UpdateWindowTest, TheWindowAnswersWhileCostlyNotesAreTried)
{
    const QString costly = NotesSamples::Repeated(QStringLiteral("a\u05D0"), 48000);
    QPointer<RuvoUpdateWindow> window = Offer({WithNotes(Server, QStringLiteral("2.0"), costly),
                                               WithNotes(Server, QStringLiteral("1.9"), QStringLiteral("<p>Notes of 1.9"))},
                                              [](Ruvo::UpdateChecker &checker) { checker.QuitOnCancelIfRequired = false; });
    ASSERT_TRUE(window);
    EXPECT_EQ(window->hvNotes->WhatIsShown(), RuvoHTMLView::Shown::Nothing);
    window->pumUpdates->setCurrentIndex(1);
    EXPECT_EQ(Shown(window), "Notes of 1.9");
    EXPECT_EQ(window->hvNotes->WhatIsShown(), RuvoHTMLView::Shown::Page);
    QTest::qWait(300);
    EXPECT_EQ(window->hvNotes->toPlainText(), "Notes of 1.9");

    // Back to the costly notes, and the window closes while they are tried.
    window->pumUpdates->setCurrentIndex(0);
    EXPECT_EQ(window->hvNotes->WhatIsShown(), RuvoHTMLView::Shown::Nothing);
    window->btnCancel->click();
    Flush();
    EXPECT_TRUE(window.isNull());
}

// The budget decides: notes that cost many times the real budget, as a page
// and as text (changes of direction or script in every character), end as
// the line that says they cannot be shown, and with hardly any budget so do
// ordinary notes. (That ordinary notes take a small part of the real budget
// is a matter of the machine: bench/NotesLayoutBench.cpp shows it. In a
// sanitized build under full load the first notes a test process tries,
// which open its fonts, have cost more.)
TEST_F(UpdateWindowTest, TheBudgetDecides)
{
    QList<std::tuple<double, QString, RuvoHTMLView::Shown>> notes{
        {1e-3, NotesSamples::English(), RuvoHTMLView::Shown::Notice}};
    for (const NotesSamples::Sample &sample : NotesSamples::BeyondTheBudget())
        notes.append({0, sample.html, RuvoHTMLView::Shown::Notice});
    for (const auto &[budget, html, shown] : notes) {
        RuvoHTMLTrial::SetBudgetForTests(budget);
        QPointer<RuvoUpdateWindow> window = Offer({WithNotes(Server, QStringLiteral("1.1"), html)});
        ASSERT_TRUE(window);
        EXPECT_EQ(Shown(window).isEmpty(), false);
        EXPECT_EQ(window->hvNotes->WhatIsShown(), shown);
        delete window;
        Flush();
    }
    RuvoHTMLTrial::SetBudgetForTests(kTestBudgetMs);
}

TEST(NotesTrial, ACancelledTrialEndsCancelled)
{
    RuvoHTMLTrial::Settings settings;
    settings.width = 631;
    settings.height = 445;
    settings.narrowestWidth = RuvoHTMLView::NarrowestWidth;
    std::atomic_bool cancel = false;
    RuvoHTMLTrial::Result result;
    QThread *trial = QThread::create([&] {
        result = RuvoHTMLTrial::Run(NotesSamples::Repeated(QStringLiteral("a\u0431"), 48000), settings, cancel);
    });
    trial->start();
    QTest::qWait(20);
    cancel = true;
    trial->wait();
    delete trial;
    EXPECT_TRUE(result.cancelled);
}

TEST_F(UpdateWindowTest, NotesShownAsTextStaySoAtEveryStartAndBesideAPageOfAnotherVersion)
{
    const QJsonArray records{WithNotes(Server, QStringLiteral("2.0"), NestedTables(25)),
                             WithNotes(Server, QStringLiteral("1.9"),
                                       QStringLiteral("<p>Notes of <b>1.9</b></p><table><tr><td>a</td></tr></table>"))};
    // The offer comes again at the next start while the feed is unchanged.
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        QPointer<RuvoUpdateWindow> window = Offer(records, [](Ruvo::UpdateChecker &checker) {
            checker.QuitOnCancelIfRequired = false;
        });
        ASSERT_TRUE(window);
        EXPECT_EQ(Shown(window), "x");
        EXPECT_EQ(Tables(window->hvNotes), 0);
        window->pumUpdates->setCurrentIndex(1);
        EXPECT_EQ(Shown(window), "Notes of 1.9\na\n"); // the table ends in an empty line
        EXPECT_EQ(Tables(window->hvNotes), 1);
        window->pumUpdates->setCurrentIndex(0);
        EXPECT_EQ(Shown(window), "x");
        EXPECT_EQ(Tables(window->hvNotes), 0);

        window->btnCancel->click(); // Remind Me Later
        Flush();
        EXPECT_TRUE(window.isNull());
    }
    EXPECT_TRUE(QuitCodes.isEmpty());
}

} // namespace

namespace {

// Markup written with what moves elements about and hides what they are:
// tags left open or closed out of order, stray cells, rows and sections,
// spans written plainly or not, names in capitals, quotes or entities, white
// space after '<', quotes holding '>' and end tags, comments, pictures.
QString RandomMarkup(QRandomGenerator &random)
{
    static const QStringList pieces{
        "<table>", "</table>", "<tr>", "</tr>", "<td>", "</td>", "<th>", "</th>", "<thead>", "<tbody>", "</tbody>",
        "<tfoot>", "<caption>", "</caption>", "<td colspan=3>", "<td rowspan=2 colspan=2>", "<th colspan=\"4\">",
        "<td colspan='2'>", "<td colspan=0>", "<td colspan=-5>", "<td colspan=+40>", "<td colspan=&#52;0>",
        "<td col&#+115;pan=70>", "<td col&#x+73;pan=70>", "<td col&#X0X73;pan=70>", "<td \"col&#115;pan\"=70>",
        "<td colspan=&#43;70>", "<td colspan=\"&#x37;0\">", "<&#x74;d>", "<t&#X0X64;>", "<&#+116;able>",
        "<i&#+109;g src=x>",
        "<td c&#111;lspan=30>", "<td COLSPAN = 6 >", "<td colspan=\" 9\">", "<td colspan=5px>", "<p>", "</p>",
        "<li>", "</li>", "<ul>", "</ul>", "<dl>", "<dt>", "<dd>", "</dl>", "<b>", "</b>", "<div>", "</div>",
        "<span>", "<head>", "</head>", "<body>", "<title>", "</title>", "<br>", "<img src=x>", "<IMG>",
        "< img src=y>", "<\"img\">", "<i&#109;g>", "<hr>", "<meta>", "<link>", "<x>", "</x>", "<td/>", "<tr />",
        "<table/>", "< table>", "</ table>", "<TABLE>", "</TD>", "<\"td\">", "<t&#100;>", "<&#116;r>",
        "<div title=\"</table>\">", "<td title='>'>", "<!-- </table> -->", "<!x>", "<!-", "-->", "<table <tr>",
        "<td\tcolspan=2>", "</tr x>", "<tr><td>", "</td></tr>", "text", " ", "a b", "<", ">", "/", "=", "\"",
        "'", "<>", "</>", "<=", "</br>"};
    QString html;
    const int count = random.bounded(1, 60);
    for (int i = 0; i < count; ++i)
        html += pieces[random.bounded(int(pieces.size()))];
    return html;
}

// What the text engine builds of the markup: the cells of its tables'
// grids, and its pictures.
std::pair<qint64, qint64> BuiltBy(const QString &html)
{
    QTextDocument document;
    document.setHtml(html);
    qint64 cells = 0;
    QList<QTextFrame *> frames{document.rootFrame()};
    while (!frames.isEmpty()) {
        QTextFrame *frame = frames.takeLast();
        if (const auto *table = qobject_cast<QTextTable *>(frame))
            cells += qint64(table->rows()) * table->columns();
        frames += frame->childFrames();
    }
    qint64 pictures = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment)
            pictures += fragment.fragment().charFormat().isImageFormat() ? fragment.fragment().length() : 0;
    }
    return {cells, pictures};
}

// The count of the markup the view writes stands for the cost of building
// it: it must never be less than what the engine then builds.
TEST(NotesBounds, TheMarkupCountNeverFallsShortOfWhatTheEngineBuilds)
{
    QRandomGenerator random(59);
    const std::atomic_bool never = false;
    for (int i = 0; i < 3000; ++i) {
        const QString html = RuvoHTMLSanitizer::Sanitize(RandomMarkup(random), 1 << 20, never).markup;
        const RuvoHTMLBounds::Markup markup = RuvoHTMLBounds::Count(html);
        const auto [cells, pictures] = BuiltBy(html);
        ASSERT_GE(markup.grids, cells) << html.toStdString();
        ASSERT_GE(markup.pictures, pictures) << html.toStdString();
    }
}

// The grids are counted as the engine builds them: each table's rows times
// its widest row, summed over the tables; cells spanning rows may push a
// row wider.
TEST(NotesBounds, EachTableCountsItsRowsTimesItsWidestRow)
{
    const std::atomic_bool never = false;
    const QList<std::pair<QString, qint64>> cases{
        {ChangelogTable(30, 6), 180},
        {ChangelogTable(14, 14) + ChangelogTable(3, 2), 196 + 6},
        {"<table><tr><td>a<td colspan=5>b<tr><td>c</table>", 12},
        {"<table><tr><td>" + ChangelogTable(4, 3) + "<td>x</table>", 2 + 12},
        {"<table><thead><tr><th>h<th>h</thead><tbody><tr><td>a<tr><td>b</tbody></table>", 6},
        {"<td>a<td>b<tr><td>c", 4},
        {"<table><tr><td rowspan=3>a<td>b<tr><td>c<td>d</table>", 2 * (2 + 1)},
    };
    for (const auto &[html, cells] : cases) {
        const QString markup = RuvoHTMLSanitizer::Sanitize(html, 1 << 20, never).markup;
        EXPECT_EQ(RuvoHTMLBounds::Count(markup).grids, cells) << html.toStdString();
        EXPECT_GE(RuvoHTMLBounds::Count(markup).grids, BuiltBy(markup).first) << html.toStdString();
    }
}

// How far a block is indented is measured on what the engine built,
// whatever markup built it, the tables around it included: as far as lists
// and quotations nested as deep as the view nests them take it, and no
// further.
TEST(NotesBounds, BlocksIndentNoFurtherThanTheDeepestNestingTheViewWrites)
{
    const int most = RuvoHTMLSanitizer::MaxIndentNesting;
    const QList<std::tuple<const char *, QString, bool>> cases{
        {"lists", Nested("<ul><li>", "</ul>", most), true},
        {"lists", Nested("<ul><li>", "</ul>", most + 1), false},
        {"lists without items", Nested("<ol>", "</ol>", most + 1), false},
        {"quotations", Nested("<blockquote>", "</blockquote>", most), true},
        {"quotations", Nested("<blockquote>", "</blockquote>", most + 1), false},
        {"definitions", Nested("<dl><dd>", "</dl>", most), true},
        {"lists in quotations", Nested("<blockquote><ul><li>", "</ul></blockquote>", most / 2), true},
        {"lists in quotations", Nested("<blockquote><ul><li>", "</ul></blockquote>", most / 2, "<ul><li>x"), false},
        {"right to left", "<div dir=rtl>" + Nested("<blockquote>", "</blockquote>", most + 1) + "</div>", false},
        // A table is moved in as far as what holds it, and its cells' blocks
        // further from there.
        {"quotations in a table in quotations",
         Nested("<blockquote>", "</blockquote>", most / 2,
                "<table><tr><td>" + Nested("<blockquote>", "</blockquote>", most / 2) + "</table>"),
         true},
        {"quotations in a table in quotations",
         Nested("<blockquote>", "</blockquote>", most / 2,
                "<table><tr><td>" + Nested("<blockquote>", "</blockquote>", most / 2 + 1) + "</table>"),
         false},
        {"lists in a table in lists",
         Nested("<ul><li>", "</ul>", most / 2, "<table><tr><td>" + Nested("<ul><li>", "</ul>", most / 2 + 1) + "</table>"),
         false},
    };
    for (const auto &[name, html, fits] : cases) {
        QTextDocument document;
        document.setHtml(html);
        EXPECT_EQ(RuvoHTMLBounds::DocumentFits(document), fits) << name;
    }
}

} // namespace

namespace {

struct Page
{
    const char *name;
    QString html;
    bool laidOut; // as a page, not as its text
};

void PrintTo(const Page &page, std::ostream *out)
{
    *out << page.name;
}

class NotesViewTest : public ::testing::TestWithParam<Page>
{
};

TEST_P(NotesViewTest, LaysOutOnlyPagesWithinItsBounds)
{
    RuvoHTMLView view;
    view.resize(631, 445);
    view.LoadPage(GetParam().html);
    ASSERT_TRUE(Settled(&view));
    EXPECT_EQ(view.WhatIsShown() == RuvoHTMLView::Shown::Page, GetParam().laidOut);
    if (view.WhatIsShown() != RuvoHTMLView::Shown::Page) {
        EXPECT_EQ(Tables(&view), 0);
    }
}

QString Repeated(const QString &piece, int times)
{
    return piece.repeated(times);
}

QString Table(int rows, int columns)
{
    QString html = QStringLiteral("<table border=1>");
    for (int row = 0; row < rows; ++row)
        html += QStringLiteral("<tr>") + Repeated(QStringLiteral("<td>cell</td>"), columns) + QStringLiteral("</tr>");
    return html + QStringLiteral("</table>");
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, NotesViewTest,
    ::testing::Values(
        // Elements HTML lets a writer leave open, which the next one ends.
        Page{"ListItemsLeftOpen", "<ul>" + Repeated("<li>Fixed a bug", 300) + "</ul>", true},
        Page{"ParagraphsLeftOpen", Repeated("<p>A paragraph", 300), true},
        Page{"CellsAndRowsLeftOpen", "<table>" + Repeated("<tr><td>a<td>b", 40) + "</table>", true},
        Page{"OrdinaryTable", Table(30, 4), true},
        Page{"TablesInTheCellsOfATable", "<table><tr>" + Repeated("<td>" + Table(2, 2) + "</td>", 20) + "</tr></table>",
             true},
        // Frames inside one another as the engine builds them, however the
        // markup writes them.
        Page{"FourNestedTables", NestedTables(4), true},
        Page{"FiveNestedTables", NestedTables(5), false},
        Page{"TablesLeftOpen", Repeated("<table><tr><td>x", 5), false},
        Page{"CapitalsAndWhiteSpaceInTags", Repeated("< TABLE ><TR\n><Td>", 5), false},
        Page{"EndTagsThatEndNothing", Repeated("<table><tr><td>x</ table></tables>", 5), false},
        Page{"EndTagsInQuotedAttributes", Repeated("<table title=\"</table>\"><tr><td title='</td>'>", 5), false},
        Page{"EndTagsInComments", Repeated("<table><tr><td><!-- </td></tr></table> -->", 5), false},
        Page{"TablesBetweenTheCellsOfATable", "<table><tr><td>a</td></tr>" + Repeated(Table(1, 1), 4) + "</table>",
             false},
        Page{"ATableMadeAFrameByStyle", "<table style=\"-qt-table-type: frame\"><tr><td>x</table>", true},
        // Comments go, markers of a fragment among them: the tables stay.
        Page{"MarkersOfAFragment", Repeated("<table><tr><td>", 10) + "<!--StartFragment--><p>x</p><!--EndFragment-->",
             false},
        // Grids, whose building costs as much as their cells: spans are
        // clamped, a ragged table is counted, spans spelled with entities
        // are read once.
        Page{"ACellOfTheMostColumns", "<table><tr><td colspan=20480>w</td></tr></table>", true},
        Page{"RowsOfTheMostColumns", "<table>" + Repeated("<tr><td colspan=20480>w</td></tr>", 4) + "</table>", true},
        Page{"ARaggedTable", "<table><tr>" + Repeated("<td>c", 300) + "</tr>" + Repeated("<tr><td>r</tr>", 300) + "</table>",
             false},
        Page{"ARaggedTableWithinTheCount", "<table><tr>" + Repeated("<td>c", 60) + "</tr>" + Repeated("<tr><td>r</tr>", 60) + "</table>",
             false},
        // Ordinary tables of several hundred cells, with links and text in
        // their cells: a changelog of 30 rows of 6 columns, a grid of 14 by
        // 14, a table of 60 rows.
        Page{"AChangelogTable", ChangelogTable(30, 6), true},
        Page{"AGridOf14By14", ChangelogTable(14, 14), true},
        Page{"ATableOf360Cells", ChangelogTable(60, 6), true},
        Page{"ASpanWrittenWithAnEntity", "<table><tr><td colspan=&#50;>x</table>", true},
        Page{"ASpanWhoseNameIsWrittenWithAnEntity", "<table><tr><td c&#111;lspan=2000>x</table>", true},
        Page{"SpansWrittenPlainly", "<table><tr><td colspan=4>x</td></tr>" + Repeated("<tr><td>a<td>b<td>c<td>d", 10) + "</table>",
             true},
        // Tags, pictures in one paragraph, families in font lists.
        Page{"ManyElements", Repeated("<p><b>bold</b> text</p>", 450), true},
        Page{"TooManyElements", Repeated("<p><b>bold</b> text</p>", 501), false},
        Page{"DeepElements", Repeated("<div>", int(RuvoHTMLBounds::MaxTags)) + "x", true},
        Page{"TooDeepElements", Repeated("<div>", int(RuvoHTMLBounds::MaxTags) + 1) + "x", false},
        Page{"ManyPictures", "<p>" + Repeated("<img src=a>", int(RuvoHTMLBounds::MaxPictures) - 1), true},
        Page{"TooManyPictures", "<p>" + Repeated("<img src=a>", int(RuvoHTMLBounds::MaxPictures) + 1), false},
        // What the allow-list drops, its text kept: an element named with an
        // entity, font lists, style sheets.
        Page{"APictureNamedWithAnEntity", "<p><i&#109;g src=a>x", true},
        Page{"AFontListOfManyFamilies", "<p style=\"font-family:" + Repeated("a,", 2000) + "b\">x", true},
        Page{"AFontListOfTooManyFamilies", "<p style=\"font-family:" + Repeated("a,", 8193) + "b\">x", true},
        Page{"AStyleSheet", "<style>p{color:red}</style><p>x", true},
        Page{"AStyleSheetWrittenWithAnEntity", "<st&#121;le>.x *{color:red}</style>" + Repeated("<div>", 400) + "x", true},
        Page{"StyleAttributes", Repeated("<div style=\"color:red; margin:2px\">", 400) + "x", true},
        // Runs of text without a place to break, blocks, size.
        Page{"ALongWord", "<p>" + QString(RuvoHTMLBounds::MaxRunLength, 'x'), true},
        Page{"ATooLongWord", "<p>" + QString(RuvoHTMLBounds::MaxRunLength + 1, 'x'), false},
        Page{"ATooLongWordAcrossTextElements", "<p>" + QString(RuvoHTMLBounds::MaxRunLength, 'x') + "<b>x</b>", false},
        Page{"ATooLongRunOfNoBreakSpaces", "<p>" + Repeated("x&nbsp;", int(RuvoHTMLBounds::MaxRunLength)), false},
        Page{"LinesInPre", "<pre>" + Repeated("A line\n", int(RuvoHTMLBounds::MaxBlocks) - 1), true},
        Page{"TooManyLinesInPre", "<pre>" + Repeated("A line\n", int(RuvoHTMLBounds::MaxBlocks) + 1), false},
        Page{"TooMuchMarkup", "<p>" + Repeated("word ", RuvoHTMLBounds::MaxCharacters / 5 + 1), false},
        Page{"BigFontsOverMuchText", "<p style=\"font-size:40pt; line-height:300%\">" + Repeated("word ", 18000), true},
        // What the engine reads in its own way.
        Page{"AnEndTagOfAnEmptyElement", "<p>a<br>b</br></p>", true},
        Page{"ATableInTheHead", "<head><table><tr><td>x</table></head>", true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(NotesBounds, ThePlainTextOfAPageIsItsTextLineByLine)
{
    // A word 2.5 times as long as the longest shown whole.
    const QString longWord(RuvoHTMLBounds::MaxRunLength * 5 / 2, 'x');
    const QString wrapped = (QString(RuvoHTMLBounds::MaxRunLength, 'x') + QChar(0x200B)).repeated(2)
        + QString(RuvoHTMLBounds::MaxRunLength / 2, 'x');
    const QList<std::pair<QString, QString>> cases{
        {"<h1>Title</h1><p>First  line\n of   text</p><ul><li>one<li>two</ul>after",
         "Title\nFirst line of text\none\ntwo\nafter"},
        {"<head><title>T</title><style>p{}</style></head><body><p>Body &amp; soul &lt;3 &#169; &#x263A; &unknown;"
         "<script>x()</script> end",
         "Body & soul <3 \u00A9 \u263A &unknown; end"},
        {"<pre>a\n  b</pre>c", "a\n  b\nc"},
        // Clusters keep 31 code points; bidirectional controls go.
        {"<p>a" + QString(40, QChar(0x0301)) + " b", "a" + QString(30, QChar(0x0301)) + " b"},
        {"<p>\u202Bab\u202C \u2067c\u2069\u200F", "ab c"},
        {"<!-- <p>hidden</p> --><p>a<br>b", "a\nb"},
        {"<table><tr><td>a<td>b</table>c", "a\nb\nc"},
        // Every line break is a line of its own.
        {"<p>a\u2028b\u2029c\uFDD0d</p><pre>e\u2028\u2028f\uFDD1g</pre>", "a\nb\nc\nd\ne\n\nf\ng"},
        {"<p>" + longWord, wrapped},
        {"<p>" + QString(300 * 1024, 'y').replace(QRegularExpression("(.{99})."), "\\1 "),
         (QString(99, 'y') + ' ').repeated(RuvoHTMLBounds::MaxCharacters / 100 + 1).left(RuvoHTMLBounds::MaxCharacters)
             + "\n\u2026"},
        {"<pre>" + QStringLiteral("line\n").repeated(6000),
         QStringLiteral("line\n").repeated(int(RuvoHTMLBounds::MaxBlocks) - 1) + "line\n\u2026"},
    };
    const std::atomic_bool never = false;
    for (const auto &[html, text] : cases)
        EXPECT_EQ(RuvoHTMLPlainText::Of(html, never), text) << html.left(80).toStdString();
}

} // namespace

namespace {

// What the notes name besides themselves: pictures, backgrounds and style
// sheets at local paths that a read would stall on (a FIFO without a
// writer, /dev/zero) or that hold a real picture. The notes view reads none
// of them and shows an empty placeholder of its own instead.
class NotesResourcesTest : public UpdateWindowTest
{
protected:
    void SetUp() override
    {
        UpdateWindowTest::SetUp();
        Fifo = Folder.filePath(QStringLiteral("fifo"));
        ASSERT_EQ(mkfifo(QFile::encodeName(Fifo).constData(), 0600), 0);
        // A picture of its own, of a realistic size, that the notes could show.
        Picture = Folder.filePath(QStringLiteral("picture.png"));
        ASSERT_TRUE(NoisyPicture().save(Picture));
        ASSERT_GT(QFileInfo(Picture).size(), 512 * 1024);
    }

    static QImage NoisyPicture()
    {
        QImage image(600, 400, QImage::Format_RGB32);
        QRandomGenerator random(3);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, random.generate() | 0xFF000000u);
        }
        return image;
    }

    // True when nothing holds the FIFO open for reading: a writer that does
    // not wait finds no reader.
    bool FifoUnread() const
    {
        const int fd = ::open(QFile::encodeName(Fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
        return fd < 0 && errno == ENXIO;
    }

    QTemporaryDir Folder;
    QString Fifo;
    QString Picture;
};

// The pictures of the notes as the view holds them: each image's resource.
QList<QImage> Pictures(QTextEdit *view)
{
    QList<QImage> pictures;
    QTextDocument *document = view->document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextCharFormat format = fragment.fragment().charFormat();
            if (format.isImageFormat()) {
                pictures.append(qvariant_cast<QImage>(
                    document->resource(QTextDocument::ImageResource, QUrl(format.toImageFormat().name()))));
            }
        }
    }
    return pictures;
}

TEST_F(NotesResourcesTest, PicturesBackgroundsAndStyleSheetsAtLocalPathsAreNeverRead)
{
    const QString link = QStringLiteral("<a href=\"https://example.com/more\" target=\"_blank\">more</a>");
    const QList<std::pair<const char *, QString>> notes{
        {"ALocalPicture", "<p>before <img src=\"" + Picture + "\"> after " + link + "</p>"},
        {"ALocalPictureAsAFileAddress", "<p>before <img src=\"file://" + Picture + "\"> after " + link + "</p>"},
        {"ZeroDevice", "<p>before <img src=\"/dev/zero\"> after " + link + "</p>"},
        {"APictureFromAFifo", "<p>before <img src=\"" + Fifo + "\" width=40 height=30> after " + link + "</p>"},
        {"ATableBackgroundFromAFifo",
         "<p>before</p><table background=\"" + Fifo + "\"><tr><td>after " + link + "</td></tr></table>"},
        {"ACellBackgroundFromAFifo",
         "<p>before</p><table><tr><td style=\"background-image:url(" + Fifo + ")\">after " + link + "</td></tr></table>"},
        {"ABodyBackgroundFromAFifo",
         "<html><body background=\"" + Fifo + "\"><p>before</p><p>after " + link + "</p></body></html>"},
        {"AStyleSheetFromAFifo", "<html><head><link rel=\"stylesheet\" href=\"" + Fifo
                                     + "\"></head><body><p>before</p><p>after " + link + "</p></body></html>"},
        {"AnImportedStyleSheetFromAFifo",
         "<style>@import url(" + Fifo + ");</style><p>before</p><p>after " + link + "</p>"},
    };
    const QImage picture(Picture);
    for (const auto &[name, html] : notes) {
        SCOPED_TRACE(name);
        QPointer<RuvoUpdateWindow> window = Offer({WithNotes(Server, QStringLiteral("1.1"), html)});
        ASSERT_TRUE(window);
        const QString shown = Shown(window);
        EXPECT_TRUE(shown.contains("before") && shown.contains("after")) << shown.toStdString();
        EXPECT_TRUE(FifoUnread());
        for (const QImage &shownPicture : Pictures(window->hvNotes)) {
            EXPECT_NE(shownPicture.convertToFormat(QImage::Format_RGB32), picture.convertToFormat(QImage::Format_RGB32));
            EXPECT_LE(shownPicture.width() * shownPicture.height(), 1);
        }
        // A page keeps its guarded links (text shown instead has none).
        Opened.clear();
        window->hvNotes->FollowLink(QUrl(QStringLiteral("https://example.com/more")));
        if (window->hvNotes->WhatIsShown() == RuvoHTMLView::Shown::Page) {
            EXPECT_EQ(Opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/more"))});
        }
        delete window;
        Flush();
    }
}

class NotesStylesTest : public NotesViewTest
{
};

// The height of the laid-out notes: well within what the layout's
// fixed-point numbers hold (about 33 million pixels).
TEST_P(NotesStylesTest, AreLaidOutWithinTheLayoutsReach)
{
    RuvoHTMLView view;
    view.resize(631, 445);
    view.show();
    view.LoadPage(GetParam().html);
    ASSERT_TRUE(Settled(&view));
    const qreal height = view.document()->documentLayout()->documentSize().height();
    view.grab(); // painted
    EXPECT_EQ(view.WhatIsShown() == RuvoHTMLView::Shown::Page, GetParam().laidOut);
    EXPECT_GT(height, 0);
    EXPECT_LT(height, 16e6);
    EXPECT_TRUE(view.toPlainText().startsWith('x')) << view.toPlainText().left(80).toStdString();
}

QString Paragraphs(const QString &style, int count, const QString &text = QStringLiteral("x"))
{
    return (QStringLiteral("<p style=\"") + style + QStringLiteral("\">") + text + QStringLiteral("</p>")).repeated(count);
}

INSTANTIATE_TEST_SUITE_P(
    DroppedStyles, NotesStylesTest,
    ::testing::Values(
        Page{"MarginTop", Paragraphs("margin-top:20000000px", 2), true},
        Page{"MarginBottom", Paragraphs("margin-bottom:20000000px", 2), true},
        Page{"InfiniteMargins", Paragraphs("margin-top:1e999px; margin-bottom:-1e999px", 2), true},
        Page{"LineHeightInPixels", Paragraphs("line-height:40000px", 900), true},
        Page{"LineHeightInPercent", Paragraphs("line-height:100000000%", 2), true},
        Page{"FontSizeInPixels", Paragraphs("font-size:40000px", 900), true},
        Page{"FontSizeInPoints", Paragraphs("font-size:30000pt", 900), true},
        Page{"HugeFontsOverLongParagraphs",
             Paragraphs("font-size:200pt; line-height:300%", 10, "x " + QStringLiteral("wide words ").repeated(200)), true},
        Page{"LetterAndWordSpacing", Paragraphs("letter-spacing:20000000px; word-spacing:20000000px", 200, "x y z"), true},
        Page{"NegativeLetterSpacing", Paragraphs("letter-spacing:-20000000px", 200, "x y z"), true},
        Page{"TextIndentAndIndents",
             Paragraphs("text-indent:20000000px; -qt-block-indent:1000000; margin-left:20000000px", 200), true},
        Page{"Paddings",
             "<p>x</p><table style=\"padding:20000000px\" cellpadding=20000000 cellspacing=20000000 border=20000000>"
             "<tr><td style=\"padding:20000000px\">x</td><td>y</td></tr></table>"
                 + Paragraphs("margin:20000000px", 100),
             true},
        Page{"TableAndPictureSizes",
             "<p>x</p><table width=20000000 height=20000000><tr><td>x</td></tr></table>"
                 + QStringLiteral("<p><img src=a width=20000000 height=20000000></p>").repeated(100),
             true},
        // Lines that may not break: short ones keep that, long ones in pre
        // lose it; elsewhere the allow-list drops it.
        Page{"ShortNonBreakingLines",
             Paragraphs("white-space:nowrap; letter-spacing:200px", 150, "x " + QStringLiteral("word ").repeated(100)), true},
        Page{"LongNonBreakingLines", Paragraphs("white-space:nowrap", 1, "x " + QStringLiteral("word ").repeated(18000)),
             true},
        Page{"LongLinesInPre", "<pre>x " + QStringLiteral("word ").repeated(18000) + "</pre>", true},
        Page{"NoBreakAroundWords", "<nobr>x " + QStringLiteral("word ").repeated(18000) + "</nobr>", true}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
