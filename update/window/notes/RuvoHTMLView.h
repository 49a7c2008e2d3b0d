#pragma once

#include "update/window/notes/RuvoHTMLTrial.h"

#include <QSet>
#include <QTextBrowser>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QThread;
class RuvoHTMLDocument;

// An HTML view for text the update feed supplies. It runs no script and
// fetches nothing: pictures, style sheets and other resources of the page
// are empty placeholders, remote and local alike (RuvoHTMLDocument).
// Following a link asks CancelLoad; a link with a target asks NewWindow for
// the view that is to load it. An allowed load of an address still fetches
// nothing.
//
// A page given as text is first tried off the interface thread
// (RuvoHTMLTrial): the view shows it as a page written out again from an
// allow-list (RuvoHTMLSanitizer), as its plain text, or as a line saying it
// cannot be shown here, whichever met the trial's budgets, and is empty
// until the trial has decided (it shows Nothing until then). One trial runs
// at a time: a newer page stops the one that runs, within a moment, and only
// the newest page given meanwhile is tried next. The view closed, or the
// application quitting, stops the trial too.
//
// The view lays a page out only at the widths its trial measured: its own
// width, which its scroll bar does not change (it is always there), and
// any width down to the narrowest when the view is resized. It lays the
// page out once when it shows it, and again only when its width changes.
// The font stays the one the page was tried with: Ctrl and the wheel do
// not zoom.
class RuvoHTMLView : public QTextBrowser
{
    Q_OBJECT

public:
    // The narrowest the view's pages are laid out, in pixels: the view
    // becomes no narrower.
    static constexpr int NarrowestWidth = 160;

    // What the view shows of the page it was given last.
    enum class Shown { Nothing, Page, Text, Notice };

    explicit RuvoHTMLView(QWidget *parent = nullptr);
    ~RuvoHTMLView() override;

    // Returns true to refuse loading the address (empty for a page given as text).
    std::function<bool(const QUrl &url)> CancelLoad;
    // The view that loads what the page wants in a new window (none: refused).
    std::function<RuvoHTMLView *()> NewWindow;
    // A load the view could not do: it shows pages given as text only, so an
    // address let through by CancelLoad ends here.
    std::function<void(int code, const QString &message)> Error;

    // Shows the page given as text, when CancelLoad lets it through, once
    // its trial has decided how.
    void LoadPage(const QString &html);
    // What is on show: Nothing until a page is given, and while the page
    // last given is being tried.
    Shown WhatIsShown() const { return mShown; }
    // Asks to load the address; the view stays on its page (Error when
    // CancelLoad lets it through).
    void LoadURL(const QUrl &url);
    // Follows a link of the page as a click would.
    void FollowLink(const QUrl &url);
    // The name of the thread a trial runs on.
    static QString TrialThreadName();
    // Tests: a function called with each page the view is about to show,
    // before the view makes its layout.
    static void SetPageHookForTests(std::function<void(QTextDocument *page)> hook);

protected:
    QVariant loadResource(int type, const QUrl &name) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    // The trial that runs.
    struct Trial
    {
        QThread *thread = nullptr;
        std::shared_ptr<std::atomic_bool> cancel;
        quint64 number = 0; // counts the trials started
    };
    // A page given while a trial ran, tried next.
    struct Waiting
    {
        QString html;
        quint64 load = 0;
    };

    // The width pages are laid out at: the viewport's, never below the
    // narrowest.
    int PageWidth() const;
    void StartTrial(const QString &html, quint64 load);
    void TrialFinished(quint64 number);
    void TrialEnded(quint64 load, const RuvoHTMLTrial::Result &result);
    void Show(RuvoHTMLDocument *page, Shown shown);
    // Stops the trial, forgets the page waiting, and waits until the trial
    // has ended.
    void StopTrials();

    RuvoHTMLDocument *mPage = nullptr; // the page shown, a child of the view
    quint64 mLoad = 0;                 // counts the pages given
    Shown mShown = Shown::Nothing;
    QSet<QUrl> mNewWindowLinks;
    Trial mTrial;
    std::optional<Waiting> mWaiting;
};
