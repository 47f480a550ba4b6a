#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

// Steam's KeyValues text ("key" "value" pairs and "key" { ... } blocks), as its library
// folders and app manifests are written. Keys are matched ignoring case.
namespace Gamewarden::KeyValues {

struct Node {
    QString key;
    QString value;              // a pair's value; empty for a block
    std::vector<Node> children; // a block's entries, in file order
    bool isBlock = false;
    int line = 0; // where the key stands, for messages

    // The first child of that key (ASCII case ignored), or null.
    const Node* child(QStringView name) const;
    // The value of the first child pair of that key, or an empty string.
    QString valueOf(QStringView name) const;
};

struct Limits {
    int maximumDepth = 32;
    qsizetype maximumBytes = 16 << 20;
};

// Parses the whole text into a synthetic root block holding the top-level entries. Quoted
// tokens take \\ \" \n \t escapes; bare tokens end at white space, braces or quotes; "//"
// starts a comment running to the end of the line; a platform condition ("[$LINUX]") after
// a token is skipped. Null with "line N: reason" in *error when the text is not KeyValues.
std::optional<Node> parse(const QByteArray& text, QString* error, const Limits& limits = {});

// Reads and parses a file; the error names the file's problem (unreadable, too large, or the
// parse error).
std::optional<Node> parseFile(const QString& path, QString* error, const Limits& limits = {});

} // namespace Gamewarden::KeyValues
