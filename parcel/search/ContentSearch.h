#pragma once

#include "../Package.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Parcel {

struct SContentSearchOptions {
    std::string pattern;
    bool fixed = false; // the pattern is a plain byte string, not a regular expression
    bool ignoreCase = false;
    std::string folder;                  // only the entries below this folder ("" for all)
    std::vector<std::string> extensions; // only entries with these extensions (no dot); all when empty
    unsigned threads = 0;                // 0: the machine's cores, at most 8
};

// One line of a text entry that matches, or the one report of a binary entry (one with a NUL
// byte in its first read) that matches somewhere.
struct SContentMatch {
    std::string path; // below the root, "/"-separated
    bool binary = false;
    uint64_t line = 0; // from 1; 0 for a binary entry
    std::string text;  // the line without its line feed
};

// Finds the entries of a package whose contents match a pattern, as `grep -rn` finds lines in
// files: each line is matched on its own, and a line is reported once however often it
// matches. Entries are read through the package's streams on worker threads, never written to
// disk; a line split between two reads is put together before it is matched.
class CContentSearch {
public:
    static constexpr size_t ReadSize = 1u << 20;
    // A line longer than this is matched in pieces of this size.
    static constexpr size_t MaxLine = 16u << 20;

    CContentSearch();
    ~CContentSearch();
    CContentSearch(const CContentSearch&) = delete;
    CContentSearch& operator=(const CContentSearch&) = delete;

    // Compiles the pattern; false with the compiler's message and position.
    bool Compile(const SContentSearchOptions& options, std::string& error);

    void SetCancelFlag(const std::atomic<bool>* cancel) { cancel_ = cancel; }
    // Matches reach `onMatch` on the calling thread of Run, entry by entry in the order of the
    // directory walk (folders before the files that follow them, as stored), lines in order.
    void SetMatchHandler(std::function<void(const SContentMatch&)> onMatch) { onMatch_ = std::move(onMatch); }
    // Called on the calling thread of Run after each hand-over of matches (about every 50 ms
    // while it runs): every entry whose matches were handed over is complete by then, so a
    // caller gathering matches per entry can pass them on without waiting for the next one.
    void SetHandOverHandler(std::function<void()> onHandOver) { onHandOver_ = std::move(onHandOver); }

    // False with a reason when the folder is not in the package, or when cancelled. An entry
    // that cannot be read is counted in UnreadableEntries and the search goes on.
    bool Run(CPackage& package, std::string& error);

    bool WasCancelled() const { return cancelled_; }
    uint64_t EntriesSearched() const { return searched_; }
    uint64_t BytesRead() const { return bytesRead_; }
    const std::vector<std::string>& UnreadableEntries() const { return unreadable_; }

private:
    struct Pattern;
    std::unique_ptr<Pattern> pattern_;
    SContentSearchOptions options_;
    const std::atomic<bool>* cancel_ = nullptr;
    std::function<void(const SContentMatch&)> onMatch_;
    std::function<void()> onHandOver_;
    bool cancelled_ = false;
    uint64_t searched_ = 0;
    std::atomic<uint64_t> bytesRead_{0};
    std::vector<std::string> unreadable_;
};

} // namespace Parcel
