/*
 * List walks a package's folders recursively and records what it finds by path, and the file
 * pointer it stores there is what ReadAll needs to make a stream. Those pointers lead into the
 * package's own tree, so they are borrowed, not owned. LogCapture stands apart from this: while it
 * lives it is the library's log sink, and its lock lets lines arrive on one thread while another
 * inspects them.
 */
#pragma once

// Helpers shared by the cache and non-cache tests: a log capture, a flat view of a package's
// tree and a whole-stream read.

#include "parcel/Log.h"
#include "parcel/Package.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace ParcelTest {

// The destructor clears the sink and does not restore an earlier one, so a capture nested in
// another leaves the outer one deaf once it ends. The sink holds this object's address, hence the
// deleted copies.
class LogCapture {
public:
    LogCapture() {
        Parcel::SetLogSink([this](std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
        });
    }
    ~LogCapture() { Parcel::SetLogSink(nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    bool Contains(const std::string& text) const {
        std::lock_guard lock(mutex_);
        for (const std::string& line : lines_)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    std::string All() const {
        std::lock_guard lock(mutex_);
        std::string all;
        for (const std::string& line : lines_)
            all += line + "\n";
        return all;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

struct Listed {
    bool isFile = false;
    uint64_t size = 0;
    bool extractable = false;
    const Parcel::CDirectoryFile* file = nullptr;
};

inline void ListInto(const Parcel::CDirectoryFolder& folder, const std::string& prefix,
                     std::map<std::string, Listed>& out) {
    for (uint32_t i = 0; i < folder.GetCount(); ++i) {
        const Parcel::CDirectoryItem* item = folder.GetItem(i);
        const std::string path = prefix + item->GetName();
        Listed listed;
        if (item->GetType() == Parcel::DIRECTORY_ITEM_FILE) {
            const auto* file = static_cast<const Parcel::CDirectoryFile*>(item);
            listed = Listed{true, file->GetSize(), file->GetExtractable(), file};
        }
        // A folder is stored with the default Listed. A second item with the same path would
        // replace the first, so the map can be smaller than the tree.
        out[path] = listed;
        if (item->GetType() == Parcel::DIRECTORY_ITEM_FOLDER)
            ListInto(*static_cast<const Parcel::CDirectoryFolder*>(item), path + "/", out);
    }
}

// Every item of the package by its path ("maps/a.bsp").
inline std::map<std::string, Listed> List(const Parcel::CPackage& package) {
    std::map<std::string, Listed> out;
    if (package.GetRoot() != nullptr) ListInto(*package.GetRoot(), "", out);
    return out;
}

// Reads the whole stream in `chunk`-byte requests; `ok` is false if the stream cannot be made.
inline std::vector<uint8_t> ReadAll(Parcel::CPackage& package, const Parcel::CDirectoryFile* file, bool& ok,
                                    size_t chunk = 131072) {
    std::vector<uint8_t> bytes;
    Parcel::Streams::IStream* stream = nullptr;
    ok = package.CreateStream(file, stream);
    if (!ok) return bytes;
    ok = stream->Open(Parcel::PARCEL_MODE_READ);
    std::vector<uint8_t> buffer(chunk);
    while (ok) {
        const size_t got = stream->Read(buffer.data(), buffer.size());
        if (got == 0) break;
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
    }
    // A stream that ends early counts as a failure too: the bytes read must add up to the size the
    // stream reports. The bytes gathered so far are returned either way.
    if (ok && stream->GetStreamSize() != bytes.size()) ok = false;
    stream->Close();
    package.ReleaseStream(stream);
    return bytes;
}

} // namespace ParcelTest
