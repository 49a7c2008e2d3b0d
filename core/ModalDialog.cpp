#include "core/ModalDialog.h"

#include <QDialog>

namespace {

ModalDialog::Handler &testHandler()
{
    static ModalDialog::Handler handler;
    return handler;
}

} // namespace

int ModalDialog::Exec(QDialog &dialog)
{
    if (!testHandler())
        return dialog.exec();

    // Copy the handler: a nested dialog opened by the handler runs it again.
    const Handler handler = testHandler();
    dialog.setModal(true);
    dialog.show();
    handler(dialog);
    if (dialog.isVisible())
        dialog.reject();
    return dialog.result();
}

void ModalDialog::SetHandlerForTests(Handler handler)
{
    testHandler() = std::move(handler);
}
