#pragma once

#include <QByteArray>
#include <QString>

// How the update engine names files, folders and links to the user, and
// which names it takes for one plain file name.
namespace Ruvo {

// Whether name is one plain file name: not empty, not "." or "..", and
// without "/", "\" or NUL.
bool IsPlainFileName(const QString &name);

// Whether text holds a control character (C0, DEL or C1).
bool HasControlCharacter(const QString &text);
// The text with each control character shown as "?", for messages.
QString PrintableName(const QString &text);
// A name's bytes as text for messages: each byte that is not part of
// well-formed UTF-8, and each control character, shown as "?".
QString PrintableName(const QByteArray &name);
// The reason with every "<<Name>>" replaced by the name as PrintableName
// shows it.
QString NamedReason(QString reason, const QString &name);
QString NamedReason(QString reason, const QByteArray &name);

} // namespace Ruvo
