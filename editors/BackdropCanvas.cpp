/*
 * Paints a stored picture unscaled from the widget's top-left corner and, having no focus policy,
 * never takes keyboard focus.
 */
#include "editors/BackdropCanvas.h"

#include <QPainter>

BackdropCanvas::BackdropCanvas(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void BackdropCanvas::SetBackdrop(const QImage &picture)
{
    mBackdrop = picture;
    update();
}

void BackdropCanvas::paintEvent(QPaintEvent *)
{
    if (mBackdrop.isNull())
        return;
    QPainter g(this);
    g.drawImage(QPoint(0, 0), mBackdrop);
}
