#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

// One request as the development service received it (request log).
struct DevServiceRequest
{
    QByteArray method;
    QByteArray path;
    QByteArray body;                               // raw, byte for byte
    QList<QPair<QByteArray, QByteArray>> headers;  // names lower-cased
    QJsonObject json;                              // the parsed body (empty when not an object)
    bool jsonValid = false;                        // the body is a JSON object
    QString action;                                // json["action"] as text

    // Header value by (case-insensitive) name; empty when absent.
    QByteArray Header(const QByteArray &name) const
    {
        const QByteArray wanted = name.toLower();
        for (const auto &h : headers)
            if (h.first == wanted)
                return h.second;
        return {};
    }
    bool HasHeader(const QByteArray &name) const
    {
        const QByteArray wanted = name.toLower();
        for (const auto &h : headers)
            if (h.first == wanted)
                return true;
        return false;
    }
};
