/*
 * Opens the platform colour dialog with alpha editing. When a test handler is installed in the
 * function-local static, the handler answers instead and no dialog is shown.
 */
#include "core/ColorPicker.h"

#include <QColorDialog>

namespace {

ColorPicker::Handler &testHandler()
{
    static ColorPicker::Handler handler;
    return handler;
}

} // namespace

std::optional<QColor> ColorPicker::Pick(const QColor &initial, const QString &prompt, QWidget *parent)
{
    if (testHandler())
        return testHandler()(initial, prompt);

    const QColor chosen = QColorDialog::getColor(initial, parent, prompt, QColorDialog::ShowAlphaChannel);
    // The dialog gives an invalid colour when the user cancels, and that is reported as no value.
    if (!chosen.isValid())
        return std::nullopt;
    return chosen;
}

void ColorPicker::SetHandlerForTests(Handler handler)
{
    testHandler() = std::move(handler);
}
