/*
 * Turns material text into a tree of nodes by recursive descent. Parse reads the shader name and
 * hands the braces to ParseBody, which calls itself for nested groups and ParseWordValue for
 * unquoted values. One token, current, is shared by the methods: each step looks at it and then
 * advances. Failures go through Fail, which stores the message and returns false, so that the
 * callers can pass the result straight up.
 */
#include "VMTParser.h"

#include <cctype>
#include <cstdio>

namespace Texcodex::Materials {

using Nodes::CVMTGroupNode;

// Deeper nesting than this is refused so that hostile input cannot exhaust the stack.
static constexpr uint32_t MaxGroupDepth = 256;

static bool IsName(const Token& token) {
    return token.eType == TokenType::Word || token.eType == TokenType::Quoted;
}

static bool ReadsAsInteger(const std::string& text) {
    size_t i = 0;
    // One sign is allowed but needs a digit after it: "-7" and "+7" pass, while "-" and the empty
    // text do not.
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    if (i == text.size()) return false;
    for (; i < text.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

// A decimal number: optional sign, digits with an optional fraction, optional exponent.
static bool ReadsAsFloat(const std::string& text) {
    size_t i = 0;
    auto digits = [&] {
        size_t start = i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
            ++i;
        return i - start;
    };
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    size_t mantissa = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa += digits();
    }
    // Digits on either side of the point are enough, so "5." and ".5" pass and "." does not.
    if (mantissa == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
        if (digits() == 0) return false;
    }
    // Anything left over rules the number out, so "1.5x" stays a string.
    return i == text.size();
}

bool CParser::Fail(const char* error) {
    char message[256];
    std::snprintf(message, sizeof message, "Error parsing material on line %u (%s).", tokens.GetLine(),
                  error);
    sMessage = message;
    return false;
}

bool CParser::Advance() {
    // An error from the tokenizer becomes the parser's message here, with the line it had reached.
    return tokens.Next(current) || Fail(tokens.Error());
}

bool CParser::SkipNewlines() {
    do {
        if (!Advance()) return false;
    } while (current.eType == TokenType::Newline);
    return true;
}

std::unique_ptr<CVMTGroupNode> CParser::Parse() {
    if (!SkipNewlines()) return nullptr;
    if (!IsName(current)) {
        Fail("expected shader name");
        return nullptr;
    }
    auto root = std::make_unique<CVMTGroupNode>(current.sText.c_str());
    if (!ParseBody(*root, false, 0) || !SkipNewlines()) return nullptr;
    // Lenient reading takes further top-level bodies as more entries of the root.
    while (bLenient && current.eType == TokenType::OpenBrace) {
        CVMTGroupNode extra("");
        if (!ParseBody(extra, true, 0) || !SkipNewlines()) return nullptr;
        // The entries are cloned because extra still owns its nodes and deletes them at the end of
        // this pass.
        for (uint32_t i = 0; i < extra.GetNodeCount(); ++i)
            root->AddNode(extra.GetNode(i)->Clone());
    }
    if (current.eType != TokenType::End) {
        Fail("expected end of file");
        return nullptr;
    }
    return root;
}

bool CParser::ParseBody(CVMTGroupNode& group, bool braceRead, uint32_t depth) {
    // The root body has depth 0, so 256 bodies may be open inside one another, the root's
    // included.
    if (depth >= MaxGroupDepth) return Fail("groups nested too deeply");
    if (!braceRead) {
        if (!SkipNewlines()) return false;
        if (current.eType != TokenType::OpenBrace) return Fail("expected open brace");
    }
    for (;;) {
        if (!SkipNewlines()) return false;
        if (current.eType == TokenType::CloseBrace) return true;
        if (bLenient && current.eType == TokenType::End) return true;
        if (!IsName(current)) return Fail("expected close brace or group name or attribute name");
        std::string name = current.sText;
        // The token after the name decides the kind of entry: a line end or an open brace starts a
        // group, and a word or quoted text is a value.
        if (!Advance()) return false;
        switch (current.eType) {
        case TokenType::Newline:
        case TokenType::OpenBrace:
            if (!ParseBody(*group.AddGroupNode(name.c_str()), current.eType == TokenType::OpenBrace,
                           depth + 1))
                return false;
            break;
        case TokenType::Quoted:
            // A quoted value stays a string even if it looks like a number. No line end is needed
            // after it, so another entry may follow on the same line.
            group.AddStringNode(name.c_str(), current.sText.c_str());
            break;
        case TokenType::Word:
            if (!ParseWordValue(group, name)) return false;
            break;
        default:
            return Fail("expected open brace or attribute value");
        }
    }
}

bool CParser::ParseWordValue(CVMTGroupNode& group, const std::string& name) {
    std::string value = current.sText;
    for (;;) {
        if (!Advance()) return false;
        if (current.eType != TokenType::Word) break;
        // The 1 counts the joining space, so the joined value keeps to the same limit as a single
        // token.
        if (value.size() + 1 + current.sText.size() > MaxTokenLength) return Fail("value too long");
        value += ' ';
        value += current.sText;
    }
    // Lenient reading also lets the text end right after the value.
    bool ends = current.eType == TokenType::Newline || (bLenient && current.eType == TokenType::End);
    if (!ends) return Fail("expected newline");
    // The type is chosen from the joined text: "3" is an integer, "3.0" a float and "1 2" a
    // string. Integers are tried first because the float test would accept them too.
    if (ReadsAsInteger(value))
        group.AddIntegerNode(name.c_str(), 0)->SetValue(value.c_str());
    else if (ReadsAsFloat(value))
        group.AddSingleNode(name.c_str(), 0.0f)->SetValue(value.c_str());
    else
        group.AddStringNode(name.c_str(), value.c_str());
    return true;
}

} // namespace Texcodex::Materials
