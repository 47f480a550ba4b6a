/*
 * Keeps the latest error text in one object per thread, so a failure on one thread does not
 * overwrite the message of another.
 */
#include "texturecodec/Error.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace Texcodex::Diagnostics {

void CError::Set(const char* message, bool systemError) {
    // Saved first because the string assignment below may allocate and change errno.
    const int savedErrno = errno;
    text = message != nullptr ? message : "";
    if (systemError && savedErrno != 0) {
        text += "\n\nSystem error: ";
        text += std::strerror(savedErrno);
    }
}

void CError::SetFormatted(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // The measuring pass uses up its argument list, so it works on a copy and the original stays
    // valid for the second pass.
    va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length < 0) {
        text = format;
    } else {
        std::vector<char> buffer(static_cast<size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, arguments);
        text.assign(buffer.data(), static_cast<size_t>(length));
    }
    va_end(arguments);
}

} // namespace Texcodex::Diagnostics

namespace Texcodex {

Diagnostics::CError& LastError() {
    thread_local Diagnostics::CError error;
    return error;
}

} // namespace Texcodex
