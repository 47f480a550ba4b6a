/*
 * Turns KeyValues text into a tree of nodes in one pass. A tokenizer cuts the bytes into strings
 * and braces, and a recursive function asks it for one token at a time and builds each block from
 * them. The tokenizer's position and line number are shared by all levels of the recursion, so a
 * nested call stops right after its closing brace and its caller goes on from there. The first
 * error ends the whole parse, and no partial tree is returned.
 */
#include "KeyValues.h"

#include <QFile>

namespace Gamewarden::KeyValues {
namespace {

// A default token is an End token, so at the end of the text next() only has to set the line. An
// empty string in quotes is still a String, which tells it apart from the end.
struct Token {
    enum Kind { End, Open, Close, String } kind = End;
    QByteArray text;
    int line = 0;
};

class Tokenizer {
public:
    explicit Tokenizer(const QByteArray& text) : text_(text) {
        if (text_.startsWith("\xEF\xBB\xBF")) at_ = 3; // a byte-order mark some editors leave
    }

    // The next token, or nullopt with *error set.
    std::optional<Token> next(QString* error) {
        skipSpaceAndComments();
        Token token;
        token.line = line_;
        if (at_ >= text_.size()) return token;
        const char c = text_.at(at_);
        if (c == '{' || c == '}') {
            ++at_;
            token.kind = c == '{' ? Token::Open : Token::Close;
            return token;
        }
        token.kind = Token::String;
        if (c == '"') return quoted(token, error);
        // The first character is no space, brace or quote, so at least one is taken and the parser
        // moves on. Comments are not looked for here: a bare a//b stays one token.
        while (at_ < text_.size() && !isSpace(text_.at(at_)) && !isDelimiter(text_.at(at_)))
            token.text.append(text_.at(at_++));
        return token;
    }

    // Skips a "[$CONDITION]" that follows a token on the same line.
    void skipCondition() {
        // Looks ahead with its own index, so at_ stays put unless a whole condition is found. A
        // skipped condition holds no newline, so line_ needs no update.
        qsizetype look = at_;
        while (look < text_.size() && (text_.at(look) == ' ' || text_.at(look) == '\t'))
            ++look;
        if (look >= text_.size() || text_.at(look) != '[') return;
        const qsizetype close = text_.indexOf(']', look);
        const qsizetype newline = text_.indexOf('\n', look);
        if (close < 0 || (newline >= 0 && newline < close)) return;
        at_ = close + 1;
    }

    int line() const { return line_; }

private:
    static bool isSpace(char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
    }
    static bool isDelimiter(char c) { return c == '{' || c == '}' || c == '"'; }

    void skipSpaceAndComments() {
        while (at_ < text_.size()) {
            const char c = text_.at(at_);
            if (c == '\n') {
                ++line_;
                ++at_;
            } else if (isSpace(c)) {
                ++at_;
            } else if (c == '/' && at_ + 1 < text_.size() && text_.at(at_ + 1) == '/') {
                // Stops before the newline, so that the next round counts it.
                while (at_ < text_.size() && text_.at(at_) != '\n')
                    ++at_;
            } else {
                break;
            }
        }
    }

    std::optional<Token> quoted(Token& token, QString* error) {
        ++at_; // the opening quote
        while (at_ < text_.size()) {
            char c = text_.at(at_++);
            if (c == '"') return token;
            if (c == '\n') ++line_;
            // The escaped character is taken together with its backslash, so \" does not end the
            // text. For an unknown pair such as \G both characters are kept.
            if (c == '\\' && at_ < text_.size()) {
                const char escaped = text_.at(at_++);
                c = escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
                if (escaped != '\\' && escaped != '"' && escaped != 'n' && escaped != 't')
                    token.text.append('\\'); // an unknown escape stays as written
            }
            token.text.append(c);
        }
        *error = QStringLiteral("line %1: the quoted text opened here has no closing quote").arg(token.line);
        return std::nullopt;
    }

    // Held by reference: the array must outlive the tokenizer, as the argument of parse() does.
    const QByteArray& text_;
    qsizetype at_ = 0;
    int line_ = 1;
};

// Parses entries into `block` until its closing brace (or the end, for the root).
bool parseEntries(Tokenizer& tokens, Node& block, int depth, const Limits& limits, QString* error) {
    for (;;) {
        const std::optional<Token> key = tokens.next(error);
        if (!key) return false;
        if (key->kind == Token::End) {
            if (depth == 0) return true;
            *error = QStringLiteral("line %1: the file ends inside the block \"%2\" opened at line %3")
                         .arg(key->line)
                         .arg(block.key)
                         .arg(block.line);
            return false;
        }
        if (key->kind == Token::Close) {
            if (depth > 0) return true;
            *error = QStringLiteral("line %1: a closing brace without a block").arg(key->line);
            return false;
        }
        if (key->kind == Token::Open) {
            *error = QStringLiteral("line %1: a block without a key").arg(key->line);
            return false;
        }
        // Conditions are dropped without being evaluated, so entries meant for other platforms
        // stay in the tree. Left in place, this one would be read as the key's value.
        tokens.skipCondition();
        Node node;
        node.key = QString::fromUtf8(key->text);
        node.line = key->line;
        const std::optional<Token> value = tokens.next(error);
        if (!value) return false;
        if (value->kind == Token::String) {
            node.value = QString::fromUtf8(value->text);
            tokens.skipCondition();
        } else if (value->kind == Token::Open) {
            // Bounds the recursion, and so the stack a deeply nested text can use. The root is
            // depth 0: with a maximum of 32, the 32nd nested block passes and the 33rd fails.
            if (depth + 1 > limits.maximumDepth) {
                *error = QStringLiteral("line %1: blocks nest deeper than %2 levels")
                             .arg(value->line)
                             .arg(limits.maximumDepth);
                return false;
            }
            node.isBlock = true;
            if (!parseEntries(tokens, node, depth + 1, limits, error)) return false;
        } else {
            *error = QStringLiteral("line %1: the key \"%2\" has no value").arg(key->line).arg(node.key);
            return false;
        }
        block.children.push_back(std::move(node));
    }
}

} // namespace

// Searches in file order, so the first of several equal keys wins. The pointer leads into this
// node's children and dies with them.
const Node* Node::child(QStringView name) const {
    for (const Node& node : children)
        if (node.key.compare(name, Qt::CaseInsensitive) == 0) return &node;
    return nullptr;
}

QString Node::valueOf(QStringView name) const {
    const Node* node = child(name);
    return node && !node->isBlock ? node->value : QString();
}

std::optional<Node> parse(const QByteArray& text, QString* error, const Limits& limits) {
    QString scratch;
    // Lets the tokenizer and parseEntries() write to *error without testing for null.
    if (!error) error = &scratch;
    if (text.size() > limits.maximumBytes) {
        *error = QStringLiteral("larger than %1 bytes").arg(limits.maximumBytes);
        return std::nullopt;
    }
    Tokenizer tokens(text);
    Node root;
    root.isBlock = true;
    if (!parseEntries(tokens, root, 0, limits, error)) return std::nullopt;
    return root;
}

std::optional<Node> parseFile(const QString& path, QString* error, const Limits& limits) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = file.errorString();
        return std::nullopt;
    }
    if (file.size() > limits.maximumBytes) {
        if (error) *error = QStringLiteral("larger than %1 bytes").arg(limits.maximumBytes);
        return std::nullopt;
    }
    // Sized by the file, not the limit: a buffer of the limit for every small manifest costs more than
    // reading it. One byte more shows a file that grew past the limit meanwhile.
    const QByteArray text = file.read(std::min<qint64>(file.size(), limits.maximumBytes) + 1);
    // A failed read can still hand back some bytes, which must not be parsed as if they were the
    // file.
    if (file.error() != QFileDevice::NoError) {
        if (error) *error = file.errorString();
        return std::nullopt;
    }
    // The extra byte takes effect here: a text of the limit plus one is refused by the size test
    // in parse().
    return parse(text, error, limits);
}

} // namespace Gamewarden::KeyValues
