#pragma once

#include <QByteArray>
#include <QtGlobal>

// Sets an environment variable of this process, which the processes it
// starts inherit, for the life of the object.
class ScopedVariable
{
public:
    ScopedVariable(const char *name, const QByteArray &value)
        : mName(name), mSaved(qgetenv(name)), mWasSet(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~ScopedVariable()
    {
        if (mWasSet)
            qputenv(mName, mSaved);
        else
            qunsetenv(mName);
    }
    ScopedVariable(const ScopedVariable &) = delete;
    ScopedVariable &operator=(const ScopedVariable &) = delete;

private:
    const char *mName;
    QByteArray mSaved;
    bool mWasSet;
};
