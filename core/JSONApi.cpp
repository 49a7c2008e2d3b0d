#include "core/JSONApi.h"

#include "core/HexPicture.h"
#include "core/KelvoraException.h"
#include "core/Saturating.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

#include <cmath>
#include <cstring>

namespace {

// The integer a text reads as: its leading number (after blanks), truncated
// toward zero; 0 when it does not start with one.
qint64 integerOfText(const QString &text)
{
    static const QRegularExpression leadingNumber(
        QStringLiteral("^\\s*([+-]?(?:\\d+(?:\\.\\d*)?|\\.\\d+)(?:[eE][+-]?\\d+)?)"));
    const QRegularExpressionMatch match = leadingNumber.match(text);
    if (!match.hasMatch())
        return 0;
    const QString number = match.captured(1);
    bool ok = false;
    const qint64 whole = number.toLongLong(&ok);
    if (ok)
        return whole;
    return Saturating::ToInteger(number.toDouble());
}

// Reading a member of a JSON object's text (already known to be valid JSON)
// without parsing it into values.
class ObjectText
{
public:
    explicit ObjectText(QByteArrayView text) : at(text.data()), end(text.data() + text.size()) {}

    void SkipBlanks()
    {
        while (at < end && (*at == ' ' || *at == '\t' || *at == '\n' || *at == '\r'))
            ++at;
    }
    bool Take(char c)
    {
        SkipBlanks();
        if (at < end && *at == c) {
            ++at;
            return true;
        }
        return false;
    }
    bool AtEnd() const { return at >= end; }
    char Peek() const { return at < end ? *at : '\0'; }

    // A string at the cursor: its characters between the quotes, and
    // whether they hold an escape.
    bool String(QByteArrayView *content, bool *escaped)
    {
        if (!Take('"'))
            return false;
        const char *start = at;
        *escaped = false;
        for (;;) {
            const auto *quote = static_cast<const char *>(std::memchr(at, '"', size_t(end - at)));
            if (!quote)
                return false;
            // A quote after an odd number of backslashes is part of the text.
            const char *back = quote;
            while (back > start && back[-1] == '\\')
                --back;
            if (back != quote)
                *escaped = true;
            at = quote + 1;
            if ((quote - back) % 2 == 0)
                break;
        }
        if (!*escaped && std::memchr(start, '\\', size_t(at - 1 - start)))
            *escaped = true;
        *content = QByteArrayView(start, at - 1 - start);
        return true;
    }

    // Skips any value: a string, a number, a literal, or a nested object or
    // array, up to the comma or closing brace after it.
    bool SkipValue()
    {
        SkipBlanks();
        int depth = 0;
        while (!AtEnd()) {
            const char c = Peek();
            if (c == '"') {
                QByteArrayView ignored;
                bool escaped = false;
                if (!String(&ignored, &escaped))
                    return false;
                continue;
            }
            if (depth == 0 && (c == ',' || c == '}'))
                return true;
            if (c == '{' || c == '[')
                ++depth;
            else if (c == '}' || c == ']')
                --depth;
            ++at;
        }
        return false;
    }

private:
    const char *at;
    const char *end;
};

// The characters of the string under key in the top level of the object
// text, when it is one with no escapes and the key appears once (Qt keeps
// the last of repeated keys). False sends the caller to the parsed value.
bool memberText(const QByteArray &text, const QString &key, QByteArrayView *out)
{
    if (text.isEmpty())
        return false;
    const QByteArray wanted = key.toUtf8();
    ObjectText reader(text);
    if (!reader.Take('{'))
        return false;
    bool found = false;
    if (reader.Take('}'))
        return false;
    do {
        QByteArrayView name;
        bool nameEscaped = false;
        if (!reader.String(&name, &nameEscaped) || nameEscaped || !reader.Take(':'))
            return false;
        if (name == wanted) {
            reader.SkipBlanks();
            if (found || reader.Peek() != '"')
                return false;
            bool escaped = false;
            if (!reader.String(out, &escaped) || escaped)
                return false;
            found = true;
        } else if (!reader.SkipValue()) {
            return false;
        }
    } while (reader.Take(','));
    return found && reader.Take('}');
}

} // namespace

JSONApi::JSONApi() = default;

JSONApi::JSONApi(const QJsonObject &object) : mObject(object) {}

JSONApi::JSONApi(const QJsonArray &array) : mArray(array), mIsArray(true) {}

bool JSONApi::Parse(const QByteArray &text, JSONApi *out, QString *errorMessage)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (errorMessage)
            *errorMessage = QStringLiteral("Invalid JSON at offset %1: %2")
                                .arg(parseError.offset)
                                .arg(parseError.errorString());
        return false;
    }
    if (document.isObject()) {
        *out = JSONApi(document.object());
        out->mText = text;
    }
    else if (document.isArray())
        *out = JSONApi(document.array());
    else {
        if (errorMessage)
            *errorMessage = QStringLiteral("Invalid JSON: not an object or array");
        return false;
    }
    return true;
}

JSONApi JSONApi::Failure(const QString &message)
{
    JSONApi reply;
    reply.Set(QStringLiteral("error"), message);
    return reply;
}

QJsonValue JSONApi::Value(const QString &key) const
{
    if (!mIsArray)
        return mObject.value(key);
    bool ok = false;
    const qint64 index = key.toLongLong(&ok);
    if (!ok || index < 0 || index >= mArray.size())
        return QJsonValue(QJsonValue::Undefined);
    return mArray.at(qsizetype(index));
}

bool JSONApi::Has(const QString &key) const
{
    const QJsonValue value = Value(key);
    return !value.isUndefined() && !value.isNull();
}

void JSONApi::Set(const QString &key, const QJsonValue &value)
{
    mText.clear();
    if (mIsArray) {
        bool ok = false;
        const qint64 index = key.toLongLong(&ok);
        if (ok && index >= 0 && index < mArray.size())
            mArray[qsizetype(index)] = value;
        return;
    }
    mObject.insert(key, value);
}

QByteArray JSONApi::ToJson() const
{
    const QJsonDocument document = mIsArray ? QJsonDocument(mArray) : QJsonDocument(mObject);
    return document.toJson(QJsonDocument::Compact);
}

qint64 JSONApi::IntegerOf(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool() ? 1 : 0;
    case QJsonValue::Double: {
        const QVariant variant = value.toVariant();
        if (variant.typeId() == QMetaType::LongLong)
            return variant.toLongLong();
        return Saturating::ToInteger(value.toDouble());
    }
    case QJsonValue::String:
        return integerOfText(value.toString());
    default:
        return 0;
    }
}

QString JSONApi::TextOf(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QJsonValue::Double: {
        const QVariant variant = value.toVariant();
        if (variant.typeId() == QMetaType::LongLong)
            return QString::number(variant.toLongLong());
        const double number = value.toDouble();
        if (std::trunc(number) == number && std::fabs(number) < 9.0e15)
            return QString::number(qint64(number));
        return QString::number(number, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    default:
        return {};
    }
}

bool JSONApi::BooleanOf(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double:
        return value.toDouble() != 0.0;
    case QJsonValue::String: {
        const QString text = value.toString().trimmed();
        if (text.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0)
            return true;
        bool ok = false;
        const double number = text.toDouble(&ok);
        return ok && std::isfinite(number) && number != 0.0;
    }
    default:
        return false;
    }
}

bool JSONApi::ValBool(const QString &key) const
{
    return BooleanOf(Value(key));
}

QImage JSONApi::ValImage(const QString &key) const
{
    QByteArrayView digits;
    if (memberText(mText, key, &digits))
        return HexPicture::Decode(digits);
    return HexPicture::Decode(ValString(key).toLatin1());
}

qint64 JSONApi::ValInt(const QString &key) const
{
    return IntegerOf(Value(key));
}

JSONApi JSONApi::ValJSON(const QString &key) const
{
    const QJsonValue value = Value(key);
    if (value.isObject())
        return JSONApi(value.toObject());
    if (value.isArray())
        return JSONApi(value.toArray());
    if (value.isUndefined())
        throw KelvoraException(QStringLiteral("Key not found: %1").arg(key), 1);
    throw KelvoraException(QStringLiteral("Value under %1 is not a JSON object").arg(key), 2);
}

QString JSONApi::ValString(const QString &key) const
{
    return TextOf(Value(key));
}

bool JSONApi::IsFailure() const
{
    const QJsonValue error = Value(QStringLiteral("error"));
    switch (error.type()) {
    case QJsonValue::Undefined:
    case QJsonValue::Null:
        return false;
    case QJsonValue::Bool:
        return error.toBool();
    case QJsonValue::Double:
        return error.toDouble() != 0.0;
    case QJsonValue::String: {
        // Only a text that is exactly an integer 0 ("0", "-0", " 00 ") counts
        // as success; a message is a failure even though it reads as 0.
        bool ok = false;
        const qint64 number = error.toString().trimmed().toLongLong(&ok);
        return !(ok && number == 0);
    }
    default:
        return true; // an object or array in `error` is no success
    }
}

QString JSONApi::ErrorText() const
{
    return IsFailure() ? TextOf(Value(QStringLiteral("error"))) : QString();
}
