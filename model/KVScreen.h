#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>

// One display screen linked to a project; every field is exchanged with the
// remote service under a key equal to its name (width and height are only
// read, never written).
struct KVScreen
{
    QString name;
    // the display device's unique key, by which the service knows the screen
    QString uniquekey;
    // id of the linked project; 0: unlinked (kept in the list and saved so)
    qint64 project = 0;
    qint64 width = 0;
    qint64 height = 0;
    qint64 id = 0;
};

using KVScreenRef = std::shared_ptr<KVScreen>;
