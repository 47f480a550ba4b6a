/*
 * Formats printf-style messages and hands each line to the installed sink or, when there is none,
 * to syslog and on request to stderr. One mutex guards the sink while it is exchanged and while it
 * runs.
 */
#include "texturecodec/Log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <syslog.h>
#include <utility>
#include <vector>

namespace Texcodex::Log {
namespace {

std::mutex& SinkMutex() {
    static std::mutex mutex;
    return mutex;
}

Sink& CurrentSink() {
    static Sink sink;
    return sink;
}

std::string Format(const char* format, va_list arguments) {
    // Measuring uses up a va_list, so it works on a copy and leaves the original for the second
    // pass.
    va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length < 0) return format;
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, arguments);
    return std::string(buffer.data(), static_cast<size_t>(length));
}

} // namespace

Sink ExchangeSink(Sink sink) {
    std::lock_guard lock(SinkMutex());
    return std::exchange(CurrentSink(), std::move(sink));
}

void Debug(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const std::string line = Format(format, arguments);
    va_end(arguments);
    {
        // The lock is held during the sink's call and is not recursive, so a sink must not call
        // Debug or ExchangeSink.
        std::lock_guard lock(SinkMutex());
        if (CurrentSink()) {
            CurrentSink()(line);
            return;
        }
    }
    syslog(LOG_DEBUG, "%s", line.c_str());
    const char* toStderr = std::getenv("TARNWICK_LOG_STDERR");
    if (toStderr != nullptr && std::strcmp(toStderr, "1") == 0)
        std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, line.c_str());
}

} // namespace Texcodex::Log
