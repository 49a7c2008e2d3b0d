#pragma once

#include <QString>

namespace Ruvo {

// The text with the user information ("name:password@", whatever characters
// the name and the password hold) removed from every URL in it, and from a
// "name:password@" at the very start of the text. Every text of the update
// feature that is shown or logged and may hold an address goes through it.
QString StripURLCredentials(const QString &text);

} // namespace Ruvo
