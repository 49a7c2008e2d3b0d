#include "update/window/RuvoHTMLTrial.h"

#include "update/window/RuvoHTMLBounds.h"
#include "update/window/RuvoHTMLDocument.h"
#include "update/window/RuvoHTMLTokenizer.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>
#include <ctime>

namespace {

// However little processor time a trial gets, it ends after this long.
constexpr qint64 kLongestWallMs = 10000;

std::atomic<double> budgetForTests = 0;

double TrialBudgetMs()
{
    const double forTests = budgetForTests;
    return forTests > 0 ? forTests : RuvoHTMLTrial::BudgetMs;
}

// The calling thread's processor time, in ms.
double ThreadMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// A budget of the thread's processor time, with the trial's cancel flag.
class Budget
{
public:
    Budget(double ms, const std::atomic_bool &cancel)
        : mEnd(ThreadMs() + ms)
        , mCancel(cancel)
    {
        mWall.start();
    }

    bool Spent() const { return mCancel || ThreadMs() > mEnd || mWall.hasExpired(kLongestWallMs); }

private:
    double mEnd;
    const std::atomic_bool &mCancel;
    QElapsedTimer mWall;
};

// Lays each block out a line at a time at the width, shaping its text as it
// goes: what the document's layout does block by block, where it cannot be
// stopped.
bool LinesWithin(QTextDocument &document, qreal width, const Budget &budget)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QTextOption option = document.defaultTextOption();
        option.setTextDirection(block.textDirection());
        if (block.blockFormat().nonBreakableLines())
            option.setWrapMode(QTextOption::ManualWrap);
        QTextLayout *layout = block.layout();
        layout->setTextOption(option);
        layout->beginLayout();
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            line.setLineWidth(width);
            // A document whose trial is over is thrown away: ending its
            // layout would lay out the rest of the block first.
            if (budget.Spent())
                return false;
        }
        layout->endLayout();
    }
    return true;
}

// The addresses of the page's links that carry a target (a new window),
// read from the markup where the view reads it.
QSet<QUrl> LinksWithTarget(const QString &html)
{
    QSet<QUrl> links;
    RuvoHTMLTokenizer tokens(html);
    for (RuvoHTMLTokenizer::Token token = tokens.Next(); token.kind != RuvoHTMLTokenizer::Kind::End;
         token = tokens.Next()) {
        if (token.kind != RuvoHTMLTokenizer::Kind::StartTag || token.name != QLatin1String("a"))
            continue;
        bool target = false;
        const RuvoHTMLTokenizer::Attribute *href = nullptr;
        for (const RuvoHTMLTokenizer::Attribute &attribute : std::as_const(token.attributes)) {
            target = target || attribute.name == QLatin1String("target");
            if (!href && attribute.name == QLatin1String("href"))
                href = &attribute;
        }
        if (target && href)
            links.insert(QUrl(RuvoHTMLTokenizer::Decoded(href->value)));
    }
    return links;
}

} // namespace

bool RuvoHTMLTrial::LaysOutWithin(QTextDocument &document, const Settings &settings, double budgetMs,
                                  const std::atomic_bool &cancel)
{
    const Budget budget(budgetMs, cancel);
    QTextOption option = document.defaultTextOption();
    option.setWrapMode(settings.wrapMode);
    document.setDefaultTextOption(option);
    // The document's layout is made first, without a width, so that it
    // lays nothing out yet: shaping a picture asks it for the picture's
    // size, and making it then would lay out the block being shaped.
    document.setPageSize(QSizeF(0, 0));
    QAbstractTextDocumentLayout *layout = document.documentLayout();
    if (!LinesWithin(document, std::min(settings.narrowestWidth, settings.width), budget))
        return false;

    // The document's own layout at the width shown, block by block; each
    // block's text is shaped by now.
    document.setTextWidth(settings.width);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        layout->blockBoundingRect(block);
        if (budget.Spent())
            return false;
    }
    const qreal height = layout->documentSize().height();

    // The first and the last screenful, drawn.
    QImage picture(std::max(settings.width, 1), std::max(settings.height, 1), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&picture);
    for (const qreal top : {qreal(0), std::max<qreal>(0, height - picture.height())}) {
        painter.save();
        painter.translate(0, -top);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = QRectF(0, top, picture.width(), picture.height());
        layout->draw(&painter, context);
        painter.restore();
        if (budget.Spent())
            return false;
    }
    return true;
}

RuvoHTMLTrial::Result RuvoHTMLTrial::Run(const QString &html, const Settings &settings, const std::atomic_bool &cancel)
{
    Result result;
    {
        RuvoHTMLDocument page(settings.font, settings.styleSheet);
        if (page.Build(html) && LaysOutWithin(page, settings, TrialBudgetMs(), cancel)) {
            result.outcome = Outcome::Page;
            result.newWindowLinks = LinksWithTarget(html);
            return result;
        }
    }
    if (cancel) {
        result.cancelled = true;
        return result;
    }
    result.text = RuvoHTMLBounds::PlainText(html);
    RuvoHTMLDocument text(settings.font, settings.styleSheet);
    text.setPlainText(result.text);
    if (LaysOutWithin(text, settings, TrialBudgetMs(), cancel)) {
        result.outcome = Outcome::Text;
        return result;
    }
    result.cancelled = cancel;
    result.text.clear();
    return result;
}

void RuvoHTMLTrial::SetBudgetForTests(double ms)
{
    budgetForTests = ms;
}
