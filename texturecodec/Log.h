#pragma once

// The codec's diagnostics: traces of the compressor and of internal failures. They never go
// to standard output (which belongs to the program); they go to the system log at debug
// level, to standard error as well when TARNWICK_LOG_STDERR=1, or to a sink the program sets.

#include <functional>
#include <string>

namespace Texcodex::Log {

// Receives every line instead of the system log; an empty function restores it. Thread-safe.
using Sink = std::function<void(const std::string& line)>;
Sink ExchangeSink(Sink sink);

// One line, printf-like, conventionally beginning "[Class method]".
void Debug(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace Texcodex::Log
