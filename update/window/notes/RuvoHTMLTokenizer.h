#pragma once

#include <QList>
#include <QString>
#include <QStringView>

// Splits release notes into text, tags and comments: the one reading of
// the notes from which the view writes the markup it shows
// (RuvoHTMLSanitizer) and the text it shows instead (RuvoHTMLBounds).
// Every '<' opens a tag (white space may follow it); "<!--" runs to the
// next "-->" and other "<!" declarations to the next '>'; a tag's name and
// each attribute name and value is a word, which a double or single quote
// may open (a quoted word runs to its closing quote, over '>' and '<'
// alike); a start tag ends at the first '>' after its attributes, and a '/'
// anywhere before that '>' closes the element at once. Entities are decoded
// by the caller (Entity, Decoded), once. The tokens refer to the markup,
// which must outlive them; reading it takes time in proportion to its
// length, whatever it holds.
class RuvoHTMLTokenizer
{
public:
    // Hidden: a token NextShown reads over, of what a page does not show.
    enum class Kind { End, Text, StartTag, EndTag, Comment, Hidden };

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
    };

    explicit RuvoHTMLTokenizer(QStringView html);

    // The next token; Kind::End after the last.
    Token Next();
    // The next token as a page shows it: what a head, script, style sheet
    // or title holds, with their own tags, comes as Kind::Hidden (a body
    // ends a head left open).
    Token NextShown();

    // The attributes a start tag reports, the first ones it holds.
    static constexpr qsizetype MaxAttributes = 32;
    // The most characters an entity takes after its '&', ';' included.
    static constexpr qsizetype MaxEntityLength = 9;

    // The character the entity at text[*at] stands for ("&amp;", "&#39;",
    // "&#x2019;" and the names HTML 4 gives), moving *at to its ';'; empty,
    // and *at unchanged, for one it does not know.
    static QString Entity(QStringView text, qsizetype *at);
    // The text with each entity Entity knows replaced by its character.
    static QString Decoded(QStringView text);
    // Whether the character is white space in markup.
    static bool IsWhiteSpace(QChar c);

private:
    bool At(QChar c) const { return mPos < mHtml.size() && mHtml[mPos] == c; }
    void SkipSpace();
    void SkipPast(QChar c);
    QStringView Word();
    void ReadAttributes(Token &token);

    QStringView mHtml;
    qsizetype mPos = 0;
    QString mHiddenUntil; // NextShown: the element whose end shows text again
};
