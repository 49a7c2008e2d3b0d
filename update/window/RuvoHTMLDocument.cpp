#include "update/window/RuvoHTMLDocument.h"

#include "update/window/RuvoHTMLBounds.h"
#include "update/window/RuvoHTMLClamp.h"
#include "update/window/RuvoTextCut.h"

#include <QFont>
#include <QImage>

namespace {

// The name every picture of a page is shown under.
const QString &PictureName()
{
    static const QString name = QStringLiteral("ruvo-notes-placeholder");
    return name;
}

} // namespace

RuvoHTMLDocument::RuvoHTMLDocument(const QFont &font, const QString &styleSheet, QObject *parent)
    : QTextDocument(parent)
{
    setUndoRedoEnabled(false);
    setDefaultFont(font);
    setDefaultStyleSheet(styleSheet);
    // Its own answer, so that no provider set for the whole application is
    // asked for what the page names: every resource reaches loadResource.
    setResourceProvider([](const QUrl &) { return QVariant(); });
}

bool RuvoHTMLDocument::Build(const QString &html)
{
    if (!RuvoHTMLBounds::MarkupFits(html))
        return false;
    setHtml(html);
    RuvoTextCut::Clusters(*this);
    RuvoHTMLClamp::Apply(*this, PictureName());
    addResource(ImageResource, QUrl(PictureName()), Placeholder(ImageResource));
    return RuvoHTMLBounds::DocumentFits(*this);
}

QVariant RuvoHTMLDocument::Placeholder(int type)
{
    if (type != ImageResource)
        return QString();
    // A transparent picture that is not null: the engine reads a picture
    // from the name itself when it is given none.
    static const QImage picture = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        return image;
    }();
    return picture;
}

QVariant RuvoHTMLDocument::loadResource(int type, const QUrl &)
{
    return Placeholder(type);
}
