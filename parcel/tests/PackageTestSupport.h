/*
 * Gives the package tests a common route from bytes to checks: TempFolder writes a package to
 * disk, the test opens it, List flattens its tree into a map that can be compared whole, and
 * ReadAll fetches the contents of one entry. Problems are reported through GoogleTest without
 * stopping the test, and the helpers then return an empty or partial result. The log sink is
 * global, so captures must not overlap, and a TempFolder should be declared before the package
 * that uses it so that it is removed last.
 */
#pragma once

// Helpers shared by the package tests: reading a whole stream as the archive framework does,
// listing a tree, finding entries by path and capturing Parcel's log.

#include "parcel/Log.h"
#include "parcel/Package.h"
#include "testsupport/ByteWriter.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace ParcelTest {

using namespace Parcel;

// Collects every log line while alive.
class LogCapture {
public:
    // The sink keeps a pointer to this object, so the capture must stay where it was made. The
    // line is copied into a string because a view need not outlive the call, and the lock allows
    // logging from several threads.
    LogCapture() {
        SetLogSink([this](std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
        });
    }
    // Runs before the members are destroyed, so no later line can reach a dead vector. It clears
    // the sink instead of restoring an earlier one, which would silence an outer capture.
    ~LogCapture() { SetLogSink(nullptr); }
    // Hands out a copy, so callers can go through the lines without holding the lock.
    std::vector<std::string> Lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Looks within one line at a time; text that spans two lines is not found.
    bool Contains(const std::string& text) const {
        for (const auto& line : Lines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Owns its folder and deletes it at the end. Pass it by reference, since a copy would delete the
// folder as soon as that copy went away.
class TempFolder {
public:
    TempFolder() : path_(TestSupport::makeTempFolder("parcel-test")) {}
    ~TempFolder() {
        // Taking the error code keeps remove_all from throwing on a file system error, which in a
        // destructor would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        const std::string file = path_ + "/" + name;
        // Replaces an existing file, so a loop can reuse one name. Folders inside the name are not
        // created.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        EXPECT_TRUE(out.good()) << file;
        return file;
    }

private:
    std::string path_;
};

// The default, size 0 and not extractable, also stands for folders in List.
struct FileInfo {
    uint64_t size = 0;
    bool extractable = false;
    bool operator==(const FileInfo&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const FileInfo& info) {
    return out << "{" << info.size << (info.extractable ? ", extractable}" : ", not extractable}");
}

// Every file under `folder` by its slash-joined path; folders end in '/'.
inline void List(const CDirectoryFolder* folder, const std::string& prefix,
                 std::map<std::string, FileInfo>& out) {
    for (uint32_t i = 0; i < folder->GetCount(); ++i) {
        const CDirectoryItem* item = folder->GetItem(i);
        const std::string path = prefix + item->GetName();
        if (item->GetType() == DIRECTORY_ITEM_FOLDER) {
            // The slash keeps a folder apart from a file of the same name.
            out[path + "/"] = {};
            List(static_cast<const CDirectoryFolder*>(item), path + "/", out);
        } else {
            const auto* file = static_cast<const CDirectoryFile*>(item);
            // Plain assignment, so of several files with one path the last is kept.
            out[path] = {item->GetPackage()->GetFileSize64(file), file->GetExtractable()};
        }
    }
}
inline std::map<std::string, FileInfo> List(const CPackage& package) {
    std::map<std::string, FileInfo> out;
    // A package that failed to open has no root and gives an empty map.
    if (package.GetRoot() != nullptr) List(package.GetRoot(), "", out);
    return out;
}

// Walks down one path part at a time: for sound/weapons/shot.wav the parts start at 0, 6 and 14.
// Names must match exactly, the first match wins, and a path that ends at a folder gives null.
inline const CDirectoryFile* FindFile(const CPackage& package, const std::string& path) {
    const CDirectoryFolder* folder = package.GetRoot();
    size_t start = 0;
    while (folder != nullptr) {
        const size_t slash = path.find('/', start);
        const std::string name =
            path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        const CDirectoryItem* found = nullptr;
        for (uint32_t i = 0; i < folder->GetCount() && found == nullptr; ++i)
            if (name == folder->GetItem(i)->GetName()) found = folder->GetItem(i);
        if (found == nullptr) return nullptr;
        if (slash == std::string::npos)
            return found->GetType() == DIRECTORY_ITEM_FILE ? static_cast<const CDirectoryFile*>(found)
                                                           : nullptr;
        if (found->GetType() != DIRECTORY_ITEM_FOLDER) return nullptr;
        folder = static_cast<const CDirectoryFolder*>(found);
        start = slash + 1;
    }
    return nullptr;
}

// The file's bytes, read the way the archive framework reads them: 131072 bytes at a time,
// the size checked after the last read. Fails the test when the stream cannot be made.
inline std::vector<uint8_t> ReadAll(CPackage& package, const CDirectoryFile* file) {
    std::vector<uint8_t> bytes;
    if (file == nullptr) {
        ADD_FAILURE() << "no such file";
        return bytes;
    }
    Streams::IStream* stream = nullptr;
    if (!package.CreateStream(file, stream)) {
        ADD_FAILURE() << "no stream for " << file->GetName();
        return bytes;
    }
    EXPECT_TRUE(stream->Open(PARCEL_MODE_READ));
    std::vector<uint8_t> buffer(131072);
    for (;;) {
        // A short read is not taken as the end; only a read of 0 bytes is.
        const size_t got = stream->Read(buffer.data(), buffer.size());
        if (got == 0) break;
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + static_cast<long>(got));
    }
    EXPECT_EQ(stream->GetStreamSize(), bytes.size()) << file->GetName();
    EXPECT_EQ(package.GetFileSize64(file), bytes.size()) << file->GetName();
    stream->Close();
    package.ReleaseStream(stream);
    // ReleaseStream has to clear the caller's pointer, so that a released stream cannot be used by
    // mistake.
    EXPECT_EQ(stream, nullptr);
    return bytes;
}

inline std::vector<uint8_t> ReadAll(CPackage& package, const std::string& path) {
    const CDirectoryFile* file = FindFile(package, path);
    EXPECT_NE(file, nullptr) << path;
    return ReadAll(package, file);
}

inline std::vector<uint8_t> Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

inline uint32_t LE32(const std::vector<uint8_t>& b, size_t at) {
    // The top byte is widened first, because shifting a value of 0x80 or more by 24 does not fit
    // in an int.
    return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | static_cast<uint32_t>(b.at(at + 3)) << 24;
}
inline uint16_t LE16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8);
}

// Overwrites four bytes in place, low byte first: 15 becomes 0F 00 00 00. The buffer does not
// grow; at() throws when the offset is too large.
inline void PatchLE32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
}

} // namespace ParcelTest
