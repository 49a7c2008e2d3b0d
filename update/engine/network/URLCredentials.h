#pragma once

#include <QString>

namespace Ruvo {

// The text with the user information ("name:password@") of every address in it
// removed, whatever characters the name and the password hold. An authority
// starts after a ":" followed by slashes or backslashes (a scheme's, also
// inside a word), after the ":" of http, https, ws, wss and ftp with no slash
// (as browsers read them), after a "//" that no path continues, and where a
// word of the text starts; a word has user information only as
// "name:password@" with no space and no "/" after the ":", so that
// "someone@example.org" and "Error: ..." stay. Its name runs from the word's
// start to the ":" over anything but white space, "/", "?" and "#", and may be
// empty, as libcurl reads such a word as an address: a ":" that starts a word
// ends an empty name, also before a "\" (":\pw@h"). White space is ASCII white
// space only, as libcurl reads an address: the rest of Unicode's (U+00A0,
// U+0085, U+2028, U+3000 ...) is part of a name or a password. Backslashes
// between a scheme's ":" (and its "/"s) and removed user information go with
// it: browsers read them as slashes, libcurl as the start of the user
// information. An authority runs to its first "/", "?" or "#", or the end of
// the text (a "\" belongs to it, as libcurl reads it), and its user
// information to its last "@", over blanks, quotes and anything else a
// password may hold. An authority that holds no "@" and is no host with a port
// is malformed: its password held a character that ends an authority, and the
// user information runs to the last "@" of the text. User information goes
// when it holds a password (a ":") or is a name without white space; so
// "https://example.org and mail me@example.org" stays, while in
// "https://h:8443 - ask me@h" all before the "@" goes. A name that white
// space follows before that "@" is user information up to its own last "@":
// "https:secret@host, mail me@h" loses "secret@" only. What follows removed
// user information is read as an authority again ("u:p@//x:y@z" keeps "//z").
// A password of digits alone followed by "/", "?" or "#" reads as a port, as
// it does in any address. Every text of the update feature that is shown or
// logged and may hold an address goes through it. It reads each character of
// the text a bounded number of times, so any text is stripped in time in
// proportion to its length, one that is not valid UTF-16 included, and a valid
// one stays valid.
QString StripURLCredentials(const QString &text);

// Takes the user information out of a URL: what its authority (from the
// "//" after the scheme to the first "/", "?" or "#", as StripURLCredentials
// and libcurl read it, a "\" included) holds before its last "@". The name
// runs to the first ":" and the password from there, each with its percent
// escapes decoded; the password may hold ":" and "@". The URL is left
// without the user information and its "@". Returns false, and changes
// nothing, when the URL has none.
bool TakeURLCredentials(QString &url, QString &name, QString &password);

} // namespace Ruvo
