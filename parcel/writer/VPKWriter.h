#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Parcel {

struct SVPKWriterOptions {
    uint32_t version = 2; // 1 or 2
    // One NAME.vpk, or NAME_dir.vpk with NAME_000.vpk, NAME_001.vpk, ... of at most
    // archiveSizeLimit bytes each (an entry larger than the limit gets an archive of its own).
    bool split = false;
    uint64_t archiveSizeLimit = 200ull << 20;
    // Files whose extension (lower case, no dot) is listed keep their first preloadMax bytes
    // in the directory tree.
    std::vector<std::string> preloadExtensions;
    uint32_t preloadMax = 1024;
    unsigned threads = 0; // 0: the machine's cores, at most 8
};

// Makes VPK packages from files on disk. The same files always give the same bytes: the tree
// is sorted by extension, folder and name, and the data is laid out in that order. Every
// output file is written under a hidden temporary name beside its final one and renamed into
// place only once all of them are complete, so a failure or a cancel leaves no file under a
// final name and an existing package of that name as it was.
class CVPKWriter {
public:
    // Every regular file below `folder`, stored under its path relative to it. Links to files
    // are followed; links to folders and special files are skipped with a warning.
    bool AddFolder(const std::string& folder, std::string& error);
    // One file stored as `packagePath` ("materials/a.vmt"; "\" counts as "/").
    bool AddFile(const std::string& packagePath, const std::string& sourcePath, std::string& error);

    // Set before Write: polled between pieces of work; true stops the writer.
    void SetCancelFlag(const std::atomic<bool>* cancel) { cancel_ = cancel; }
    // Called on the calling thread of Write, at most every 50 ms and once at the end.
    void SetProgress(std::function<void(uint64_t bytesDone, uint64_t bytesTotal)> progress) {
        progress_ = std::move(progress);
    }

    // Writes the package as `outputPath` ("NAME.vpk"; when split, "NAME_dir.vpk" and its
    // archives beside it). Files that are those outputs are left out, with a warning; archives
    // of an earlier set of the name numbered past the new ones are removed, with a warning.
    // False with a one-line reason on failure or cancel.
    bool Write(const std::string& outputPath, const SVPKWriterOptions& options, std::string& error);

    // What Write made, directory file first (valid after a success).
    const std::vector<std::string>& WrittenPaths() const { return written_; }
    const std::vector<std::string>& Warnings() const { return warnings_; }
    size_t FileCount() const { return sources_.size(); }
    uint64_t TotalBytes() const { return totalBytes_; }
    bool WasCancelled() const { return cancelled_; }

    // The directory file and archive names Write uses for `outputPath`.
    static std::string DirectoryPath(const std::string& outputPath, bool split);
    static std::string ArchivePath(const std::string& outputPath, uint32_t index);

private:
    struct Source {
        std::string packagePath; // normalised, "/"-separated
        std::string sourcePath;
        uint64_t size = 0;
    };
    bool AddChecked(std::string packagePath, const std::string& sourcePath, std::string& error);
    bool AddSized(std::string packagePath, const std::string& sourcePath, uint64_t size, std::string& error);
    // A package written into the folder it packs does not take in its own earlier version.
    void DropOwnOutput(const std::string& outputPath, bool split);
    // Archives from `count` up left by an earlier set of the same name, which the new directory
    // file does not name, go once the new set is in place.
    void RemoveStaleArchives(const std::string& outputPath, uint32_t count);

    std::vector<Source> sources_;
    std::vector<std::string> warnings_;
    std::vector<std::string> written_;
    uint64_t totalBytes_ = 0;
    const std::atomic<bool>* cancel_ = nullptr;
    std::function<void(uint64_t, uint64_t)> progress_;
    bool cancelled_ = false;
};

// Checks a path to be stored in a package the way extraction checks names: components that
// are empty, "." or "..", an absolute path, NUL bytes or text that is not UTF-8 are refused.
// `backslashIsSeparator` false refuses "\" inside a name (a file name on disk). On success
// `normalised` is the path with "/" separators.
bool CheckPackagePath(const std::string& path, bool backslashIsSeparator, std::string& normalised,
                      std::string& why);

} // namespace Parcel
