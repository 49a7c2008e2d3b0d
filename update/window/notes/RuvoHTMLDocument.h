#pragma once

#include <QTextDocument>

class QFont;

// A page of the notes view, built from markup the view wrote itself
// (RuvoHTMLSanitizer) apart from any layout: the markup is counted first
// and built only within the view's bounds, its clusters are cut, and what
// the text engine built is measured; only then may a view lay the document
// out (RuvoHTMLBounds, RuvoTextCut). It is laid out only once given a
// width: until then it has no page size.
//
// The document loads nothing. Every resource the page names, at whatever
// address, is answered with an empty placeholder of its own: the engine
// would otherwise read local files itself, a FIFO or /dev/zero included.
class RuvoHTMLDocument : public QTextDocument
{
    Q_OBJECT

public:
    // A document with the view's font and style sheet, as the engine reads
    // them while it builds.
    RuvoHTMLDocument(const QFont &font, const QString &styleSheet, QObject *parent = nullptr);

    // Builds the page from markup of the view's own; false when the markup
    // or what was built of it is beyond the bounds (the document is then not
    // to be shown).
    bool Build(const QString &markup);

    // What the document answers for a resource of the type.
    static QVariant Placeholder(int type);

protected:
    QVariant loadResource(int type, const QUrl &name) override;
};
