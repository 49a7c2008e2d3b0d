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
    const char *Position() const { return at; }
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

// Printable ASCII only (the text's quotes and backslashes are already
// ruled out): no control characters or bytes beyond ASCII, so that the text
// reads the same as Latin-1 and as UTF-8.
bool plainText(QByteArrayView text)
{
    // A byte is plain when it lies in 0x20..0x7E, that is when it less 0x20
    // is at most 0x5E as an unsigned byte. Blocks of 64 bytes are checked
    // without a branch per byte, so that the compiler can use vector
    // instructions: pictures make these texts a megabyte long.
    const auto isBad = [](unsigned char c) { return static_cast<unsigned char>(c - 0x20) > 0x5E; };
    const auto *at = reinterpret_cast<const unsigned char *>(text.data());
    qsizetype left = text.size();
    constexpr qsizetype Block = 64;
    for (; left >= Block; at += Block, left -= Block) {
        unsigned bad = 0;
        for (qsizetype i = 0; i < Block; ++i)
            bad |= isBad(at[i]);
        if (bad)
            return false;
    }
    for (; left > 0; ++at, --left)
        if (isBad(*at))
            return false;
    return true;
}

} // namespace

JSONApi::JSONApi() = default;

JSONApi::JSONApi(const QJsonObject &object) : mObject(object) {}

JSONApi::JSONApi(const QJsonArray &array) : mArray(array), mIsArray(true) {}

// Copies the object text into *rest without its long plain texts of the top
// level (each left as ""), noted in *aside. False when there are none, or
// when the text is not an object whose top-level keys are plain and
// distinct: it is then parsed as it stands.
bool JSONApi::SetLongTextsAside(const QByteArray &text, QByteArray *rest, QList<LongText> *aside)
{
    ObjectText reader(text);
    if (!reader.Take('{') || reader.Take('}'))
        return false;
    QList<QByteArrayView> keys;
    const char *copied = text.constData();
    do {
        QByteArrayView key;
        bool escaped = false;
        if (!reader.String(&key, &escaped) || escaped || keys.contains(key) || !reader.Take(':'))
            return false;
        keys.append(key);
        reader.SkipBlanks();
        if (reader.Peek() != '"') {
            if (!reader.SkipValue())
                return false;
            continue;
        }
        const char *quote = reader.Position();
        QByteArrayView value;
        if (!reader.String(&value, &escaped))
            return false;
        if (!escaped && value.size() >= LongTextLength && plainText(value)) {
            rest->append(copied, quote - copied).append("\"\"");
            copied = reader.Position();
            aside->append({QString::fromUtf8(key), value.data() - text.constData(), value.size()});
        }
    } while (reader.Take(','));
    if (aside->isEmpty())
        return false;
    rest->append(copied, text.constData() + text.size() - copied);
    return true;
}

const JSONApi::LongText *JSONApi::FindLongText(const QString &key) const
{
    for (const LongText &text : mLongTexts)
        if (text.key == key)
            return &text;
    return nullptr;
}

QByteArrayView JSONApi::LongTextView(const LongText &text) const
{
    return QByteArrayView(mText.constData() + text.offset, text.length);
}

void JSONApi::KeepLongTexts(QJsonObject *object) const
{
    for (const LongText &text : mLongTexts)
        object->insert(text.key, QString::fromLatin1(LongTextView(text)));
}

QJsonObject JSONApi::Object() const
{
    QJsonObject object = mObject;
    KeepLongTexts(&object);
    return object;
}

bool JSONApi::Parse(const QByteArray &text, JSONApi *out, QString *errorMessage)
{
    if (text.size() > LongTextLength) {
        QByteArray rest;
        QList<LongText> aside;
        if (SetLongTextsAside(text, &rest, &aside)) {
            QJsonParseError restError;
            const QJsonDocument document = QJsonDocument::fromJson(rest, &restError);
            if (restError.error == QJsonParseError::NoError && document.isObject()) {
                *out = JSONApi(document.object());
                out->mText = text;
                out->mLongTexts = aside;
                return true;
            }
            // not valid as it stands: parsed whole below, which says why
        }
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (errorMessage)
            *errorMessage = QStringLiteral("Invalid JSON at offset %1: %2")
                                .arg(parseError.offset)
                                .arg(parseError.errorString());
        return false;
    }
    if (document.isObject())
        *out = JSONApi(document.object());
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
    if (!mIsArray) {
        if (const LongText *text = FindLongText(key))
            return QString::fromLatin1(LongTextView(*text));
        return mObject.value(key);
    }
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
    KeepLongTexts(&mObject);
    mLongTexts.clear();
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
    const QJsonDocument document = mIsArray ? QJsonDocument(mArray) : QJsonDocument(Object());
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
    if (const LongText *text = FindLongText(key))
        return HexPicture::Decode(LongTextView(*text));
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
