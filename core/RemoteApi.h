#pragma once

#include "core/JSONApi.h"

#include <QJsonObject>
#include <QString>

// Client of the remote service. Each request is one synchronous HTTPS POST
// to Config::ServiceUrl() whose body is the compact JSON text of the fields
// plus `guid` and `action`, sent with the content type
// "application/x-www-form-urlencoded". Create one per request or per
// operation made of several requests.
//
// Never throws for transport problems: a status other than 200 comes back as
// {"error": "<status>"}, a network failure or time-out as {"error": message},
// and a 200 body that is not a JSON object as {"error": message} as well.
class RemoteApi
{
public:
    using Fields = QJsonObject;

    // Writes `guid` and `action` into `fields` (the caller's own object, so
    // a reused dictionary carries its earlier fields), sends it, and returns
    // the reply.
    JSONApi Get(const QString &action, Fields &fields);
    // Sends only `guid` and `action`.
    JSONApi Get(const QString &action);

    // True when "GetPing" answers `GetPing` = "OK", ignoring letter case.
    bool GetPIng();

    // False for the actions that only read ("Get…", "List…", "Exist…"),
    // which may be sent again when a kept connection died under them; every
    // other action is sent at most once (HttpRequest::sendOnce).
    static bool ChangesData(const QString &action);

    // HTTP status of the last exchange (0 when none arrived).
    int LastStatus() const { return mLastStatus; }
    // The last request got no reply: the service could not be reached
    // (network failure, time-out, TLS failure) or the connection failed
    // before its reply came.
    bool LastUnanswered() const { return mSent && mLastStatus == 0; }
    // The last request went out but no reply came (the connection dropped,
    // or the time-out ended the wait): the service may have applied it.
    bool LastOutcomeUnknown() const { return LastUnanswered() && mRequestSent; }

    // The request time-out: 15 s. Tests shorten it; 0 restores the default.
    static constexpr int DefaultTimeoutMs = 15000;
    static void SetTimeoutForTests(int milliseconds);
    static int TimeoutMs();

private:
    void SetAuthentification(Fields *fields);

    int mLastStatus = 0;
    bool mSent = false;        // a request was made
    bool mRequestSent = false; // the last one went out on a connection
};
