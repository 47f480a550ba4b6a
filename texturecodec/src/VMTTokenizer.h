#pragma once

// The two tokenizer levels of the material reader: bytes classified one at a time, and the
// tokens (words, quoted texts, braces, newlines) built from them.

#include <cstdint>
#include <string>

namespace Texcodex::IO::Readers {
class IReader;
}

namespace Texcodex::Materials {

enum class ByteType : uint32_t {
    End = 0,
    Newline = 1,
    WhiteSpace = 2,
    Slash = 3,
    Quote = 4,
    OpenBrace = 5,
    CloseBrace = 6,
    Other = 7,
};

// Reads the stream one byte at a time, with one byte of push-back, and counts lines.
class CByteTokenizer {
public:
    explicit CByteTokenizer(IO::Readers::IReader& reader) : reader(reader) {}

    ByteType Next(char& byte);
    void PutBack(char byte, ByteType type);
    uint32_t GetLine() const { return uiLine; }

private:
    IO::Readers::IReader& reader;
    uint32_t uiLine = 1;
    bool bHasPending = false;
    char cPending = 0;
    ByteType ePending = ByteType::End;
};

enum class TokenType : uint32_t {
    End = 0,
    Newline = 1,
    OpenBrace = 5,
    CloseBrace = 6,
    Word = 8,
    Quoted = 9,
};

struct Token {
    TokenType eType = TokenType::End;
    std::string sText;
};

// Words and quoted texts hold at most this many bytes.
inline constexpr size_t MaxTokenLength = 4095;

class CTokenizer {
public:
    explicit CTokenizer(IO::Readers::IReader& reader) : bytes(reader) {}

    // False on a lexical error; Error() then names it.
    bool Next(Token& token);
    const char* Error() const { return pError; }
    uint32_t GetLine() const { return bytes.GetLine(); }

private:
    bool Fail(const char* message) {
        pError = message;
        return false;
    }

    CByteTokenizer bytes;
    const char* pError = "";
};

} // namespace Texcodex::Materials
