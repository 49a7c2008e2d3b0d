#include "update/window/notes/RuvoHTMLDocument.h"

#include "update/window/notes/RuvoHTMLBounds.h"
#include "update/window/notes/RuvoHTMLSanitizer.h"
#include "update/window/notes/RuvoTextCut.h"

#include <QFont>
#include <QImage>
#include <QTextBlock>
#include <QTextCursor>

namespace {

// Lines that may not break (preformatted text) lose that where they are
// long: such a line would be as wide as its text.
void BreakLongLines(QTextDocument &document)
{
    QTextCursor cursor(&document);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat format = block.blockFormat();
        if (!format.nonBreakableLines() || block.length() <= RuvoHTMLBounds::MaxRunLength)
            continue;
        format.setNonBreakableLines(false);
        cursor.setPosition(block.position());
        cursor.setBlockFormat(format);
    }
}

} // namespace

RuvoHTMLDocument::RuvoHTMLDocument(const QFont &font, const QString &styleSheet, QObject *parent)
    : QTextDocument(parent)
{
    setUndoRedoEnabled(false);
    // Laid out only once given a width (setTextWidth, or by the view that
    // shows it): without a page size, making its layout lays nothing out.
    setPageSize(QSizeF(0, 0));
    setDefaultFont(font);
    setDefaultStyleSheet(styleSheet);
    // Its own answer, so that no provider set for the whole application is
    // asked for what the page names: every resource reaches loadResource.
    setResourceProvider([](const QUrl &) { return QVariant(); });
}

bool RuvoHTMLDocument::Build(const QString &markup)
{
    if (!RuvoHTMLBounds::MarkupFits(markup))
        return false;
    setHtml(markup);
    RuvoTextCut::Clusters(*this);
    BreakLongLines(*this);
    addResource(ImageResource, QUrl(RuvoHTMLSanitizer::PictureName()), Placeholder(ImageResource));
    return RuvoHTMLBounds::DocumentFits(*this);
}

QVariant RuvoHTMLDocument::Placeholder(int type)
{
    if (type != ImageResource)
        return QString();
    // A transparent picture that is not null: the engine reads a picture
    // from the name itself when it is given none. Made for each document,
    // on the thread that asks, so that no picture is shared between a trial
    // and the view.
    QImage picture(1, 1, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    return picture;
}

QVariant RuvoHTMLDocument::loadResource(int type, const QUrl &)
{
    return Placeholder(type);
}
