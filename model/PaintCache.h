#pragma once

#include "model/KVControl.h"

#include <QFont>
#include <QImage>
#include <QList>
#include <QSize>
#include <QStaticText>
#include <QString>
#include <QTextLayout>

#include <memory>
#include <unordered_map>
#include <vector>

class QPaintDevice;

// What the renderer can keep from one repaint to the next: each text
// control's measured and laid-out text, and each picture scaled to its box.
// Entries are keyed by the control record and checked against what they were
// made from, so a change of text, font, box or picture makes them again.
class PaintCache
{
public:
    struct TextBlock
    {
        qint64 width = 0;    // on one line, truncated
        qint64 height = 0;   // of all lines wrapped at the box width, truncated
        qreal ascent = 0;    // of the first line
        bool wrapped = false;
        QStaticText line;                    // one line
        std::shared_ptr<QTextLayout> layout; // several lines
    };

    const TextBlock &Text(const KVControl *key, const QString &text, const QFont &font, int boxWidth,
                          const QPaintDevice *device);

    // source scaled smoothly to size logical pixels of a device with the
    // given pixel ratio (a picture shown at another size).
    const QImage &Scaled(const KVControl *key, const QImage &source, QSize size, qreal pixelRatio);

    // The scaled copies a paint is about to ask Scaled for: those it does
    // not hold yet are made at once, side by side on several threads (a
    // project opened, a zoom changed).
    struct ScaleJob
    {
        const KVControl *key = nullptr;
        QImage source;
        QSize size;
        qreal pixelRatio = 1;
    };
    void Prepare(std::vector<ScaleJob> jobs);

    // Drops the entries of controls that are no longer in the list.
    void Prune(const QList<KVControlRef> &liste);

private:
    struct TextEntry
    {
        QString text;
        QFont font;
        int boxWidth = 0;
        int dpi = 0;
        bool made = false;
        TextBlock block;
    };
    struct PictureEntry
    {
        qint64 sourceKey = 0;
        QSize size;
        qreal pixelRatio = 1;
        QImage scaled;
    };

    static QImage MakeScaled(const QImage &source, QSize size, qreal pixelRatio);
    bool Holds(const PictureEntry &entry, const QImage &source, QSize size, qreal pixelRatio) const;

    std::unordered_map<const KVControl *, TextEntry> texts;
    std::unordered_map<const KVControl *, PictureEntry> pictures;
};
