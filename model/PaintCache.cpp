#include "model/PaintCache.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QTextOption>

#include <unordered_set>

const PaintCache::TextBlock &PaintCache::Text(const KVControl *key, const QString &text, const QFont &font,
                                              int boxWidth, const QPaintDevice *device)
{
    const int dpi = device ? device->logicalDpiY() : 0;
    TextEntry &entry = texts[key];
    if (entry.made && entry.dpi == dpi && entry.boxWidth == boxWidth && entry.text == text && entry.font == font)
        return entry.block;

    entry.text = text;
    entry.font = font;
    entry.boxWidth = boxWidth;
    entry.dpi = dpi;
    entry.made = true;
    TextBlock &block = entry.block;
    block = TextBlock();

    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    shown.replace(QLatin1Char('\r'), QChar::LineSeparator);

    const QFontMetricsF metrics(font, const_cast<QPaintDevice *>(device));
    const qreal natural = metrics.horizontalAdvance(shown);
    block.width = qint64(natural);
    block.ascent = metrics.ascent();

    if (natural <= boxWidth && !shown.contains(QChar::LineSeparator)) {
        block.height = qint64(metrics.ascent() + metrics.descent());
        block.line = QStaticText(shown);
        block.line.setTextFormat(Qt::PlainText);
        block.line.setPerformanceHint(QStaticText::AggressiveCaching);
        return block;
    }

    // Lines break at word boundaries, or inside a word longer than the box.
    block.wrapped = true;
    block.layout = std::make_shared<QTextLayout>(shown, font, const_cast<QPaintDevice *>(device));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    block.layout->setTextOption(option);
    block.layout->setCacheEnabled(true);
    block.layout->beginLayout();
    qreal y = 0;
    for (QTextLine line = block.layout->createLine(); line.isValid(); line = block.layout->createLine()) {
        line.setLineWidth(qMax(0, boxWidth));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    block.layout->endLayout();
    block.height = qint64(y);
    if (block.layout->lineCount() > 0)
        block.ascent = block.layout->lineAt(0).ascent();
    return block;
}

const QImage &PaintCache::Scaled(const KVControl *key, const QImage &source, QSize size, qreal pixelRatio)
{
    PictureEntry &entry = pictures[key];
    if (entry.sourceKey != source.cacheKey() || entry.size != size || entry.pixelRatio != pixelRatio
        || entry.scaled.isNull()) {
        entry.sourceKey = source.cacheKey();
        entry.size = size;
        entry.pixelRatio = pixelRatio;
        entry.scaled = source.scaled(size * pixelRatio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        entry.scaled.setDevicePixelRatio(pixelRatio);
    }
    return entry.scaled;
}

void PaintCache::Prune(const QList<KVControlRef> &liste)
{
    if (texts.size() + pictures.size() <= size_t(liste.size()) * 2)
        return;
    std::unordered_set<const KVControl *> alive;
    for (const KVControlRef &c : liste)
        alive.insert(c.get());
    std::erase_if(texts, [&](const auto &item) { return !alive.count(item.first); });
    std::erase_if(pictures, [&](const auto &item) { return !alive.count(item.first); });
}
