/*
 * Checks and formats the names of files, folders and links for messages. One test accepts a single
 * path component. The other helpers make a name fit to show by turning control characters and
 * malformed UTF-8 into "?", and put the result into a reason's <<Name>> place.
 */
#include "update/engine/ItemNames.h"

namespace Ruvo {

bool IsPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

bool HasControlCharacter(const QString &text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

QString PrintableName(const QString &text)
{
    QString shown = text;
    for (QChar &c : shown) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('?');
    }
    return shown;
}

QString PrintableName(const QByteArray &name)
{
    // Well-formed pieces are shown as they are, every other byte as "?".
    QString shown;
    qsizetype at = 0;
    while (at < name.size()) {
        qsizetype length = 1;
        // The lead byte gives the sequence length (0xC0 and up two bytes, 0xE0 three, 0xF0 four),
        // and a stray continuation byte keeps length 1 and fails the test. Example: in
        // "a\xC3\xA9", "a" and then "é" pass; a lone "\xC3" at the end is too short, shows "?",
        // and scanning goes on at the next byte.
        const quint8 lead = quint8(name[at]);
        if (lead >= 0xc0)
            length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
        const QByteArray piece = name.mid(at, length);
        if (lead < 0x80 || (piece.size() == length && QByteArrayView(piece).isValidUtf8())) {
            shown += QString::fromUtf8(piece);
            at += length;
        } else {
            shown += QLatin1Char('?');
            ++at;
        }
    }
    // Control characters that were valid UTF-8, such as a newline, are replaced as well.
    return PrintableName(shown);
}

QString NamedReason(QString reason, const QString &name)
{
    return reason.replace(QStringLiteral("<<Name>>"), PrintableName(name));
}

QString NamedReason(QString reason, const QByteArray &name)
{
    return NamedReason(std::move(reason), PrintableName(name));
}

} // namespace Ruvo
