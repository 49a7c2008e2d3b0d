#pragma once

#include <QImage>
#include <QSize>

// The pictures a picture dialog's preview canvas shows as its backdrop.
// Each is a new picture of exactly the canvas's size that starts fully
// transparent; what nothing is drawn on stays transparent.
class PicturePreview
{
public:
    // The size the picture is drawn at: the canvas's width with the
    // picture's proportions, or, when that is at least as tall as the
    // canvas, the canvas's height with its proportions (products in 64-bit
    // integers, quotients in double precision truncated toward zero). A
    // picture of no width or height has no size to keep: it is drawn at 0 x 0.
    static QSize FittedSize(QSize picture, QSize canvas);

    // The fitted picture preview: the whole picture scaled to FittedSize,
    // from the top-left corner, never centred; enlarged as well as reduced.
    static QImage Fitted(const QImage &picture, QSize canvas);

    // What a picture dialog opens with: the fitted preview of the control's
    // picture, or, when it has none, the caution icon with its top-left
    // corner at the canvas's centre.
    static QImage Editor(const QImage &picture, QSize canvas);

private:
    static QImage Blank(QSize canvas);
};
