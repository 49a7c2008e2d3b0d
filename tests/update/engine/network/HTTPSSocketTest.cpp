#include "tests/support/LocalUrlServer.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TunnelProxy.h"
#include "tests/update/engine/EngineTestSupport.h"
#include "update/engine/files/FileUtilities.h"
#include "update/engine/network/DownloadWriter.h"
#include "update/engine/network/FetchAddress.h"
#include "update/engine/network/HTTPSocketAsync.h"
#include "update/engine/network/HTTPSSocket.h"
#include "update/engine/network/URLCredentials.h"
#include "update/engine/RuvoException.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <optional>
#include <cstring>
#include <curl/curl.h>
#include <fcntl.h>
#include <zlib.h>
#include <unistd.h>

namespace {

TEST(StripURLCredentials, RemovesTheUserInformationOfEveryAddressInAText)
{
    const struct
    {
        const char *text;
        const char *shown;
    } cases[] = {
        {"https://user:pw1@h/x", "https://h/x"},
        {"user:@h/x", "h/x"},
        {"https://us.er:pw@h/x", "https://h/x"},
        {"https://user:p-w@h/x", "https://h/x"},
        {"https://user:p@ss@h:8443/x?q=a@b#c@d", "https://h:8443/x?q=a@b#c@d"},
        {"https://user%40mail:p%2Fw@h", "https://h"},
        {"https://h/x", "https://h/x"},
        {"Error transferring https://u:s3-cr@t@h/k.zip - server replied: Not Found",
         "Error transferring https://h/k.zip - server replied: Not Found"},
        {"first https://a:b@h1/ then http://c:d@h2/ and https://h3/?next=https://e:f@h4/",
         "first https://h1/ then http://h2/ and https://h3/?next=https://h4/"},
        {"write to someone@example.org", "write to someone@example.org"},
        // Malformed addresses lose whatever stands before the "@" too.
        {"Only https addresses can be fetched: //user:secret@h/x", "Only https addresses can be fetched: //h/x"},
        {"https://user:s#cret@h/x", "https://h/x"},
        {"https://user:pa?ss@h/x", "https://h/x"},
        {"https://user:pa/ss@h/x", "https://h/x"},
        {"https://user:my secret@h/x - refused", "https://h/x - refused"},
        {"https://user:my secret@h", "https://h"},
        {"https://u:SEC//RET@h/", "https://h/"},
        {"https://u:SE CR//ET?#x@y@h/x and more", "https://h/x and more"},
        {"https://u:SEC\nRET@h/x", "https://h/x"},
        // A password that starts as a port would, or with what ends an
        // authority in a well-formed address, runs to the last "@" before
        // the first "/", "?" or "#".
        {"https://user:1=secret@example.org/feed.json", "https://example.org/feed.json"},
        {"https://user:2024'secret@example.org/", "https://example.org/"},
        {"https://u:1234 5678@h/x", "https://h/x"},
        {"https://u:1234\"x@h/x", "https://h/x"},
        {"https://user:;secret@host/", "https://host/"},
        {"https://u:1234@h/x", "https://h/x"},
        {"Only https addresses can be fetched: u:1234 5678@h/x", "Only https addresses can be fetched: h/x"},
        // Browsers read http and https addresses with any number of slashes,
        // backslashes too, and none; libcurl reads the backslashes as the
        // start of a password, and they go with it.
        {"https:/u:SECRET@h/x", "https:/h/x"},
        {"https:///u:SECRET@h/", "https:///h/"},
        {"HTTPS:\\\\u:SECRET@h\\x", "HTTPS:h\\x"},
        {"https:/\\u:SECRET@h/x", "https:/h/x"},
        {"https:u:SECRET@h/x", "https:h/x"},
        // A scheme inside a word opens an authority as one at its start does.
        {"abc:/user:pass@host", "abc:/host"},
        {"x/abc:/user:pass@host", "x/abc:/host"},
        {"x/https:user:pass@host", "x/https:host"},
        // What follows removed credentials is read as an address again.
        {"u:p@//x:y@z", "//z"},
        {"https://u:p@//x:y@z/k", "https:////z/k"},
        // A word of the text that is "name:password@" loses it too.
        {"see u:SECRET@h/x", "see h/x"},
        // Its name runs from the word's start to the first ":", whatever it
        // holds but white space, "/", "?" and "#": a quote, a byte that is
        // not UTF-8, a control character, one outside the Basic
        // Multilingual Plane; or nothing.
        {"(https://u:SECRET@h/) and \xe2\x80\x9cu:SECRET@h\xe2\x80\x9d", "(https://h/) and h\xe2\x80\x9d"},
        {"login jos\xe9:hunter2@db.example", "login db.example"},
        {"login jos\x01:hunter2@db.example", "login db.example"},
        {"login jos\x7f:hunter2@db.example", "login db.example"},
        {"login jos\xe2\x80\x9c:hunter2@db.example", "login db.example"},
        {"\xf0\xa0\x80\x80:pass@host", "host"},
        {"see :hunter2@db.example", "see db.example"},
        {"C:\\Users\\me@example.org", "example.org"},
        // A "\" belongs to the authority, as libcurl reads it.
        {"https://bob:1234\\hunter2@example.org/", "https://example.org/"},
        {"Only https addresses can be fetched: ftp://bob:1234\\hunter2@example.org/",
         "Only https addresses can be fetched: ftp://example.org/"},
        {"https://h\\x and mail me@example.org", "https://h\\x and mail me@example.org"},
        {"https://u:SECRET@[::1]:8443/x", "https://[::1]:8443/x"},
        // An authority's user information runs to its last "@", over what
        // follows the address in the text: another address, or words.
        {"(https://u:SECRET@h) and \xe2\x80\x9cu:SECRET@h\xe2\x80\x9d", "(https://h\xe2\x80\x9d"},
        {"Error transferring https://h:8443 - server replied: ask me@h", "Error transferring https://h"},
        // Valid addresses without user information stay as they are, and so
        // does what holds no password (no ":") and is no plain name.
        {"https://h:8443?q=a@b#c@d", "https://h:8443?q=a@b#c@d"},
        {"https://h/a//b@c/d", "https://h/a//b@c/d"},
        {"https://h:8443/a@b", "https://h:8443/a@b"},
        {"https://[::1]:8443/x?q=a@b", "https://[::1]:8443/x?q=a@b"},
        {"see https://example.org and mail me@example.org", "see https://example.org and mail me@example.org"},
        {"\xe2\x80\x9chttps://example.org\xe2\x80\x9d and mail me@example.org",
         "\xe2\x80\x9chttps://example.org\xe2\x80\x9d and mail me@example.org"},
        {"(https://example.org) mail me@example.org", "(https://example.org) mail me@example.org"},
        {"Error: write to admin@example.org", "Error: write to admin@example.org"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Ruvo::StripURLCredentials(QString::fromUtf8(c.text)), QString::fromUtf8(c.shown)) << c.text;

    // An unpaired surrogate (as a JSON "\ud800" gives) anywhere in the text.
    const QString unpaired =
        QJsonDocument::fromJson(R"(["\ud800 https://user:pw@h/x and https://u2:s#cret@h2/"])").array().first().toString();
    ASSERT_EQ(unpaired.front().unicode(), 0xD800);
    EXPECT_EQ(Ruvo::StripURLCredentials(unpaired), QChar(0xD800) + QStringLiteral(" https://h/x and https://h2/"));
}

// No password survives, whatever stands before, inside and after it,
// whatever character it starts with and whatever its name ends with; a text
// that was well-formed UTF-16 stays so.
TEST(StripURLCredentials, LeavesNoPasswordWhateverItHolds)
{
    const QChar high(0xD800), low(0xDC00), replacement(0xFFFD);
    const QString befores[] = {"https:", "https:/", "https://", "https:///", "hTTp:\\\\", "//", " //", "https://a:b@//",
                               "x/abc:/", "x/https:", "abc://", QString(high) + "https://", "https://" + QString(low)};
    // Words of a text with no address before them, where "name:" followed
    // by a space reads as a label ("Error: ...") and not as credentials.
    const QString wordBefores[] = {"", "see ", "x=", "\u201c", QString(high) + "see ",
                                   "Only https addresses can be fetched: "};
    // What a password starts with: letters, digits (as a port), nothing,
    // each sub-delimiter, quotes, control characters, U+FFFD, lone
    // surrogates, other non-ASCII characters.
    const QString firsts[] = {"SE", "1", "2024", "", "!", "$", "&", "'", "(", ")", "*", "+", ",", ";", "=", "\"",
                              "\u201c", "\x01", "\t", "\n", "\x7f", replacement, high, low, "\u00e9", "\U0001F511",
                              "%"};
    // What it goes on with.
    const QString insides[] = {"", "/", "//", "\\", "?", "#", " ", "\n", "@", ":", "%40", "!", "$", "&", "'", "(",
                               ")", "*", "+", ",", ";", "=", "\"", "\u201d", "\x01", replacement, high, low, "\u00e9"};
    const QString afters[] = {"", "/x", " and more", "/x?q=a@b", "@//v:w@z"};

    const auto visible = [](const QString &text) {
        QString shown;
        for (const QChar c : text)
            shown += c.unicode() < 0x20 || c.isSurrogate() ? QString("\\u%1").arg(c.unicode(), 4, 16, QChar('0'))
                                                           : QString(c);
        return shown;
    };
    QStringList leaks;
    qsizetype checks = 0;
    const auto check = [&](const QString &before, const QString &name, const QString &password, const QString &after) {
        const QString text = before + name + ":" + password + "CRET@h" + after;
        const QString shown = Ruvo::StripURLCredentials(text);
        ++checks;
        if (shown.contains("USER") || shown.contains("CRET") || shown.contains("v:w")
            || (text.isValidUtf16() && !shown.isValidUtf16()))
            leaks << visible(text) + " -> " + visible(shown);
    };
    // Names: a plain one with every password above; then none, and names
    // that end in what is neither a letter nor a digit, with passwords of
    // each kind (letters, a port's digits, nothing) and every inside.
    const QString names[] = {"USER", "", "USER\uFFFD", "USER\x01", "USER\x7f", "USER" + QString(high) + QString(low),
                             "USER\U0001F511", "USER\u201c", "USER=", "USER\\", "USER\u200b", "USER" + QString(high),
                             "USER" + QString(low), "USER\u00e9\u0301", "USER'"};
    for (const QString &name : names) {
        for (const QString &first : firsts) {
            if (name != "USER" && first != "SE" && first != "1" && !first.isEmpty())
                continue;
            for (const QString &inside : insides) {
                // Digits alone (or nothing) and then "/", "?" or "#" are a
                // host's port, as in any valid address.
                bool asPort = true;
                for (const QChar c : first)
                    asPort = asPort && c.isDigit();
                if (asPort && !inside.isEmpty() && QStringView(u"/?#").contains(inside.front()))
                    continue;
                for (const QString &after : afters) {
                    for (const QString &before : befores)
                        check(before, name, first + inside, after);
                    if (!(first + inside).startsWith(' ')) {
                        for (const QString &before : wordBefores)
                            check(before, name, first + inside, after);
                    }
                }
            }
        }
    }
    EXPECT_TRUE(leaks.isEmpty()) << leaks.size() << " of " << checks << " texts keep a password, e.g.\n"
                                 << leaks.mid(0, 30).join("\n").toStdString();
}

// libcurl's reading of an address: its user name and password, as written
// or decoded; nothing when it refuses the address.
struct CurlReading
{
    bool read = false;
    QByteArray user, password;
    bool hasPassword = false;
};

CurlReading ReadWithCurl(const QByteArray &address, unsigned int flags, bool decoded)
{
    CurlReading reading;
    CURLU *url = curl_url();
    if (curl_url_set(url, CURLUPART_URL, address.constData(), flags) == CURLUE_OK) {
        reading.read = true;
        for (const auto &[part, value] : {std::pair{CURLUPART_USER, &reading.user},
                                          std::pair{CURLUPART_PASSWORD, &reading.password}}) {
            char *text = nullptr;
            if (curl_url_get(url, part, &text, decoded ? CURLU_URLDECODE : 0) == CURLUE_OK) {
                *value = text;
                reading.hasPassword = reading.hasPassword || part == CURLUPART_PASSWORD;
            }
            curl_free(text);
        }
    }
    curl_url_cleanup(url);
    return reading;
}

// Where, in address, the user information of libcurl's reading (as
// written, not decoded) starts, or its password when fromPassword and it
// has one; -1 when libcurl read none.
qsizetype UserInformationStart(const QString &address, const CurlReading &reading, bool fromPassword)
{
    if (reading.user.isEmpty() && !reading.hasPassword)
        return -1;
    const QString user = QString::fromUtf8(reading.user);
    const QString password = QString::fromUtf8(reading.password);
    if (!reading.hasPassword)
        return address.indexOf(user + "@");
    const qsizetype start = address.indexOf(user + ":" + password + "@");
    return start < 0 || !fromPassword ? start : start + user.size() + 1;
}

// How many characters at the start of a text the strip left as they were.
qsizetype KeptFromStart(const QString &text, const QString &shown)
{
    qsizetype kept = 0;
    while (kept < text.size() && kept < shown.size() && text[kept] == shown[kept])
        ++kept;
    return kept;
}

// Whatever libcurl reads as the user name or the password of an address, in
// any of its readings (schemes it does not support, and a word without a
// scheme read as the curl tool reads it, included), is gone from a text that
// holds the address; where the address is "scheme://authority",
// TakeURLCredentials reads what libcurl reads. Each row also states
// libcurl's reading, so that a change of it shows.
TEST(StripURLCredentials, LeavesNothingLibcurlReadsAsUserInformation)
{
    const struct
    {
        const char *text;
        const char *address; // what libcurl reads, as it stands in the text
        const char *user;
        const char *password;
    } rows[] = {
        // A "\" belongs to the authority: the password runs over it.
        {"https://bob:1234\\hunter2@example.org/", "https://bob:1234\\hunter2@example.org/", "bob", "1234\\hunter2"},
        {"Only https addresses can be fetched: ftp://bob:1234\\hunter2@example.org/",
         "ftp://bob:1234\\hunter2@example.org/", "bob", "1234\\hunter2"},
        {"abc://bob:1234\\hunter2@example.org/x and more", "abc://bob:1234\\hunter2@example.org/x", "bob",
         "1234\\hunter2"},
        {"http://bob:1234\\5678@example.org:8080/x", "http://bob:1234\\5678@example.org:8080/x", "bob", "1234\\5678"},
        {"see https://bob:hunter2\\@example.org", "https://bob:hunter2\\@example.org", "bob", "hunter2\\"},
        {"https://b\\ob:hunter2@example.org/", "https://b\\ob:hunter2@example.org/", "b\\ob", "hunter2"},
        {"https://bob:1234%5Chunter2@example.org/", "https://bob:1234%5Chunter2@example.org/", "bob", "1234%5Chunter2"},
        {"HTTPS://bob:hunter2@[::1]:8443/x", "HTTPS://bob:hunter2@[::1]:8443/x", "bob", "hunter2"},
        {"https:///bob:hunter2@example.org/", "https:///bob:hunter2@example.org/", "bob", "hunter2"},
        // Names outside the Basic Multilingual Plane, and none.
        {"(https://\xf0\xa0\x80\x80:pass@host/)", "https://\xf0\xa0\x80\x80:pass@host/", "\xf0\xa0\x80\x80", "pass"},
        {"https://:hunter2@example.org/", "https://:hunter2@example.org/", "", "hunter2"},
        // Words without a scheme, whatever their names hold.
        {"login jos\xe9:hunter2@db.example", "jos\xe9:hunter2@db.example", "jos\xe9", "hunter2"},
        {"login jos\xef\xbf\xbd:hunter2@db.example", "jos\xef\xbf\xbd:hunter2@db.example", "jos\xef\xbf\xbd", "hunter2"},
        {"\xf0\xa0\x80\x80:pass@host", "\xf0\xa0\x80\x80:pass@host", "\xf0\xa0\x80\x80", "pass"},
        {"login jos\xe2\x80\x9c:hunter2@db.example", "jos\xe2\x80\x9c:hunter2@db.example", "jos\xe2\x80\x9c", "hunter2"},
        {"and \xe2\x80\x9c" "bob:hunter2@db.example\xe2\x80\x9d", "\xe2\x80\x9c" "bob:hunter2@db.example\xe2\x80\x9d",
         "\xe2\x80\x9c" "bob", "hunter2"},
        {"key=bob:hunter2@db.example", "key=bob:hunter2@db.example", "key=bob", "hunter2"},
        {"see :hunter2@db.example", ":hunter2@db.example", "", "hunter2"},
        {"login bob:\\hunter2@db.example/x?y#z", "bob:\\hunter2@db.example/x?y#z", "bob", "\\hunter2"},
        // A ":" that starts a word ends an empty name; a "\" after it starts
        // the password. Unicode's white space beyond ASCII reaches libcurl
        // as UTF-8 bytes it keeps in a password or a name.
        {":\\hunter2@db.example", ":\\hunter2@db.example", "", "\\hunter2"},
        {":\\s3cr\xc2\xa0" "et@db.example/", ":\\s3cr\xc2\xa0" "et@db.example/", "", "\\s3cr\xc2\xa0" "et"},
        {":\\s3cr\xc2\x85" "et@db.example/", ":\\s3cr\xc2\x85" "et@db.example/", "", "\\s3cr\xc2\x85" "et"},
        {":\\s3cr\xe2\x80\xa8" "et@db.example/", ":\\s3cr\xe2\x80\xa8" "et@db.example/", "", "\\s3cr\xe2\x80\xa8" "et"},
        {":\\s3cr\xe3\x80\x80" "et@db.example/", ":\\s3cr\xe3\x80\x80" "et@db.example/", "", "\\s3cr\xe3\x80\x80" "et"},
        {"Only https addresses can be fetched: :\\s3cr\xc2\xa0" "et@db.example/feed.json",
         ":\\s3cr\xc2\xa0" "et@db.example/feed.json", "", "\\s3cr\xc2\xa0" "et"},
        {"see abc:/s3cr\xc2\xa0" "et@db.example/", "abc:/s3cr\xc2\xa0" "et@db.example/", "s3cr\xc2\xa0" "et", ""},
        {"login jos\xc2\xa0" "e:hunter2@db.example", "jos\xc2\xa0" "e:hunter2@db.example", "jos\xc2\xa0" "e", "hunter2"},
        // A later "@" across white space is no end of the user information
        // of an address that has its own.
        {"see https:secret@host, or mail me@example.org", "https:secret@host", "https", "secret"},
        {"https:\\secret@host, mail me@h", "https:\\secret@host", "https", "\\secret"},
        {"see https://secret@host, or mail me@example.org", "https://secret@host", "secret", ""},
    };
    const unsigned int readings[] = {0, CURLU_NON_SUPPORT_SCHEME, CURLU_GUESS_SCHEME,
                                     CURLU_NON_SUPPORT_SCHEME | CURLU_GUESS_SCHEME};
    static const QRegularExpression schemeAndAuthority(QStringLiteral("^[A-Za-z]+://[^/?#]*@"));
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        const QString text = QString::fromUtf8(row.text);
        const QString shown = Ruvo::StripURLCredentials(text);
        int read = 0;
        for (const unsigned int flags : readings) {
            for (const bool decoded : {false, true}) {
                const CurlReading reading = ReadWithCurl(row.address, flags, decoded);
                if (!reading.read)
                    continue;
                ++read;
                // Guessing, libcurl reads a scheme that no slashes follow as
                // a user name ("https:secret@host"): the text keeps its
                // scheme, and loses what follows it.
                const bool nameIsScheme =
                    QStringList{"http", "https", "ws", "wss", "ftp"}.contains(QString::fromUtf8(reading.user),
                                                                             Qt::CaseInsensitive)
                    && QByteArray(row.address).startsWith(reading.user + ":");
                if (!decoded) {
                    EXPECT_EQ(reading.user, row.user) << "libcurl, flags " << flags;
                    EXPECT_EQ(reading.password, row.password) << "libcurl, flags " << flags;
                    // Nothing of the user information is left in place: the
                    // text shown differs from the text where it starts.
                    const QString address = QString::fromUtf8(row.address);
                    const qsizetype start = UserInformationStart(address, reading, nameIsScheme);
                    if (start >= 0) {
                        EXPECT_LE(KeptFromStart(text, shown), text.indexOf(address) + start)
                            << "libcurl, flags " << flags << ", shown: \"" << shown.toStdString() << "\"";
                    }
                }
                for (const QByteArray &part : {nameIsScheme ? QByteArray() : reading.user, reading.password}) {
                    if (!part.isEmpty()) {
                        EXPECT_FALSE(shown.contains(QString::fromUtf8(part)))
                            << "libcurl reads \"" << part.toStdString() << "\" (flags " << flags << "), shown: \""
                            << shown.toStdString() << "\"";
                    }
                }
            }
        }
        EXPECT_GT(read, 0) << "libcurl reads no address in it";

        QString address = QString::fromUtf8(row.address), name, password;
        if (schemeAndAuthority.match(address).hasMatch()) {
            const CurlReading reading = ReadWithCurl(row.address, CURLU_NON_SUPPORT_SCHEME, true);
            ASSERT_TRUE(Ruvo::TakeURLCredentials(address, name, password));
            EXPECT_EQ(name, QString::fromUtf8(reading.user));
            EXPECT_EQ(password, QString::fromUtf8(reading.password));
        }
    }
}

// Texts made of a name, a password and what stands around them, over the
// characters that end, divide or break up an address: white space (every
// character Qt counts as such, ASCII or not), "\", "/", ":", "@", "?" and
// "#". Whatever libcurl reads in the address as a password (or a user name,
// where it reads no password) is removed from where it starts, in any of
// its readings; and no password is kept that something could read: one
// that neither starts with what ends user information nor follows a name
// that breaks off before its ":".
TEST(StripURLCredentials, ReadsTextsOverEverySeparatorAsLibcurlDoes)
{
    QStringList separators = {"\\", "/", ":", "@", "?", "#"};
    for (char32_t c = 1; c <= 0xFFFF; ++c) {
        if (QChar::isSpace(c))
            separators << QString(QChar(char16_t(c)));
    }
    ASSERT_TRUE(separators.contains(QStringLiteral("\u00a0")) && separators.contains(QStringLiteral("\u3000")));
    const QStringList withNone = QStringList{QString()} + separators;
    const QString schemes[] = {"",       "https://", "https:", "https:\\", "https:\\\\", "https:/\\", "http:/",
                               "ftp://", "abc://",   "abc:/",  "x:",       "x:\\",       "//"};
    const QString befores[] = {"", "see "};
    const QString afters[] = {"", "/x?q=a@b", " or mail me@example.org"};
    const unsigned int readings[] = {0, CURLU_NON_SUPPORT_SCHEME, CURLU_GUESS_SCHEME,
                                     CURLU_NON_SUPPORT_SCHEME | CURLU_GUESS_SCHEME};
    const auto isBlank = [](QChar c) { return c.unicode() < 0x80 && c.isSpace(); };
    // Runs of capitals: the parts of names and passwords.
    static const QRegularExpression marks(QStringLiteral("[A-Z]{2,}"));
    const auto visible = [](const QString &text) {
        QString shown;
        for (const QChar c : text)
            shown += c.unicode() < 0x20 || c.unicode() > 0x7e ? QString("\\u%1").arg(c.unicode(), 4, 16, QChar('0'))
                                                              : QString(c);
        return shown.toStdString();
    };

    QStringList failures;
    qsizetype texts = 0;
    // Without a password, the user information is the name alone.
    const auto check = [&](const QString &scheme, const QString &name, const std::optional<QString> &password) {
        const QString userInformation = password ? name + ":" + *password : name;
        for (const QString &before : befores) {
            for (const QString &after : afters) {
                const QString address = scheme + userInformation + "@h" + after;
                // libcurl reads an address up to white space, the text after
                // it as text.
                const QString read = scheme + userInformation + "@h" + after.section(' ', 0, 0);
                const QString text = before + address;
                const QString shown = Ruvo::StripURLCredentials(text);
                ++texts;
                QStringList wrong;
                for (const unsigned int flags : readings) {
                    const CurlReading reading = ReadWithCurl(read.toUtf8(), flags, false);
                    if (!reading.read)
                        continue;
                    for (const QByteArray &part : {reading.user, reading.password}) {
                        for (auto mark = marks.globalMatch(QString::fromUtf8(part)); mark.hasNext();) {
                            if (shown.contains(mark.next().captured()))
                                wrong << QString("libcurl (flags %1) reads \"%2\"").arg(flags).arg(QString::fromUtf8(part));
                        }
                    }
                    const qsizetype start = UserInformationStart(read, reading, true);
                    if (start >= 0 && KeptFromStart(text, shown) > before.size() + start)
                        wrong << QString("libcurl (flags %1) reads a password from %2").arg(flags).arg(start);
                }
                const bool nameBreaksOff = std::any_of(name.begin(), name.end(), [&](QChar c) {
                    return isBlank(c) || QStringView(u"/?#@").contains(c);
                });
                const bool readable = !nameBreaksOff
                                      && (!password
                                          || (!QStringView(u"/?#@").contains(password->front())
                                              && !isBlank(password->front())));
                if (readable && (shown.contains("SSWD") || shown.contains("PA") || shown.contains("NA")))
                    wrong << (password ? "a password is kept" : "a name is kept");
                if (!wrong.isEmpty())
                    failures << QString::fromStdString(visible(text) + " -> " + visible(shown) + ": ")
                                    + wrong.join(", ");
            }
        }
    };
    for (const QString &scheme : schemes) {
        for (const QString &first : withNone) {
            for (const QString &inside : withNone) {
                for (const QString &name : {QString(), QStringLiteral("NAME")})
                    check(scheme, name, first + "PA" + inside + "SSWD");
            }
        }
        for (const QString &within : separators) {
            for (const QString &part : withNone) {
                check(scheme, "NA" + within + "ME", part + "PASSWD");
                if (!part.isEmpty())
                    check(scheme, "NA" + within + "ME", "PA" + part + "SSWD");
            }
            // A name alone, after a scheme: a word without one that holds
            // no ":" is a mail address, which stays.
            if (!scheme.isEmpty())
                check(scheme, "NA" + within + "ME", std::nullopt);
        }
        if (!scheme.isEmpty())
            check(scheme, "NAME", std::nullopt);
    }
    EXPECT_TRUE(failures.isEmpty()) << failures.size() << " of " << texts << " texts, e.g.\n"
                                    << failures.mid(0, 30).join("\n").toStdString();
}

class Sockets : public ::testing::Test
{
protected:
    ScopedTestCa ca;
    LocalUrlServer web{true};
};

TEST_F(Sockets, TheSynchronousSocketSendsURLCredentialsOverTLSOnly)
{
    web.Serve("/feed", "body", "text/plain");
    web.RequireBasicAuth("/feed", "user", "p@ss");
    Ruvo::HTTPSSocket socket;
    const QString withCredentials = web.BaseUrl().replace("https://", "https://user:p%40ss@") + "/feed";
    EXPECT_EQ(socket.Get(withCredentials, 5), "body");
    EXPECT_EQ(socket.HTTPStatusCode(), 200);
    EXPECT_TRUE(socket.IsSecure());
    EXPECT_EQ(socket.SentURL(), web.Url("/feed"));
    EXPECT_EQ(socket.Username(), "user");
    const LoggedRequest request = web.Requests().last();
    EXPECT_EQ(request.Header("Cache-Control"), "private, no-cache, max-age=0");
    EXPECT_EQ(request.Header("Pragma"), "no-cache");

    // The next request without credentials sends none.
    socket.Get(web.Url("/feed"), 5);
    EXPECT_EQ(socket.HTTPStatusCode(), 401);
    EXPECT_EQ(socket.Username(), "");

    // Plain http is refused unless forced onto TLS.
    const QString plain = web.Url("/feed").replace("https://", "http://user:p%40ss@");
    EXPECT_THROW(socket.Get(plain, 5), RuvoException);
    socket.ForceSecure = true;
    EXPECT_EQ(socket.Get(plain, 5), "body");
    EXPECT_EQ(socket.SentURL(), web.Url("/feed"));
}

TEST_F(Sockets, TheSynchronousSocketReportsRedirectsAndFailures)
{
    web.Redirect("/moved", web.Url("/feed"));
    Ruvo::HTTPSSocket socket;
    socket.Get(web.Url("/moved"), 5);
    EXPECT_EQ(socket.HTTPStatusCode(), 302);
    EXPECT_THROW(socket.Get("https://127.0.0.1:1/feed", 5), RuvoException);
}

QByteArray Payload(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + i / 251);
    return bytes;
}

QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

TEST_F(Sockets, TheSynchronousSocketFetchesIntoFilesHeadersAndOtherMethods)
{
    const QByteArray picture = Payload(512 * 1024);
    web.Serve("/picture.jpg", picture, "image/jpeg");
    web.Serve("/missing.jpg", "gone", "text/plain", 404);
    QTemporaryDir folder;
    Ruvo::HTTPSSocket socket;

    EXPECT_TRUE(socket.Get(web.Url("/picture.jpg"), folder.filePath("a.jpg"), 5));
    EXPECT_EQ(socket.HTTPStatusCode(), 200);
    EXPECT_EQ(ReadFile(folder.filePath("a.jpg")), picture);
    // An error page is stored too; the status tells it apart.
    EXPECT_TRUE(socket.Get(web.Url("/missing.jpg"), folder.filePath("b.jpg"), 5));
    EXPECT_EQ(socket.HTTPStatusCode(), 404);
    EXPECT_EQ(ReadFile(folder.filePath("b.jpg")), "gone");
    // An existing file stays as it was; a failed transfer leaves no file.
    EXPECT_FALSE(socket.Get(web.Url("/missing.jpg"), folder.filePath("a.jpg"), 5));
    EXPECT_EQ(ReadFile(folder.filePath("a.jpg")), picture);
    EXPECT_FALSE(socket.Get("https://127.0.0.1:1/picture.jpg", folder.filePath("c.jpg"), 5));
    EXPECT_FALSE(QFile::exists(folder.filePath("c.jpg")));
    EXPECT_EQ(socket.HTTPStatusCode(), 0);

    const HttpHeaders headers = socket.GetHeaders(web.Url("/picture.jpg"), 5);
    EXPECT_EQ(socket.HTTPStatusCode(), 200);
    EXPECT_TRUE(headers.contains({"Content-Type", "image/jpeg"}));
    EXPECT_TRUE(headers.contains({"Content-Length", QByteArray::number(picture.size())}));
    EXPECT_EQ(web.Requests().last().method, "HEAD");

    EXPECT_EQ(socket.SendRequest("POST", web.Url("/picture.jpg"), 5), picture);
    EXPECT_EQ(web.Requests().last().method, "POST");
    EXPECT_TRUE(socket.SendRequest("POST", web.Url("/picture.jpg"), folder.filePath("d.jpg"), 5));
    EXPECT_EQ(ReadFile(folder.filePath("d.jpg")), picture);
    EXPECT_THROW(socket.SendRequest("GET", "https://127.0.0.1:1/x", 5), RuvoException);
}

TEST_F(Sockets, TheSynchronousSocketsFormsWithoutTimeOutReportThroughSignals)
{
    const QByteArray picture = Payload(512 * 1024);
    web.Serve("/picture.jpg", picture, "image/jpeg");
    QTemporaryDir folder;
    Ruvo::HTTPSSocket socket;
    QSignalSpy pages(&socket, &Ruvo::HTTPSSocket::PageReceived);
    QSignalSpy downloads(&socket, &Ruvo::HTTPSSocket::DownloadComplete);
    QSignalSpy headers(&socket, &Ruvo::HTTPSSocket::HeadersReceived);
    QSignalSpy failures(&socket, &Ruvo::HTTPSSocket::Error);

    const QString withCredentials = web.Url("/picture.jpg").replace("https://", "https://user:pw@");
    socket.Get(withCredentials);
    socket.Get(web.Url("/picture.jpg"), folder.filePath("a.jpg"));
    socket.GetHeaders(web.Url("/picture.jpg"));
    socket.SendRequest("POST", "https://127.0.0.1:1/x");
    socket.Get(web.Url("/picture.jpg"), folder.filePath("a.jpg")); // exists by then
    EXPECT_TRUE(pages.isEmpty()); // nothing happens before the event loop runs
    ASSERT_TRUE(WaitFor([&] { return failures.size() == 2; }));

    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(pages[0][0].toString(), web.Url("/picture.jpg"));
    EXPECT_EQ(pages[0][1].toInt(), 200);
    EXPECT_EQ(pages[0][2].toByteArray(), picture);
    ASSERT_EQ(downloads.size(), 1);
    EXPECT_EQ(downloads[0][2].toString(), folder.filePath("a.jpg"));
    EXPECT_EQ(ReadFile(folder.filePath("a.jpg")), picture);
    ASSERT_EQ(headers.size(), 1);
    EXPECT_TRUE(headers[0][2].value<HttpHeaders>().contains({"Content-Type", "image/jpeg"}));
    EXPECT_FALSE(failures[0][0].toString().isEmpty());
}

TEST_F(Sockets, TheSynchronousSocketAnswersACredentialRequestOnce)
{
    web.Serve("/feed", "body", "text/plain");
    web.RequireBasicAuth("/feed", "user", "p@ss");
    const QString withCredentials = web.BaseUrl().replace("https://", "https://user:p%40ss@") + "/feed";
    const QString wrongCredentials = web.BaseUrl().replace("https://", "https://user:nope@") + "/feed";
    const struct
    {
        const char *name;
        QString url;
        bool attached;
        bool answer;
        int status;
        int requests; // the first one, and one more when credentials were offered
    } cases[] = {
        {"the handler's credentials come first", wrongCredentials, true, true, 200, 2},
        {"a declining handler leaves those of the address", withCredentials, true, false, 200, 2},
        {"wrong credentials are tried once", wrongCredentials, false, false, 401, 2},
        {"no credentials at all", web.Url("/feed"), true, false, 401, 1},
    };
    for (const auto &c : cases) {
        Ruvo::HTTPSSocket socket;
        QStringList realms;
        if (c.attached) {
            socket.AuthenticationRequired = [&](const QString &realm, const HttpHeaders &headers, QString &name,
                                                QString &password) {
                realms.append(realm);
                EXPECT_TRUE(headers.contains({"WWW-Authenticate", "Basic realm=\"test\""})) << c.name;
                name = "user";
                password = "p@ss";
                return c.answer;
            };
        }
        web.ClearRequests();
        socket.Get(c.url, 5);
        EXPECT_EQ(socket.HTTPStatusCode(), c.status) << c.name;
        EXPECT_EQ(web.Requests().size(), c.requests) << c.name;
        EXPECT_EQ(realms, QStringList(c.attached ? 1 : 0, "test")) << c.name;
    }
}

// The user information is everything before the last "@" of the authority,
// the name up to its first ":"; it goes to the server only as the answer to
// its challenge, never with the first request and never inside the address.
TEST_F(Sockets, TheSynchronousSocketSendsURLCredentialsOnlyWhenChallenged)
{
    web.Serve("/feed", "body", "text/plain");
    const struct
    {
        const char *userInfo;
        QString user;
        QString password;
    } cases[] = {
        {"user:pa:ss", "user", "pa:ss"},
        {"user:p@ss", "user", "p@ss"},
        {"user:p%40ss", "user", "p@ss"},
        {"user:pa%2Fss", "user", "pa/ss"},
        {"us%3Aer:my secret", "us:er", "my secret"},
        {"user:1234\\pa@ss", "user", "1234\\pa@ss"},
        {"user", "user", ""},
        {"user:", "user", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.userInfo);
        web.RequireBasicAuth("/feed", c.user, c.password);
        web.ClearRequests();
        Ruvo::HTTPSSocket socket;
        const QString url = web.BaseUrl().replace("https://", "https://" + QString::fromUtf8(c.userInfo) + "@") + "/feed";
        EXPECT_EQ(socket.Get(url, 5), "body");
        EXPECT_EQ(socket.HTTPStatusCode(), 200);
        EXPECT_EQ(socket.Username(), c.user);
        EXPECT_EQ(socket.SentURL(), web.Url("/feed"));
        const QList<LoggedRequest> requests = web.Requests();
        ASSERT_EQ(requests.size(), 2);
        EXPECT_EQ(requests[0].Header("Authorization"), "");
        EXPECT_EQ(requests[1].Header("Authorization"),
                  "Basic " + (c.user + ":" + c.password).toUtf8().toBase64());
    }

    // An address whose authority breaks off before its "@" is refused
    // before anything is sent, without showing its password.
    web.ClearRequests();
    Ruvo::HTTPSSocket socket;
    for (const QString &secret : {QStringLiteral("s#cret"), QStringLiteral("s/cret"), QStringLiteral("s?cret")}) {
        const QString url = web.BaseUrl().replace("https://", "https://user:" + secret + "@") + "/feed";
        try {
            socket.Get(url, 5);
            ADD_FAILURE() << "fetched " << url.toStdString();
        } catch (const RuvoException &error) {
            EXPECT_EQ(error.Message(), "Only https addresses can be fetched: " + web.Url("/feed"));
        }
    }
    EXPECT_TRUE(web.Requests().isEmpty());
}

// Both sockets read an address by one rule: its user information comes out
// as libcurl reads it, and what is left must be an https address with a
// host. An accepted address is fetched by both alike, its credentials sent
// only in answer to the server's challenge; a refused one by neither, and
// both name it without its credentials.
TEST_F(Sockets, BothSocketsAcceptAndRefuseTheSameAddresses)
{
    web.Serve("/feed", "body", "text/plain");
    web.Serve("/open", "open", "text/plain");
    const QString host = web.BaseUrl().mid(int(qstrlen("https://")));
    const struct
    {
        const char *address; // "{host}" stands for the server's host and port
        const char *user;    // accepted: the credentials the server gets
        const char *password;
        const char *shown;   // refused: the address the refusal names
    } cases[] = {
        {"https://user:pw@{host}/feed", "user", "pw", nullptr},
        {"https://bob:1234\\hunter2@{host}/feed", "bob", "1234\\hunter2", nullptr},
        {"https://b\\ob:hunter2@{host}/feed", "b\\ob", "hunter2", nullptr},
        {"https://user:p@ss@{host}/feed", "user", "p@ss", nullptr},
        {"https://user:p%40ss@{host}/feed", "user", "p@ss", nullptr},
        {"https://us%3Aer:my secret@{host}/feed", "us:er", "my secret", nullptr},
        {"https://user@{host}/feed", "user", "", nullptr},
        {" HTTPS://user:pw@{host}/feed ", "user", "pw", nullptr},
        {"https://{host}/open", nullptr, nullptr, nullptr},
        {"http://user:pw@{host}/feed", nullptr, nullptr, "http://{host}/feed"},
        {"ftp://bob:1234\\hunter2@{host}/feed", nullptr, nullptr, "ftp://{host}/feed"},
        {":\\s3cr\xc2\xa0" "et@{host}/feed.json", nullptr, nullptr, "{host}/feed.json"},
        {"https://user:s#cret@{host}/feed", nullptr, nullptr, "https://{host}/feed"},
        {"https://user:pw@/feed", nullptr, nullptr, "https:///feed"},
        {"https:///feed", nullptr, nullptr, "https:///feed"},
        {"https://{host}\\x/feed", nullptr, nullptr, "https://{host}\\x/feed"},
    };
    const auto withHost = [&](const char *text) { return QString::fromUtf8(text).replace("{host}", host); };
    const struct
    {
        const char *name;
        // The body, or the reason of the refusal; and the status.
        std::function<std::pair<QByteArray, int>(const QString &address)> fetch;
    } sockets[] = {
        {"synchronous", [](const QString &address) {
             Ruvo::HTTPSSocket socket;
             try {
                 const QByteArray body = socket.Get(address, 5);
                 return std::pair{body, socket.HTTPStatusCode()};
             } catch (const RuvoException &error) {
                 return std::pair{error.Message().toUtf8(), socket.HTTPStatusCode()};
             }
         }},
        {"asynchronous", [](const QString &address) {
             Ruvo::HTTPSocketAsync socket;
             const QByteArray body = socket.GetSync(address, 5);
             return std::pair{socket.HTTPStatusCode() ? body : socket.LastError().message.toUtf8(),
                              socket.HTTPStatusCode()};
         }},
    };
    for (const auto &c : cases) {
        const QString address = withHost(c.address);
        if (c.user)
            web.RequireBasicAuth("/feed", QString::fromUtf8(c.user), QString::fromUtf8(c.password));
        for (const auto &socket : sockets) {
            SCOPED_TRACE(socket.name + std::string(" socket, ") + address.toStdString());
            web.ClearRequests();
            const auto [answer, status] = socket.fetch(address);
            if (c.shown) {
                EXPECT_EQ(QString::fromUtf8(answer), "Only https addresses can be fetched: " + withHost(c.shown));
                EXPECT_EQ(status, 0);
                EXPECT_TRUE(web.Requests().isEmpty());
                continue;
            }
            EXPECT_EQ(QString::fromUtf8(answer), c.user ? "body" : "open");
            EXPECT_EQ(status, 200);
            const QList<LoggedRequest> requests = web.Requests();
            EXPECT_EQ(requests.size(), c.user ? 2 : 1);
            if (requests.isEmpty())
                continue;
            EXPECT_EQ(requests.first().Header("Authorization"), "");
            if (c.user) {
                EXPECT_EQ(requests.last().Header("Authorization"),
                          "Basic " + (QString::fromUtf8(c.user) + ":" + QString::fromUtf8(c.password)).toUtf8().toBase64());
            }
        }
    }

    // Credentials the server refuses are offered once: the reply then
    // arrives with its status.
    web.RequireBasicAuth("/feed", "user", "pw");
    for (const auto &socket : sockets) {
        SCOPED_TRACE(socket.name);
        web.ClearRequests();
        const auto [answer, status] = socket.fetch(withHost("https://user:wrong@{host}/feed"));
        EXPECT_EQ(answer, "unauthorised");
        EXPECT_EQ(status, 401);
        EXPECT_EQ(web.Requests().size(), 2);
    }
}

TEST_F(Sockets, TheAsynchronousSocketRefusesRedirectsUnlessAllowed)
{
    web.Serve("/feed", "content", "text/plain");
    web.Redirect("/moved", web.Url("/feed"));
    Ruvo::HTTPSocketAsync socket;
    QSignalSpy received(&socket, &Ruvo::HTTPSocketAsync::ContentReceived);
    socket.SetValidateCertificate(false);
    socket.Get(web.Url("/moved"), false);
    EXPECT_TRUE(socket.ValidateCertificate());
    ASSERT_TRUE(WaitFor([&] { return received.size() == 1; }));
    EXPECT_EQ(received.last().at(0).toString(), web.Url("/feed"));
    EXPECT_EQ(received.last().at(1).toInt(), 302);
    EXPECT_EQ(received.last().at(2).toByteArray(), "");
    EXPECT_EQ(web.Requests().size(), 1);

    socket.Get(web.Url("/moved"), true);
    ASSERT_TRUE(WaitFor([&] { return received.size() == 2; }));
    EXPECT_EQ(received.last().at(1).toInt(), 200);
    EXPECT_EQ(received.last().at(2).toByteArray(), "content");

    EXPECT_EQ(socket.GetSync(web.Url("/moved"), 5), "content");
    EXPECT_EQ(socket.HTTPStatusCode(), 200);
}

TEST_F(Sockets, TheWaitingFormsFollowRedirectsToHttpsOnly)
{
    const QByteArray archive = Payload(512 * 1024);
    web.Serve("/archive.zip", archive, "application/zip");
    web.Redirect("/moved.zip", web.Url("/archive.zip"));
    web.Redirect("/insecure", web.Url("/archive.zip").replace("https://", "http://"));
    QTemporaryDir folder;
    Ruvo::HTTPSocketAsync socket;
    QSignalSpy failed(&socket, &Ruvo::HTTPSocketAsync::Error);

    const QString file = folder.filePath("archive.zip");
    socket.GetSync(web.Url("/moved.zip"), file, 5);
    EXPECT_EQ(socket.HTTPStatusCode(), 200);
    EXPECT_EQ(ReadFile(file), archive);

    // An existing file is never overwritten.
    socket.GetSync(web.Url("/archive.zip"), file, 5);
    EXPECT_EQ(socket.HTTPStatusCode(), 0);
    EXPECT_TRUE(socket.LastError().message.startsWith("Cannot create the download file"));

    // A redirection to plain http is not followed, in either form.
    EXPECT_EQ(socket.GetSync(web.Url("/insecure"), 5), "");
    EXPECT_EQ(socket.HTTPStatusCode(), 0);
    EXPECT_FALSE(socket.LastError().message.isEmpty());
    socket.GetSync(web.Url("/insecure"), folder.filePath("other.zip"), 5);
    EXPECT_EQ(socket.HTTPStatusCode(), 0);
    EXPECT_EQ(web.Requests().size(), 4); // the two redirects to http went no further

    // A failure after a success: the next request starts clean.
    EXPECT_EQ(socket.GetSync(web.Url("/moved.zip"), 5), archive);
    EXPECT_EQ(socket.HTTPStatusCode(), 200);
    EXPECT_TRUE(socket.LastError().message.isEmpty());
}

// A reply that the server sent whole arrives with its status and body,
// whatever the status (Qt counts some of them as errors), a body sent
// compressed decoded. A transfer that failed after its status came, or
// whose body does not decode whole, is an Error and leaves no file behind.
// Each case runs twice into the same file name: nothing of the first
// attempt stands in the way of the second.
// A gzip member holding data: header, raw deflate data, CRC-32 and length.
QByteArray GzipMember(const QByteArray &data)
{
    const QByteArray raw = qCompress(data).sliced(4 + 2).chopped(4); // without length, zlib header and checksum
    QByteArray member("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    member += raw;
    const auto little = [&member](quint32 value) {
        for (int i = 0; i < 4; ++i)
            member += char((value >> (8 * i)) & 0xff);
    };
    little(quint32(crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size()))));
    little(quint32(data.size()));
    return member;
}

TEST_F(Sockets, EachReplyEndsAsWhatItIs)
{
    const QByteArray body = Payload(512 * 1024);
    const QByteArray deflated = qCompress(body).sliced(4); // zlib data, without Qt's length
    const QByteArray gzipped = GzipMember(body.first(200 * 1024)) + GzipMember(body.sliced(200 * 1024));
    const struct
    {
        const char *name;
        int status;
        const char *encoding; // Content-Encoding
        QByteArray sent;      // empty: the body
        qint64 cutAfter;      // negative: what is sent goes out whole
        bool chunked;
        bool received;        // else an Error
    } cases[] = {
        {"400", 400, nullptr, {}, -1, false, true},
        {"418", 418, nullptr, {}, -1, false, true},
        {"404", 404, nullptr, {}, -1, false, true},
        {"500", 500, nullptr, {}, -1, false, true},
        {"deflate", 200, "deflate", deflated, -1, false, true},
        {"deflate, 404", 404, "deflate", deflated, -1, false, true},
        {"raw deflate", 200, "deflate", deflated.sliced(2).chopped(4), -1, false, true},
        {"gzip in two members", 200, "gzip", gzipped, -1, false, true},
        {"gzip whose last member stops short", 200, "gzip", gzipped.first(gzipped.size() - 100), -1, false, false},
        {"gzip that is none", 200, "gzip", {}, -1, false, false},
        {"gzip that is none, 404", 404, "gzip", {}, -1, false, false},
        {"short gzip that is none", 200, "gzip", "RUVO 0123456789abcdef\n[]", -1, false, false},
        {"deflate data that stops short", 200, "deflate", deflated.chopped(64), -1, false, false},
        {"an encoding never asked for", 200, "br", {}, -1, false, false},
        {"cut before its length", 200, nullptr, {}, 64 * 1024, false, false},
        {"cut before its last chunk", 200, nullptr, {}, 64 * 1024, true, false},
        {"404 cut before its length", 404, nullptr, {}, 1024, false, false},
    };
    QTemporaryDir folder;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = "/" + QString::fromLatin1(c.name).replace(' ', '-');
        web.Serve(path, c.sent.isEmpty() ? body : c.sent, "application/octet-stream", c.status);
        if (c.encoding)
            web.SetHeader(path, "Content-Encoding", c.encoding);
        if (c.cutAfter >= 0)
            web.Cut(path, c.cutAfter, c.chunked);
        const QString file = folder.filePath(QString::fromLatin1(c.name));
        for (int attempt = 0; attempt < 2; ++attempt) {
            Ruvo::HTTPSocketAsync socket;
            QSignalSpy failed(&socket, &Ruvo::HTTPSocketAsync::Error);
            QSignalSpy content(&socket, &Ruvo::HTTPSocketAsync::ContentReceived);
            QSignalSpy files(&socket, &Ruvo::HTTPSocketAsync::FileReceived);
            socket.Get(web.Url(path), true);
            ASSERT_TRUE(WaitFor([&] { return failed.size() + content.size() == 1; }));
            socket.Get(web.Url(path), file, true);
            ASSERT_TRUE(WaitFor([&] { return failed.size() + content.size() + files.size() == 2; }));
            WaitFor([] { return false; }, 50);
            if (c.received) {
                ASSERT_EQ(content.size(), 1);
                EXPECT_EQ(content[0][1].toInt(), c.status);
                EXPECT_EQ(content[0][2].toByteArray(), body);
                ASSERT_EQ(files.size(), 1);
                EXPECT_EQ(files[0][1].toInt(), c.status);
                EXPECT_EQ(ReadFile(file), body);
                EXPECT_EQ(socket.FileDigest(), QCryptographicHash::hash(body, QCryptographicHash::Md5).toHex());
                QFile::remove(file);
            } else {
                EXPECT_EQ(failed.size(), 2);
                EXPECT_TRUE(content.isEmpty());
                EXPECT_TRUE(files.isEmpty());
                for (const QList<QVariant> &failure : failed)
                    EXPECT_FALSE(failure[0].value<Ruvo::TransferError>().message.isEmpty());
                EXPECT_FALSE(QFile::exists(file));
                EXPECT_EQ(socket.HTTPStatusCode(), 0);
            }
        }
    }
}

TEST_F(Sockets, TheAsynchronousSocketAsksItsOwnerForCredentials)
{
    web.Serve("/notes", "notes", "text/html");
    web.RequireBasicAuth("/notes", "reader", "s3cret");
    const struct
    {
        const char *name;
        bool attached;
        bool answer;
        QString password;
        int status;
        QByteArray body;
        int asked;
    } cases[] = {
        {"no handler", false, false, {}, 401, "unauthorised", 0},
        {"the handler declines", true, false, {}, 401, "unauthorised", 1},
        {"a wrong password is offered once", true, true, "wrong", 401, "unauthorised", 1},
        {"the right password", true, true, "s3cret", 200, "notes", 1},
    };
    for (const auto &c : cases) {
        Ruvo::HTTPSocketAsync socket; // a new connection keeps no credentials
        QStringList realms;
        if (c.attached) {
            socket.AuthenticationRequested = [&](const QString &realm, QString &name, QString &password) {
                realms.append(realm);
                name = "reader";
                password = c.password;
                return c.answer;
            };
        }
        EXPECT_EQ(socket.GetSync(web.Url("/notes"), 5), c.body) << c.name;
        EXPECT_EQ(socket.HTTPStatusCode(), c.status) << c.name;
        EXPECT_EQ(realms, QStringList(c.asked, "test")) << c.name;
    }
}

// The three ways the asynchronous socket fetches: into memory, into a
// file, and waiting. Each returns the final status, or -1 when the
// transfer failed.
enum class Fetch { Content, File, Waiting };

int FetchWith(Ruvo::HTTPSocketAsync &socket, Fetch how, const QString &url, const QString &folder)
{
    if (how == Fetch::Waiting) {
        socket.GetSync(url, 5);
        return socket.LastError().message.isEmpty() ? socket.HTTPStatusCode() : -1;
    }
    QSignalSpy failed(&socket, &Ruvo::HTTPSocketAsync::Error);
    QSignalSpy content(&socket, &Ruvo::HTTPSocketAsync::ContentReceived);
    QSignalSpy files(&socket, &Ruvo::HTTPSocketAsync::FileReceived);
    static int made = 0;
    if (how == Fetch::File)
        socket.Get(url, folder + QStringLiteral("/download-%1").arg(++made), true);
    else
        socket.Get(url, true);
    if (!WaitFor([&] { return failed.size() + content.size() + files.size() == 1; }))
        return -1;
    if (!content.isEmpty())
        return content[0][1].toInt();
    return files.isEmpty() ? -1 : files[0][1].toInt();
}

// What each request a server saw carried as Authorization: "-" for none,
// else the name whose credentials it carried ("?" for any other).
QStringList Authorizations(const LocalUrlServer &server, const QString &name, const QMap<QString, QString> &known)
{
    QStringList seen;
    for (const LoggedRequest &request : server.Requests()) {
        const QString header = request.Header("Authorization");
        seen << name + " " + request.path + " "
                    + (header.isEmpty() ? QStringLiteral("-") : known.value(header, QStringLiteral("?")));
    }
    return seen;
}

const char *FetchName(Fetch how)
{
    return how == Fetch::Content ? "Get" : how == Fetch::File ? "Get into a file" : "GetSync";
}

// A fetch that two servers may see: the final status, and what the first
// server ("A") and then the other ("B") saw, as Authorizations writes it.
struct SeenByTwo
{
    const char *name;
    QString url;
    int status;
    QStringList seen;
};

// Fetches each case in each of the three ways on a new socket, which
// prepare may set up first, and checks what came of it.
void FetchEachWay(LocalUrlServer &first, LocalUrlServer &other, const QMap<QString, QString> &known,
                  const QList<SeenByTwo> &cases, const std::function<void(Ruvo::HTTPSocketAsync &)> &prepare = {})
{
    TestFolder folder;
    for (const Fetch how : {Fetch::Content, Fetch::File, Fetch::Waiting}) {
        for (const SeenByTwo &c : cases) {
            SCOPED_TRACE(std::string(FetchName(how)) + ", " + c.name);
            first.ClearRequests();
            other.ClearRequests();
            Ruvo::HTTPSocketAsync socket;
            if (prepare)
                prepare(socket);
            EXPECT_EQ(FetchWith(socket, how, c.url, folder.path()), c.status);
            EXPECT_EQ(Authorizations(first, "A", known) + Authorizations(other, "B", known), c.seen);
        }
    }
}

// The user information of an address answers a request for credentials
// only from that address's own origin (scheme, host and port): a redirect
// to another host, another name of the same host or another port gets
// none, however many hops away, while the origin itself may ask again
// after a redirect within it.
TEST_F(Sockets, CredentialsGoOnlyToTheOriginOfTheirAddress)
{
    LocalUrlServer other{true};
    const QString bob = "Basic " + QByteArray("bob:s3cret").toBase64();
    const QMap<QString, QString> known{{bob, "bob"}};
    const QString viaName = web.Url("/secure").replace("127.0.0.1", "localhost");
    web.Serve("/secure", "secret", "text/plain");
    web.RequireBasicAuth("/secure", "bob", "s3cret");
    other.Serve("/secure", "secret", "text/plain");
    other.RequireBasicAuth("/secure", "bob", "s3cret");
    web.Redirect("/to-other", other.Url("/secure"));
    web.Redirect("/to-name", viaName);
    web.Redirect("/to-self", web.Url("/secure"));
    web.Redirect("/to-hop", other.Url("/hop"));
    other.Redirect("/hop", other.Url("/secure"));
    web.Redirect("/asks-then-other", other.Url("/secure"));
    web.RequireBasicAuth("/asks-then-other", "bob", "s3cret");
    const auto asBob = [this](const char *path) { return web.Url(path).replace("https://", "https://bob:s3cret@"); };
    FetchEachWay(web, other, known,
                 {
                     {"another port", asBob("/to-other"), 401, {"A /to-other -", "B /secure -"}},
                     {"another name of the host", asBob("/to-name"), 401, {"A /to-name -", "A /secure -"}},
                     {"two hops away", asBob("/to-hop"), 401, {"A /to-hop -", "B /hop -", "B /secure -"}},
                     {"asked before the redirect", asBob("/asks-then-other"), 401,
                      {"A /asks-then-other -", "A /asks-then-other bob", "B /secure -"}},
                     {"within the origin", asBob("/to-self"), 200, {"A /to-self -", "A /secure -", "A /secure bob"}},
                 });
}

// An address's origin has its scheme's port when it names none, so that
// the same server asking with the port written out is answered, whichever
// way round; another port, scheme or host is not.
TEST(FetchAddress, AnAddressWithoutAPortAnswersItsSchemesPort)
{
    const struct
    {
        const char *address;
        bool forceSecure;
        const char *asking;
        bool answered;
    } cases[] = {
        {"https://bob:pw@example.org/feed.json", false, "https://example.org:443/feed.json", true},
        {"https://bob:pw@example.org/feed.json", false, "https://example.org/notes.html", true},
        {"https://bob:pw@example.org:443/feed.json", false, "https://example.org/feed.json", true},
        {"https://bob:pw@Example.ORG/feed.json", false, "HTTPS://example.org:443/feed.json", true},
        {"http://bob:pw@example.org/feed.json", true, "https://example.org:443/feed.json", true},
        {"https://bob:pw@example.org:8443/feed.json", false, "https://example.org:8443/feed.json", true},
        {"https://bob:pw@example.org/feed.json", false, "https://example.org:8443/feed.json", false},
        {"https://bob:pw@example.org:8443/feed.json", false, "https://example.org/feed.json", false},
        {"https://bob:pw@example.org/feed.json", false, "http://example.org:443/feed.json", false},
        {"https://bob:pw@example.org/feed.json", false, "https://www.example.org:443/feed.json", false},
        {"https://example.org/feed.json", false, "https://example.org:443/feed.json", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.address) + " asked by " + c.asking);
        const Ruvo::FetchAddress address = Ruvo::FetchAddress::Read(c.address, c.forceSecure);
        ASSERT_FALSE(address.Refused());
        QString name = "unset", password = "unset";
        EXPECT_EQ(address.AnswerFrom(QUrl(c.asking), name, password), c.answered);
        EXPECT_EQ(name, c.answered ? "bob" : "unset");
        EXPECT_EQ(password, c.answered ? "pw" : "unset");
    }
}

// Addresses without a port, as feeds have them, reached through a proxy
// that leads the https port to the test's server and 8443 to another. The
// waiting socket asks with the port written out; the asynchronous one with
// its reply's address, which has it written out after a redirect that
// writes it. Both answer their server, and neither another port.
TEST_F(Sockets, BothSocketsAnswerTheirServerAtTheSchemesPort)
{
    LocalUrlServer other{true};
    const QString bob = "Basic " + QByteArray("bob:s3cret").toBase64();
    const QMap<QString, QString> known{{bob, "bob"}};
    for (LocalUrlServer *server : {&web, &other}) {
        server->Serve("/secure", "secret", "text/plain");
        server->RequireBasicAuth("/secure", "bob", "s3cret");
    }
    web.Redirect("/to-443", "https://127.0.0.1:443/secure");
    web.Redirect("/to-8443", "https://127.0.0.1:8443/secure");
    TunnelProxy proxy({{"127.0.0.1:443", QUrl(web.BaseUrl()).port()}, {"127.0.0.1:8443", QUrl(other.BaseUrl()).port()}});
    const QByteArray proxyAddress = "http://127.0.0.1:" + QByteArray::number(proxy.Port());
    const ScopedVariable curlProxy("https_proxy", proxyAddress);
    const ScopedVariable noExceptions("no_proxy", ""), noExceptionsEither("NO_PROXY", "");

    const QString address = "https://bob:s3cret@127.0.0.1/secure";
    {
        SCOPED_TRACE("the waiting socket");
        Ruvo::HTTPSSocket socket;
        EXPECT_EQ(socket.Get(address, 5), "secret");
        EXPECT_EQ(socket.HTTPStatusCode(), 200);
        EXPECT_EQ(socket.SentURL(), "https://127.0.0.1:443/secure");
        EXPECT_EQ(Authorizations(web, "A", known), (QStringList{"A /secure -", "A /secure bob"}));
        const QList<QByteArray> asked = proxy.Asked();
        EXPECT_FALSE(asked.isEmpty());
        EXPECT_EQ(asked.count("127.0.0.1:443"), asked.size());
    }
    // Qt's own proxy settings never proxy a loopback address: the socket's
    // connection is given the proxy itself.
    const auto throughTheProxy = [&proxy](Ruvo::HTTPSocketAsync &socket) {
        socket.findChild<QNetworkAccessManager *>()->setProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", quint16(proxy.Port())));
    };
    FetchEachWay(web, other, known,
                 {
                     {"no port", address, 200, {"A /secure -", "A /secure bob"}},
                     {"redirected to the https port written out", QString(address).replace("/secure", "/to-443"), 200,
                      {"A /to-443 -", "A /secure -", "A /secure bob"}},
                     {"redirected to another port", QString(address).replace("/secure", "/to-8443"), 401,
                      {"A /to-8443 -", "B /secure -"}},
                 },
                 throughTheProxy);
}

// Credentials belong to the one request whose address held them: the next
// request of the same socket sends none unasked, and one whose address holds
// other credentials answers with those.
TEST_F(Sockets, ASocketRemembersNoCredentialsFromOneRequestToTheNext)
{
    const QString bob = "Basic " + QByteArray("bob:s3cret").toBase64();
    const QString carol = "Basic " + QByteArray("carol:pw").toBase64();
    const QMap<QString, QString> known{{bob, "bob"}, {carol, "carol"}};
    web.Serve("/secure", "secret", "text/plain");
    web.RequireBasicAuth("/secure", "bob", "s3cret");
    web.Serve("/open", "open", "text/plain");
    const QString asBob = web.Url("/secure").replace("https://", "https://bob:s3cret@");
    const struct
    {
        QString url;
        int status;
        QStringList seen;
    } steps[] = {
        {asBob, 200, {"A /secure -", "A /secure bob"}},
        {web.Url("/secure"), 401, {"A /secure -"}},
        {web.Url("/open"), 200, {"A /open -"}},
        {web.Url("/secure").replace("https://", "https://carol:pw@"), 401, {"A /secure -", "A /secure carol"}},
        {asBob, 200, {"A /secure -", "A /secure bob"}},
        {asBob, 200, {"A /secure -", "A /secure bob"}},
    };
    TestFolder folder;
    for (const Fetch how : {Fetch::Content, Fetch::File, Fetch::Waiting}) {
        Ruvo::HTTPSocketAsync socket;
        int step = 0;
        for (const auto &s : steps) {
            SCOPED_TRACE(std::string(FetchName(how)) + ", step " + std::to_string(++step));
            web.ClearRequests();
            EXPECT_EQ(FetchWith(socket, how, s.url, folder.path()), s.status);
            EXPECT_EQ(Authorizations(web, "A", known), s.seen);
        }
    }
}

TEST_F(Sockets, TheAsynchronousSocketReportsFailuresButNotItsOwnAborts)
{
    web.Hang("/slow");
    Ruvo::HTTPSocketAsync socket;
    QSignalSpy failed(&socket, &Ruvo::HTTPSocketAsync::Error);
    QSignalSpy received(&socket, &Ruvo::HTTPSocketAsync::ContentReceived);
    socket.Get(web.Url("/slow"), false);
    ASSERT_TRUE(WaitFor([&] { return web.Requests().size() == 1; }));
    socket.Get(web.Url("/slow"), false); // ends the first transfer
    socket.Disconnect();
    WaitFor([] { return false; }, 300);
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_TRUE(received.isEmpty());

    socket.Get(web.Url("/feed").replace("https://", "http://"), false);
    ASSERT_TRUE(WaitFor([&] { return failed.size() == 1; }));
    socket.Get("https://127.0.0.1:1/feed", false);
    ASSERT_TRUE(WaitFor([&] { return failed.size() == 2; }));
    EXPECT_FALSE(failed.last().at(0).value<Ruvo::TransferError>().message.isEmpty());
    socket.SetTimeoutSeconds(1);
    socket.Get(web.Url("/slow"), false);
    ASSERT_TRUE(WaitFor([&] { return failed.size() == 3; }, 5000));
    EXPECT_EQ(failed.last().at(0).value<Ruvo::TransferError>().message, "The transfer timed out.");
}

// A transfer that does not wait counts silence, not the whole transfer: a
// body that keeps coming in pieces arrives whole however long it takes, one
// that stops half-way fails with the time-out, in memory and into a file
// alike.
TEST_F(Sockets, TheTimeOutOfATransferThatDoesNotWaitCountsSilence)
{
    QByteArray body(64 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < body.size(); ++i)
        body[i] = char(i * 31);
    web.Trickle("/steady", body, 8 * 1024, 250);          // 8 pieces over 1.75 s
    web.Trickle("/stalls", body, 8 * 1024, 50, 24 * 1024); // silent after 3 pieces
    QTemporaryDir folder;
    Ruvo::HTTPSocketAsync socket;
    socket.SetTimeoutSeconds(1);
    QSignalSpy failed(&socket, &Ruvo::HTTPSocketAsync::Error);
    QSignalSpy content(&socket, &Ruvo::HTTPSocketAsync::ContentReceived);
    QSignalSpy files(&socket, &Ruvo::HTTPSocketAsync::FileReceived);

    QElapsedTimer clock;
    clock.start();
    socket.Get(web.Url("/steady"), false);
    ASSERT_TRUE(WaitFor([&] { return content.size() + failed.size() == 1; }));
    EXPECT_GT(clock.elapsed(), 1500);
    ASSERT_EQ(content.size(), 1);
    EXPECT_EQ(content[0][2].toByteArray(), body);
    socket.Get(web.Url("/steady"), folder.filePath("steady.zip"), false);
    ASSERT_TRUE(WaitFor([&] { return files.size() + failed.size() == 1; }));
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(socket.FileDigest(), QCryptographicHash::hash(body, QCryptographicHash::Md5).toHex());

    socket.Get(web.Url("/stalls"), false);
    ASSERT_TRUE(WaitFor([&] { return failed.size() == 1; }, 5000));
    EXPECT_EQ(failed.last().at(0).value<Ruvo::TransferError>().message, "The transfer timed out.");
    socket.Get(web.Url("/stalls"), folder.filePath("stalls.zip"), false);
    ASSERT_TRUE(WaitFor([&] { return failed.size() == 2; }, 5000));
    EXPECT_EQ(failed.last().at(0).value<Ruvo::TransferError>().message, "The transfer timed out.");
    EXPECT_EQ(content.size(), 1);
    EXPECT_EQ(files.size(), 1);
    EXPECT_FALSE(QFile::exists(folder.filePath("stalls.zip")));
    EXPECT_FALSE(socket.IsRunning());
}

// The waiting forms wait at most their time-out for the whole exchange: a
// server that keeps sending one byte a second does not hold them longer.
// Each fails with the time-out and leaves no file, and the server sees the
// client leave before it sent the whole body.
TEST_F(Sockets, TheWaitingFormsBoundTheWholeExchange)
{
    const QByteArray body = "12345678";
    QTemporaryDir folder;
    const struct
    {
        const char *name;
        const char *reason; // what the failure says
        std::function<QString(const QString &url, const QString &file)> fetch; // its failure, "" when it did not fail
    } forms[] = {
        {"synchronous socket", "Operation timed out after 2", [](const QString &url, const QString &) {
             Ruvo::HTTPSSocket socket;
             try {
                 socket.Get(url, 2);
             } catch (const RuvoException &error) {
                 return error.Message();
             }
             return QString();
         }},
        {"synchronous socket into a file", "answered false", [](const QString &url, const QString &file) {
             Ruvo::HTTPSSocket socket;
             return socket.Get(url, file, 2) ? QString() : QStringLiteral("answered false");
         }},
        {"GetSync", "The transfer timed out.", [](const QString &url, const QString &) {
             Ruvo::HTTPSocketAsync socket;
             socket.GetSync(url, 2);
             return socket.LastError().message;
         }},
        {"GetSync into a file", "The transfer timed out.", [](const QString &url, const QString &file) {
             Ruvo::HTTPSocketAsync socket;
             socket.GetSync(url, file, 2);
             return socket.LastError().message;
         }},
    };
    for (const auto &form : forms) {
        SCOPED_TRACE(form.name);
        LocalUrlServer slow(true);
        slow.Trickle("/slow", body, 1, 1000);
        const QString file = folder.filePath(QString::fromLatin1(form.name));
        const QString failure = form.fetch(slow.Url("/slow"), file);
        EXPECT_TRUE(failure.startsWith(QLatin1String(form.reason))) << failure.toStdString();
        EXPECT_FALSE(QFile::exists(file));
        EXPECT_TRUE(WaitFor([&] { return slow.TrickleAbandoned(); }));
        EXPECT_LT(slow.TrickledBytes(), body.size());
    }

    // The answer to a credential challenge is part of the exchange: a slow
    // challenge and a slow body are together bounded by the one time-out.
    LocalUrlServer slow(true);
    slow.Trickle("/slow", "1234", 1, 150);
    slow.RequireBasicAuth("/slow", "user", "pw");
    slow.SetDelay("/slow", 1200);
    Ruvo::HTTPSSocket socket;
    EXPECT_THROW(socket.Get(slow.Url("/slow").replace("https://", "https://user:pw@"), 2), RuvoException);
    EXPECT_TRUE(WaitFor([&] { return slow.TrickleAbandoned(); }));
    EXPECT_LT(slow.TrickledBytes(), 4);
}

TEST_F(Sockets, ErrorsNameAddressesWithoutTheirCredentials)
{
    Ruvo::HTTPSocketAsync socket;
    QSignalSpy failed(&socket, &Ruvo::HTTPSocketAsync::Error);
    socket.Get(QStringLiteral("http://user:s3-cr@t@127.0.0.1:1/feed"), false);
    ASSERT_TRUE(WaitFor([&] { return failed.size() == 1; }));
    EXPECT_EQ(failed.last().at(0).value<Ruvo::TransferError>().message,
              "Only https addresses can be fetched: http://127.0.0.1:1/feed");

    // A password that holds a "\", which both sockets would send as it is.
    const struct
    {
        const char *address;
        const char *shown;
    } refused[] = {
        {"ftp://bob:1234\\hunter2@127.0.0.1:1/feed", "ftp://127.0.0.1:1/feed"},
        {"http://bob:1234\\hunter2@127.0.0.1:1/feed", "http://127.0.0.1:1/feed"},
    };
    Ruvo::HTTPSSocket waiting;
    for (const auto &c : refused) {
        const QString message = QStringLiteral("Only https addresses can be fetched: ") + c.shown;
        socket.Get(QString::fromUtf8(c.address), false);
        ASSERT_TRUE(WaitFor([&] { return failed.size() == 2; })) << c.address;
        EXPECT_EQ(failed.takeLast().at(0).value<Ruvo::TransferError>().message, message);
        try {
            waiting.Get(QString::fromUtf8(c.address), 5);
            ADD_FAILURE() << "fetched " << c.address;
        } catch (const RuvoException &error) {
            EXPECT_EQ(error.Message(), message);
        }
    }
}

const qint64 MiB = 1024 * 1024;

struct Bound
{
    const char *name;
    bool intoFile;
    bool flood;          // an endless body with no length; otherwise `size` bytes, announced
    qint64 size;
    qint64 fileLimit;    // into a file: the configured bound
    qint64 freeSpace;    // into a file: the free space of its folder (negative: the real one)
    const char *message;
};

// Each bound ends its transfer as an error as soon as the body passes it,
// also when no length is announced (the flood would otherwise never end),
// and leaves no partial file.
TEST_F(Sockets, EveryBodyIsBoundedWhileItArrives)
{
    const Bound bounds[] = {
        {"content announced", false, false, 5 * MiB, 0, -1, "The server sent more than the 4 MiB allowed for this transfer."},
        {"content flooded", false, true, 0, 0, -1, "The server sent more than the 4 MiB allowed for this transfer."},
        {"file announced", true, false, 2 * MiB, MiB, -1, "The server sent more than the 1 MiB allowed for this transfer."},
        {"file flooded", true, true, 0, MiB, -1, "The server sent more than the 1 MiB allowed for this transfer."},
        {"free space announced", true, false, 2 * MiB, 1024 * MiB, MiB, "There is not enough free disk space for the download."},
        {"free space flooded", true, true, 0, 1024 * MiB, MiB, "There is not enough free disk space for the download."},
    };
    QTemporaryDir folder;
    for (const Bound &bound : bounds) {
        SCOPED_TRACE(bound.name);
        if (bound.flood)
            web.Flood("/big", QByteArray(64 * 1024, 'f'));
        else
            web.Serve("/big", QByteArray(bound.size, 'b'), "application/octet-stream");
        Ruvo::HTTPSocketAsync::SetFreeSpaceForTests(
            [&bound](const QString &) { return bound.freeSpace >= 0 ? bound.freeSpace : qint64(1) << 50; });
        Ruvo::HTTPSocketAsync socket;
        socket.SetTimeoutSeconds(30);
        socket.SetFileLimit(bound.fileLimit);
        QSignalSpy failed(&socket, &Ruvo::HTTPSocketAsync::Error);
        QSignalSpy content(&socket, &Ruvo::HTTPSocketAsync::ContentReceived);
        QSignalSpy file(&socket, &Ruvo::HTTPSocketAsync::FileReceived);
        const QString path = folder.filePath(QString::fromLatin1(bound.name));
        if (bound.intoFile)
            socket.Get(web.Url("/big"), path, true);
        else
            socket.Get(web.Url("/big"), true);
        ASSERT_TRUE(WaitFor([&] { return !failed.isEmpty(); }, 20000));
        WaitFor([] { return false; }, 50);
        const Ruvo::TransferError error = failed.first().at(0).value<Ruvo::TransferError>();
        EXPECT_EQ(error.message, bound.message);
        EXPECT_EQ(error.errorNumber, 299);
        EXPECT_EQ(failed.size(), 1);
        EXPECT_TRUE(content.isEmpty());
        EXPECT_TRUE(file.isEmpty());
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_FALSE(socket.IsRunning());
    }
    Ruvo::HTTPSocketAsync::SetFreeSpaceForTests(nullptr);
}

// Up to its bound a body arrives whole; a file's MD5 is computed on the way.
TEST_F(Sockets, BodiesUpToTheirBoundArriveWholeWithTheFilesDigest)
{
    QByteArray body(4 * MiB, Qt::Uninitialized);
    for (qsizetype i = 0; i < body.size(); ++i)
        body[i] = char((i * 7919) >> 3);
    web.Serve("/exact", body, "application/octet-stream");
    Ruvo::HTTPSocketAsync socket;
    EXPECT_EQ(socket.GetSync(web.Url("/exact"), 20), body);

    QTemporaryDir folder;
    const QString path = folder.filePath("exact.zip");
    socket.SetFileLimit(body.size());
    QSignalSpy file(&socket, &Ruvo::HTTPSocketAsync::FileReceived);
    socket.Get(web.Url("/exact"), path, true);
    ASSERT_TRUE(WaitFor([&] { return file.size() == 1; }, 20000));
    EXPECT_EQ(file.first().at(1).toInt(), 200);
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), body);
    EXPECT_EQ(socket.FileDigest(), QCryptographicHash::hash(body, QCryptographicHash::Md5).toHex());
}

// A full disk: the first failed write is reported, and blocks that keep
// coming (more than the writer queues) neither wait forever nor are kept.
TEST(DownloadWriter, AFullDiskFailsTheDownloadWithoutHoldingItsBlocks)
{
    const int fd = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    {
        Ruvo::DownloadWriter writer(fd);
        const QByteArray block(1024 * 1024, 'x');
        for (int i = 0; i < 40; ++i)
            writer.Append(block);
        QString digest;
        EXPECT_FALSE(writer.Finish(&digest));
        EXPECT_TRUE(writer.Failed());
        EXPECT_EQ(writer.Error(), QString::fromLocal8Bit(std::strerror(ENOSPC)));
        EXPECT_TRUE(digest.isEmpty());
    }
    ::close(fd);

    // The same blocks into a file: written whole, with their digest.
    QTemporaryDir folder;
    QFile file(folder.filePath("blocks"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    QByteArray all;
    {
        Ruvo::DownloadWriter writer(file.handle());
        for (int i = 0; i < 40; ++i) {
            const QByteArray block(100 * 1024 + i, char('a' + i % 26));
            all += block;
            writer.Append(block);
        }
        QString digest;
        ASSERT_TRUE(writer.Finish(&digest));
        EXPECT_EQ(digest, QCryptographicHash::hash(all, QCryptographicHash::Md5).toHex());
    }
    file.close();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), all);
}

} // namespace
