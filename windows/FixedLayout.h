#pragma once

#include <QRect>
#include <QString>

class QLabel;
class QLineEdit;
class QWidget;

// Placing widgets at fixed positions, the way the application's windows are
// laid out: object name, geometry and an optional point size.
class FixedLayout
{
public:
    // Names and places the widget; pointSize 0 keeps the default size.
    template <typename T>
    static T *Place(T *widget, const char *name, const QRect &geometry, int pointSize = 0)
    {
        Apply(widget, name, geometry, pointSize);
        return widget;
    }

    // A plain-text, single-style label (never rich text: it may show what the
    // service or the user wrote).
    static QLabel *Label(QWidget *parent, const char *name, const QString &text, const QRect &geometry,
                         int pointSize = 0);

    // A text field that takes texts of any length (a plain line edit cuts
    // them at 32767 characters).
    static QLineEdit *TextField(QWidget *parent = nullptr);

    // Gives the widget's font the layout's size (points of the layout, which
    // are logical pixels).
    static void SetSize(QWidget *widget, int pointSize);

private:
    static void Apply(QWidget *widget, const char *name, const QRect &geometry, int pointSize);
};
