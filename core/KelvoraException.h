#pragma once

#include <QString>

#include <stdexcept>

// A failure carrying a message and an error number. Raised by the reply
// getters that cannot give a default (JSONApi::ValJSON) and by anything else
// of the application that must stop its caller.
class KelvoraException : public std::runtime_error
{
public:
    explicit KelvoraException(const QString &message, int errorNumber = 0);

    QString Message() const { return mMessage; }
    int ErrorNumber() const { return mErrorNumber; }

private:
    QString mMessage;
    int mErrorNumber;
};
