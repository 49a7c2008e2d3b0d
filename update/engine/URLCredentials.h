#pragma once

#include <QString>

namespace Ruvo {

// The text with the user information ("name:password@", whatever characters
// the name and the password hold) removed from every URL in it, and from a
// "name:password@" at the very start of the text. Every text of the update
// feature that is shown or logged and may hold an address goes through it.
// It reads the text one character at a time, so any text is stripped, one
// that is not valid UTF-16 included. A malformed address loses whatever
// stands before the "@" of its authority too, when a password could hold
// the character that ended it early ("#", "?", "/" or a blank).
QString StripURLCredentials(const QString &text);

// Takes the user information out of a URL: what its authority (from the
// "//" after the scheme to the first "/", "?" or "#") holds before its last
// "@". The name runs to the first ":" and the password from there, each
// with its percent escapes decoded; the password may hold ":" and "@". The
// URL is left without the user information and its "@". Returns false, and
// changes nothing, when the URL has none.
bool TakeURLCredentials(QString &url, QString &name, QString &password);

} // namespace Ruvo
