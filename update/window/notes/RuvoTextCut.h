#pragma once

#include <QString>

class QTextDocument;

// Cuts from the text of release notes what costs the text engine far more
// than it shows.
//
// The engine shapes and breaks lines cluster by cluster, and its cost grows
// faster than the length of a cluster: a letter under ninety thousand
// accents keeps it busy for seconds, and so do long runs of anything else
// that joins one cluster (vowel signs, variation selectors, Hangul jamo,
// joined emoji, prepended concatenation marks). Unicode's Stream-Safe Text
// Format bounds what real text needs at 30 non-starters in a row; here every
// grapheme cluster keeps at most MaxClusterLength code points: its first 30
// and its last, the rest goes. What is left looks the same: marks beyond
// that stack on one another in the same place.
//
// What is kept never joins its neighbours: read again, the text holds no
// cluster longer than MaxClusterLength. The last code point is kept because
// it is what parted the cluster from the next one (a space after prepended
// marks, the last jamo of a syllable). Two rules look further back than
// that (regional indicators join in pairs, an emoji joined by ZWJ needs the
// emoji before the ZWJ), so each cut is read again with the code point that
// follows it; where the kept part would still join, the cluster keeps its
// first 29 and its last two, and failing that its first 30 and a zero width
// space (a control: nothing joins it on either side). For some scripts
// (Indic, Thai, Tibetan, Myanmar, Khmer) Qt finds clusters by syllables
// within each run of the script, and text far from a cut decides where
// such a run begins; so the whole text is read again after each pass. At
// most two passes cut; a last one parts whatever is still too long with
// zero width spaces and removes nothing.
class RuvoTextCut
{
public:
    static constexpr qsizetype MaxClusterLength = 31;

    // The text with every cluster cut to MaxClusterLength code points, each
    // line on its own, as a plain-text document lays out each of its blocks
    // (a line ends at "\n", "\r", U+2029, U+FDD0 or U+FDD1).
    static QString Clusters(const QString &text);
    // Cuts the clusters of every block of the document the same way.
    static void Clusters(QTextDocument &document);
    // Whether the character ends a block of a plain-text document.
    static bool EndsBlock(QChar c);
};
