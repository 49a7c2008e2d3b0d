#pragma once

#include <QByteArrayView>
#include <QImage>

// A picture sent as the hexadecimal text of its file's bytes, as the remote
// service sends stored pictures.
class HexPicture
{
public:
    // The picture that the bytes spelled by hex (decoded as
    // QByteArray::fromHex does) hold, decoded as QImage::fromData does; a
    // null image when they are empty or no picture.
    //
    // A JPEG made of hexadecimal digit pairs only is read straight from the
    // text into pixels of QImage::Format_RGB32, the format the canvas draws,
    // with no byte copy of the file in between. Any other text (another
    // format, stray characters, an odd digit count, a JPEG the fast reader
    // does not take, such as CMYK, one with orientation or colour profile
    // data, or one it finds damaged) takes the general road, so the result
    // never depends on which road was taken.
    static QImage Decode(QByteArrayView hex);

    // The general road alone (for comparison in tests and benchmarks).
    static QImage DecodeGeneral(QByteArrayView hex);
};
