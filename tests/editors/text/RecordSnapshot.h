/*
 * Turns a control record into a map from field names to texts and compares two such maps, so a
 * test can take a snapshot before an action and list exactly the fields the action changed.
 * Booleans become "true" or "false" and numbers become decimal texts, so two maps are equal only
 * when every listed field holds the same value.
 */
#pragma once

#include "model/KVControl.h"

#include <QMap>
#include <QString>
#include <QStringList>

// The fields of a control record as texts, to tell exactly which fields an
// action changed.
inline QMap<QString, QString> Snapshot(const KVControl &c)
{
    const auto b = [](bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); };
    const auto n = [](qint64 v) { return QString::number(v); };
    return {
        {"id", n(c.id)}, {"name", c.name}, {"type", c.type}, {"value", c.value}, {"param", c.param},
        {"prefix", c.prefix}, {"sufix", c.sufix}, {"top", n(c.top)}, {"left", n(c.left)}, {"width", n(c.width)},
        {"height", n(c.height)}, {"fontname", c.fontname}, {"fontsize", n(c.fontsize)}, {"fontbold", b(c.fontbold)},
        {"fontitalic", b(c.fontitalic)}, {"fontunderline", b(c.fontunderline)}, {"fontalign", n(c.fontalign)},
        {"fontcolor", c.fontcolor}, {"datetime_visible", b(c.datetime_visible)}, {"datetime_day", c.datetime_day},
        {"datetime_timestart", n(c.datetime_timestart)}, {"datetime_timestop", n(c.datetime_timestop)},
        {"resize", b(c.resize)}, {"autorefresh", b(c.autorefresh)}, {"delay", n(c.delay)},
        {"username", c.username}, {"password", c.password}, {"enabled", b(c.enabled)}, {"visible", b(c.visible)},
        {"jsonvalue", c.jsonvalue}, {"json_check", b(c.json_check)}, {"image_check", b(c.image_check)},
    };
}

// The names of the fields whose texts differ.
inline QStringList ChangedFields(const QMap<QString, QString> &before, const QMap<QString, QString> &after)
{
    QStringList changed;
    // Only the keys of `before` are walked, and a key missing from `after` reads as an empty text.
    // QMap keeps its keys sorted, so the names come out in alphabetical order, which the tests'
    // joined strings such as "fontalign name value width" rely on.
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (after.value(it.key()) != it.value())
            changed << it.key();
    return changed;
}
