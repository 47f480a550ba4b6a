#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace Parcel {

// Parcel's diagnostics: one line per message. The default sink writes to the system log
// (and standard error when TARNWICK_LOG_STDERR=1); programs and tests may install their own.
using LogSink = std::function<void(std::string_view line)>;
void SetLogSink(LogSink sink);
void Log(std::string_view line);

// Problems with single entries found while a package opens (an entry left unextractable, a
// name item without an entry). The first few are logged one line each and the rest counted
// in one closing line, so a hostile file with a million bad entries cannot flood the log.
class CEntryProblems {
public:
    explicit CEntryProblems(std::string prefix, size_t limit = 20)
        : prefix_(std::move(prefix)), limit_(limit) {}
    ~CEntryProblems();
    CEntryProblems(const CEntryProblems&) = delete;
    CEntryProblems& operator=(const CEntryProblems&) = delete;

    void Add(std::string_view problem);
    size_t Count() const { return count_; }

private:
    std::string prefix_;
    size_t limit_;
    size_t count_ = 0;
};

} // namespace Parcel
