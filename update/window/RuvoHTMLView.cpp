#include "update/window/RuvoHTMLView.h"

#include "update/window/RuvoHTMLBounds.h"

#include <QRegularExpression>

namespace {

QString unescapeAttribute(QString value)
{
    value.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    value.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    value.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    value.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    value.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return value;
}

// The addresses of the page's links that carry a target (a new window).
QSet<QUrl> linksWithTarget(const QString &html)
{
    static const QRegularExpression anchor(QStringLiteral("<a\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression target(QStringLiteral("\\btarget\\s*="), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression href(QStringLiteral("\\bhref\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))"),
                                         QRegularExpression::CaseInsensitiveOption);
    QSet<QUrl> links;
    for (auto it = anchor.globalMatch(html); it.hasNext();) {
        const QString tag = it.next().captured(0);
        if (!target.match(tag).hasMatch())
            continue;
        const QRegularExpressionMatch address = href.match(tag);
        if (!address.hasMatch())
            continue;
        QString value = address.captured(1);
        if (value.isNull())
            value = address.captured(2);
        if (value.isNull())
            value = address.captured(3);
        links.insert(QUrl(unescapeAttribute(value)));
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
    mShowsText = !RuvoHTMLBounds::Fits(html);
    if (mShowsText) {
        mNewWindowLinks.clear();
        setPlainText(RuvoHTMLBounds::PlainText(html));
        return;
    }
    mNewWindowLinks = linksWithTarget(html);
    setHtml(html);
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

QVariant RuvoHTMLView::loadResource(int, const QUrl &)
{
    return {};
}
