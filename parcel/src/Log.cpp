/*
 * Sends log lines to a replaceable sink, or to syslog when none is set. One mutex guards both the
 * sink and its calls.
 */
#include "../Log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <syslog.h>

namespace Parcel {
namespace {

std::mutex& SinkMutex() {
    // Created on first use, so logging works even during static initialisation.
    static std::mutex mutex;
    return mutex;
}

LogSink& Sink() {
    static LogSink sink;
    return sink;
}

void DefaultSink(std::string_view line) {
    // The precision is needed because a string_view need not end in NUL.
    syslog(LOG_NOTICE, "%.*s", static_cast<int>(line.size()), line.data());
    const char* toStderr = std::getenv("TARNWICK_LOG_STDERR");
    if (toStderr != nullptr && std::strcmp(toStderr, "1") == 0)
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

} // namespace

void SetLogSink(LogSink sink) {
    std::lock_guard lock(SinkMutex());
    Sink() = std::move(sink);
}

// The sink runs under the lock, so it must not call Log or SetLogSink itself.
void Log(std::string_view line) {
    std::lock_guard lock(SinkMutex());
    if (Sink())
        Sink()(line);
    else
        DefaultSink(line);
}

} // namespace Parcel

namespace Parcel {

CEntryProblems::~CEntryProblems() {
    // With a limit of 10 and 13 problems, this reports 3 more.
    if (count_ > limit_)
        Log(prefix_ + " " + std::to_string(count_ - limit_) + " more entries with problems not listed");
}

void CEntryProblems::Add(std::string_view problem) {
    if (++count_ <= limit_) Log(prefix_ + " " + std::string(problem));
}

} // namespace Parcel
