#include "update/window/RuvoHTMLView.h"

#include "update/engine/RuvoLocale.h"
#include "update/window/RuvoHTMLDocument.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QThread>

#include <algorithm>

RuvoHTMLView::RuvoHTMLView(QWidget *parent)
    : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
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
    for (const Trial &trial : std::as_const(mTrials))
        *trial.cancel = true;
    const quint64 load = ++mLoad;
    mHtml = html;
    mPending = true;
    mNewWindowLinks.clear();
    // Nothing of the page shown so far stays while the new one is tried.
    Show(new RuvoHTMLDocument(font(), document()->defaultStyleSheet(), this), Shown::Nothing);

    RuvoHTMLTrial::Settings settings;
    settings.font = font();
    settings.styleSheet = document()->defaultStyleSheet();
    settings.wrapMode = wordWrapMode();
    settings.narrowestWidth = NarrowestWidth;
    settings.width = std::max(viewport()->width(), NarrowestWidth);
    settings.height = std::max(viewport()->height(), 1);
    auto cancel = std::make_shared<std::atomic_bool>(false);
    // The view outlives its trials (StopTrials), and an answer posted to a
    // view that has gone is dropped with it.
    QThread *thread = QThread::create([this, html, settings, cancel, load] {
        const RuvoHTMLTrial::Result result = RuvoHTMLTrial::Run(html, settings, *cancel);
        if (!result.cancelled)
            QMetaObject::invokeMethod(this, [this, load, result] { TrialEnded(load, result); }, Qt::QueuedConnection);
    });
    connect(thread, &QThread::finished, this, [this, thread] {
        // StopTrials may have deleted the thread since it ended.
        const auto ended = std::find_if(mTrials.begin(), mTrials.end(), [thread](const Trial &trial) {
            return trial.thread == thread;
        });
        if (ended == mTrials.end())
            return;
        mTrials.erase(ended);
        thread->deleteLater();
    });
    mTrials.append({thread, cancel});
    thread->start(QThread::LowPriority);
}

void RuvoHTMLView::TrialEnded(quint64 load, const RuvoHTMLTrial::Result &result)
{
    if (load != mLoad)
        return; // a page given before the last
    mPending = false;
    auto *page = new RuvoHTMLDocument(font(), document()->defaultStyleSheet(), this);
    Shown shown = Shown::Notice;
    if (result.outcome == RuvoHTMLTrial::Outcome::Page && page->Build(mHtml)) {
        shown = Shown::Page;
    } else if (result.outcome == RuvoHTMLTrial::Outcome::Text) {
        page->setPlainText(result.text);
        shown = Shown::Text;
    } else {
        page->setPlainText(RuvoLocale::kReleaseNotesNotShownMessage());
    }
    // Only a page has links, and only the page the trial read them from.
    mNewWindowLinks = shown == Shown::Page ? result.newWindowLinks : QSet<QUrl>();
    Show(page, shown);
}

void RuvoHTMLView::Show(RuvoHTMLDocument *page, Shown shown)
{
    mShown = shown;
    // Laid out only now, in the view; the page shown so far goes.
    setDocument(page);
    delete mPage;
    mPage = page;
}

void RuvoHTMLView::StopTrials()
{
    for (const Trial &trial : std::as_const(mTrials))
        *trial.cancel = true;
    for (const Trial &trial : std::as_const(mTrials)) {
        trial.thread->wait();
        delete trial.thread;
    }
    mTrials.clear();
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

QVariant RuvoHTMLView::loadResource(int type, const QUrl &)
{
    // Whatever document the view holds, it reads no resource itself.
    return RuvoHTMLDocument::Placeholder(type);
}
