#include "update/window/notes/RuvoHTMLView.h"

#include "update/engine/RuvoLocale.h"
#include "update/window/notes/RuvoHTMLDocument.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QThread>
#include <QWheelEvent>

#include <algorithm>
#include <utility>

namespace {

std::function<void(QTextDocument *)> pageHook;

} // namespace

RuvoHTMLView::RuvoHTMLView(QWidget *parent)
    : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    // A page is laid out at the widths its trial measured, and only then:
    // at the view's width (never below the narrowest), which the scroll bar
    // does not change by coming and going, and again only when that width
    // changes (resizeEvent), not when the height does.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setLineWrapMode(QTextEdit::FixedPixelWidth);
    setLineWrapColumnOrWidth(PageWidth());
    setMinimumWidth(NarrowestWidth + 2 * frameWidth() + verticalScrollBar()->sizeHint().width());
    connect(this, &QTextBrowser::anchorClicked, this, &RuvoHTMLView::FollowLink);
    // A trial holds the quit up for a moment at most.
    if (QCoreApplication *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &RuvoHTMLView::StopTrials);
}

RuvoHTMLView::~RuvoHTMLView()
{
    StopTrials();
}

void RuvoHTMLView::LoadPage(const QString &html)
{
    if (CancelLoad && CancelLoad(QUrl()))
        return;
    const quint64 load = ++mLoad;
    mNewWindowLinks.clear();
    // Nothing of the page shown so far stays while the new one is tried.
    Show(new RuvoHTMLDocument(font(), document()->defaultStyleSheet(), this), Shown::Nothing);
    if (mTrial.thread) {
        // The trial that runs ends within a moment; this page is tried then,
        // unless a newer one comes first.
        *mTrial.cancel = true;
        mWaiting = Waiting{html, load};
        return;
    }
    StartTrial(html, load);
}

void RuvoHTMLView::StartTrial(const QString &html, quint64 load)
{
    // The trial makes its own font and documents from these.
    RuvoHTMLTrial::Settings settings;
    settings.font = font().toString();
    settings.styleSheet = document()->defaultStyleSheet();
    settings.wrapMode = wordWrapMode();
    settings.narrowestWidth = NarrowestWidth;
    settings.width = PageWidth();
    settings.height = std::max(viewport()->height(), 1);
    auto cancel = std::make_shared<std::atomic_bool>(false);
    // The view outlives its trial (StopTrials), and an answer posted to a
    // view that has gone is dropped with it.
    QThread *thread = QThread::create([this, html, settings, cancel, load] {
        const RuvoHTMLTrial::Result result = RuvoHTMLTrial::Run(html, settings, *cancel);
        if (!result.cancelled)
            QMetaObject::invokeMethod(this, [this, load, result] { TrialEnded(load, result); }, Qt::QueuedConnection);
    });
    thread->setObjectName(TrialThreadName());
    const quint64 number = mTrial.number + 1;
    connect(thread, &QThread::finished, this, [this, number] { TrialFinished(number); });
    mTrial = Trial{thread, cancel, number};
    thread->start(QThread::LowPriority);
}

QString RuvoHTMLView::TrialThreadName()
{
    return QStringLiteral("Notes trial");
}

void RuvoHTMLView::TrialFinished(quint64 number)
{
    // StopTrials may have ended the trial since.
    if (number != mTrial.number || !mTrial.thread)
        return;
    mTrial.thread->wait();
    mTrial.thread->deleteLater();
    mTrial.thread = nullptr;
    mTrial.cancel.reset();
    if (mWaiting) {
        const Waiting waiting = *std::exchange(mWaiting, std::nullopt);
        StartTrial(waiting.html, waiting.load);
    }
}

void RuvoHTMLView::TrialEnded(quint64 load, const RuvoHTMLTrial::Result &result)
{
    if (load != mLoad)
        return; // a page given before the last
    auto *page = new RuvoHTMLDocument(font(), document()->defaultStyleSheet(), this);
    Shown shown = Shown::Notice;
    if (result.outcome == RuvoHTMLTrial::Outcome::Page && page->Build(result.markup)) {
        shown = Shown::Page;
    } else if (result.outcome == RuvoHTMLTrial::Outcome::Text) {
        page->setPlainText(result.text);
        shown = Shown::Text;
    } else {
        page->setPlainText(RuvoLocale::kReleaseNotesNotShownMessage());
    }
    // Only a page has links, and only the page the trial read them from.
    if (shown == Shown::Page) {
        for (const QString &link : result.newWindowLinks)
            mNewWindowLinks.insert(QUrl(link));
    }
    Show(page, shown);
}

void RuvoHTMLView::Show(RuvoHTMLDocument *page, Shown shown)
{
    mShown = shown;
    // Laid out only now, in the view, once, at the page's width (the page
    // has no page size until the view gives it one). The page shown so far
    // goes.
    if (pageHook)
        pageHook(page);
    setDocument(page);
    delete mPage;
    mPage = page;
}

void RuvoHTMLView::StopTrials()
{
    mWaiting.reset();
    if (!mTrial.thread)
        return;
    *mTrial.cancel = true;
    mTrial.thread->wait();
    delete mTrial.thread;
    mTrial.thread = nullptr;
    mTrial.cancel.reset();
}

void RuvoHTMLView::LoadURL(const QUrl &url)
{
    if (CancelLoad && CancelLoad(url))
        return;
    if (Error)
        Error(-1, QStringLiteral("Only pages given as text are shown, not ") + url.toDisplayString());
}

void RuvoHTMLView::FollowLink(const QUrl &url)
{
    if (mNewWindowLinks.contains(url)) {
        if (RuvoHTMLView *view = NewWindow ? NewWindow() : nullptr)
            view->LoadURL(url);
        return;
    }
    LoadURL(url);
}

void RuvoHTMLView::SetPageHookForTests(std::function<void(QTextDocument *page)> hook)
{
    pageHook = std::move(hook);
}

int RuvoHTMLView::PageWidth() const
{
    return std::max(viewport()->width(), NarrowestWidth);
}

void RuvoHTMLView::resizeEvent(QResizeEvent *event)
{
    if (lineWrapColumnOrWidth() != PageWidth())
        setLineWrapColumnOrWidth(PageWidth());
    QTextBrowser::resizeEvent(event);
}

void RuvoHTMLView::wheelEvent(QWheelEvent *event)
{
    // The notes keep the font they were tried with: the wheel with Ctrl
    // scrolls, by pages, and does not zoom.
    if (event->modifiers() & Qt::ControlModifier) {
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    QTextBrowser::wheelEvent(event);
}

QVariant RuvoHTMLView::loadResource(int type, const QUrl &)
{
    // Whatever document the view holds, it reads no resource itself.
    return RuvoHTMLDocument::Placeholder(type);
}
