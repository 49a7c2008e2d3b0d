#pragma once

#include "model/KVControl.h"

#include <QImage>
#include <QJsonObject>
#include <QString>
#include <QtGlobal>

class QButtonGroup;
class QComboBox;
class QDateTimeEdit;
class QPainter;

// Live data for the renderer and the property dialogs: current weather,
// the three-day forecast picture, a JSON value by key path, a picture by
// URL, the date and time in a style pair, and small routines that fill and
// check the dialogs' fields. Stateless: create one for each use.
//
// The live-data routines report failure only by an empty result (empty
// text, null picture, nothing drawn); none of them throws.
class KVApi
{
public:
    KVApi();

    // Draws the three-day forecast of the location into picture (never
    // replaced), every position and size multiplied by scale / 100.
    void GetForecast(QImage &picture, const QString &key, const QString &location, qint64 scale);

    // The picture at url (http or https), with basic authentication when
    // user is not empty; a null picture on any failure.
    QImage GetHTTPPicture(const QString &url, const QString &user, const QString &password);

    // The current local date and time in a style pair ("long-short",
    // words "short", "medium", "long", "full", "none").
    QString GetDateTimeStyle(const QString &style);

    // The value at the key path (keys joined by "->") of the JSON object
    // served at url; empty text on any failure.
    QString GetJsonValue(const QString &url, const QString &path, const QString &user,
                         const QString &password);

    // Fills c.image from c.value (the URL) with c's credentials; sets
    // c.refresh_stopped when c is left without a picture (c.autorefresh
    // keeps its stored value); sets c.image_check.
    void SetPicture(KVControl &c);

    // Selects segment i (the button with id i) of the day buttons for
    // character i "1", deselects it for "0", for i 0..6 (Sunday first).
    // A mask that is not seven characters long changes nothing. Throws
    // std::out_of_range when a needed segment is missing.
    void SetConditionDay(QButtonGroup &button, const QString &mask);

    // Sets the picker to 1 January 2020 00:00 local time plus the minutes.
    void SetConditionTime(QDateTimeEdit &picker, qint64 minutes);

    // True when the text is numeric and its whole-number value is not negative.
    bool IsNumericPositive(const QString &text);

    // Appends the five refresh-delay rows (tags "0", "1", "5", "15", "60").
    void InitDelay(QComboBox &menu);

    // One current weather quantity (index 0..7) at the location, formatted
    // in the current locale; empty text on any failure.
    QString GetCurrentCondition(const QString &key, const QString &location, qint64 index);

    // Largest body of a live value's reply (a JSON document, a weather
    // reply): a larger one is a failed fetch. Pictures keep their own limits.
    static constexpr qint64 MaxLiveValueBytes = 1024 * 1024;
    // Longest value text handed out (JSON value, weather quantity): a longer
    // one is cut there and ends with "…", so no label is asked to lay out a
    // document's worth of text.
    static constexpr int MaxShownChars = 4000;

    // Test seam: the total time-out of every live-data request (10 s).
    static void SetTotalTimeoutForTests(int milliseconds);
    static int TotalTimeoutMs();

private:
    void DrawForecast(QPainter &g, int x, const QJsonObject &day, qint64 scale);
    QString Node(const QJsonObject &object, const QString &path);
    // The value as shown: cut at MaxShownChars (never inside a surrogate
    // pair), with "…" at the end when cut.
    static QString Shown(QString value);
};
