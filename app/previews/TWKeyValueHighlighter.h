#pragma once

#include <QSyntaxHighlighter>
#include <QTextCharFormat>

// Colours the key-value text of materials, resource files and Steam's .vdf files: keys,
// values, braces, comments, conditions ([$WIN32]) and directives (#include, #base).
class TWKeyValueHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    enum Role { Key, Value, Brace, Comment, Condition, Directive };
    explicit TWKeyValueHighlighter(QTextDocument* document);
    QTextCharFormat formatFor(Role role) const { return formats_[role]; }

protected:
    void highlightBlock(const QString& text) override;

private:
    QTextCharFormat formats_[6];
};
