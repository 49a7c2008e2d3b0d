/*
 * Asks for one existing file. A test handler held in a function-local static answers when one is
 * set; otherwise a modal open dialog filtered to the single MIME type asks the user.
 */
#include "editors/picture/FileChooser.h"

#include <QFileDialog>

namespace {

FileChooser::Handler &testHandler()
{
    static FileChooser::Handler handler;
    return handler;
}

} // namespace

std::optional<QString> FileChooser::Open(const QString &mimeType, QWidget *parent)
{
    if (testHandler())
        return testHandler()(mimeType);

    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setMimeTypeFilters({mimeType});
    // A cancel, or an accept with no selection, gives nothing. Otherwise the first selected path
    // is returned.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

void FileChooser::SetHandlerForTests(Handler handler)
{
    testHandler() = std::move(handler);
}
