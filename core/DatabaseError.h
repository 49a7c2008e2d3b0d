#pragma once

#include <QString>
#include <QtGlobal>

#include <stdexcept>

// A failure of a database connection: the back-end's error number and message.
class DatabaseError : public std::runtime_error
{
public:
    DatabaseError(qint64 code, const QString &message)
        : std::runtime_error(message.toStdString()), m_code(code), m_message(message)
    {
    }

    qint64 Code() const { return m_code; }
    QString Message() const { return m_message; }

private:
    qint64 m_code;
    QString m_message;
};
