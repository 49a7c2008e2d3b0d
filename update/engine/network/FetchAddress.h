#pragma once

#include <QString>
#include <QUrl>

namespace Ruvo {

// What a socket of the update feature fetches for an address given as text,
// read by the one rule both sockets share. The user information comes out
// first, as TakeURLCredentials (and libcurl) reads it, to answer the
// server's request for credentials and never to go out inside the address;
// what is left, without the white space around it, must be a valid https
// address with a host (an http one counts as https when the request is
// forced onto TLS). Any other address is refused before a request goes out.
// The user information answers a request for credentials from that address's
// origin only (AnswerFrom), and only for the request made for the address.
struct FetchAddress
{
    static FetchAddress Read(const QString &address, bool forceSecure = false);
    // The text that refuses address, naming it without its user information.
    static QString Refusal(const QString &address);

    bool Refused() const { return !url.isValid(); }

    // Answers a server's request for credentials with the user information,
    // but only when the server asking, at the address asking, is this
    // address's own origin (scheme, host and port): the user information was
    // written for that server alone, never for one a redirect leads to.
    // False, name and password untouched, without user information or when
    // another origin asks.
    bool AnswerFrom(const QUrl &asking, QString &name, QString &password) const;

    QUrl url; // without user information; invalid when refused
    // The user information's, percent escapes decoded; empty without one.
    QString name;
    QString password;
};

} // namespace Ruvo
