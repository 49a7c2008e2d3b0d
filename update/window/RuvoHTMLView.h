#pragma once

#include <QSet>
#include <QTextBrowser>
#include <QUrl>

#include <functional>

// An HTML view for text the update feed supplies. It runs no script and
// fetches nothing: pictures, style sheets and other resources of the page
// are empty placeholders, remote and local alike (RuvoHTMLDocument).
// Following a link asks CancelLoad; a link with a target asks NewWindow for
// the view that is to load it. An allowed load of an address still fetches
// nothing. A page is built and clamped apart from the view and laid out
// only within the bounds of RuvoHTMLBounds; one beyond them is shown as
// its plain text instead.
class RuvoHTMLDocument;

class RuvoHTMLView : public QTextBrowser
{
    Q_OBJECT

public:
    explicit RuvoHTMLView(QWidget *parent = nullptr);

    // Returns true to refuse loading the address (empty for a page given as text).
    std::function<bool(const QUrl &url)> CancelLoad;
    // The view that loads what the page wants in a new window (none: refused).
    std::function<RuvoHTMLView *()> NewWindow;
    // A load the view could not do: it shows pages given as text only, so an
    // address let through by CancelLoad ends here.
    std::function<void(int code, const QString &message)> Error;

    // Shows the page given as text, when CancelLoad lets it through.
    void LoadPage(const QString &html);
    // True when the page last loaded is shown as its plain text.
    bool ShowsText() const { return mShowsText; }
    // Asks to load the address; the view stays on its page (Error when
    // CancelLoad lets it through).
    void LoadURL(const QUrl &url);
    // Follows a link of the page as a click would.
    void FollowLink(const QUrl &url);

protected:
    QVariant loadResource(int type, const QUrl &name) override;

private:
    RuvoHTMLDocument *mPage = nullptr; // the page shown, a child of the view
    QSet<QUrl> mNewWindowLinks;
    bool mShowsText = false;
};
