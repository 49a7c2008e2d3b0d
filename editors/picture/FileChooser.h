#pragma once

#include <QString>

#include <functional>
#include <optional>

class QWidget;

// The platform's open-file dialog. Tests replace it with a handler that
// answers in place of the user.
class FileChooser
{
public:
    // Handler argument: the file-type filter; the result is the chosen
    // file's path, or nothing when the user cancelled.
    using Handler = std::function<std::optional<QString>(const QString &mimeType)>;

    // Shows the open-file dialog offering the files of the MIME type; the
    // chosen file's path, or nothing when the user cancelled.
    static std::optional<QString> Open(const QString &mimeType, QWidget *parent);

    // Tests: answer every choice with the handler (nullptr restores the
    // dialog).
    static void SetHandlerForTests(Handler handler);
};
