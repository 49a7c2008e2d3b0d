/*
 * Keeps per-control results of text measurement, text layout and picture scaling between paints,
 * keyed by the control pointer. Text hands back its stored block while text, font, box width and
 * device dpi all match, and otherwise rebuilds it as one static line or a wrapped layout. Scaled
 * and Prepare share the pictures map and the Holds check, so copies Prepare makes before a paint
 * are found by Scaled. Prune keeps the maps from outgrowing the control list.
 */
#include "model/PaintCache.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QTextOption>

#include <QThread>

#include <algorithm>
#include <future>
#include <unordered_set>

const PaintCache::TextBlock &PaintCache::Text(const KVControl *key, const QString &text, const QFont &font,
                                              int boxWidth, const QPaintDevice *device)
{
    // A null device gives dpi 0, so its entries never match those measured on a real device.
    const int dpi = device ? device->logicalDpiY() : 0;
    // The first use of a key inserts an entry with made false, which fails the check below and
    // forces a build.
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
    // CRLF goes first so it becomes one separator, not two: "a\r\nb" becomes "a", separator, "b".
    shown.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    shown.replace(QLatin1Char('\r'), QChar::LineSeparator);

    const QFontMetricsF metrics(font, const_cast<QPaintDevice *>(device));
    const qreal natural = metrics.horizontalAdvance(shown);
    block.width = qint64(natural);
    block.ascent = metrics.ascent();

    // Only text that fits the box and has no break takes the static-text path: box 120, natural
    // width 80 gives one line.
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
        // A negative box width is clamped to zero.
        line.setLineWidth(qMax(0, boxWidth));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    block.layout->endLayout();
    // Height is the sum of line heights, truncated.
    block.height = qint64(y);
    if (block.layout->lineCount() > 0)
        block.ascent = block.layout->lineAt(0).ascent();
    return block;
}

QImage PaintCache::MakeScaled(const QImage &source, QSize size, qreal pixelRatio)
{
    // Size is logical, so the copy is made in device pixels: 100×50 at ratio 2 gives 200×100,
    // drawn back at 100×50.
    QImage scaled = source.scaled(size * pixelRatio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(pixelRatio);
    return scaled;
}

bool PaintCache::Holds(const PictureEntry &entry, const QImage &source, QSize size, qreal pixelRatio) const
{
    // The source's cacheKey changes when its pixels do; a null copy means nothing has been made
    // yet.
    return entry.sourceKey == source.cacheKey() && entry.size == size && entry.pixelRatio == pixelRatio
           && !entry.scaled.isNull();
}

const QImage &PaintCache::Scaled(const KVControl *key, const QImage &source, QSize size, qreal pixelRatio)
{
    PictureEntry &entry = pictures[key];
    if (!Holds(entry, source, size, pixelRatio)) {
        entry.sourceKey = source.cacheKey();
        entry.size = size;
        entry.pixelRatio = pixelRatio;
        entry.scaled = MakeScaled(source, size, pixelRatio);
    }
    return entry.scaled;
}

void PaintCache::Prepare(std::vector<ScaleJob> jobs)
{
    std::erase_if(jobs, [this](const ScaleJob &job) {
        const auto found = pictures.find(job.key);
        return found != pictures.end() && Holds(found->second, job.source, job.size, job.pixelRatio);
    });
    // With fewer than two missing copies, Scaled makes the one left when it is drawn.
    if (jobs.size() < 2)
        return; // one copy is made where it is drawn
    const size_t threads = size_t(qMax(1, QThread::idealThreadCount()));
    // Jobs run in batches of idealThreadCount, each finished before the next: 10 jobs on 4 threads
    // run 4, 4, then 2.
    for (size_t first = 0; first < jobs.size(); first += threads) {
        const size_t end = std::min(jobs.size(), first + threads);
        std::vector<std::future<QImage>> made;
        for (size_t i = first; i < end; ++i)
            made.push_back(std::async(std::launch::async, [&job = jobs[i]] {
                return MakeScaled(job.source, job.size, job.pixelRatio);
            }));
        for (size_t i = first; i < end; ++i) {
            // Only this thread writes the map, after each result is ready.
            PictureEntry &entry = pictures[jobs[i].key];
            entry.sourceKey = jobs[i].source.cacheKey();
            entry.size = jobs[i].size;
            entry.pixelRatio = jobs[i].pixelRatio;
            entry.scaled = made[i - first].get();
        }
    }
}

void PaintCache::Prune(const QList<KVControlRef> &liste)
{
    // Pruning waits until entries exceed twice the control count: 5 controls allow up to 10
    // entries.
    if (texts.size() + pictures.size() <= size_t(liste.size()) * 2)
        return;
    std::unordered_set<const KVControl *> alive;
    for (const KVControlRef &c : liste)
        alive.insert(c.get());
    std::erase_if(texts, [&](const auto &item) { return !alive.count(item.first); });
    std::erase_if(pictures, [&](const auto &item) { return !alive.count(item.first); });
}
