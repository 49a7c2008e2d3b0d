#pragma once

#include <QColor>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

// The platform's modal colour picker. Tests replace it with a handler that
// answers in place of the user.
class ColorPicker
{
public:
    // Handler arguments: the starting colour and the prompt; the result is
    // the confirmed colour, or nothing when the user cancelled.
    using Handler = std::function<std::optional<QColor>(const QColor &initial, const QString &prompt)>;

    // Opens the picker on the starting colour; the confirmed colour, or
    // nothing when the user cancelled.
    static std::optional<QColor> Pick(const QColor &initial, const QString &prompt, QWidget *parent);

    // Tests: answer every pick with the handler (nullptr restores the picker).
    static void SetHandlerForTests(Handler handler);
};
