#pragma once

#include <QList>
#include <QString>
#include <QStringView>

// Splits HTML into text, tags and comments where the text engine of the
// notes view splits it. The view reads from the tokens what the engine
// keeps nowhere (the links that carry a target) and the plain text of
// notes it does not build; what it builds is decided on what the engine
// built (RuvoHTMLBounds). Every '<' opens a tag (white space may follow it);
// "<!--" runs to the next "-->" and other "<!" declarations to the next '>';
// a tag's name and each attribute name and value is a word, which a double
// or single quote may open (a quoted word runs to its closing quote, over
// '>' and '<' alike); a start tag ends at the first '>' after its
// attributes, and a '/' anywhere before that '>' closes the element at once.
// Entities are not decoded: a word that holds '&' is reported as such. The
// tokens refer to the markup, which must outlive them.
class RuvoHTMLTokenizer
{
public:
    enum class Kind { End, Text, StartTag, EndTag, Comment };

    struct Attribute
    {
        QString name;      // in lower case
        QStringView value; // as written, without its quotes
    };

    struct Token
    {
        Kind kind = Kind::End;
        QStringView text;            // Text: as written
        QString name;                // tags: in lower case; end tags without white space around it
        QList<Attribute> attributes; // start tags
        bool closed = false;         // start tags: a '/' before the closing '>'
        bool entityInName = false;   // the tag's name or an attribute's name holds '&'
    };

    explicit RuvoHTMLTokenizer(QStringView html);

    // The next token; Kind::End after the last.
    Token Next();

    // The most characters an entity takes after its '&', ';' included.
    static constexpr qsizetype MaxEntityLength = 9;

    // The character the entity at text[*at] stands for ("&amp;", "&#39;",
    // "&#x2019;" and the usual named ones), moving *at to its ';'; empty,
    // and *at unchanged, for one it does not know.
    static QString Entity(QStringView text, qsizetype *at);
    // The text with each entity Entity knows replaced by its character.
    static QString Decoded(QStringView text);

private:
    bool At(QChar c) const { return mPos < mHtml.size() && mHtml[mPos] == c; }
    void SkipSpace();
    void SkipPast(QChar c);
    QStringView Word();
    void ReadAttributes(Token &token);

    QStringView mHtml;
    qsizetype mPos = 0;
};
