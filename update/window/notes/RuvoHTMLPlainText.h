#pragma once

#include <QString>
#include <QStringView>

#include <atomic>

// Writes release notes out as plain text, the second of the notes view's
// two writers (the first, RuvoHTMLSanitizer, writes them out as a page):
// the text of a page as lines, without its markup and what the page does
// not show (head, script, style, title), read with RuvoHTMLTokenizer.
//
// The text stays within the view's bounds (RuvoHTMLBounds): at most
// MaxCharacters characters in MaxBlocks lines, followed by a line "…" when
// the notes hold more, and no run of characters longer than MaxRunLength (a
// zero-width space breaks longer ones). Its clusters are cut line by line,
// as the layout reads each line (RuvoTextCut), and it holds no
// bidirectional formatting characters. Every line break is a '\n'.
class RuvoHTMLPlainText
{
public:
    // The plain text of the notes. A set cancel flag ends it within a
    // moment, with empty text.
    static QString Of(QStringView html, const std::atomic_bool &cancel);
};
