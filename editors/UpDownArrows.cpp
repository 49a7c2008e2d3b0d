/*
 * Two auto-raised arrow buttons stacked in the widget, up above down, whose clicks are forwarded
 * as the Up and Down signals.
 */
#include "editors/UpDownArrows.h"

#include <QToolButton>

UpDownArrows::UpDownArrows(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    const auto arrow = [this](Qt::ArrowType type, const char *name) {
        auto *button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(name));
        button->setArrowType(type);
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoRaise(true);
        return button;
    };
    mUp = arrow(Qt::UpArrow, "up");
    mDown = arrow(Qt::DownArrow, "down");
    connect(mUp, &QToolButton::clicked, this, &UpDownArrows::Up);
    connect(mDown, &QToolButton::clicked, this, &UpDownArrows::Down);
}

void UpDownArrows::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int half = height() / 2;
    mUp->setGeometry(0, 0, width(), half);
    // The down arrow takes the remainder, so an odd height of 21 gives the up arrow 10 pixels and
    // the down arrow 11, with no gap.
    mDown->setGeometry(0, half, width(), height() - half);
}
