/*
 * Runs a local HTTPS service that answers the application's JSON requests, for development and
 * tests. Start opens the data store, has the certificate authority ensure a server certificate,
 * binds an httplib SSL server and runs its loop on a thread of its own. Stop wakes delayed
 * handlers, stops the server and joins that thread. Each POST to / reaches Serve, which logs the
 * request, applies any scripted fault for its action, and otherwise replies through PictureReply
 * or Handle; Handle dispatches on "action" against mStore. The request log and faults are shared
 * between the caller's thread and the server thread under mLogMutex.
 */
#include "tools/dev-service/DevService.h"


#include "tools/dev-service/CertificateAuthority.h"
#include "tools/dev-service/DevUpdateFeed.h"

#include <httplib.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

#include <openssl/rand.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string_view>

namespace {

// A request must carry exactly this guid, or Handle answers UnknownApplication.
const QString ApplicationGuid = QStringLiteral("4b2c7a10-d5e3-4f81-a9c6-0e3f5d8b2c47");

// Error numbers the service answers with.
enum ServiceError {
    NoError = 0,
    NotFound = 1,
    BadRequest = 2,
    AlreadyExists = 3,
    WrongPassword = 4,
    UnknownApplication = 5,
    UnknownAction = 6,
    StoreFailure = 7,
};

// The stored control fields and their JSON types.
enum class FieldType { Text, Integer, Boolean };
// controlData walks this list, so a request key missing from it is never stored. The type decides
// how a value is converted: numbers to text, digit texts to integers, and several spellings to
// booleans.
const QList<QPair<QString, FieldType>> &controlFields()
{
    static const QList<QPair<QString, FieldType>> fields = {
        {"name", FieldType::Text},         {"type", FieldType::Text},
        {"value", FieldType::Text},        {"prefix", FieldType::Text},
        {"sufix", FieldType::Text},        {"top", FieldType::Integer},
        {"left", FieldType::Integer},      {"width", FieldType::Integer},
        {"height", FieldType::Integer},    {"fontname", FieldType::Text},
        {"fontsize", FieldType::Integer},  {"fontbold", FieldType::Boolean},
        {"fontitalic", FieldType::Boolean}, {"fontunderline", FieldType::Boolean},
        {"fontalign", FieldType::Integer}, {"fontcolor", FieldType::Text},
        {"datetime_visible", FieldType::Boolean}, {"datetime_day", FieldType::Text},
        {"datetime_timestart", FieldType::Integer}, {"datetime_timestop", FieldType::Integer},
        {"resize", FieldType::Boolean},    {"autorefresh", FieldType::Boolean},
        {"delay", FieldType::Integer},     {"param", FieldType::Text},
        {"username", FieldType::Text},     {"password", FieldType::Text},
        {"enabled", FieldType::Boolean},   {"visible", FieldType::Boolean},
    };
    return fields;
}

QJsonObject failure(int error)
{
    return QJsonObject{{"error", error}};
}

// The "error" key is inserted last, so it replaces any "error" already in reply.
QJsonObject success(QJsonObject reply = {})
{
    reply.insert(QStringLiteral("error"), 0);
    return reply;
}

// The items are keyed "0", "1", … next to "count", not placed in a JSON array. For example, two
// projects give {"0":{…},"1":{…},"count":2,"error":0}.
QJsonObject list(const QList<QJsonObject> &items)
{
    QJsonObject reply = success({{"count", items.size()}});
    for (int i = 0; i < items.size(); ++i)
        reply.insert(QString::number(i), items.at(i));
    return reply;
}

// An integer sent as a JSON number or as a text of digits.
bool integerField(const QJsonObject &request, const char *key, qint64 *out)
{
    const QJsonValue value = request.value(QLatin1String(key));
    if (value.isDouble()) {
        // Only a whole number within the 64-bit range converts; the range
        // is checked first, since converting a number past it is undefined.
        const double number = value.toDouble();
        // -2^63 is exactly representable as a qint64 but 2^63 is not, hence >= on the low bound
        // and < on the high one. A NaN fails both comparisons and is refused through the negation.
        // For example, 3.0 gives 3, while 3.5 and 1e19 return false.
        if (!(number >= -9223372036854775808.0 && number < 9223372036854775808.0) || number != std::trunc(number))
            return false;
        *out = qint64(number);
        return true;
    }
    if (value.isString()) {
        bool ok = false;
        *out = value.toString().trimmed().toLongLong(&ok);
        return ok;
    }
    return false;
}

QString textField(const QJsonObject &request, const char *key)
{
    const QJsonValue value = request.value(QLatin1String(key));
    // QJsonValue::toInteger returns its default of 0 for a number that is not whole, so 42 becomes
    // "42" and 12.5 becomes "0". A boolean or a missing key gives an empty text.
    if (value.isDouble())
        return QString::number(value.toInteger());
    return value.toString();
}

// Examples: "TRUE" gives true, " 1 " gives true, while " true", "yes" and a missing value give
// false. Any non-zero number is true.
bool booleanOf(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isDouble())
        return value.toDouble() != 0.0;
    return value.toString().compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0
           || value.toString().trimmed() == QStringLiteral("1");
}

QJsonObject controlData(const QJsonObject &request)
{
    QJsonObject data;
    for (const auto &[key, type] : controlFields()) {
        const QJsonValue value = request.value(key);
        // Absent or null keys are skipped, so only fields the client sent are passed to the store.
        if (value.isUndefined() || value.isNull())
            continue;
        switch (type) {
        case FieldType::Text:
            data.insert(key, value.isDouble() ? QString::number(value.toInteger()) : value.toString());
            break;
        case FieldType::Integer: {
            qint64 number = 0;
            // integerField's result is not checked, so a value that does not parse is stored as 0.
            integerField(request, key.toLatin1().constData(), &number);
            data.insert(key, number);
            break;
        }
        case FieldType::Boolean:
            data.insert(key, booleanOf(value));
            break;
        }
    }
    return data;
}

// The alphabet has 57 characters. 256 % 57 is 28, so bytes from 228 to 255 are thrown away, and
// the 228 bytes kept map exactly four to each character. The loop runs until twelve characters
// have been kept.
QString randomPassword()
{
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    const int alphabetSize = int(sizeof alphabet) - 1;
    QString password;
    while (password.size() < 12) {
        unsigned char byte = 0;
        RAND_bytes(&byte, 1);
        if (byte < 256 - 256 % alphabetSize) // no modulo bias
            password.append(QLatin1Char(alphabet[byte % alphabetSize]));
    }
    return password;
}

// Pairs of hexadecimal digits. Checked character by character: a regular
// expression with a repeated group gives up on texts of picture size.
bool isHexText(const QString &text)
{
    // For example, "ff00" and "A9" pass, while "", "f" and "fg" fail.
    if (text.isEmpty() || text.size() % 2 != 0)
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F')))
            return false;
    }
    return true;
}

// Unlike the service's other replies, "error" here is a text, not a number.
std::string tooLargeReply()
{
    const QJsonObject reply{{"error", QStringLiteral("The request body is larger than the %1 bytes the service accepts")
                                          .arg(DevService::MaxBodyBytes)}};
    return QJsonDocument(reply).toJson(QJsonDocument::Compact).toStdString();
}

} // namespace

DevService::DevService(const QString &dataFolder) : mFolder(dataFolder), mStore(dataFolder) {}

DevService::~DevService()
{
    Stop();
}

QString DevService::BaseUrl() const
{
    const QString host = mHost.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(mHost) : mHost;
    return QStringLiteral("https://%1:%2").arg(host).arg(mPort);
}

QString DevService::CaFile() const
{
    // Before Start has set mCertificateFolder, this falls back to the data folder, the same
    // default Start uses.
    return CertificateAuthority(mCertificateFolder.isEmpty() ? mFolder : mCertificateFolder).CaFile();
}

bool DevService::Start(const QString &host, int port, QString *error, const QString &certificateFolder)
{
    // A second Start while the server exists returns true without binding again, even when host or
    // port differ.
    if (mServer)
        return true;
    if (!mStore.Open(error))
        return false;
    mCertificateFolder = certificateFolder.isEmpty() ? mFolder : certificateFolder;
    CertificateAuthority authority(mCertificateFolder);
    // The certificate only names localhost and the two loopback addresses, so a client can verify
    // the name only when it reaches the service through one of these.
    if (!authority.Ensure({QStringLiteral("localhost")}, {QStringLiteral("127.0.0.1"), QStringLiteral("::1")}, error))
        return false;

    const QByteArray certificate = QDir::toNativeSeparators(authority.CertificateFile()).toLocal8Bit();
    const QByteArray key = QDir::toNativeSeparators(authority.KeyFile()).toLocal8Bit();
    // httplib takes plain char paths, so the file names are converted to native separators and the
    // local 8-bit encoding.
    mServer = std::make_unique<httplib::SSLServer>(certificate.constData(), key.constData());
    if (!mServer->is_valid()) {
        if (error)
            *error = QStringLiteral("Cannot load the server certificate from %1").arg(mCertificateFolder);
        mServer.reset();
        return false;
    }
    // The body is read by the handler itself: the library's own reading
    // refuses a form-encoded body (the content type the application sends)
    // over 8 KiB. A body over MaxBodyBytes is answered 413.
    mServer->set_payload_max_length(size_t(MaxBodyBytes));
    // Only the library's own bare 413, with an empty body, is rewritten as the JSON message. Other
    // errors, and a 413 the POST handler already filled, are left as they are.
    mServer->set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request &, httplib::Response &res) {
        if (res.status != 413 || !res.body.empty())
            return httplib::Server::HandlerResponse::Unhandled;
        res.set_content(tooLargeReply(), "application/json");
        return httplib::Server::HandlerResponse::Handled;
    }));
    // The high keep-alive count lets one client connection carry very many requests before the
    // server closes it.
    mServer->set_keep_alive_max_count(100000);
    mServer->set_tcp_nodelay(true);
    // Idle kept-alive connections hold up Stop() until they time out.
    mServer->set_keep_alive_timeout(2);
    // With the content-reader form of Post, httplib hands the body over in pieces instead of
    // collecting it. Returning false from the callback stops reading once the body passes
    // MaxBodyBytes.
    mServer->Post("/", [this](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader) {
        std::string body;
        const bool read = reader([&body](const char *data, size_t length) {
            body.append(data, length);
            return body.size() <= size_t(MaxBodyBytes);
        });
        if (!read || body.size() > size_t(MaxBodyBytes)) {
            // httplib leaves res.status at -1 until it is set. A read stopped for size, or already
            // marked 413, gets the JSON 413 reply; any other failed read returns with whatever the
            // library set.
            if (res.status == -1 || res.status == 413 || body.size() > size_t(MaxBodyBytes)) {
                res.status = 413;
                res.set_content(tooLargeReply(), "application/json");
            }
            return;
        }
        Serve(req, body, res);
    });
    // The development update feed and its archives, once published.
    mServer->Get(R"(/update/desktop/([^/]+))", [this](const httplib::Request &req, httplib::Response &res) {
        QByteArray body;
        // The [^/]+ capture keeps the name within one path segment, and it is percent-decoded
        // before DevUpdateFeed looks it up.
        const QString name = QUrl::fromPercentEncoding(QByteArray::fromStdString(req.matches[1].str()));
        if (!DevUpdateFeed(mFolder).Read(name, &body)) {
            res.status = 404;
            res.set_content("Not published", "text/plain");
            return;
        }
        res.set_content(body.toStdString(), name.endsWith(QLatin1String(".zip")) ? "application/zip" : "text/plain");
    });

    // The listening socket takes SO_REUSEADDR alone, so that a restarted
    // service gets its port back at once while a port that another process
    // listens on stays refused. The library's default, SO_REUSEPORT, would
    // share the port with a second service (or any listener that sets it
    // too), and the kernel would then spread the connections between two
    // data folders.
    mServer->set_socket_options([](socket_t sock) {
        const int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    const std::string hostName = host.toStdString();
    // Port 0 asks for any free port, which bind_to_any_port returns. A failed bind gives -1 on the
    // fixed-port path, so any mPort ≤ 0 is a failure, and mPort is put back to 0.
    mPort = port == 0 ? mServer->bind_to_any_port(hostName) : (mServer->bind_to_port(hostName, port) ? port : -1);
    if (mPort <= 0) {
        if (error)
            *error = QStringLiteral("Cannot listen on %1:%2").arg(host).arg(port);
        mServer.reset();
        mPort = 0;
        return false;
    }
    mHost = host;
    {
        std::lock_guard lock(mStopMutex);
        // Clearing mStopping under its mutex means that, after a Stop and a new Start, fault
        // delays are no longer cut short at once.
        mStopping = false;
    }
    // The thread captures this, so Stop, which the destructor calls, must join it before the
    // object goes away.
    mThread = std::thread([this] { mServer->listen_after_bind(); });
    // The server only honours stop() once its loop runs: wait for it, so that
    // a Stop() right after Start() cannot leave the loop running forever.
    for (int i = 0; i < 5000 && !mServer->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void DevService::Stop()
{
    {
        std::lock_guard lock(mStopMutex);
        // mStopping is set and waiters are woken first, so a handler sleeping out a fault delay
        // returns at once and the join below does not wait for the full delay.
        mStopping = true;
    }
    mStopCondition.notify_all();
    if (mServer)
        mServer->stop();
    if (mThread.joinable())
        mThread.join();
    // The server is dropped only after its thread has ended; the next Start builds a new one,
    // while mStore stays open.
    mServer.reset();
}

void DevService::Wait()
{
    // Returns only once the listen loop has ended, for example after Stop on another thread.
    if (mThread.joinable())
        mThread.join();
}

QList<DevServiceRequest> DevService::Requests() const
{
    // Returns a copy taken under the lock, since the server thread keeps appending.
    std::lock_guard lock(mLogMutex);
    return mRequests;
}

void DevService::KeepRequestLog(bool keep)
{
    std::lock_guard lock(mLogMutex);
    mKeepRequestLog = keep;
    // Turning the log off also throws away what it already holds.
    if (!keep)
        mRequests.clear();
}

void DevService::ClearRequests()
{
    std::lock_guard lock(mLogMutex);
    mRequests.clear();
}

void DevService::SetFault(const QString &action, const DevServiceFault &fault)
{
    std::lock_guard lock(mLogMutex);
    mFaults.insert(action, fault);
}

void DevService::ClearFault(const QString &action)
{
    std::lock_guard lock(mLogMutex);
    mFaults.remove(action);
}

void DevService::ClearFaults()
{
    std::lock_guard lock(mLogMutex);
    mFaults.clear();
}

bool DevService::TakeFault(const QString &action, DevServiceFault *fault)
{
    std::lock_guard lock(mLogMutex);
    // The exact action is tried before the "*" wildcard. A request without a valid JSON object has
    // an empty action, so only "*" can match it. A fault marked once is removed when taken; any
    // other fault answers every matching request.
    for (const QString &key : {action, QStringLiteral("*")}) {
        auto it = mFaults.find(key);
        if (it == mFaults.end())
            continue;
        *fault = it.value();
        if (fault->once)
            mFaults.erase(it);
        return true;
    }
    return false;
}

void DevService::Serve(const httplib::Request &req, const std::string &body, httplib::Response &res)
{
    DevServiceRequest logged;
    logged.method = QByteArray::fromStdString(req.method);
    logged.path = QByteArray::fromStdString(req.path);
    logged.body = QByteArray::fromStdString(body);
    for (const auto &[name, value] : req.headers)
        logged.headers.append({QByteArray::fromStdString(name).toLower(), QByteArray::fromStdString(value)});
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(logged.body, &parseError);
    // A body that parses to an array or a scalar counts as invalid, just like text that is not
    // JSON.
    logged.jsonValid = parseError.error == QJsonParseError::NoError && document.isObject();
    if (logged.jsonValid) {
        logged.json = document.object();
        logged.action = logged.json.value(QStringLiteral("action")).toString();
    }
    {
        std::lock_guard lock(mLogMutex);
        // The request is logged before faults and handling, so it appears even when a fault
        // answers it.
        if (mKeepRequestLog)
            mRequests.append(logged);
    }

    DevServiceFault fault;
    // A fault is applied in a fixed order: first the delay, then the first reply kind that is set,
    // among status, raw body, non-JSON page, array and error value. Any later kinds are ignored. A
    // fault that only sets a delay falls through to normal handling afterwards.
    if (TakeFault(logged.action, &fault)) {
        if (fault.delayMs > 0) {
            std::unique_lock lock(mStopMutex);
            // The predicate makes the wait end early once Stop sets mStopping.
            mStopCondition.wait_for(lock, std::chrono::milliseconds(fault.delayMs), [this] { return mStopping; });
        }
        if (fault.httpStatus > 0) {
            res.status = fault.httpStatus;
            res.set_content("Scripted failure", "text/plain");
            return;
        }
        if (!fault.replyBody.isEmpty()) {
            res.set_content(fault.replyBody.toStdString(), "application/json");
            return;
        }
        if (fault.nonJsonBody) {
            res.set_content("<html><body>Not JSON</body></html>", "text/html");
            return;
        }
        if (fault.jsonArray) {
            res.set_content("[{\"error\":0}]", "application/json");
            return;
        }
        if (!fault.errorValue.isUndefined()) {
            const QJsonObject reply{{"error", fault.errorValue}};
            res.set_content(QJsonDocument(reply).toJson(QJsonDocument::Compact).toStdString(), "application/json");
            return;
        }
    }

    // This check comes after the faults, so a fault can still answer a malformed body.
    if (!logged.jsonValid) {
        res.status = 400;
        res.set_content("The body must be a JSON object", "text/plain");
        return;
    }
    std::string reply;
    // A GetPicture for a stored picture is written directly from its bytes. Every other request,
    // including a GetPicture for a missing picture, is answered by Handle.
    if (!PictureReply(logged.json, &reply))
        reply = QJsonDocument(Handle(logged.json)).toJson(QJsonDocument::Compact).toStdString();
    res.body = std::move(reply);
    // The body was moved in rather than passed to set_content, so the content type is set as a
    // header.
    res.set_header("Content-Type", "application/json");
}

// A stored picture's reply, written straight from its JPEG bytes: the
// hexadecimal text goes into the reply's JSON without passing through
// Unicode text. The keys come in the order every other reply has them
// (sorted). False for any other request, which Handle answers.
bool DevService::PictureReply(const QJsonObject &request, std::string *reply)
{
    qint64 id = 0;
    if (request.value(QStringLiteral("action")).toString() != QLatin1String("GetPicture")
        || request.value(QStringLiteral("guid")).toString() != ApplicationGuid || !integerField(request, "id", &id))
        return false;
    bool found = false;
    const QByteArray jpeg = mStore.PictureBytes(id, &found);
    if (!found)
        return false;
    static constexpr char digits[] = "0123456789abcdef";
    static constexpr std::string_view head = R"({"data":")";
    const std::string tail = R"(","error":0,"id":)" + std::to_string(id) + '}';
    // Sized once, then filled in place. For example, the bytes FF D8 FF with id 7 give 9 head
    // characters, 6 hex digits and the 19-character tail ","error":0,"id":7}, 34 in all.
    reply->resize(head.size() + size_t(jpeg.size()) * 2 + tail.size());
    char *out = reply->data();
    out = std::copy(head.begin(), head.end(), out);
    // Each byte becomes its high nibble then its low nibble, in lower case; for example, 0xD8
    // gives 'd' then '8'.
    for (const char byte : jpeg) {
        const auto value = static_cast<unsigned char>(byte);
        *out++ = digits[value >> 4];
        *out++ = digits[value & 15];
    }
    std::copy(tail.begin(), tail.end(), out);
    return true;
}

QJsonObject DevService::Handle(const QJsonObject &request)
{
    // The guid is checked before any action, GetPing included.
    if (request.value(QStringLiteral("guid")).toString() != ApplicationGuid)
        return failure(UnknownApplication);
    const QString action = request.value(QStringLiteral("action")).toString();
    qint64 id = 0;

    if (action == QLatin1String("GetPing"))
        return success({{"GetPing", "OK"}});

    if (action == QLatin1String("ExistProfil"))
        return success({{"id", mStore.AccountId(textField(request, "email"))}});

    if (action == QLatin1String("GetProfil")) {
        const QString email = textField(request, "email");
        if (!mStore.CheckPassword(email, textField(request, "password")))
            return failure(WrongPassword);
        // The password check has passed, so this email belongs to an existing account.
        QJsonObject profile = mStore.Account(mStore.AccountId(email));
        // The profile never carries the password back.
        profile.insert(QStringLiteral("password"), QString());
        return success(profile);
    }

    if (action == QLatin1String("SetProfil")) {
        const QString email = textField(request, "email").trimmed();
        const QString mode = textField(request, "mode");
        if (email.isEmpty())
            return failure(BadRequest);
        // A fresh password is made for either mode and only reaches the user through the store's
        // SendMail; the reply never carries it.
        const QString password = randomPassword();
        if (mode == QLatin1String("create")) {
            if (mStore.AccountId(email) != 0)
                return failure(AlreadyExists);
            if (mStore.CreateAccount(email, password) == 0)
                return failure(StoreFailure);
            mStore.SendMail(email, QStringLiteral("Your Kelvora account"),
                            QStringLiteral("Welcome to Kelvora.\n\nYour account is ready. Sign in with:\n"
                                           "Email: %1\nPassword: %2")
                                .arg(email, password));
            return success();
        }
        if (mode == QLatin1String("password")) {
            if (!mStore.SetPassword(email, password))
                return failure(NotFound);
            mStore.SendMail(email, QStringLiteral("Your new Kelvora password"),
                            QStringLiteral("A new password was requested for your Kelvora account.\n\n"
                                           "Email: %1\nPassword: %2")
                                .arg(email, password));
            return success();
        }
        return failure(BadRequest);
    }

    if (action == QLatin1String("ListProject")) {
        // A userid that is missing or not a whole number is refused as BadRequest.
        if (!integerField(request, "userid", &id))
            return failure(BadRequest);
        return list(mStore.Projects(id));
    }

    if (action == QLatin1String("GetProject")) {
        if (!integerField(request, "id", &id))
            return failure(BadRequest);
        const QJsonObject project = mStore.Project(id);
        return project.isEmpty() ? failure(NotFound) : success(project);
    }

    if (action == QLatin1String("SetProject")) {
        QJsonObject fields;
        // Only the keys present are updated; an integer that does not parse is skipped without any
        // error.
        for (const char *key : {"top", "left", "width", "height"}) {
            qint64 number = 0;
            if (request.contains(QLatin1String(key)) && integerField(request, key, &number))
                fields.insert(QLatin1String(key), number);
        }
        for (const char *key : {"name", "backcolor"})
            if (request.contains(QLatin1String(key)))
                fields.insert(QLatin1String(key), textField(request, key));
        qint64 client = 0;
        // A request without "id" but with a valid "client" creates a project, and the client must
        // be an existing account. When "id" is present, "client" is ignored and the project is
        // updated.
        if (!request.contains(QStringLiteral("id")) && integerField(request, "client", &client)) {
            if (mStore.Account(client).isEmpty())
                return failure(NotFound);
            fields.insert(QStringLiteral("client"), client);
            const qint64 created = mStore.InsertProject(fields);
            return created ? success({{"id", created}}) : failure(StoreFailure);
        }
        if (!integerField(request, "id", &id))
            return failure(BadRequest);
        // A false result from UpdateProject is reported as NotFound.
        return mStore.UpdateProject(id, fields) ? success({{"id", id}}) : failure(NotFound);
    }

    if (action == QLatin1String("DeleteProject")) {
        if (!integerField(request, "id", &id))
            return failure(BadRequest);
        return mStore.DeleteProject(id) ? success() : failure(NotFound);
    }

    if (action == QLatin1String("ListControl")) {
        if (!integerField(request, "project", &id))
            return failure(BadRequest);
        return list(mStore.Controls(id));
    }

    if (action == QLatin1String("SetControl")) {
        qint64 control = 0;
        // Both "project" and "id" must be whole numbers, or nothing is saved.
        if (!integerField(request, "project", &id) || !integerField(request, "id", &control))
            return failure(BadRequest);
        const qint64 saved = mStore.SaveControl(id, control, controlData(request));
        return saved ? success({{"id", saved}}) : failure(NotFound);
    }

    if (action == QLatin1String("DeleteAllControl")) {
        if (!integerField(request, "project", &id))
            return failure(BadRequest);
        if (mStore.Project(id).isEmpty())
            return failure(NotFound);
        const int removed = mStore.DeleteStaleControls(id);
        // The store signals failure with a negative count.
        return removed >= 0 ? success({{"count", removed}}) : failure(StoreFailure);
    }

    if (action == QLatin1String("GetPicture")) {
        if (!integerField(request, "id", &id))
            return failure(BadRequest);
        bool found = false;
        // When Serve calls Handle, this branch runs only after PictureReply has declined, so it
        // answers BadRequest or NotFound. A direct call to Handle returns the picture as a text
        // field.
        const QString data = mStore.Picture(id, &found); // served by PictureReply
        return found ? success({{"id", id}, {"data", data}}) : failure(NotFound);
    }

    if (action == QLatin1String("SetPicture")) {
        const QString data = textField(request, "data");
        // An empty, odd-length or non-hex text is refused before anything is stored.
        if (!isHexText(data))
            return failure(BadRequest);
        const qint64 created = mStore.InsertPicture(data);
        return created ? success({{"id", created}}) : failure(StoreFailure);
    }

    if (action == QLatin1String("DeletePicture")) {
        if (!integerField(request, "id", &id))
            return failure(BadRequest);
        return mStore.DeletePicture(id) ? success() : failure(NotFound);
    }

    if (action == QLatin1String("ListScreen")) {
        if (!integerField(request, "project", &id))
            return failure(BadRequest);
        // Project 0 gets an empty list without asking the store.
        return list(id == 0 ? QList<QJsonObject>() : mStore.Screens(id));
    }

    if (action == QLatin1String("GetScreen")) {
        const QJsonObject screen = mStore.ScreenByKey(textField(request, "uniquekey"));
        return screen.isEmpty() ? failure(NotFound) : success(screen);
    }

    if (action == QLatin1String("SetScreen")) {
        qint64 project = 0;
        if (!integerField(request, "project", &project))
            return failure(BadRequest);
        QJsonObject screen;
        // The screen is looked up by a positive id first, then by "uniquekey". Project 0 skips the
        // existence check and is passed to UpdateScreen as it is.
        if (integerField(request, "id", &id) && id > 0)
            screen = mStore.Screen(id);
        if (screen.isEmpty())
            screen = mStore.ScreenByKey(textField(request, "uniquekey"));
        if (screen.isEmpty())
            return failure(NotFound);
        if (project != 0 && mStore.Project(project).isEmpty())
            return failure(NotFound);
        id = screen.value(QStringLiteral("id")).toInteger();
        return mStore.UpdateScreen(id, project, textField(request, "name")) ? success({{"id", id}})
                                                                             : failure(StoreFailure);
    }

    // Any other action, a missing one included, ends here.
    return failure(UnknownAction);
}
