/*
 * Reads through a package and gathers the problems in a report instead of stopping at the first
 * one. The package checks its own records first; then a walk over the folder tree streams the
 * extractable files, feeding the same bytes to a CRC-32, a byte count and, where the package
 * supplies one, an entry check. One buffer serves the whole walk, and a file adds at most one
 * problem.
 */
#include "../Verify.h"

#include "../Directory.h"

#include <zlib.h>

namespace Parcel {
namespace {

constexpr size_t CHUNK = 1u << 20;

void CheckEntry(CPackage& package, const CDirectoryFile& file, const std::string& path, SVerifyReport& report,
                std::vector<uint8_t>& buffer) {
    if (!file.GetExtractable()) {
        report.problems.push_back({path, "cannot be read: its data is missing or cannot be extracted"});
        return;
    }
    Streams::IStream* stream = nullptr;
    if (!package.CreateStream(&file, stream) || !stream->Open(PARCEL_MODE_READ)) {
        report.problems.push_back({path, stream != nullptr && !stream->GetError().empty()
                                             ? stream->GetError()
                                             : std::string("cannot be read")});
        // A stream can exist although its Open failed, so it is released on this path too.
        if (stream != nullptr) package.ReleaseStream(stream);
        return;
    }
    uLong crc = crc32(0, nullptr, 0);
    uint64_t total = 0;
    std::unique_ptr<IEntryCheck> check = package.CreateEntryCheck(file);
    // Read gives 0 at the end and on failure alike; the error text tells them apart below.
    while (const size_t got = stream->Read(buffer.data(), buffer.size())) {
        crc = crc32_z(crc, buffer.data(), got);
        if (check) check->Add(buffer.data(), got);
        total += got;
    }
    ++report.entriesChecked;
    report.bytesChecked += total;
    // Causes come before effects: a failed or short read would also spoil the checksum, so the
    // later comparisons run only after a complete read.
    if (!stream->GetError().empty()) {
        report.problems.push_back({path, stream->GetError()});
    } else if (total != stream->GetStreamSize()) {
        report.problems.push_back({path, "holds " + std::to_string(total) + " of its " +
                                             std::to_string(stream->GetStreamSize()) + " bytes"});
    } else if (uint32_t stored = 0;
               package.GetEntryChecksum(file, stored) && stored != static_cast<uint32_t>(crc)) {
        char text[64];
        std::snprintf(text, sizeof text, "CRC-32 is %08x, the package says %08x", static_cast<unsigned>(crc),
                      static_cast<unsigned>(stored));
        report.problems.push_back({path, text});
    } else if (check) {
        // Reached only when the package has no stored CRC-32 for the entry or it matched.
        if (const std::string mismatch = check->Finish(); !mismatch.empty())
            report.problems.push_back({path, mismatch});
    }
    stream->Close();
    package.ReleaseStream(stream);
}

} // namespace

SVerifyReport VerifyPackage(CPackage& package) {
    SVerifyReport report;
    if (package.GetRoot() == nullptr) {
        report.problems.push_back({package.GetPath(), "the package is not open"});
        return report;
    }
    package.VerifyRecords(report);
    std::vector<uint8_t> buffer(CHUNK);
    // Without recursion: a hostile package may nest folders very deeply.
    std::vector<std::pair<const CDirectoryFolder*, std::string>> folders{{package.GetRoot(), std::string()}};
    while (!folders.empty()) {
        // Taken out by value, because pop_back destroys the element and emplace_back below may
        // move the vector's storage.
        auto [folder, prefix] = std::move(folders.back());
        folders.pop_back();
        for (uint32_t i = 0; i < folder->GetCount(); ++i) {
            const CDirectoryItem* item = folder->GetItem(i);
            const std::string path = prefix + item->GetName();
            if (item->GetType() == DIRECTORY_ITEM_FOLDER)
                folders.emplace_back(static_cast<const CDirectoryFolder*>(item), path + "/");
            else if (item->GetType() == DIRECTORY_ITEM_FILE)
                CheckEntry(package, *static_cast<const CDirectoryFile*>(item), path, report, buffer);
        }
    }
    return report;
}

} // namespace Parcel
