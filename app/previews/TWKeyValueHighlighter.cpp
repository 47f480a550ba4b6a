/*
 * Colours key-value text one line at a time. The constructor turns the colour table into character
 * formats, and highlightBlock walks the line, choosing a format by the first character of each
 * token and by whether a key or a value is due.
 */
#include "app/previews/TWKeyValueHighlighter.h"

#include <QColor>

namespace {

struct RoleColour {
    TWKeyValueHighlighter::Role role;
    QColor colour;
    bool bold;
    bool italic;
};

// Each row names its role, so the rows may stand in any order.
const RoleColour Colours[] = {
    {TWKeyValueHighlighter::Key, QColor(0x1d, 0x4f, 0x91), true, false},
    {TWKeyValueHighlighter::Value, QColor(0xa3, 0x15, 0x15), false, false},
    {TWKeyValueHighlighter::Brace, QColor(0x55, 0x55, 0x55), true, false},
    {TWKeyValueHighlighter::Comment, QColor(0x3f, 0x7f, 0x3f), false, true},
    {TWKeyValueHighlighter::Condition, QColor(0x80, 0x40, 0x90), false, false},
    {TWKeyValueHighlighter::Directive, QColor(0x80, 0x40, 0x90), true, false},
};

// The length of the token at `start`: a quoted string (to its closing quote or the line's
// end, escapes skipped) or a bare word (to white space, a brace, a quote or a comment).
int tokenLength(const QString& text, int start) {
    int end = start;
    if (text[start] == QLatin1Char('"')) {
        for (++end; end < text.size() && text[end] != QLatin1Char('"'); ++end)
            if (text[end] == QLatin1Char('\\')) ++end;
        // Clamped because an unclosed quote, or a backslash at the line's end, carries the index
        // to or past the end: for a quote followed by ab, the size is 3 and min(4, 3) gives 3.
        return std::min<int>(end + 1, int(text.size())) - start;
    }
    // Only a double slash ends a word, so a path such as a/b stays whole.
    while (end < text.size() && !text[end].isSpace() && text[end] != QLatin1Char('{') &&
           text[end] != QLatin1Char('}') && text[end] != QLatin1Char('"') && !text.mid(end, 2).startsWith(QLatin1String("//")))
        ++end;
    return end - start;
}

} // namespace

TWKeyValueHighlighter::TWKeyValueHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {
    for (const RoleColour& entry : Colours) {
        QTextCharFormat& format = formats_[entry.role];
        format.setForeground(entry.colour);
        if (entry.bold) format.setFontWeight(QFont::Bold);
        format.setFontItalic(entry.italic);
    }
}

void TWKeyValueHighlighter::highlightBlock(const QString& text) {
    // Tokens alternate key, value on a line; a brace resets to a key.
    bool expectKey = true;
    // No state passes between lines, so a quote left open does not colour the next one.
    int i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c.isSpace()) {
            ++i;
        } else if (text.mid(i, 2) == QLatin1String("//")) {
            setFormat(i, int(text.size()) - i, formats_[Comment]);
            return;
        } else if (c == QLatin1Char('{') || c == QLatin1Char('}')) {
            setFormat(i, 1, formats_[Brace]);
            expectKey = true;
            ++i;
        } else if (c == QLatin1Char('[')) {
            // An unclosed bracket colours the rest of the line. The key or value turn is left as
            // it was.
            const qsizetype close = text.indexOf(QLatin1Char(']'), i);
            const int length = close < 0 ? int(text.size()) - i : int(close) - i + 1;
            setFormat(i, length, formats_[Condition]);
            i += length;
        } else {
            const int length = tokenLength(text, i);
            // Only a bare # counts; a quoted "#base" starts with the quote and is coloured as a
            // key.
            const bool directive = expectKey && c == QLatin1Char('#');
            setFormat(i, length, formats_[directive ? Directive : expectKey ? Key : Value]);
            // A directive takes the key's turn, so in #include "a.vmt" the file name is coloured
            // as a value.
            expectKey = !expectKey;
            // At least one step forward, so the loop must end.
            i += std::max(length, 1);
        }
    }
}
