/*
 * Gathers live-data routines: current weather values and forecasts, fetched pictures, values
 * picked from JSON documents, localised date and time text, and helpers that fill dialog widgets.
 * Network calls go either straight through HttpClient or through HttpKit, and all of them are
 * bounded by the shared totalTimeoutMs and by a body limit. Fetch failures of any kind end in an
 * empty string or a null image rather than an error, so callers only test for emptiness. Long JSON
 * texts pass through Shown, and ICU date formatters are cached per locale and style.
 */
#include "model/KVApi.h"

#include "core/Config.h"
#include "core/HttpClient.h"
#include "core/JSONApi.h"
#include "core/SorvanApi.h"
#include "model/DesignFont.h"
#include "model/HttpKit.h"

#include <QBuffer>
#include <QButtonGroup>
#include <QAbstractButton>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QPainter>
#include <QPalette>
#include <QUrl>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>
#include <tuple>

namespace {

// Shared by every request made here and by HttpKit through TotalTimeoutMs; SetTotalTimeoutForTests
// changes it for the whole process.
int totalTimeoutMs = 10000;

// Largest picture decoded from a fetched body, in pixels.
constexpr qint64 MaxPicturePixels = 50LL * 1000 * 1000;

// A fetch of a user URL (a JSON document or a picture): the content-type
// header, basic authentication only with a user name (a bare password is
// handed over but sends nothing), and a connect time-out of one second.
void PrepareUserFetch(HttpKit &kit, const QString &contentType, const QString &user, const QString &password)
{
    kit.SetRequestHeader(QStringLiteral("Content-type"), contentType);
    // A user name turns basic authentication on. The password is copied even without a user name,
    // and in that case HttpClient sends nothing.
    if (!user.isEmpty()) {
        kit.BasicAuth = true;
        kit.Login = user;
    }
    if (!password.isEmpty())
        kit.Password = password;
    // A one-second connect limit, tighter than the five seconds GetForecast allows.
    kit.ConnectTimeout = 1;
}

// A JSON number (or a string holding one) as a double.
bool JsonNumber(const QJsonValue &v, double &out)
{
    if (v.isDouble()) {
        out = v.toDouble();
        return true;
    }
    // Strings are parsed in the C locale, so "21.5" reads as 21.5 whatever the user's locale;
    // infinities and NaN are refused.
    if (v.isString()) {
        bool ok = false;
        out = QLocale::c().toDouble(v.toString().trimmed(), &ok);
        return ok && qIsFinite(out);
    }
    return false;
}

// A number by a pattern of "0" (always shown) and "#" (shown only when
// significant) digits: minDecimals "0" and (maxDecimals - minDecimals) "#"
// after the separator, one "0" before it; no grouping.
QString FormatNumber(double value, int maxDecimals, int minDecimals, QLocale locale)
{
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    // For example, -0.04 with one decimal rounds to zero, becomes 0.0 and shows "0" rather than
    // "-0".
    if (std::round(value * std::pow(10.0, maxDecimals)) == 0)
        value = 0.0; // a value that rounds to zero shows no sign
    QString text = locale.toString(value, 'f', maxDecimals);
    if (maxDecimals > minDecimals) {
        const QString point = locale.decimalPoint();
        const QString zero = locale.zeroDigit();
        const int pointAt = text.indexOf(point);
        if (pointAt >= 0) {
            int keep = text.size();
            // Trailing zero digits are removed down to minDecimals. For example, 3.0 with one
            // decimal allowed and none required becomes "3", and 2.50 with two allowed becomes
            // "2.5".
            const int minKeep = pointAt + point.size() + minDecimals;
            while (keep > minKeep && QStringView(text).mid(keep - zero.size(), zero.size()) == zero)
                keep -= zero.size();
            // When every decimal has been removed, the decimal point goes too.
            if (keep == pointAt + point.size())
                keep = pointAt;
            text.truncate(keep);
        }
    }
    return text;
}

// The query value of a weather request: percent-encoded (RFC 3986, UTF-8),
// so that "&", "#" or "+" cannot change the request; spaces go as "%20"
// and a comma (as in "48.85,2.35") stays as it is.
QString QueryValue(const QString &text)
{
    // The comma is the only extra character left unencoded.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, ","));
}

QString WeatherAddress(const QString &path, const QString &key, const QString &location)
{
    QString base = Config::WeatherUrl();
    // Trailing slashes are dropped so the base joins the leading slash of path exactly once.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + path + QStringLiteral("?key=") + QueryValue(key) + QStringLiteral("&q=")
           + QueryValue(location);
}

QString FromIcu(const icu::UnicodeString &s)
{
    // ICU and QChar both hold UTF-16, so the buffer is copied unit for unit.
    return QString(reinterpret_cast<const QChar *>(s.getBuffer()), s.length());
}

// ICU formatters are costly to make and a date-time control formats at every
// paint, so they are kept per locale and style.
icu::DateFormat *Formatter(const QString &localeName, int dateStyle, int timeStyle)
{
    // The cache lives for the whole process, keyed by locale name plus both styles.
    static std::map<std::tuple<QString, int, int>, std::unique_ptr<icu::DateFormat>> cache;
    auto &slot = cache[{localeName, dateStyle, timeStyle}];
    // A formatter that ICU could not create leaves the slot null, so creation is tried again on
    // the next call.
    if (!slot) {
        const icu::Locale locale(localeName.toUtf8().constData());
        icu::DateFormat *f = nullptr;
        // A non-negative date style picks a date formatter; otherwise the time style is used.
        if (dateStyle >= 0)
            f = icu::DateFormat::createDateInstance(icu::DateFormat::EStyle(dateStyle), locale);
        else
            f = icu::DateFormat::createTimeInstance(icu::DateFormat::EStyle(timeStyle), locale);
        slot.reset(f);
    }
    return slot.get();
}

// Style index (0 short … 3 full) to ICU's style.
int IcuStyle(int index)
{
    static const int styles[] = {icu::DateFormat::kShort, icu::DateFormat::kMedium,
                                 icu::DateFormat::kLong, icu::DateFormat::kFull};
    // The index must lie in 0..3; GetDateTimeStyle never passes 4, the index of "none".
    return styles[index];
}

} // namespace

KVApi::KVApi() = default;

void KVApi::SetTotalTimeoutForTests(int milliseconds)
{
    totalTimeoutMs = milliseconds;
}

int KVApi::TotalTimeoutMs()
{
    return totalTimeoutMs;
}

// ---------------------------------------------------------------- weather

QString KVApi::GetCurrentCondition(const QString &key, const QString &location, qint64 index)
{
    // No request is made unless both key and location are given.
    if (key.isEmpty() || location.isEmpty())
        return {};

    HttpRequest request;
    request.method = "GET";
    request.url = WeatherAddress(QStringLiteral("/v1/current.json"), key, location);
    request.totalTimeoutMs = totalTimeoutMs;
    request.maxBodyBytes = MaxLiveValueBytes;
    request.webOnly = true;
    const HttpResponse response = HttpClient::Perform(request);
    // Only status 200 counts here, stricter than HttpKit's 2xx.
    if (!response.completed || response.status != 200)
        return {};

    QByteArray body = response.body;
    // CR LF pairs are removed before parsing; a body made only of them becomes empty and is
    // refused.
    body.replace("\r\n", "");
    if (body.isEmpty())
        return {};

    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject())
        return {};
    const QJsonValue current = doc.object().value(QLatin1String("current"));
    if (!current.isObject())
        return {};
    const QJsonObject c = current.toObject();

    struct Quantity
    {
        const char *field;
        int decimals; // -1: the value's own text
    };
    // Entry i matches the dialog's quantity member i. decimals is the largest count shown, with
    // none required.
    static const Quantity quantities[] = {
        {"temp_c", 1},      {"temp_f", 0},    {"humidity", -1}, {"pressure_mb", 0},
        {"pressure_in", 1}, {"precip_mm", 0}, {"precip_in", 1}, {"uv", 0},
    };
    // An index outside 0..7 yields an empty string.
    if (index < 0 || index > 7)
        return {};
    const Quantity &q = quantities[index];
    const QJsonValue v = c.value(QLatin1String(q.field));
    // Humidity keeps its JSON text, shortened by Shown when long.
    if (q.decimals < 0)
        return Shown(JSONApi::TextOf(v));
    double number = 0;
    if (!JsonNumber(v, number))
        return {};
    // The user's locale supplies the decimal point. For example, temp_c 21.36 shows "21.4" in an
    // English locale and "21,4" in a French one, and temp_f 70.6 shows "71".
    return FormatNumber(number, q.decimals, 0, QLocale());
}

void KVApi::GetForecast(QImage &picture, const QString &key, const QString &location, qint64 scale)
{
    if (picture.isNull())
        return;
    QPainter g(&picture);
    // The pen is black on light palettes and white on dark ones (lightness below 128).
    const bool dark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    g.setPen(dark ? Qt::white : Qt::black);
    g.setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));

    if (key.isEmpty() || location.isEmpty())
        return;

    HttpKit kit;
    // A five-second connect limit and the live-value body cap; HttpKit adds the shared total
    // time-out.
    kit.SetRequestHeader(QStringLiteral("Content-type"), QStringLiteral("application/json"));
    kit.ConnectTimeout = 5;
    kit.MaxBody = MaxLiveValueBytes;
    const QString reply =
        kit.QuickGetStr(WeatherAddress(QStringLiteral("/v1/forecast.json"), key, location)
                        + QStringLiteral("&days=3"));
    if (reply.isEmpty())
        return;

    const QJsonDocument doc = QJsonDocument::fromJson(reply.toUtf8());
    if (!doc.isObject())
        return;
    QJsonObject top = doc.object();
    // The days are accepted either under a "forecast" object or at the top level; a "forecast"
    // entry that is not an object ends the drawing.
    if (top.contains(QLatin1String("forecast"))) {
        const QJsonValue f = top.value(QLatin1String("forecast"));
        if (!f.isObject())
            return;
        top = f.toObject();
    }
    const QJsonValue days = top.value(QLatin1String("forecastday"));
    if (!days.isArray())
        return;
    const QJsonArray list = days.toArray();
    // At least three entries, all objects, are required before any drawing starts, so a malformed
    // list draws nothing.
    if (list.size() < 3)
        return;
    for (int i = 0; i < 3; ++i)
        if (!list.at(i).isObject())
            return;
    // Days are 120 design units apart, at x 0, 120 and 240 before scaling.
    for (int i = 0; i < 3; ++i)
        DrawForecast(g, i * 120, list.at(i).toObject(), scale);
}

void KVApi::DrawForecast(QPainter &g, int x, const QJsonObject &day, qint64 scale)
{
    // Converts design units to pixels: at scale 50, 120 becomes 60.0.
    const auto at = [scale](qint64 v) { return double(v * scale) / 100.0; };

    const QJsonValue dateValue = day.value(QLatin1String("date"));
    const QJsonValue dayValue = day.value(QLatin1String("day"));
    // A day missing its date, temperatures or icon text is skipped, and the other days still draw.
    if (!dateValue.isString() || !dayValue.isObject())
        return;
    const QJsonObject d = dayValue.toObject();
    double minimum = 0;
    double maximum = 0;
    if (!JsonNumber(d.value(QLatin1String("mintemp_c")), minimum)
        || !JsonNumber(d.value(QLatin1String("maxtemp_c")), maximum))
        return;
    const QJsonValue condition = d.value(QLatin1String("condition"));
    if (!condition.isObject())
        return;
    const QJsonValue icon = condition.toObject().value(QLatin1String("icon"));
    if (!icon.isString())
        return;
    const QString date = dateValue.toString();

    // The icon text is prefixed with "https:" and fetched without credentials; if the download
    // fails, the text is still drawn.
    const QImage picture = GetHTTPPicture(QStringLiteral("https:") + icon.toString(), {}, {});

    QFont font = g.font();
    // The temperatures use 16 design points, scaled; the date uses 20.
    DesignFont::SetSize(font, float(at(16)), g.device());
    g.setFont(font);
    g.setPen(QColor(255, 255, 255));

    if (!picture.isNull()) {
        g.save();
        g.setRenderHint(QPainter::SmoothPixmapTransform);
        g.drawImage(QRectF(at(x), at(30), at(picture.width()), at(picture.height())), picture);
        g.restore();
    }
    const QLocale c = QLocale::c();
    const QString degrees = QStringLiteral("\u00B0C");
    // Always one decimal in the C locale, so a minimum of 5 shows as 5.0 followed by the degree
    // sign.
    g.drawText(QPointF(at(x), at(120)), QStringLiteral("Min. ") + FormatNumber(minimum, 1, 1, c) + degrees);
    g.drawText(QPointF(at(x), at(140)), QStringLiteral("Max. ") + FormatNumber(maximum, 1, 1, c) + degrees);

    // day and month of a year-month-day date
    const QString dateText = date.right(2) + QLatin1Char('/') + date.mid(5, 2);
    DesignFont::SetSize(font, float(at(20)), g.device());
    g.setFont(font);
    // The date's baseline is at 20, above the icon that starts at 30, and it is indented 10 units
    // into the column.
    g.drawText(QPointF(at(x + 10), at(20)), dateText);
}

// ---------------------------------------------------------------- pictures

QImage KVApi::GetHTTPPicture(const QString &url, const QString &user, const QString &password)
{
    HttpKit kit;
    PrepareUserFetch(kit, QStringLiteral("image/jpeg"), user, password);
    QByteArray bytes = kit.QuickGet(url);
    if (!kit.LastMethodSuccess() || bytes.isEmpty())
        return {};

    // The reader works on the downloaded bytes in memory and detects the format from their
    // content.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // The size from the header is read before decoding, refusing pictures over MaxPicturePixels; a
    // picture whose size is unknown still goes on to read.
    if (size.isValid() && qint64(size.width()) * size.height() > MaxPicturePixels)
        return {};
    QImage picture;
    if (!reader.read(&picture))
        return {};
    return picture;
}

void KVApi::SetPicture(KVControl &c)
{
    // An empty address leaves the current image as it is.
    if (!c.value.isEmpty())
        c.image = GetHTTPPicture(c.value, c.username, c.password);
    // The stored autorefresh is the user's choice: an address that does not
    // answer on this machine must not switch it off in the next save.
    if (c.image.isNull())
        c.refresh_stopped = true;
    // image_check is set whether the fetch worked or not; refresh_stopped is only ever set here,
    // never cleared.
    c.image_check = true;
}

// ---------------------------------------------------------------- JSON

QString KVApi::GetJsonValue(const QString &url, const QString &path, const QString &user,
                            const QString &password)
{
    HttpKit kit;
    PrepareUserFetch(kit, QStringLiteral("application/json"), user, password);
    kit.MaxBody = MaxLiveValueBytes;
    const QString body = kit.QuickGetStr(url);
    // A fetch failure, a non-object document or a missing path all give an empty string.
    if (body.isEmpty())
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(body.toUtf8());
    if (!doc.isObject())
        return {};
    return Shown(Node(doc.object(), path));
}

QString KVApi::Shown(QString value)
{
    if (value.size() <= MaxShownChars)
        return value;
    // The text is cut to MaxShownChars - 1 units plus the ellipsis, so the result is exactly
    // MaxShownChars long, or one less when the cut would split a surrogate pair.
    qsizetype keep = MaxShownChars - 1;
    if (value.at(keep - 1).isHighSurrogate())
        --keep;
    value.truncate(keep);
    value += QChar(0x2026);
    return value;
}

QString KVApi::Node(const QJsonObject &object, const QString &path)
{
    // Walks one object level per step; a path whose last key names an object
    // looks that key up again inside it.
    QJsonObject current = object;
    QString rest = path;
    while (true) {
        // An empty path gives nothing, and so does a path ending in "->" after an object key.
        if (rest.isEmpty())
            return {};
        const QString separator = QStringLiteral("->");
        const int cut = rest.indexOf(separator);
        // For example, "main->temp" on {"main":{"temp":5}} looks up main, moves into it with rest
        // "temp", then returns the text of 5.
        const QString k = cut < 0 ? rest : rest.left(cut);
        const auto it = current.constFind(k);
        if (it == current.constEnd())
            return {};
        const QJsonValue v = it.value();
        if (!v.isObject())
            return JSONApi::TextOf(v);
        // Without a separator rest is kept, so the same key is looked up in the child: "a" on
        // {"a":{"a":1}} gives 1.
        if (cut >= 0)
            rest = rest.mid(cut + separator.size());
        current = v.toObject();
    }
}

// ---------------------------------------------------------------- date and time

QString KVApi::GetDateTimeStyle(const QString &style)
{
    static const QStringList words = {QStringLiteral("short"), QStringLiteral("medium"),
                                      QStringLiteral("long"), QStringLiteral("full"),
                                      QStringLiteral("none")};
    // An unknown word keeps the previous word's index, and a missing time part stays 0 (short).
    int current = 0;
    int dateIndex = 0;
    int timeIndex = 0;
    // For example, "long-none" gives date 2 and time 4, so only a long date; "medium" alone gives
    // a medium date and a short time; "x-full" gives a short date and a full time.
    const QStringList parts = style.split(QLatin1Char('-'));
    for (int i = 0; i < parts.size(); ++i) {
        for (int w = 0; w < words.size(); ++w)
            if (parts.at(i).compare(words.at(w), Qt::CaseInsensitive) == 0)
                current = w;
        if (i == 0)
            dateIndex = current;
        else
            timeIndex = current;
    }

    const QString localeName = QLocale().name();
    // The current moment in milliseconds, the unit that UDate uses.
    const UDate now = UDate(QDateTime::currentMSecsSinceEpoch());
    QString result;
    if (dateIndex != 4) {
        if (icu::DateFormat *f = Formatter(localeName, IcuStyle(dateIndex), -1)) {
            icu::UnicodeString text;
            f->format(now, text);
            // Only the date is title-cased, using the locale's rules; the time is not.
            text.toTitle(nullptr, icu::Locale(localeName.toUtf8().constData()));
            result = FromIcu(text);
        }
    }
    if (timeIndex == 4)
        return result;
    // A space separates date and time only when a date was written.
    if (!result.isEmpty())
        result += QLatin1Char(' ');
    if (icu::DateFormat *f = Formatter(localeName, -1, IcuStyle(timeIndex))) {
        icu::UnicodeString text;
        f->format(now, text);
        result += FromIcu(text);
    }
    return result;
}

// ---------------------------------------------------------------- dialog fields

void KVApi::SetConditionDay(QButtonGroup &button, const QString &mask)
{
    // Any mask other than seven characters long leaves the buttons untouched.
    if (mask.size() != 7)
        return;
    for (int i = 0; i < 7; ++i) {
        QAbstractButton *segment = button.button(i);
        // Button ids 0 to 6 must exist; a missing one throws after the earlier segments were
        // already set.
        if (!segment)
            throw std::out_of_range("day button has no segment " + std::to_string(i));
        const QChar ch = mask.at(i);
        // Characters other than 0 and 1 leave that segment unchanged.
        if (ch == QLatin1Char('0'))
            segment->setChecked(false);
        else if (ch == QLatin1Char('1'))
            segment->setChecked(true);
    }
}

void KVApi::SetConditionTime(QDateTimeEdit &picker, qint64 minutes)
{
    // A fixed local midnight: 135 minutes splits into 15 minutes and 2 hours, giving 02:15.
    const QDateTime start(QDate(2020, 1, 1), QTime(0, 0), Qt::LocalTime);
    const qint64 m = minutes % 60;
    const qint64 h = (minutes - m) / 60;
    picker.setDateTime(SorvanApi::AddMinutes(SorvanApi::AddHours(start, h), m));
}

bool KVApi::IsNumericPositive(const QString &text)
{
    // The text must first pass SorvanApi::IsNumeric; then a whole number, or failing that a
    // C-locale decimal, must be zero or more.
    if (!SorvanApi::IsNumeric(text))
        return false;
    bool ok = false;
    const qint64 whole = text.trimmed().toLongLong(&ok);
    if (ok)
        return whole >= 0;
    return QLocale::c().toDouble(text.trimmed(), &ok) >= 0 && ok;
}

void KVApi::InitDelay(QComboBox &menu)
{
    // Each row is a label and its tag in minutes, where 0 means no refresh; AddRowTag receives the
    // tag first.
    static const char *const rows[][2] = {
        {"No refresh", "0"},       {"Every 1 minute", "1"}, {"Every 5 minutes", "5"},
        {"Every 15 minutes", "15"}, {"Every 1 hour", "60"},
    };
    for (const auto &row : rows)
        SorvanApi::AddRowTag(&menu, QString::fromLatin1(row[1]), QString::fromLatin1(row[0]));
}
