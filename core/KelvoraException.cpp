/*
 * Stores the message and number; what() returns the message as std::string.
 */
#include "core/KelvoraException.h"

KelvoraException::KelvoraException(const QString &message, int errorNumber)
    : std::runtime_error(message.toStdString()), mMessage(message), mErrorNumber(errorNumber)
{
}
