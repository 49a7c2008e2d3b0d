#include "windows/FixedLayout.h"

#include <QLabel>

void FixedLayout::Apply(QWidget *widget, const char *name, const QRect &geometry, int pointSize)
{
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(geometry);
    if (pointSize > 0) {
        QFont font = widget->font();
        font.setPointSize(pointSize);
        widget->setFont(font);
    }
}

QLabel *FixedLayout::Label(QWidget *parent, const char *name, const QString &text, const QRect &geometry,
                           int pointSize)
{
    auto *label = Place(new QLabel(text, parent), name, geometry, pointSize);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}
