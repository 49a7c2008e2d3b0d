#pragma once

#include <QString>

namespace Ruvo {

// The URL without a credential part ("user:password@") made of word
// characters, standing right after "://" or at the start of the text.
QString StripURLCredentials(const QString &url);

} // namespace Ruvo
