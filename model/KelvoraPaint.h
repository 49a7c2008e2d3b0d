#pragma once

#include "model/KVControl.h"
#include "model/PaintCache.h"

#include <QDateTime>
#include <QList>
#include <QRect>
#include <QString>
#include <QtGlobal>

class QPainter;

// The renderer of one project: its settings, its ordered control list and
// the paint cycle that draws it, with live data fetched and cached on the
// control records. The designer model derives from it.
class KelvoraPaint
{
public:
    // An empty renderer that loads nothing: every field at its default
    // (zoom 100, box_size 12, client mode on). For in-memory designs.
    KelvoraPaint();
    // Sets up the renderer for the project and loads it at once (Update).
    // A failed load of a stored project is seen through LoadFailed().
    KelvoraPaint(qint64 id_project, bool mode_client);
    virtual ~KelvoraPaint();

    KelvoraPaint(const KelvoraPaint &) = delete;
    KelvoraPaint &operator=(const KelvoraPaint &) = delete;

    // Draws the project onto g: background, then every control in list
    // order with its content, dashed frame (selected) and solid frame and
    // handles (active). The context's size is the size of g's device.
    // Never lets an exception out: a control whose content fails draws
    // nothing and the rest still draws.
    virtual void Paint(QPainter &g);

    // Empties liste; the renderer is not drawn or loaded afterwards.
    void Destructor();

    // Hook kept for display clients; does nothing.
    void GetWeather(const QString &key, const QString &location);

    // Loads the project's settings, its controls and their stored pictures
    // from the remote service ("GetProject", "ListControl", "GetPicture"),
    // replacing liste. Returns false when a stored project (id_project not
    // 0) could not be loaded completely; LoadError() then says why. A new
    // project (id 0) takes the default design area and never fails.
    virtual bool Update();

    bool LoadFailed() const { return !load_error.isEmpty(); }
    QString LoadError() const { return load_error; }

    // A control's rectangle on the canvas at the current zoom.
    QRect ScreenBox(const KVControl &c) const;
    // A design value on the canvas: value × zoom / 100, truncated toward zero.
    static qint64 ScaleToZoom(qint64 value, qint64 zoom);

    // project settings
    qint64 left = 0;
    qint64 height = 0;
    qint64 top = 0;
    qint64 width = 0;
    QString backcolor;                 // colour text
    QList<KVControlRef> liste;         // drawing order
    QString name;
    qint64 zoom = 100;                 // percent
    qint64 box_size = 12;              // edit handle size in canvas pixels
    bool mode_client = true;
    qint64 id_project = 0;

protected:
    // The clock of the paint cycle and of the forecast reset. Tests
    // override it to reach given moments.
    virtual QDateTime Now() const;

    // The minute past the hour (0 to 59) of the hourly reload in client mode.
    qint64 random_15 = 0;

private:
    struct PaintClock
    {
        int weekday = 1;        // 1 Sunday … 7 Saturday
        int minuteOfDay = 0;
        int minute = 0;
        int second = 0;
    };

    bool LoadProject();
    void PaintControl(QPainter &g, KVControl &c, const PaintClock &clock);
    bool IsShown(const KVControl &c, const PaintClock &clock) const;
    void PaintText(QPainter &g, KVControl &c, const QRect &box, const PaintClock &clock);
    void PaintPicture(QPainter &g, KVControl &c, const QRect &box, const PaintClock &clock);
    void PaintFrames(QPainter &g, const KVControl &c, const QRect &box) const;
    void DrawPicture(QPainter &g, const KVControl &c, const QRect &target);
    static QRect PictureTarget(const KVControl &c, const QRect &box);
    static bool DrawsScaledCopy(const KVControl &c, const QRect &target);
    void PrepareScaledPictures(const QPainter &g);

    QString load_error;
    bool destroyed = false;
    PaintCache cache;
};
