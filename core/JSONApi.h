#pragma once

#include <QByteArray>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

// One reply of the remote service: a JSON object (or, for a list item taken
// with ValJSON, possibly an array) with typed getters that fall back to a
// default when the key is missing or null.
//
// Envelope: a reply is a failure when it carries an `error` that is neither
// the number 0 nor a text reading exactly as the integer 0. Judge replies
// with IsFailure()/IsSuccess(), never with ValInt("error"): ValInt reads a
// failure message such as "Couldn't connect to server" as 0.
class JSONApi
{
public:
    JSONApi();                                  // an empty object
    explicit JSONApi(const QJsonObject &object);
    explicit JSONApi(const QJsonArray &array);

    // Parses JSON text. Returns false (and leaves *out untouched) when the
    // text is not a JSON object or array; *errorMessage then says why.
    static bool Parse(const QByteArray &text, JSONApi *out, QString *errorMessage = nullptr);

    // A reply that stands for a failed exchange: {"error": message}.
    static JSONApi Failure(const QString &message);

    // Getters: the key looked up with a default; missing and null give it.
    bool ValBool(const QString &key) const;
    QImage ValImage(const QString &key) const;    // null image when none
    qint64 ValInt(const QString &key) const;
    JSONApi ValJSON(const QString &key) const;    // throws KelvoraException
    QString ValString(const QString &key) const;

    // The shared envelope test; every caller judges replies with it.
    bool IsFailure() const;
    bool IsSuccess() const { return !IsFailure(); }
    // The `error` value as text (empty on success), for messages and logs.
    QString ErrorText() const;

    // Raw access.
    bool Has(const QString &key) const;           // present and not null
    QJsonValue Value(const QString &key) const;   // Undefined when missing
    void Set(const QString &key, const QJsonValue &value);
    bool IsArray() const { return mIsArray; }
    QJsonObject Object() const;
    QJsonArray Array() const { return mArray; }
    QByteArray ToJson() const;                    // compact text

    // Conversions the getters use, shared with other readers of JSON values.
    static qint64 IntegerOf(const QJsonValue &value);
    static QString TextOf(const QJsonValue &value);
    static bool BooleanOf(const QJsonValue &value);

private:
    QJsonObject mObject;
    QJsonArray mArray;
    bool mIsArray = false;
    // Long texts of plain characters in the top level of a parsed object (a
    // picture's digits) are not copied into mObject: they stay where they
    // are in the text the reply was parsed from, mText, until a getter asks
    // for them as text or the object changes. ValImage reads a picture from
    // there without converting it to text.
    struct LongText
    {
        QString key;
        qsizetype offset = 0;
        qsizetype length = 0;
    };
    static constexpr qsizetype LongTextLength = 1024;
    static bool SetLongTextsAside(const QByteArray &text, QByteArray *rest, QList<LongText> *aside);
    const LongText *FindLongText(const QString &key) const;
    QByteArrayView LongTextView(const LongText &text) const;
    void KeepLongTexts(QJsonObject *object) const;

    QByteArray mText;
    QList<LongText> mLongTexts;
};
