/*
 * Splits material text into tokens on two levels. CByteTokenizer reads and classifies single bytes
 * and counts lines; CTokenizer skips blanks and builds words, quoted texts, braces and newlines
 * from those bytes. A word is known to be over only when the byte after it has been read, and that
 * byte is put back for the next call.
 */
#include "VMTTokenizer.h"

#include "texturecodec/Readers.h"

namespace Texcodex::Materials {

static ByteType Classify(char byte) {
    switch (byte) {
    case '\r':
    case '\n':
        return ByteType::Newline;
    case ' ':
    case '\t':
    case '\v':
    case '\f':
        return ByteType::WhiteSpace;
    case '/':
        return ByteType::Slash;
    case '"':
        return ByteType::Quote;
    case '{':
        return ByteType::OpenBrace;
    case '}':
        return ByteType::CloseBrace;
    default:
        return ByteType::Other;
    }
}

ByteType CByteTokenizer::Next(char& byte) {
    if (bHasPending) {
        bHasPending = false;
        byte = cPending;
        if (ePending == ByteType::Newline && byte == '\n') ++uiLine;
        return ePending;
    }
    if (!reader.Read(byte)) return ByteType::End;
    // Only the line feed counts, so CR LF gives two Newline tokens but one more line.
    if (byte == '\n') ++uiLine;
    return Classify(byte);
}

void CByteTokenizer::PutBack(char byte, ByteType type) {
    // There is a single slot, so a second call before the next read would overwrite the first
    // byte.
    bHasPending = true;
    cPending = byte;
    ePending = type;
    // The line feed is counted again when it is read back.
    if (byte == '\n') --uiLine;
}

bool CTokenizer::Next(Token& token) {
    token.sText.clear();
    char byte = 0;
    ByteType type = bytes.Next(byte);
    while (type == ByteType::WhiteSpace)
        type = bytes.Next(byte);

    switch (type) {
    case ByteType::End:
        token.eType = TokenType::End;
        return true;
    case ByteType::Newline:
        token.eType = TokenType::Newline;
        return true;
    case ByteType::OpenBrace:
        token.eType = TokenType::OpenBrace;
        return true;
    case ByteType::CloseBrace:
        token.eType = TokenType::CloseBrace;
        return true;
    case ByteType::Slash:
        // One slash is no token by itself; two start a comment. A slash also ends an unquoted
        // word, so a value such as a/b has to be quoted.
        if (bytes.Next(byte) != ByteType::Slash) return Fail("expected comment string");
        // A comment stands for the line feed that ends it.
        for (;;) {
            type = bytes.Next(byte);
            if (type == ByteType::End) {
                token.eType = TokenType::End;
                return true;
            }
            // The test is on the byte and not on its class, so a carriage return does not end the
            // comment.
            if (byte == '\n') {
                token.eType = TokenType::Newline;
                return true;
            }
        }
    case ByteType::Quote:
        for (;;) {
            type = bytes.Next(byte);
            if (type == ByteType::End) return Fail("expected closing quote");
            if (type == ByteType::Newline) return Fail("newline in string");
            if (type == ByteType::Quote) break;
            // The check comes before the append, so a text of exactly MaxTokenLength bytes is
            // still accepted.
            if (token.sText.size() == MaxTokenLength) return Fail("string too long");
            token.sText.push_back(byte);
        }
        token.eType = TokenType::Quoted;
        return true;
    case ByteType::Other:
        token.sText.push_back(byte);
        for (;;) {
            type = bytes.Next(byte);
            if (type != ByteType::Other) {
                // The end is not a byte and cannot be put back; the next call asks the reader
                // again and has to be told the end once more.
                if (type != ByteType::End) bytes.PutBack(byte, type);
                break;
            }
            if (token.sText.size() == MaxTokenLength) return Fail("word too long");
            token.sText.push_back(byte);
        }
        token.eType = TokenType::Word;
        return true;
    case ByteType::WhiteSpace:
        break;
    }
    return Fail("unexpected token");
}

} // namespace Texcodex::Materials
