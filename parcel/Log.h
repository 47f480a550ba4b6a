#pragma once

#include <functional>
#include <string_view>

namespace Parcel {

// Parcel's diagnostics: one line per message. The default sink writes to the system log
// (and standard error when TARNWICK_LOG_STDERR=1); programs and tests may install their own.
using LogSink = std::function<void(std::string_view line)>;
void SetLogSink(LogSink sink);
void Log(std::string_view line);

} // namespace Parcel
