#pragma once

// The codec's last-error holder: every failure of the codec records its message here,
// replacing the previous one.

#include <string>

namespace Texcodex::Diagnostics {

class CError {
public:
    // Stores a copy of `message`; with `systemError` the description of the current errno
    // is appended.
    void Set(const char* message, bool systemError = false);
    void SetFormatted(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The stored text, or "".
    const char* Get() const { return text.c_str(); }
    void Clear() { text.clear(); }

private:
    std::string text;
};

} // namespace Texcodex::Diagnostics

namespace Texcodex {

// The library's one last-error holder.
Diagnostics::CError& LastError();

} // namespace Texcodex
