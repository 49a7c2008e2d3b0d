#pragma once

#include <QByteArray>
#include <QJsonValue>

// A scripted fault for one action of the development service (tests).
// Applied in this order: delay, then the first of httpStatus, replyBody,
// nonJsonBody, jsonArray, errorValue that is set. A fault with only a delay answers
// normally after the delay.
struct DevServiceFault
{
    int delayMs = 0;              // wait before answering (woken early by Stop)
    int httpStatus = 0;           // answer this status with a short text body
    QByteArray replyBody;         // 200 with exactly this body (application/json)
    bool nonJsonBody = false;     // 200 with a body that is not JSON
    bool jsonArray = false;       // 200 with a JSON array body
    QJsonValue errorValue;        // 200 with {"error": errorValue}, when not undefined
    bool once = false;            // drop the fault after it fired once
};
