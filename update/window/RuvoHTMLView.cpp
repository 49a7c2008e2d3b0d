#include "update/window/RuvoHTMLView.h"

#include "update/window/RuvoHTMLBounds.h"
#include "update/window/RuvoHTMLDocument.h"
#include "update/window/RuvoHTMLTokenizer.h"

namespace {

// The addresses of the page's links that carry a target (a new window),
// read from the markup where the view reads it.
QSet<QUrl> linksWithTarget(const QString &html)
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

RuvoHTMLView::RuvoHTMLView(QWidget *parent)
    : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, &RuvoHTMLView::FollowLink);
}

void RuvoHTMLView::LoadPage(const QString &html)
{
    if (CancelLoad && CancelLoad(QUrl()))
        return;
    auto *page = new RuvoHTMLDocument(font(), document()->defaultStyleSheet(), this);
    mShowsText = !page->Build(html);
    if (mShowsText) {
        mNewWindowLinks.clear();
        page->setPlainText(RuvoHTMLBounds::PlainText(html));
    } else {
        mNewWindowLinks = linksWithTarget(html);
    }
    // Laid out only now, in the view; the page shown so far goes.
    setDocument(page);
    delete mPage;
    mPage = page;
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
