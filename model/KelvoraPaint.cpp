/*
 * Loads one project's settings and controls from the remote service and paints them with a
 * QPainter, for both the designer and the display client. The project constructor runs Update,
 * which wraps LoadProject and turns any failure into load_error text. LoadProject replaces liste
 * only after every listed control has been read, and decodes picture-file pictures on worker
 * threads before it returns. Paint computes one PaintClock per call, fills the background, makes
 * cached scaled copies (designer only), then hands each control to PaintControl, which picks the
 * text or picture painter by type and draws the selection frames last. After Destructor, Update
 * and Paint do nothing.
 */
#include "model/KelvoraPaint.h"

#include "core/App.h"
#include "core/RemoteApi.h"
#include "core/Saturating.h"
#include "model/CautionIcon.h"
#include "model/ColorText.h"
#include "model/DesignFont.h"
#include "model/KVApi.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <deque>
#include <exception>
#include <future>
#include <utility>

namespace {

// Colour text used when the project has no backcolor or when an unsaved project cannot be read.
const QString NoColour = QStringLiteral("&h00000000");

// (x, y) is the icon's top-left corner; callers subtract an offset from a box centre to place it.
void DrawCaution(QPainter &g, double x, double y)
{
    g.drawImage(QPointF(x, y), CautionIcon::Picture());
}

// Type texts match without regard to case, so "Label" and "label" select the same painter.
bool IsType(const QString &type, const char *name)
{
    return type.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

// Frames a rectangle inside (x, y, w, h) with the current pen.
void FrameRect(QPainter &g, qint64 x, qint64 y, qint64 w, qint64 h)
{
    // An empty or negative size draws nothing.
    if (w <= 0 || h <= 0)
        return;
    // A box one pixel thick becomes a single line. drawRect with width w - 1 would give a
    // degenerate rectangle.
    if (w == 1 || h == 1) {
        g.drawLine(QPointF(x, y), QPointF(x + w - 1, y + h - 1));
        return;
    }
    // With a 1-pixel pen, drawRect covers one pixel more than its width. So w - 1 keeps the frame
    // inside the box: for w = 10 it covers columns x to x + 9.
    g.drawRect(QRect(int(x), int(y), int(w - 1), int(h - 1)));
}

} // namespace

KelvoraPaint::KelvoraPaint() = default;

// random_15 is a minute 0..59. In client mode, Paint reloads the project during second 0 of that
// minute each hour. The first load's result is not checked here; a failure is left in load_error.
KelvoraPaint::KelvoraPaint(qint64 id_project, bool mode_client)
    : mode_client(mode_client)
    , id_project(id_project)
{
    random_15 = QRandomGenerator::global()->bounded(60);
    Update();
}

KelvoraPaint::~KelvoraPaint() = default;

// The destroyed flag makes later Update and Paint calls return at once, so the emptied list is
// never reloaded or drawn.
void KelvoraPaint::Destructor()
{
    liste.clear();
    cache = PaintCache();
    destroyed = true;
}

void KelvoraPaint::GetWeather(const QString &, const QString &)
{
}

QDateTime KelvoraPaint::Now() const
{
    return QDateTime::currentDateTime();
}

// value * zoom / 100 with a saturating product, so huge design values cannot overflow. Example:
// 250 at zoom 150 gives 375.
qint64 KelvoraPaint::ScaleToZoom(qint64 value, qint64 zoom)
{
    return Saturating::ToInteger(double(Saturating::Multiply(value, zoom)) / 100.0);
}

QRect KelvoraPaint::ScreenBox(const KVControl &c) const
{
    // Design values from the service may be anything: each side stays within
    // a range where the rectangle's own arithmetic (left + width) cannot
    // overflow.
    static constexpr qint64 limit = qint64(1) << 28;
    // Each side is kept within ±2^28, so left + width stays below 2^29 and fits in an int.
    const auto onCanvas = [this](qint64 value) {
        return int(std::clamp(ScaleToZoom(value, zoom), -limit, limit));
    };
    return QRect(onCanvas(c.left), onCanvas(c.top), onCanvas(c.width), onCanvas(c.height));
}

// ---------------------------------------------------------------- loading

bool KelvoraPaint::Update()
{
    if (destroyed)
        return false;
    // Cleared first, so a successful load leaves no old message behind.
    load_error.clear();
    try {
        return LoadProject();
    } catch (const std::exception &e) {
        load_error = QString::fromUtf8(e.what());
    } catch (...) {
        load_error = QStringLiteral("unknown error");
    }
    // Only reached after an exception. An exception whose what() is empty still leaves a message.
    if (load_error.isEmpty())
        load_error = QStringLiteral("unknown error");
    return false;
}

// An id of 0 means an unsaved project: read failures then fall back to defaults instead of failing
// the load. Project fields are written before the control list is read, so a later failure keeps
// the new project fields but the old liste.
bool KelvoraPaint::LoadProject()
{
    const bool stored = id_project != 0;
    RemoteApi api;

    RemoteApi::Fields projectFields;
    projectFields.insert(QStringLiteral("id"), id_project);
    const JSONApi project = api.Get(QStringLiteral("GetProject"), projectFields);
    if (project.IsSuccess()) {
        backcolor = project.ValString(QStringLiteral("backcolor"));
        if (backcolor.isEmpty())
            backcolor = NoColour;
        top = project.ValInt(QStringLiteral("top"));
        left = project.ValInt(QStringLiteral("left"));
        width = project.ValInt(QStringLiteral("width"));
        height = project.ValInt(QStringLiteral("height"));
        name = project.ValString(QStringLiteral("name"));
    } else if (stored) {
        // A stored project that cannot be read must not turn into an empty
        // one that a later save would write over it.
        load_error = QStringLiteral("GetProject: ") + project.ErrorText();
        return false;
    } else {
        // Defaults for a new project: no colour, origin 0,0, 1024 × 768 design units.
        backcolor = NoColour;
        top = 0;
        left = 0;
        width = 1024;
        height = 768;
    }

    QList<KVControlRef> controls;
    RemoteApi::Fields listFields;
    listFields.insert(QStringLiteral("project"), id_project);
    const JSONApi list = api.Get(QStringLiteral("ListControl"), listFields);
    if (list.IsSuccess()) {
        // Items come under keys "0" to count - 1. One missing key fails the whole load, even for
        // an unsaved project.
        const qint64 count = list.ValInt(QStringLiteral("count"));
        for (qint64 i = 0; i < count; ++i) {
            const QString key = QString::number(i);
            if (!list.Has(key)) {
                load_error = QStringLiteral("ListControl: %1 of %2 controls listed").arg(i).arg(count);
                return false;
            }
            const JSONApi item = list.ValJSON(key);
            // Fields not read here (image, runtime flags, refresh counters) start at the KVControl
            // defaults.
            auto c = std::make_shared<KVControl>();
            c->id = item.ValInt(QStringLiteral("id"));
            c->name = item.ValString(QStringLiteral("name"));
            c->value = item.ValString(QStringLiteral("value"));
            c->prefix = item.ValString(QStringLiteral("prefix"));
            c->sufix = item.ValString(QStringLiteral("sufix"));
            c->type = item.ValString(QStringLiteral("type"));
            c->top = item.ValInt(QStringLiteral("top"));
            c->left = item.ValInt(QStringLiteral("left"));
            c->width = item.ValInt(QStringLiteral("width"));
            c->height = item.ValInt(QStringLiteral("height"));
            c->fontname = item.ValString(QStringLiteral("fontname"));
            c->fontsize = item.ValInt(QStringLiteral("fontsize"));
            c->fontbold = item.ValBool(QStringLiteral("fontbold"));
            c->fontitalic = item.ValBool(QStringLiteral("fontitalic"));
            c->fontunderline = item.ValBool(QStringLiteral("fontunderline"));
            c->fontalign = item.ValInt(QStringLiteral("fontalign"));
            c->fontcolor = item.ValString(QStringLiteral("fontcolor"));
            c->datetime_visible = item.ValBool(QStringLiteral("datetime_visible"));
            c->datetime_day = item.ValString(QStringLiteral("datetime_day"));
            c->datetime_timestart = item.ValInt(QStringLiteral("datetime_timestart"));
            c->datetime_timestop = item.ValInt(QStringLiteral("datetime_timestop"));
            c->resize = item.ValBool(QStringLiteral("resize"));
            c->autorefresh = item.ValBool(QStringLiteral("autorefresh"));
            c->delay = item.ValInt(QStringLiteral("delay"));
            c->param = item.ValString(QStringLiteral("param"));
            c->username = item.ValString(QStringLiteral("username"));
            c->password = item.ValString(QStringLiteral("password"));
            c->enabled = item.ValBool(QStringLiteral("enabled"));
            c->visible = item.ValBool(QStringLiteral("visible"));
            controls.append(c);
        }
    } else if (stored) {
        load_error = QStringLiteral("ListControl: ") + list.ErrorText();
        return false;
    }

    // The pictures are asked for one after the other, in list order. Each
    // reply is decoded on a worker while the next one is asked for, and let
    // go of as soon as its picture is made; at most one reply per processor
    // waits to be decoded. Every picture is on its control before the load
    // returns.
    const size_t decoders = size_t(qMax(1, QThread::idealThreadCount()));
    std::deque<std::pair<KVControlRef, std::future<QImage>>> decoding;
    // get() blocks until the oldest decode has finished. An exception thrown inside a decode is
    // rethrown there and ends the load through Update's catch. The remaining futures' destructors
    // still wait for their threads.
    const auto placeOldest = [&decoding] {
        decoding.front().first->image = decoding.front().second.get();
        decoding.pop_front();
    };
    for (const KVControlRef &c : std::as_const(controls)) {
        if (!IsType(c->type, "picturefile"))
            continue;
        RemoteApi::Fields pictureFields;
        // For a picturefile control, value holds the id of the stored picture.
        pictureFields.insert(QStringLiteral("id"), c->value);
        JSONApi picture = api.Get(QStringLiteral("GetPicture"), pictureFields);
        // A picture that cannot be fetched is skipped; that control keeps a null image and draws
        // the caution icon.
        if (!picture.IsSuccess())
            continue;
        if (decoding.size() >= decoders)
            placeOldest();
        // The reply is moved into the task and replaced by an empty one right after decoding, so
        // its data is not held until the future is read.
        decoding.emplace_back(c, std::async(std::launch::async, [reply = std::move(picture)]() mutable {
                                  const QImage image = reply.ValImage(QStringLiteral("data"));
                                  reply = JSONApi();
                                  return image;
                              }));
    }
    while (!decoding.empty())
        placeOldest();

    liste = controls;
    return true;
}

// ---------------------------------------------------------------- painting

void KelvoraPaint::Paint(QPainter &g)
{
    if (destroyed || !g.isActive())
        return;
    try {
        const QDateTime now = Now();
        PaintClock clock;
        // The result runs 1..7 with Sunday first, so it indexes datetime_day at weekday - 1.
        // Example: Wednesday, Qt 3, gives 4, which is character 3.
        clock.weekday = now.date().dayOfWeek() % 7 + 1; // Qt: Monday 1 … Sunday 7
        clock.minuteOfDay = now.time().hour() * 60 + now.time().minute();
        clock.minute = now.time().minute();
        clock.second = now.time().second();

        // If no paint falls inside that one second, the project is not reloaded that hour.
        if (mode_client && clock.minute == random_15 && clock.second == 0)
            Update();

        // An empty or invalid colour leaves the device unfilled and the pen unchanged.
        if (!backcolor.isEmpty()) {
            const QColor colour = ColorText::ToColor(backcolor);
            if (colour.isValid()) {
                // The background colour becomes the drawing colour: the
                // designer's grid draws with the colour the paint set last.
                QPen pen = g.pen();
                pen.setColor(colour);
                g.setPen(pen);
                g.fillRect(QRect(0, 0, g.device()->width(), g.device()->height()), colour);
            }
        }

        PrepareScaledPictures(g);
        for (qsizetype i = 0; i < liste.size(); ++i) {
            const KVControlRef c = liste.at(i); // kept alive while it is drawn
            if (c)
                PaintControl(g, *c, clock);
        }
        cache.Prune(liste);
    } catch (...) {
        // nothing may leave the paint event; what was drawn stays
    }
}

// The refresh counter advances on every client paint, even for controls hidden by their schedule.
// Example: delay 5 gives a limit of 300, so do_refresh is set on the 301st paint since the last
// reset. Delay 0 sets it on every paint.
void KelvoraPaint::PaintControl(QPainter &g, KVControl &c, const PaintClock &clock)
{
    c.do_refresh = false;
    if (mode_client && c.autorefresh && !c.refresh_stopped) {
        c.delay_refresh += 1;
        if (Saturating::Multiply(c.delay, 60) < c.delay_refresh) {
            c.do_refresh = true;
            c.delay_refresh = 0;
        }
    }
    // The designer draws every control regardless of visibility or schedule.
    if (mode_client && !IsShown(c, clock))
        return;

    const QRect box = ScreenBox(c);
    try {
        const QString &type = c.type;
        if (IsType(type, "label") || IsType(type, "datetime") || IsType(type, "jsondata")
            || IsType(type, "weathercondition"))
            PaintText(g, c, box, clock);
        else if (IsType(type, "pictureurl") || IsType(type, "picturefile") || IsType(type, "webcam")
                 || IsType(type, "weatherforecast"))
            PaintPicture(g, c, box, clock);
    } catch (...) {
        // a control whose content fails draws nothing; the others still draw
    }
    // Frames are drawn even when the content failed or the type is unknown.
    PaintFrames(g, c, box);
}

// A control is hidden only when both visible and enabled are false. Schedule bounds are exclusive:
// start 480, stop 1020 shows it from 08:01 to 16:59. A mask that is not seven characters long
// hides it always, and stop ≤ start never shows it.
bool KelvoraPaint::IsShown(const KVControl &c, const PaintClock &clock) const
{
    if (!c.visible && !c.enabled)
        return false;
    if (!c.datetime_visible)
        return true;
    return c.datetime_day.size() == 7 && c.datetime_day.at(clock.weekday - 1) == QLatin1Char('1')
           && c.datetime_timestart < clock.minuteOfDay && clock.minuteOfDay < c.datetime_timestop;
}

void KelvoraPaint::PaintText(QPainter &g, KVControl &c, const QRect &box, const PaintClock &clock)
{
    QFont font(c.fontname);
    font.setBold(c.fontbold);
    font.setItalic(c.fontitalic);
    font.setUnderline(c.fontunderline);
    DesignFont::SetSize(font, double(Saturating::Multiply(c.fontsize, zoom)) / 100.0, g.device());
    g.setFont(font);
    const QColor colour = ColorText::ToColor(c.fontcolor);
    g.setPen(colour.isValid() ? colour : QColor(Qt::black));

    QString text;
    if (IsType(c.type, "label")) {
        // An empty value shows the control's name instead.
        text = c.value.isEmpty() ? c.name : c.value;
    } else if (IsType(c.type, "datetime")) {
        text = KVApi().GetDateTimeStyle(c.value);
    } else if (IsType(c.type, "jsondata")) {
        // The cached value is fetched once, and again only after the refresh delay has run out.
        if (c.do_refresh) {
            c.jsonvalue.clear();
            c.json_check = false;
        }
        if (!c.json_check) {
            c.jsonvalue = KVApi().GetJsonValue(c.value, c.param, QString(), QString());
            c.json_check = true;
        }
        text = c.prefix + c.jsonvalue + c.sufix;
        // An empty jsondata text falls back to the type name, so the control still shows
        // something.
        if (text.isEmpty())
            text = QStringLiteral("jsondata");
    } else { // weathercondition
        // In client mode the weather value is fetched again during second 0 of every minute.
        if (mode_client && clock.second == 0) {
            c.jsonvalue.clear();
            c.json_check = false;
        }
        if (!c.json_check) {
            const QStringList parts = c.param.split(App::separator);
            QString location;
            qint64 index = 0;
            bool indexOk = true;
            // Without exactly two parts, the location stays empty and index 0 is asked for. A
            // non-numeric index gives empty text without any fetch.
            if (parts.size() == 2) {
                location = parts.at(0);
                index = parts.at(1).trimmed().toLongLong(&indexOk);
            }
            c.jsonvalue = indexOk ? KVApi().GetCurrentCondition(c.value, location, index) : QString();
            c.json_check = true;
        }
        text = c.prefix + c.jsonvalue + c.sufix;
    }
    if (text.isEmpty())
        return;

    // Lines break at the box width; the first baseline sits the height of
    // all lines below the box's top, as the display clients place it.
    const PaintCache::TextBlock &block = cache.Text(&c, text, g.font(), box.width(), g.device());
    qint64 x = box.x();
    switch (c.fontalign) {
    case 0:
        break;
    case 1:
        // Centred. Example: box x 100, width 200, text width 51 gives trunc(174.5) = 174.
        x = qint64(std::trunc(box.x() + box.width() / 2.0 - block.width / 2.0));
        break;
    case 2:
        // Right-aligned. The same example gives 100 + 200 - 51 = 249.
        x = box.x() + box.width() - block.width;
        break;
    default:
        // Any other alignment value puts the text at the device's left edge, not the box's.
        x = 0;
        break;
    }
    const QPointF topLeft(x, box.y() + block.height - block.ascent);
    if (block.wrapped)
        block.layout->draw(&g, topLeft);
    else
        g.drawStaticText(topLeft, block.line);
}

// The caution icon's top-left is placed relative to the box centre, offset by 20 for fetched
// pictures and by 0 for stored ones.
void KelvoraPaint::PaintPicture(QPainter &g, KVControl &c, const QRect &box, const PaintClock &clock)
{
    const double cautionX = box.x() + box.width() / 2.0;
    const double cautionY = box.y() + box.height() / 2.0;

    if (IsType(c.type, "weatherforecast")) {
        // a cycle that starts within the second 18:00:00 makes it again
        if (clock.minute == 0 && clock.second == 0 && Now().time().hour() == 18) {
            c.image = QImage();
            c.image_check = false;
        }
        if (c.image.isNull()) {
            QImage picture;
            // The forecast picture has the stored design size, not the zoomed box; GetForecast
            // scales its drawing by zoom instead. Sides beyond 32767 are refused before QImage is
            // asked.
            if (c.width > 0 && c.height > 0 && c.width <= 32767 && c.height <= 32767)
                picture = QImage(int(c.width), int(c.height), QImage::Format_ARGB32_Premultiplied);
            if (picture.isNull()) {
                // no picture of that size can be made
                DrawCaution(g, cautionX - 20, cautionY - 20);
                return;
            }
            picture.fill(Qt::transparent);
            KVApi().GetForecast(picture, c.value, c.param, zoom);
            c.image = picture;
        }
        // The forecast is drawn unscaled; only the part that fits the box from its top-left corner
        // is copied.
        const QRect source = QRect(0, 0, box.width(), box.height()).intersected(c.image.rect());
        if (!source.isEmpty())
            g.drawImage(box.topLeft(), c.image, source);
        return;
    }

    double cautionOffset = 20;
    if (IsType(c.type, "pictureurl")) {
        // A URL picture is fetched again only when the refresh delay has run out.
        if (c.do_refresh) {
            c.image = QImage();
            c.image_check = false;
        }
    } else if (IsType(c.type, "webcam")) {
        // In client mode a webcam picture is fetched again on every paint.
        if (mode_client) {
            c.image = QImage();
            c.image_check = false;
        }
    } else { // picturefile: loaded with the project or chosen in its editor
        cautionOffset = 0;
    }
    // image_check stops a failed fetch from being retried on each paint until a refresh clears it.
    // Picture-file images come only from the load or the editor.
    if (!IsType(c.type, "picturefile") && c.image.isNull() && !c.image_check)
        KVApi().SetPicture(c);

    const QImage &p = c.image;
    if (p.isNull()) {
        DrawCaution(g, cautionX - cautionOffset, cautionY - cautionOffset);
        return;
    }
    DrawPicture(g, c, PictureTarget(c, box));
}

// Where a picture goes in its box: the whole box, or with "resize" the
// largest rectangle of the picture's proportions at the box's top left.
QRect KelvoraPaint::PictureTarget(const KVControl &c, const QRect &box)
{
    // Example: a 400 × 300 picture in a 200 × 200 box gives 200 × 150. A 300 × 400 picture would
    // need height 266, so the height is fitted instead, giving 150 × 200.
    if (!c.resize)
        return box;
    const qint64 pw = c.image.width();
    const qint64 ph = c.image.height();
    qint64 w = box.width();
    qint64 h = qint64(std::trunc(double(ph * box.width()) / double(pw)));
    if (box.height() <= h) {
        h = box.height();
        w = qint64(std::trunc(double(pw * box.height()) / double(ph)));
    }
    return QRect(box.x(), box.y(), int(w), int(h));
}

// A smoothly scaled copy is kept for the next repaints, unless the box is so
// large that the copy would cost more memory than it saves time.
bool KelvoraPaint::DrawsScaledCopy(const KVControl &c, const QRect &target)
{
    // The area limit is 4096 × 4096 = 16,777,216 pixels. Larger targets are scaled by drawImage on
    // each paint instead.
    return target.width() > 0 && target.height() > 0 && target.size() != c.image.size()
           && qint64(target.width()) * target.height() <= 4096LL * 4096;
}

void KelvoraPaint::DrawPicture(QPainter &g, const KVControl &c, const QRect &target)
{
    if (target.width() <= 0 || target.height() <= 0)
        return;
    // An exact-size picture is drawn as it is, with no scaling or cache entry.
    if (target.size() == c.image.size()) {
        g.drawImage(target.topLeft(), c.image);
        return;
    }
    if (!DrawsScaledCopy(c, target)) {
        g.drawImage(target, c.image);
        return;
    }
    const qreal ratio = g.device() ? g.device()->devicePixelRatioF() : 1.0;
    // The cached copy is keyed by the control's address and made for the device pixel ratio, so
    // high-density screens get a sharp copy.
    g.drawImage(target.topLeft(), cache.Scaled(&c, c.image, target.size(), ratio));
}

// The designer keeps every picture it has: the scaled copies this paint
// will draw and lacks (after a load or a zoom) are made together up front.
void KelvoraPaint::PrepareScaledPictures(const QPainter &g)
{
    // Forecast pictures are left out of the preparation because they are drawn unscaled. QImage
    // copies in the jobs share their data.
    if (mode_client)
        return; // pictures may be fetched again while they are drawn
    const qreal ratio = g.device() ? g.device()->devicePixelRatioF() : 1.0;
    std::vector<PaintCache::ScaleJob> jobs;
    for (const KVControlRef &c : std::as_const(liste)) {
        if (!c || c->image.isNull()
            || !(IsType(c->type, "picturefile") || IsType(c->type, "pictureurl") || IsType(c->type, "webcam")))
            continue;
        const QRect target = PictureTarget(*c, ScreenBox(*c));
        if (DrawsScaledCopy(*c, target))
            jobs.push_back({c.get(), c->image, target.size(), ratio});
    }
    cache.Prepare(std::move(jobs));
}

void KelvoraPaint::PaintFrames(QPainter &g, const KVControl &c, const QRect &box) const
{
    if (!c.selected && !c.active)
        return;
    // Antialiasing is turned off so the one-pixel frames fall on whole pixels, and it is restored
    // afterwards. The brush and pen set here are not restored.
    const bool antialiased = g.testRenderHint(QPainter::Antialiasing);
    g.setRenderHint(QPainter::Antialiasing, false);
    g.setBrush(Qt::NoBrush);
    const QColor white(255, 255, 255);
    if (c.selected) {
        QPen pen(white, 1);
        pen.setDashPattern({3, 3});
        g.setPen(pen);
        FrameRect(g, box.x(), box.y(), box.width(), box.height());
    }
    if (c.active) {
        // The active control gets a top-left handle of b + 1 pixels with a cross through its
        // middle and a bottom-right handle of b pixels.
        const qint64 b = box_size;
        const double half = b / 2.0;
        g.setPen(QPen(white, 1, Qt::SolidLine));
        FrameRect(g, box.x(), box.y(), box.width(), box.height());
        FrameRect(g, box.x(), box.y(), b + 1, b + 1);
        g.drawLine(QPointF(box.x(), box.y() + half), QPointF(box.x() + b, box.y() + half));
        g.drawLine(QPointF(box.x() + half, box.y()), QPointF(box.x() + half, box.y() + b));
        FrameRect(g, box.x() + box.width() - b, box.y() + box.height() - b, b, b);
    }
    g.setRenderHint(QPainter::Antialiasing, antialiased);
}
