#pragma once

// The codec's last-error holder: every failure of the codec records its message in the one of
// the thread that failed, replacing the previous one.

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

// The calling thread's last-error holder: a failure on one thread never replaces the message
// another thread is about to read.
Diagnostics::CError& LastError();

} // namespace Texcodex
