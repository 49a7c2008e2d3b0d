#pragma once

#include <QString>

#include <stdexcept>

// The update engine's own failure: a message and the location that raised
// it (module, class and member joined by dots, "Ruvo.VersionToDouble").
class RuvoException : public std::runtime_error
{
public:
    RuvoException(const QString &message, const QString &location);

    QString Message() const { return mMessage; }
    QString Location() const { return mLocation; }
    // Appends to the message (a nested failure names the property it was in).
    void AppendToMessage(const QString &text);
    const char *what() const noexcept override { return mWhat.constData(); }

    // The engine's three fixed texts; an empty language asks for the user's.
    static QString kErrorCantFindLibsFolder(const QString &language = {});
    static QString kErrorImproperFunction(const QString &language = {});
    static QString kErrorMissingUpdateURL(const QString &language = {});

private:
    QString mMessage;
    QString mLocation;
    QByteArray mWhat;
};
