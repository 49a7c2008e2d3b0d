#include "windows/FixedLayout.h"

#include <QLabel>
#include <QLineEdit>

#include <limits>

void FixedLayout::Apply(QWidget *widget, const char *name, const QRect &geometry, int pointSize)
{
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(geometry);
    if (pointSize > 0)
        SetSize(widget, pointSize);
}

QLabel *FixedLayout::Label(QWidget *parent, const char *name, const QString &text, const QRect &geometry,
                           int pointSize)
{
    auto *label = Place(new QLabel(text, parent), name, geometry, pointSize);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

void FixedLayout::SetSize(QWidget *widget, int pointSize)
{
    // The layouts are drawn for screens where a point is one logical pixel;
    // pixel sizes keep the texts inside their widgets on every platform.
    QFont font = widget->font();
    font.setPixelSize(pointSize);
    widget->setFont(font);
}

QLineEdit *FixedLayout::TextField(QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setMaxLength(std::numeric_limits<int>::max());
    return field;
}
