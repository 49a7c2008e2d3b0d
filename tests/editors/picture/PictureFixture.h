#pragma once

// Picture dialogs opened through the real editor dispatch from a designer
// window, with pictures made by the tests: solid-colour pictures whose place
// in a preview can be told by their colour.

#include "editors/BackdropCanvas.h"
#include "editors/TabPanel.h"
#include "editors/picture/PicturePreview.h"
#include "tests/editors/text/EditorFixture.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPlainTextEdit>

namespace Pictures {

// A picture of one colour.
inline QImage Solid(int width, int height, const QColor &colour)
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(colour);
    return picture;
}

inline QByteArray Encoded(const QImage &picture, const char *format = "JPEG", int quality = 80)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, format, quality);
    return bytes;
}

inline QString JpegHex(const QImage &picture)
{
    return QString::fromLatin1(Encoded(picture).toHex());
}

// True when the colour is the expected one up to JPEG's rounding.
inline bool Near(const QColor &seen, const QColor &expected)
{
    return qAbs(seen.red() - expected.red()) < 40 && qAbs(seen.green() - expected.green()) < 40
           && qAbs(seen.blue() - expected.blue()) < 40 && seen.alpha() == 255;
}

// Where a backdrop shows a solid-colour picture: the width and height of
// the opaque block in its top-left corner (rows and columns whose first
// pixel is opaque). Everything else must be fully transparent.
inline QSize PaintedBlock(const QImage &backdrop)
{
    int w = 0;
    while (w < backdrop.width() && qAlpha(backdrop.pixel(w, 0)) > 0)
        ++w;
    int h = 0;
    while (h < backdrop.height() && qAlpha(backdrop.pixel(0, h)) > 0)
        ++h;
    return {w, h};
}

inline bool TransparentOutside(const QImage &backdrop, QSize block)
{
    for (int y = 0; y < backdrop.height(); ++y)
        for (int x = 0; x < backdrop.width(); ++x)
            if ((x >= block.width() || y >= block.height()) && qAlpha(backdrop.pixel(x, y)) != 0)
                return false;
    return true;
}

} // namespace Pictures

class PictureFixture : public EditorFixture
{
protected:
    static BackdropCanvas *Canvas(QDialog &d) { return Find<BackdropCanvas>(d, "c_control_picture"); }
    static QImage Backdrop(QDialog &d) { return Canvas(d)->Backdrop(); }
    static QPlainTextEdit *Area(QDialog &d) { return Find<QPlainTextEdit>(d, "tf_control_value"); }
    using EditorFixture::Press;
    static void Press(QDialog &d, const char *button) { Find<QPushButton>(d, button)->click(); }

    // The colour at the middle of the backdrop's painted block.
    static QColor ShownColour(const QImage &backdrop)
    {
        const QSize block = Pictures::PaintedBlock(backdrop);
        return block.isEmpty() ? QColor(Qt::transparent) : backdrop.pixelColor(block.width() / 2, block.height() / 2);
    }
};
