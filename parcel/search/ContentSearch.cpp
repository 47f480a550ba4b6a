/*
 * Searches the text of a package's files for a pattern, using several threads, and reports matches
 * in the order of the folder walk. Compile must succeed before Run. Run resolves the start folder,
 * collects the files to search and lets the worker threads scan them, each with its own
 * CEntryScanner. Each entry's matches go into a slot of their own, and emit passes the slots on in
 * order as soon as all earlier ones are finished.
 */
#include "ContentSearch.h"

#include "../ParallelWork.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>

// Must be defined before pcre2.h is included. It selects the 8-bit library, so lengths and offsets
// are in bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace Parcel {
namespace {

std::string Lower(std::string text) {
    // The cast matters because tolower is undefined for negative values other than EOF, which a
    // plain char can be.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string ExtensionOf(const char* name) {
    // Only the last dot counts and the result has no dot: "a.tar.GZ" gives "gz". A name whose only
    // dot comes first, such as ".cfg", has no extension.
    const char* dot = std::strrchr(name, '.');
    return dot && dot != name ? Lower(dot + 1) : std::string();
}

struct Chosen {
    const CDirectoryFile* file;
    std::string path;
};

// The files below `start` in walk order: each folder's items as stored, a folder's contents
// right after it. A work list, so depth costs no stack.
void CollectFiles(const CDirectoryItem* start, const std::string& startPath,
                  const std::set<std::string>& extensions, std::vector<Chosen>& chosen) {
    // The start may itself be a file, which is then the only candidate.
    std::vector<std::pair<const CDirectoryItem*, std::string>> pending{{start, startPath}};
    while (!pending.empty()) {
        auto [item, path] = std::move(pending.back());
        pending.pop_back();
        if (item->GetType() == DIRECTORY_ITEM_FILE) {
            const auto* file = static_cast<const CDirectoryFile*>(item);
            if (file->GetExtractable() &&
                (extensions.empty() || extensions.count(ExtensionOf(file->GetName()))))
                chosen.push_back({file, std::move(path)});
            continue;
        }
        if (item->GetType() != DIRECTORY_ITEM_FOLDER) continue;
        const auto* folder = static_cast<const CDirectoryFolder*>(item);
        const std::string prefix = path.empty() ? std::string() : path + "/";
        // Pushed last to first, because the list is taken from its back: for items A, B, C this
        // leaves A on top, and A's contents come before B.
        for (uint32_t i = folder->GetCount(); i-- > 0;) {
            const CDirectoryItem* child = folder->GetItem(i);
            pending.emplace_back(child, prefix + child->GetName());
        }
    }
}

// Walks the path one component at a time, comparing names exactly, case included. Empty components
// are skipped, so "a//b/" means a, then b, and an empty path gives the root. The result is null
// when a component is missing or would lie below a file.
const CDirectoryItem* ItemAtPath(const CDirectoryFolder* root, const std::string& path) {
    const CDirectoryItem* item = root;
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string component = path.substr(start, end - start);
        start = end + 1;
        if (component.empty()) continue;
        if (item->GetType() != DIRECTORY_ITEM_FOLDER) return nullptr;
        const auto* folder = static_cast<const CDirectoryFolder*>(item);
        const CDirectoryItem* next = nullptr;
        for (uint32_t i = 0; i < folder->GetCount() && !next; ++i)
            if (component == folder->GetItem(i)->GetName()) next = folder->GetItem(i);
        if (!next) return nullptr;
        item = next;
    }
    return item;
}

} // namespace

struct CContentSearch::Pattern {
    pcre2_code* code = nullptr;
    ~Pattern() {
        if (code) pcre2_code_free(code);
    }
};

namespace {

struct EntryResult {
    std::vector<SContentMatch> matches;
    bool unreadable = false;
};

// Streams one entry and matches it line by line, with the pattern run over many lines at once
// and a line matched alone only when a match crosses a line feed.
class CEntryScanner {
public:
    // The compiled pattern is only read while matching and can be shared by threads, but match
    // data is written by each match, so each scanner has its own.
    CEntryScanner(const pcre2_code* code, const std::atomic<bool>* cancel, std::atomic<uint64_t>& bytesRead)
        : code_(code), cancel_(cancel), bytesRead_(bytesRead),
          matchData_(pcre2_match_data_create_from_pattern(code, nullptr)) {}
    ~CEntryScanner() { pcre2_match_data_free(matchData_); }
    CEntryScanner(const CEntryScanner&) = delete;
    CEntryScanner& operator=(const CEntryScanner&) = delete;

    void Scan(CPackage& package, const Chosen& entry, EntryResult& result) {
        Streams::IStream* stream = nullptr;
        if (!package.CreateStream(entry.file, stream)) {
            result.unreadable = true;
            return;
        }
        if (!stream->Open(PARCEL_MODE_READ)) {
            result.unreadable = true;
            package.ReleaseStream(stream);
            return;
        }
        path_ = &entry.path;
        result_ = &result;
        linesBefore_ = 0;
        // Number of bytes at the front of the buffer carried over from the last round: the start
        // of a line whose end has not been read yet.
        size_t have = 0;
        bool first = true, binary = false, done = false;
        while (!done) {
            if (cancel_ && cancel_->load()) break;
            if (buffer_.size() < have + CContentSearch::ReadSize)
                buffer_.resize(have + CContentSearch::ReadSize);
            const size_t got = stream->Read(buffer_.data() + have, CContentSearch::ReadSize);
            bytesRead_ += got;
            // A zero byte in the first read marks the whole entry as binary. Later reads do not
            // change that.
            if (first) binary = got > 0 && std::memchr(buffer_.data(), 0, got) != nullptr;
            first = false;
            const bool end = got == 0;
            const size_t fresh = have;
            have += got;
            // The bytes up to `cut` are scanned now and the rest waits for more data. With
            // "ab\ncd" in the buffer, cut is 3 and "cd" is carried over. At the end of the entry
            // everything is scanned, so a last line without a line feed is not lost.
            size_t cut = have;
            if (!end) {
                // What was carried over holds no line feed, so only the new bytes can end a line.
                const void* lastFeed = memrchr(buffer_.data() + fresh, '\n', have - fresh);
                if (lastFeed) {
                    // A line that reaches MaxLine is scanned in pieces, which bounds the buffer. A
                    // match across two pieces is not found, and the pieces share one line number.
                    cut = static_cast<size_t>(static_cast<const uint8_t*>(lastFeed) - buffer_.data()) + 1;
                } else if (have < CContentSearch::MaxLine) {
                    continue;
                }
            }
            done = binary ? ScanBinary(cut) : (ScanText(cut), false);
            done = done || end;
            // memmove, since the two ranges may overlap.
            std::memmove(buffer_.data(), buffer_.data() + cut, have - cut);
            have -= cut;
        }
        // A cancelled scan comes here too, so the stream is closed and released in that case as
        // well.
        stream->Close();
        package.ReleaseStream(stream);
    }

private:
    int Match(const uint8_t* subject, size_t length, size_t start) {
        // The start is passed as an offset instead of moving the subject, so that anchors and
        // lookbehinds can see the bytes before it.
        return pcre2_match(code_, subject, length, start, 0, matchData_, nullptr);
    }

    // True once the entry is known to match: one report is enough.
    bool ScanBinary(size_t length) {
        if (Match(buffer_.data(), length, 0) < 0) return false;
        result_->matches.push_back({*path_, true, 0, {}});
        return true;
    }

    void ScanText(size_t length) {
        const uint8_t* bytes = buffer_.data();
        size_t start = 0, counted = 0;
        while (start < length && Match(bytes, length, start) >= 0) {
            const PCRE2_SIZE* found = pcre2_get_ovector_pointer(matchData_);
            const size_t matchStart = std::min<size_t>(found[0], length);
            const size_t matchEnd = std::min<size_t>(found[1], length);
            const void* before =
                matchStart > start ? memrchr(bytes + start, '\n', matchStart - start) : nullptr;
            const size_t lineStart =
                before ? static_cast<size_t>(static_cast<const uint8_t*>(before) - bytes) + 1 : start;
            const void* after = std::memchr(bytes + matchStart, '\n', length - matchStart);
            const size_t lineEnd =
                after ? static_cast<size_t>(static_cast<const uint8_t*>(after) - bytes) : length;
            // A match that runs past the line does not count by itself, so the line is tried
            // alone. With "a\s+b" on "a\nb" the match covers 0 to 3 but the line ends at 1, and
            // "a" alone does not match, so nothing is reported.
            if (matchEnd <= lineEnd || Match(bytes + lineStart, lineEnd - lineStart, 0) >= 0) {
                linesBefore_ += static_cast<uint64_t>(std::count(bytes + counted, bytes + lineStart, '\n'));
                // Line feeds before this point are already in linesBefore_, so each one is counted
                // only once however many lines match.
                counted = lineStart;
                result_->matches.push_back(
                    {*path_, false, linesBefore_ + 1,
                     std::string(reinterpret_cast<const char*>(bytes) + lineStart, lineEnd - lineStart)});
            }
            start = lineEnd + 1;
        }
        // Counts the line feeds after the last reported line, so that numbering continues
        // correctly in the next block.
        linesBefore_ += static_cast<uint64_t>(std::count(bytes + counted, bytes + length, '\n'));
    }

    const pcre2_code* code_;
    const std::atomic<bool>* cancel_;
    std::atomic<uint64_t>& bytesRead_;
    pcre2_match_data* matchData_;
    std::vector<uint8_t> buffer_;
    const std::string* path_ = nullptr;
    EntryResult* result_ = nullptr;
    // Line feeds seen in this entry before the `counted` position. It carries over from block to
    // block and is reset for each entry.
    uint64_t linesBefore_ = 0;
};

} // namespace

CContentSearch::CContentSearch() = default;
CContentSearch::~CContentSearch() = default;

bool CContentSearch::Compile(const SContentSearchOptions& options, std::string& error) {
    options_ = options;
    // Anchors match at every line; a literal has none.
    uint32_t flags = options.fixed ? PCRE2_LITERAL : PCRE2_MULTILINE;
    // PCRE2 accepts the caseless and UTF flags together with PCRE2_LITERAL but refuses
    // PCRE2_MULTILINE with it, which is why the base flags are one or the other.
    if (options.ignoreCase) flags |= PCRE2_CASELESS;
    // Byte matching is fastest; a pattern with non-ASCII text matches UTF-8 characters, and
    // bytes that are not UTF-8 simply never match them.
    if (std::any_of(options.pattern.begin(), options.pattern.end(),
                    [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        flags |= PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
    int code = 0;
    PCRE2_SIZE offset = 0;
    auto pattern = std::make_unique<Pattern>();
    pattern->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(options.pattern.data()),
                                  options.pattern.size(), flags, &code, &offset, nullptr);
    if (!pattern->code) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(code, message, sizeof message);
        error = "the pattern is not valid at offset " + std::to_string(offset) + ": " +
                reinterpret_cast<const char*>(message);
        return false;
    }
    // Without JIT support the interpreter still matches, only slower.
    pcre2_jit_compile(pattern->code, PCRE2_JIT_COMPLETE);
    pattern_ = std::move(pattern);
    return true;
}

bool CContentSearch::Run(CPackage& package, std::string& error) {
    cancelled_ = false;
    searched_ = 0;
    bytesRead_ = 0;
    unreadable_.clear();
    if (!pattern_) {
        error = "no pattern was compiled";
        return false;
    }
    const CDirectoryFolder* root = package.GetRoot();
    if (!root) {
        error = "the package is not open";
        return false;
    }
    const CDirectoryItem* start = ItemAtPath(root, options_.folder);
    if (!start) {
        error = "no folder " + options_.folder + " in the package";
        return false;
    }
    std::set<std::string> extensions;
    // Compared with the result of ExtensionOf, so extensions are given without a dot, in either
    // case. An empty set lets every extractable file through.
    for (const std::string& extension : options_.extensions)
        extensions.insert(Lower(extension));
    std::vector<Chosen> chosen;
    std::string startPath = options_.folder;
    // Without this, the folder "maps/" would give paths like "maps//a.txt".
    while (!startPath.empty() && startPath.back() == '/')
        startPath.pop_back();
    CollectFiles(start, startPath, extensions, chosen);

    std::vector<EntryResult> results(chosen.size());
    // One flag for each entry, initially false. A worker sets it after filling the result slot,
    // and emit reads the slot only after seeing it set, so the slots need no lock.
    const auto finished = std::make_unique<std::atomic<bool>[]>(chosen.size());
    size_t emitted = 0;
    std::mutex emitting;
    // Hands over the matches of entries finished so far, in order.
    const auto emit = [&] {
        std::lock_guard guard(emitting);
        // Stops at the first unfinished entry. If 0 and 2 are done but 1 is not, only 0 is handed
        // over, and 2 follows once 1 is finished. The lock also means that the callbacks run one
        // at a time.
        while (emitted < chosen.size() && finished[emitted].load()) {
            EntryResult& result = results[emitted];
            if (result.unreadable) unreadable_.push_back(chosen[emitted].path);
            if (onMatch_)
                for (const SContentMatch& match : result.matches)
                    onMatch_(match);
            // Frees the matches already handed over, so memory does not grow with the whole
            // result.
            result = EntryResult();
            ++emitted;
        }
        if (onHandOver_) onHandOver_();
    };
    const unsigned threads = WorkerCount(options_.threads);
    std::vector<std::unique_ptr<CEntryScanner>> scanners(threads);
    std::atomic<unsigned> nextScanner{0};
    const auto scan = [&](size_t index) {
        // Each worker thread is new to this run and makes its own scanner once.
        thread_local CEntryScanner* scanner = nullptr;
        if (!scanner) {
            // Gives each thread a different slot, so the vector is filled without a lock. The
            // vector owns the scanners and ends with this run, so the thread_local pointer relies
            // on its thread not being used for another one.
            const unsigned slot = nextScanner.fetch_add(1);
            scanners[slot] = std::make_unique<CEntryScanner>(pattern_->code, cancel_, bytesRead_);
            scanner = scanners[slot].get();
        }
        scanner->Scan(package, chosen[index], results[index]);
        // After a cancel the entry may be only partly scanned, so it stays unfinished, and emit
        // hands over neither it nor anything after it.
        finished[index] = !(cancel_ && cancel_->load());
        return true;
    };
    RunInParallel(chosen.size(), threads, scan, emit, cancel_);
    // Hands over what finished since the last call made during the parallel work.
    emit();
    // Counts the entries handed over, including unreadable ones. After a cancel this can be fewer
    // than were chosen, and the matches already reported stand.
    searched_ = emitted;
    if (cancel_ && cancel_->load()) {
        cancelled_ = true;
        error = "cancelled";
        return false;
    }
    return true;
}

} // namespace Parcel
