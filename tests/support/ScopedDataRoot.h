#pragma once

#include "core/Config.h"

#include <QString>
#include <QTemporaryDir>

// Points the application-data root at a fresh temporary folder for the life
// of the object, then puts the configuration back.
class ScopedDataRoot
{
public:
    ScopedDataRoot();
    ~ScopedDataRoot();

    ScopedDataRoot(const ScopedDataRoot &) = delete;
    ScopedDataRoot &operator=(const ScopedDataRoot &) = delete;

    QString Path() const { return m_dir.path(); }
    // A path inside the root.
    QString FilePath(const QString &relative) const { return m_dir.filePath(relative); }

private:
    QTemporaryDir m_dir;
    Config::Values m_saved;
};
