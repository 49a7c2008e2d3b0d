#include "update/window/notes/RuvoHTMLTrial.h"

#include "update/window/notes/RuvoHTMLBounds.h"
#include "update/window/notes/RuvoHTMLDocument.h"
#include "update/window/notes/RuvoHTMLPlainText.h"
#include "update/window/notes/RuvoHTMLSanitizer.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>
#include <ctime>
#include <optional>
#include <utility>

namespace {

// However little processor time a trial gets, it ends after this long (or
// after a budget set for tests, where that is longer).
constexpr qint64 kLongestWallMs = 10000;

std::atomic<double> budgetForTests = 0;
std::function<void(RuvoHTMLTrial::Step, int)> stepHook;
std::atomic_int running = 0;
std::atomic_int mostAtOnce = 0;

// The calling thread's processor time, in ms.
double ThreadMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

void Reached(RuvoHTMLTrial::Step step, int width = 0)
{
    if (stepHook)
        stepHook(step, width);
}

// The budgets of a trial, with its cancel flag. What the interface thread
// will spend is counted piece by piece, as the trial measures each piece on
// its own thread: within the total, and each piece within a piece's share.
// The trial's own work (shaping apart, which the interface thread does not
// do) counts only towards how long the trial may run: twice the total.
class Budget
{
public:
    explicit Budget(const std::atomic_bool &cancel)
        : mCancel(cancel)
    {
        const double forTests = budgetForTests;
        mTotal = forTests > 0 ? forTests : RuvoHTMLTrial::BudgetMs;
        mStep = mTotal * RuvoHTMLTrial::StepBudgetMs / RuvoHTMLTrial::BudgetMs;
        mEnd = ThreadMs() + 2 * mTotal;
        mWallMs = std::max(kLongestWallMs, qint64(mTotal));
        mWall.start();
    }

    bool Spent() const
    {
        return mCancel.load() || mPieces > mTotal || ThreadMs() > mEnd || mWall.hasExpired(mWallMs);
    }

    // Whether a piece of the interface thread's that took ms is within what
    // a piece may take.
    bool Within(double ms) const { return ms <= mStep && !Spent(); }

    // Does a piece of work that the interface thread will do at once and
    // that cannot be cut short; false when it took more than a piece may,
    // or the trial is over. more: what the piece costs the interface thread
    // at the least (it may meet the fonts for the first time), as measured
    // apart.
    template<typename Work, typename More>
    bool Piece(Work &&work, More &&more)
    {
        if (Spent())
            return false;
        const double start = ThreadMs();
        work();
        const double took = std::max(ThreadMs() - start, more());
        mPieces += took;
        return Within(took);
    }
    template<typename Work>
    bool Piece(Work &&work)
    {
        return Piece(std::forward<Work>(work), [] { return 0.0; });
    }

private:
    const std::atomic_bool &mCancel;
    double mTotal = 0;
    double mStep = 0;
    double mEnd = 0;
    double mPieces = 0; // what the interface thread will spend
    qint64 mWallMs = 0;
    QElapsedTimer mWall;
};

// Shapes the text of each block apart from the document (a layout of its
// own, which places no object), a line at a time at the width: the fonts
// the text needs are looked up here, and the lines broken, where the trial
// can stop between any two lines, rather than inside a piece of the
// document's layout, which is laid out only where this showed it short.
// Gives the processor time each block took, what laying the block out
// costs a thread that meets its fonts for the first time; none when the
// budget ran out, or a block alone took more than a piece may (as soon as
// it has).
std::optional<QList<double>> Shaped(const QTextDocument &document, qreal width, Budget &budget)
{
    Reached(RuvoHTMLTrial::Step::Shaping, int(width));
    QList<double> costs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const double start = ThreadMs();
        QTextLayout layout(block.text(), document.defaultFont());
        QTextOption option = document.defaultTextOption();
        option.setTextDirection(block.textDirection());
        if (block.blockFormat().nonBreakableLines())
            option.setWrapMode(QTextOption::ManualWrap);
        layout.setTextOption(option);
        layout.setFormats(block.textFormats());
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            // A layout cut short is thrown away: ending it would lay out
            // the rest of the block first.
            if (!budget.Within(ThreadMs() - start))
                return std::nullopt;
        }
        layout.endLayout();
        costs.append(ThreadMs() - start);
        if (!budget.Within(costs.last()))
            return std::nullopt;
    }
    return costs;
}

// Lays the document out at the width through its own layout, block by
// block in the document's order: each call lays out as far as the block,
// which is a run of blocks, or a table with everything in it. With costs,
// the fonts are new to the thread that lays out (the interface thread, the
// first time it meets them): each piece then costs at least what shaping
// the blocks it laid out took.
bool LaidOutAt(QTextDocument &document, qreal width, Budget &budget, const QList<double> *costs)
{
    QAbstractTextDocumentLayout *layout = document.documentLayout();
    QTextBlock next = document.begin(); // the first block not charged for
    qsizetype index = 0;
    // What shaping the blocks laid out since the last charge took: those up
    // to the one given (which may have been passed over, as an empty block
    // before a table is), and those laid out beyond it.
    const auto charged = [&](const QTextBlock &through) {
        double ms = 0;
        const auto charge = [&] {
            ms += index < costs->size() ? (*costs)[index] : 0;
            ++index;
            next = next.next();
        };
        while (costs && next.isValid() && through.isValid() && next.position() <= through.position())
            charge();
        while (costs && next.isValid() && next.layout()->lineCount() > 0)
            charge();
        return ms;
    };
    if (!budget.Piece([&] { document.setTextWidth(width); }, [&] { return charged(QTextBlock()); }))
        return false;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (!budget.Piece([&] { layout->blockBoundingRect(block); }, [&] { return charged(block); }))
            return false;
    }
    return true;
}

// Whether the document, built, is laid out and drawn as the view does it
// within the budgets: at the view's width, its first and last screenful
// drawn, then at its narrowest. Each layout is shaped a line at a time
// first: at the narrowest the layout breaks each block into several times
// the lines, and where breaking a line costs as much as the run it breaks
// (runs of a thousand characters whose direction changes with every one),
// it costs several times the layout at the view's width.
bool ShownWithin(QTextDocument &document, const RuvoHTMLTrial::Settings &settings, Budget &budget)
{
    QTextOption option = document.defaultTextOption();
    option.setWrapMode(settings.wrapMode);
    document.setDefaultTextOption(option);
    const int narrowest = std::min(settings.narrowestWidth, settings.width);
    const std::optional<QList<double>> costs = Shaped(document, settings.width, budget);
    if (!costs)
        return false;
    Reached(RuvoHTMLTrial::Step::LayingOut, settings.width);
    if (!LaidOutAt(document, settings.width, budget, &*costs))
        return false;

    Reached(RuvoHTMLTrial::Step::Drawing);
    QAbstractTextDocumentLayout *layout = document.documentLayout();
    const qreal height = layout->documentSize().height();
    QImage picture(std::max(settings.width, 1), std::max(settings.height, 1), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&picture);
    for (const qreal top : {qreal(0), std::max<qreal>(0, height - picture.height())}) {
        const bool drawn = budget.Piece([&] {
            painter.save();
            painter.translate(0, -top);
            QAbstractTextDocumentLayout::PaintContext context;
            context.clip = QRectF(0, top, picture.width(), picture.height());
            layout->draw(&painter, context);
            painter.restore();
        });
        if (!drawn)
            return false;
    }
    painter.end();

    // The view lays a page out at its narrowest only after its width: the
    // fonts are no longer new then.
    if (!Shaped(document, narrowest, budget))
        return false;
    Reached(RuvoHTMLTrial::Step::LayingOut, narrowest);
    return LaidOutAt(document, narrowest, budget, nullptr);
}

// Counts the trials that run at once.
class Running
{
public:
    Running()
    {
        const int now = ++running;
        int most = mostAtOnce;
        while (now > most && !mostAtOnce.compare_exchange_weak(most, now)) {
        }
    }
    ~Running() { --running; }
};

} // namespace

RuvoHTMLTrial::Result RuvoHTMLTrial::Run(const QString &html, const Settings &settings, const std::atomic_bool &cancel)
{
    const Running counted;
    Result result;
    QFont font;
    font.fromString(settings.font);

    Reached(Step::Reading);
    RuvoHTMLSanitizer::Result page = RuvoHTMLSanitizer::Sanitize(html, RuvoHTMLBounds::MaxCharacters, cancel);
    if (!page.cancelled && !page.beyondLimit) {
        Budget budget(cancel);
        RuvoHTMLDocument document(font, settings.styleSheet);
        bool built = false;
        Reached(Step::Building);
        if (budget.Piece([&] { built = document.Build(page.markup); }) && built && ShownWithin(document, settings, budget)) {
            result.outcome = Outcome::Page;
            result.markup = std::move(page.markup);
            result.newWindowLinks = std::move(page.newWindowLinks);
            return result;
        }
    }
    if (cancel) {
        result.cancelled = true;
        return result;
    }

    Reached(Step::Reading);
    result.text = RuvoHTMLPlainText::Of(html, cancel);
    if (!cancel) {
        Budget budget(cancel);
        RuvoHTMLDocument document(font, settings.styleSheet);
        Reached(Step::Building);
        if (budget.Piece([&] { document.setPlainText(result.text); }) && ShownWithin(document, settings, budget)) {
            result.outcome = Outcome::Text;
            return result;
        }
    }
    result.cancelled = cancel;
    result.text.clear();
    return result;
}

void RuvoHTMLTrial::SetBudgetForTests(double ms)
{
    budgetForTests = ms;
}

void RuvoHTMLTrial::SetStepHookForTests(std::function<void(Step, int)> hook)
{
    stepHook = std::move(hook);
}

int RuvoHTMLTrial::RunningForTests()
{
    return running;
}

int RuvoHTMLTrial::MostAtOnceForTests()
{
    return mostAtOnce;
}

void RuvoHTMLTrial::ResetMostAtOnceForTests()
{
    mostAtOnce = running.load();
}
