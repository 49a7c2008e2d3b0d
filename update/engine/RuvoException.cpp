/*
 * Builds the update engine's exception, keeping its message as a QString and as cached UTF-8 bytes
 * for what(), and supplies its three fixed error texts through RuvoLocale::Lookup.
 */
#include "update/engine/RuvoException.h"

#include "update/engine/RuvoLocale.h"

RuvoException::RuvoException(const QString &message, const QString &location)
    : std::runtime_error(message.toStdString()), mMessage(message), mLocation(location), mWhat(message.toUtf8())
{
}

void RuvoException::AppendToMessage(const QString &text)
{
    mMessage += text;
    // Re-encoding after each append keeps what() equal to Message(); a pointer taken from what()
    // before the append may no longer be valid afterwards.
    mWhat = mMessage.toUtf8();
}

QString RuvoException::kErrorCantFindLibsFolder(const QString &language)
{
    // These keys begin with "RuvoException.", yet Lookup translates them in the "RuvoLocale"
    // context, so their translations sit there too.
    return RuvoLocale::Lookup("RuvoException.kErrorCantFindLibsFolder",
                              QStringLiteral("Can’t locate this applications Libs folder."), language);
}

QString RuvoException::kErrorImproperFunction(const QString &language)
{
    return RuvoLocale::Lookup("RuvoException.kErrorImproperFunction",
                              QStringLiteral("This function cannot be used on this platform."), language);
}

QString RuvoException::kErrorMissingUpdateURL(const QString &language)
{
    return RuvoLocale::Lookup("RuvoException.kErrorMissingUpdateURL", QStringLiteral("The update URL is missing."),
                              language);
}
