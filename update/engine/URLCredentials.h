#pragma once

#include <QString>

namespace Ruvo {

// The text with the user information ("name:password@") of every address
// in it removed, whatever characters the name and the password hold. An
// authority starts after a scheme's ":" and the slashes or backslashes that
// follow it (for http, https, ws, wss and ftp also none, as browsers read
// them), after a "//" that no path continues, and where a word of the text
// starts; a word has user information only as "name:password@", so that
// "someone@example.org" stays. A well-formed authority's user information
// runs to its last "@". An authority that is no host with a port ("name:"
// followed by more than digits) is malformed: its password held a character
// that ended the authority early and may hold any other, so the user
// information runs to the last "@" of the text. What follows removed user
// information is read as an authority again ("u:p@//x:y@z" keeps "//z"). A
// password of digits alone followed by "/", "?" or "#" reads as a port, as
// it does in any address. Every text of the update feature that is shown or
// logged and may hold an address goes through it. It reads the text one
// character at a time, in time in proportion to its length, so any text is
// stripped, one that is not valid UTF-16 included.
QString StripURLCredentials(const QString &text);

// Takes the user information out of a URL: what its authority (from the
// "//" after the scheme to the first "/", "?" or "#") holds before its last
// "@". The name runs to the first ":" and the password from there, each
// with its percent escapes decoded; the password may hold ":" and "@". The
// URL is left without the user information and its "@". Returns false, and
// changes nothing, when the URL has none.
bool TakeURLCredentials(QString &url, QString &name, QString &password);

} // namespace Ruvo
