/*
 * Gathers source files with their package paths and sizes, then writes them as one package file or
 * as a directory file with numbered archives. Write gets the layout from CVPKPlan and cuts the
 * data into jobs, which worker threads read, checksum and write into temporary files. The header
 * and the tree go in last, since the tree holds CRCs that are known only after the data was read;
 * a commit then renames the files into place. Workers fill separate elements of shared vectors
 * without a lock, and pass an error on through CFirstError.
 */
#include "VPKWriter.h"

#include "../ParallelWork.h"
#include "../packages/VPKLayout.h"
#include "TemporaryOutput.h"
#include "VPKPlan.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <nettle/md5.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <zlib.h>

namespace Parcel {
namespace {

namespace fs = std::filesystem;
using namespace VPKLayout;

constexpr uint32_t JobBytes = 4u << 20;
// The number of files is a soft limit: in version 2 a job goes on past it until a hash chunk ends.
constexpr size_t JobFiles = 256;
constexpr uint32_t KernelCopyBytes = 1u << 20;

bool EndsWith(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The longer suffix is tested first: "pak_dir.vpk", "pak.vpk" and "pak" all give "pak", while the
// other order would turn the first into "pak_dir".
std::string Stem(const std::string& outputPath) {
    if (EndsWith(outputPath, "_dir.vpk")) return outputPath.substr(0, outputPath.size() - 8);
    if (EndsWith(outputPath, ".vpk")) return outputPath.substr(0, outputPath.size() - 4);
    return outputPath;
}

void PutLE32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

// Reads at an explicit offset, so threads can share a descriptor without moving its position.
// False with errno set is a failed read; at the end of the file false comes back with no error
// set, which is why callers clear errno beforehand.
bool ReadFully(int fd, uint8_t* buffer, size_t length, uint64_t offset) {
    while (length > 0) {
        const ssize_t got = ::pread(fd, buffer, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        buffer += got;
        length -= static_cast<size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return true;
}

bool WriteFully(int fd, const uint8_t* buffer, size_t length, uint64_t offset) {
    while (length > 0) {
        const ssize_t put = ::pwrite(fd, buffer, length, static_cast<off_t>(offset));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        buffer += put;
        length -= static_cast<size_t>(put);
        offset += static_cast<uint64_t>(put);
    }
    return true;
}

// Copies `length` bytes from `in` at `from` to `out` at `to` in the kernel; where the file
// systems cannot, writes `bytes` (the same bytes, already read).
bool CopyRange(int in, uint64_t from, int out, uint64_t to, const uint8_t* bytes, size_t length) {
    size_t done = 0;
    while (done < length) {
        loff_t source = static_cast<loff_t>(from + done), target = static_cast<loff_t>(to + done);
        const ssize_t copied = ::copy_file_range(in, &source, out, &target, length - done, 0);
        if (copied > 0) {
            done += static_cast<size_t>(copied);
            continue;
        }
        if (copied < 0 && errno == EINTR) continue;
        // The buffer takes over from where the kernel stopped, so bytes already copied are not
        // written again. A result of 0 comes here too, since repeating the call might never
        // advance.
        if (copied == 0 || errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
            return WriteFully(out, bytes + done, length - done, to + done);
        return false;
    }
    return true;
}

uint32_t Crc(uint32_t crc, const uint8_t* bytes, size_t length) {
    return static_cast<uint32_t>(::crc32(crc, bytes, static_cast<uInt>(length)));
}

using Digest = std::array<uint8_t, MD5_DIGEST_SIZE>;

// The first error of a parallel job wins; the others stop.
class CFirstError {
public:
    // Returns false in every case so that a failing job can write `return firstError.Set(...)`.
    // Later messages are dropped.
    bool Set(std::string message) {
        std::lock_guard guard(lock_);
        if (message_.empty()) message_ = std::move(message);
        return false;
    }
    std::string Take() {
        std::lock_guard guard(lock_);
        return message_;
    }

private:
    std::mutex lock_;
    std::string message_;
};

// Which jobs are written, for the thread that reads them back in order.
class CJobsDone {
public:
    explicit CJobsDone(size_t count) : done_(count, false) {}
    void MarkDone(size_t job) {
        std::lock_guard guard(lock_);
        // The lock is needed even for different jobs, since a vector<bool> packs several flags
        // into one byte.
        done_[job] = true;
        changed_.notify_all();
    }
    // False once abandoned: the job will never be written.
    bool WaitFor(size_t job) {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return done_[job] || abandoned_; });
        return done_[job];
    }
    void Abandon() {
        std::lock_guard guard(lock_);
        abandoned_ = true;
        changed_.notify_all();
    }
    // Called last by the follower.
    void Finished() {
        std::lock_guard guard(lock_);
        finished_ = true;
        changed_.notify_all();
    }
    // Joins the follower, calling `tick` about every 50 ms meanwhile.
    void JoinWithTicks(std::thread& follower, const std::function<void()>& tick) {
        {
            std::unique_lock guard(lock_);
            // The lock is let go while `tick` runs, as a slow callback would otherwise hold up the
            // threads that mark jobs done. The wait comes back false on a timeout and true once
            // the follower has finished.
            while (!changed_.wait_for(guard, std::chrono::milliseconds(50), [&] { return finished_; })) {
                guard.unlock();
                tick();
                guard.lock();
            }
        }
        follower.join();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<bool> done_;
    bool abandoned_ = false;
    bool finished_ = false;
};

// Opens a source file for reading; closed on scope exit.
class CSourceFile {
public:
    explicit CSourceFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~CSourceFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    CSourceFile(const CSourceFile&) = delete;
    CSourceFile& operator=(const CSourceFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// One data area's file for the time of a job: an archive it opened, or the directory file.
class CAreaFile {
public:
    // `owned` is false for the directory descriptor, which other jobs go on using, and for the -1
    // of a pass that writes nothing.
    CAreaFile(int fd, bool owned) : fd_(fd), owned_(owned) {}
    ~CAreaFile() {
        if (owned_ && fd_ >= 0) ::close(fd_);
    }
    CAreaFile(const CAreaFile&) = delete;
    CAreaFile& operator=(const CAreaFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
    bool owned_;
};

std::string SourceProblem(const std::string& path, const char* what) {
    return "cannot read " + path + ": " + (errno ? std::strerror(errno) : what);
}

} // namespace

std::string CVPKWriter::DirectoryPath(const std::string& outputPath, bool split) {
    return split ? Stem(outputPath) + "_dir.vpk" : outputPath;
}

std::string CVPKWriter::ArchivePath(const std::string& outputPath, uint32_t index) {
    // Three digits at least: index 7 gives "_007.vpk" and 1000 gives "_1000.vpk". The longest
    // 32-bit number takes 10 digits, which with "_", ".vpk" and the ending zero just fills the 16
    // bytes.
    char number[16];
    std::snprintf(number, sizeof number, "_%03u.vpk", index);
    return Stem(outputPath) + number;
}

bool CVPKWriter::AddChecked(std::string packagePath, const std::string& sourcePath, std::string& error) {
    struct stat info {};
    if (::stat(sourcePath.c_str(), &info) != 0) {
        error = "cannot read " + sourcePath + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = sourcePath + " is not a regular file";
        return false;
    }
    return AddSized(std::move(packagePath), sourcePath, static_cast<uint64_t>(info.st_size), error);
}

bool CVPKWriter::AddSized(std::string packagePath, const std::string& sourcePath, uint64_t size,
                          std::string& error) {
    // The plan keeps lengths in 32 bits and casts without a further check, so this is where the
    // limit is kept.
    if (size > UINT32_MAX) {
        error = sourcePath + " is " + std::to_string(size) +
                " bytes; a package entry holds at most 4294967295 bytes (4 GiB - 1)";
        return false;
    }
    // The size noted here is binding: Write reads just this many bytes, and fails when the file
    // has become shorter.
    sources_.push_back({std::move(packagePath), sourcePath, size});
    totalBytes_ += size;
    return true;
}

bool CVPKWriter::AddFile(const std::string& packagePath, const std::string& sourcePath, std::string& error) {
    std::string normalised, why;
    if (!CheckPackagePath(packagePath, true, normalised, why)) {
        error = "cannot store \"" + packagePath + "\": " + why;
        return false;
    }
    return AddChecked(std::move(normalised), sourcePath, error);
}

// A walk with readdir and fstatat: the directory entry's type saves a call for most names.
bool CVPKWriter::AddFolder(const std::string& folder, std::string& error) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = folder + " is not a folder";
        return false;
    }
    struct Found {
        std::string relative, source;
        uint64_t size;
    };
    std::vector<Found> found;
    // An explicit stack instead of recursion, so deep folders cost no call stack. Files are
    // gathered in `found` first, and sources_ is touched only after the whole walk has succeeded.
    std::vector<std::pair<std::string, std::string>> pending{{folder, std::string()}}; // path, relative
    while (!pending.empty()) {
        const auto [path, relative] = std::move(pending.back());
        pending.pop_back();
        DIR* listing = ::opendir(path.c_str());
        if (!listing) {
            error = "cannot list " + path + ": " + std::strerror(errno);
            return false;
        }
        for (;;) {
            // readdir returns null both at the end and on an error; only a changed errno tells
            // them apart.
            errno = 0;
            const dirent* entry = ::readdir(listing);
            if (!entry) break;
            const std::string_view name(entry->d_name);
            if (name == "." || name == "..") continue;
            std::string source = path + "/" + entry->d_name;
            std::string inside = relative.empty() ? std::string(name) : relative + "/" + entry->d_name;
            unsigned char type = entry->d_type;
            struct stat status {};
            // A regular file is looked up even when its type is known, because its size is needed.
            // Folders and links with a known type go without this call.
            if (type == DT_UNKNOWN || type == DT_REG) {
                if (::fstatat(::dirfd(listing), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
                    error = "cannot read " + source + ": " + std::strerror(errno);
                    ::closedir(listing);
                    return false;
                }
                type = S_ISDIR(status.st_mode)   ? DT_DIR
                       : S_ISREG(status.st_mode) ? DT_REG
                       : S_ISLNK(status.st_mode) ? DT_LNK
                                                 : DT_UNKNOWN;
            }
            // A link to a folder is not followed, which also keeps the walk out of loops. A link
            // to a file is stored as the file: the second stat fills `status` again, so the size
            // taken below is the target's and not the link's. A dangling link fails both calls and
            // ends as a warning.
            if (type == DT_LNK) {
                if (::stat(source.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
                    warnings_.push_back("skipped " + inside + ": a link to a folder");
                    continue;
                }
                type = ::stat(source.c_str(), &status) == 0 && S_ISREG(status.st_mode) ? DT_REG : DT_UNKNOWN;
            }
            if (type == DT_DIR) {
                pending.emplace_back(std::move(source), std::move(inside));
            } else if (type == DT_REG) {
                found.push_back(
                    {std::move(inside), std::move(source), static_cast<uint64_t>(status.st_size)});
            } else {
                warnings_.push_back("skipped " + inside + ": not a regular file");
            }
        }
        // Kept before closedir, which may change errno.
        const int failure = errno;
        ::closedir(listing);
        if (failure != 0) {
            error = "cannot list " + path + ": " + std::strerror(failure);
            return false;
        }
    }
    for (Found& file : found) {
        std::string normalised, why;
        if (!CheckPackagePath(file.relative, false, normalised, why)) {
            error = "cannot store " + file.source + ": " + why;
            return false;
        }
        if (!AddSized(std::move(normalised), file.source, file.size, error)) return false;
    }
    return true;
}

void CVPKWriter::DropOwnOutput(const std::string& outputPath, bool split) {
    std::error_code ignored;
    // Canonical paths make different spellings and links to one file compare equal; the weak form
    // also works while the output does not exist yet.
    const fs::path directory = fs::weakly_canonical(DirectoryPath(outputPath, split), ignored);
    const fs::path stem = fs::weakly_canonical(Stem(outputPath), ignored);
    const std::string archivePrefix = stem.filename().string() + "_";
    const auto isOwnOutput = [&](const Source& source) {
        if (!EndsWith(source.sourcePath, ".vpk")) return false;
        const fs::path path = fs::weakly_canonical(source.sourcePath, ignored);
        if (path == directory) return true;
        const std::string name = path.filename().string();
        if (!split || path.parent_path() != stem.parent_path() || name.rfind(archivePrefix, 0) != 0)
            return false;
        // For the stem "pak", "pak_012.vpk" leaves "012" and is dropped, while "pak_extra.vpk"
        // leaves letters and stays. The directory file was matched above.
        const std::string number = name.substr(archivePrefix.size(), name.size() - archivePrefix.size() - 4);
        return !number.empty() && number.find_first_not_of("0123456789") == std::string::npos;
    };
    for (auto it = sources_.begin(); it != sources_.end();) {
        if (!isOwnOutput(*it)) {
            ++it;
            continue;
        }
        warnings_.push_back("skipped " + it->packagePath + ": it is the package being written");
        totalBytes_ -= it->size;
        it = sources_.erase(it);
    }
}

void CVPKWriter::RemoveStaleArchives(const std::string& outputPath, uint32_t count) {
    const fs::path stem(Stem(outputPath));
    const fs::path folder = stem.has_parent_path() ? stem.parent_path() : fs::path(".");
    const std::string prefix = stem.filename().string() + "_";
    // Collected first and removed afterwards, so that the folder does not change while it is
    // listed.
    std::vector<uint32_t> stale;
    std::error_code failed;
    for (auto it = fs::directory_iterator(folder, failed); !failed && it != fs::directory_iterator();
         it.increment(failed)) {
        const std::string name = it->path().filename().string();
        // Nine characters are up to five digits and ".vpk", which keeps std::stoul within range.
        if (name.rfind(prefix, 0) != 0 || !EndsWith(name, ".vpk") || name.size() > prefix.size() + 9) continue;
        const std::string number = name.substr(prefix.size(), name.size() - prefix.size() - 4);
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto index = static_cast<uint32_t>(std::stoul(number));
        std::error_code unknown;
        // With 3 archives in the new set, "pak_003.vpk" and "pak_004.vpk" are stale. The name has
        // to be exactly what ArchivePath makes, so "pak_3.vpk" is left alone, and so is a link.
        if (index >= count && index < EmbeddedArchive &&
            fs::path(ArchivePath(outputPath, index)).filename() == name &&
            fs::is_regular_file(it->symlink_status(unknown)))
            stale.push_back(index);
    }
    std::sort(stale.begin(), stale.end());
    for (const uint32_t index : stale) {
        const std::string path = ArchivePath(outputPath, index);
        std::error_code removed;
        // The new package is already in place, so a failed removal is a warning and not an error.
        warnings_.push_back(fs::remove(path, removed)
                                ? "removed " + path + ", an archive of the earlier set of this name"
                                : "cannot remove " + path + ", an archive of the earlier set of this name: " +
                                      removed.message());
    }
}

// A return before the commit destroys `output`, whose destructor removes the temporary files, so
// the final names keep what they held. written_ is filled only on success.
bool CVPKWriter::Write(const std::string& outputPath, const SVPKWriterOptions& options, std::string& error) {
    written_.clear();
    cancelled_ = false;
    const auto isCancelled = [&] { return cancel_ && cancel_->load(); };
    const auto cancelledError = [&] {
        cancelled_ = true;
        error = "cancelled; nothing was written";
        return false;
    };

    // Has to come before the plan: entries refer to sources_ by index, and removing one later
    // would shift them.
    DropOwnOutput(outputPath, options.split);

    // Where every byte goes.
    CVPKPlan plan;
    std::vector<CVPKPlan::Input> inputs;
    inputs.reserve(sources_.size());
    for (const Source& source : sources_)
        inputs.push_back({source.packagePath, source.size});
    if (!plan.Build(inputs, options, error)) return false;
    const std::vector<CVPKPlan::Entry>& entries = plan.Entries();
    const uint32_t headerSize = options.version == 1 ? V1HeaderSize : V2HeaderSize;

    std::error_code ignored;
    const std::string directoryPath = DirectoryPath(outputPath, options.split);
    if (fs::is_directory(directoryPath, ignored)) {
        error = directoryPath + " is a folder";
        return false;
    }

    CTemporaryOutput output;
    // Created before the archives because the first file created is renamed last, after the
    // archives it refers to.
    const int directoryFd = output.Create(directoryPath, error);
    if (directoryFd < 0) return false;
    // Area 0 of a single file is the directory file's embedded data; otherwise area N is archive
    // N, opened by each job that needs it, since a set may have more archives than a process
    // may hold open.
    std::vector<std::string> areaPaths;
    std::vector<uint64_t> areaBase;
    for (uint32_t area = 0; area < plan.Areas().size(); ++area) {
        if (!options.split) {
            // The tree's size is known though its CRCs are not, so embedded data can be written
            // behind the gap that header and tree will fill.
            areaBase.push_back(uint64_t{headerSize} + plan.TreeSize());
            continue;
        }
        areaPaths.push_back(output.CreateClosed(ArchivePath(outputPath, area), error));
        if (areaPaths.back().empty()) return false;
        areaBase.push_back(0);
    }
    const auto openArea = [&](uint32_t area) {
        return CAreaFile(options.split ? ::open(areaPaths[area].c_str(), O_RDWR | O_CLOEXEC) : directoryFd,
                         options.split);
    };

    // Every data byte goes through jobs of a few MiB, read once from its sources. In version 2 a
    // job ends only where a hash chunk ends (or its area does), so it hashes its chunks from the
    // bytes it read.
    struct Piece {
        size_t entry;
        uint64_t sourceOffset;
        uint32_t length;
        uint32_t crc;
    };
    struct Job {
        uint32_t area;
        uint64_t areaOffset;
        size_t firstPiece, pieceCount;
        uint64_t bytes;
    };
    std::vector<Piece> pieces;
    std::vector<Job> jobs;
    // Version 1 has no chunk hashes, so any offset may end a job there.
    const uint64_t grid = options.version == 2 ? ArchiveHashChunkSize : 1;
    for (size_t i = 0; i < entries.size(); ++i) {
        const CVPKPlan::Entry& entry = entries[i];
        if (entry.length == 0) continue;
        const uint32_t area = entry.archive == EmbeddedArchive ? 0 : entry.archive;
        uint64_t done = 0;
        while (done < entry.length) {
            const uint64_t areaOffset = uint64_t{entry.offset} + done;
            // A full job that stops inside a hash chunk is carried on to the chunk's end. With 256
            // small files making 300 KiB from the start of an area and chunks of 1 MiB, no new job
            // starts and `room` is 724 KiB; once that is used up, a new job begins. `room` is at
            // least 1 either way, so the loop moves on.
            bool full = !jobs.empty() && (jobs.back().bytes >= JobBytes || jobs.back().pieceCount >= JobFiles);
            if (jobs.empty() || jobs.back().area != area || (full && areaOffset % grid == 0)) {
                jobs.push_back({area, areaOffset, pieces.size(), 0, 0});
                full = false;
            }
            Job& job = jobs.back();
            const uint64_t room = full ? grid - areaOffset % grid : JobBytes - job.bytes;
            const auto length = static_cast<uint32_t>(std::min<uint64_t>(entry.length - done, room));
            // The source offset skips the preloaded head, which is stored in the tree. One entry
            // may give pieces to several jobs.
            pieces.push_back({i, entry.preloadBytes + done, length, 0});
            ++job.pieceCount;
            job.bytes += length;
            done += length;
        }
    }

    struct Chunk {
        uint32_t area;
        uint32_t offset;
        uint32_t length;
        Digest md5;
    };
    std::vector<Chunk> chunks;
    std::vector<size_t> firstChunk(plan.Areas().size(), 0);
    if (options.version == 2) {
        chunks.reserve(plan.ChunkCount());
        for (uint32_t area = 0; area < plan.Areas().size(); ++area) {
            // Laid out up front so that workers can fill in digests by index. If area 0 has 3
            // chunks, area 1 starts at element 3.
            firstChunk[area] = chunks.size();
            for (uint64_t offset = 0; offset < plan.Areas()[area]; offset += ArchiveHashChunkSize)
                chunks.push_back({area,
                                  static_cast<uint32_t>(offset),
                                  static_cast<uint32_t>(
                                      std::min<uint64_t>(ArchiveHashChunkSize, plan.Areas()[area] - offset)),
                                  {}});
        }
    }

    std::vector<std::vector<uint8_t>> preload(entries.size());
    std::vector<size_t> preloaded;
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].preloadBytes > 0) preloaded.push_back(i);

    // Counted once per byte: preload in its batch, data either in its job or, when it is read
    // back, by the follower.
    std::atomic<uint64_t> bytesDone{0};
    const uint64_t bytesTotal = totalBytes_;
    const auto tick = [&] {
        if (progress_) progress_(bytesDone.load(), bytesTotal);
    };
    CFirstError firstError;
    const unsigned threads = WorkerCount(options.threads);

    constexpr size_t PreloadBatch = 64;
    const size_t preloadJobs = (preloaded.size() + PreloadBatch - 1) / PreloadBatch;
    const auto readPreload = [&](size_t batch) {
        for (size_t k = batch * PreloadBatch; k < std::min(preloaded.size(), (batch + 1) * PreloadBatch);
             ++k) {
            const size_t i = preloaded[k];
            const std::string& path = sources_[entries[i].input].sourcePath;
            std::vector<uint8_t>& bytes = preload[i];
            bytes.resize(entries[i].preloadBytes);
            errno = 0;
            CSourceFile file(path);
            if (file.fd() < 0 || !ReadFully(file.fd(), bytes.data(), bytes.size(), 0))
                return firstError.Set(SourceProblem(path, "it is shorter than it was when listed"));
            bytesDone += bytes.size();
        }
        return true;
    };

    // Reads errno, so it has to be called right after the failed call.
    const auto writeError = [&](uint32_t area) {
        return firstError.Set("cannot write " +
                              (options.split ? ArchivePath(outputPath, area) : directoryPath) + ": " +
                              std::strerror(errno));
    };
    enum Work : unsigned { TakeCrcs = 1, HashChunks = 2, WriteOut = 4, CountBytes = 8 };
    CJobsDone jobsDone(jobs.size());
    // Writers of one file queue in the kernel anyway; waiting here costs no spinning.
    std::vector<std::mutex> writers(options.split ? plan.Areas().size() : 1);
    // Small pieces are gathered into one write; a large one, read for its CRC and hashes anyway,
    // is copied by the kernel, which costs less than a write from this process.
    const auto runJob = [&](size_t index, unsigned work) {
        thread_local std::vector<uint8_t> buffer;
        const Job& job = jobs[index];
        buffer.resize(job.bytes);
        const bool writing = work & WriteOut;
        const CAreaFile area = writing ? openArea(job.area) : CAreaFile(-1, false);
        if (writing && area.fd() < 0) return writeError(job.area);
        const uint64_t base = areaBase[job.area] + job.areaOffset;
        uint64_t at = 0, gathered = 0; // job bytes read; of those, the first not yet written
        const auto flush = [&] {
            // Writes the bytes read since the last write; their place in the buffer and in the
            // file differ just by `base`.
            const std::lock_guard oneWriter(writers[options.split ? job.area : 0]);
            const bool written = WriteFully(area.fd(), buffer.data() + gathered, at - gathered, base + gathered);
            gathered = at;
            return written;
        };
        for (size_t p = job.firstPiece; p < job.firstPiece + job.pieceCount; ++p) {
            if (isCancelled()) return false;
            Piece& piece = pieces[p];
            const std::string& path = sources_[entries[piece.entry].input].sourcePath;
            errno = 0;
            CSourceFile file(path);
            uint8_t* bytes = buffer.data() + at;
            if (file.fd() < 0 || !ReadFully(file.fd(), bytes, piece.length, piece.sourceOffset))
                return firstError.Set(SourceProblem(path, "it is shorter than it was when listed"));
            if (work & TakeCrcs) piece.crc = Crc(0, bytes, piece.length);
            // Earlier small pieces have to be flushed first, as `gathered` must equal `at` before
            // the copied range is stepped over. Pieces of 10 KiB, 20 KiB, 2 MiB and 5 KiB give a
            // write of 30 KiB, a kernel copy of 2 MiB and a last write of 5 KiB. flush has let its
            // lock go by the time it is taken again, which a std::mutex requires.
            if (writing && piece.length >= KernelCopyBytes) {
                if (!flush()) return writeError(job.area);
                const std::lock_guard oneWriter(writers[options.split ? job.area : 0]);
                if (!CopyRange(file.fd(), piece.sourceOffset, area.fd(), base + at, bytes, piece.length))
                    return writeError(job.area);
                gathered += piece.length;
            }
            at += piece.length;
        }
        if (writing && !flush()) return writeError(job.area);
        if (work & HashChunks)
            for (uint64_t offset = 0; offset < job.bytes; offset += ArchiveHashChunkSize) {
                // The job starts on a chunk boundary, so buffer offsets and chunks line up: with
                // chunks of 1 MiB, a job at 4 MiB with offset 1 MiB fills the area's chunk 5.
                Chunk& chunk = chunks[firstChunk[job.area] + (job.areaOffset + offset) / ArchiveHashChunkSize];
                md5_ctx context;
                md5_init(&context);
                md5_update(&context, chunk.length, buffer.data() + offset);
                md5_digest(&context, MD5_DIGEST_SIZE, chunk.md5.data());
            }
        if (work & CountBytes) bytesDone += job.bytes;
        // Comes after the last write, because the follower reads these bytes back as soon as it is
        // told.
        if (writing) jobsDone.MarkDone(index);
        return true;
    };
    const auto runPass = [&](bool withPreload, unsigned work) {
        const size_t first = withPreload ? preloadJobs : 0;
        return RunInParallel(
            first + jobs.size(), threads,
            [&](size_t task) { return task < first ? readPreload(task) : runJob(task - first, work); }, tick,
            cancel_);
    };
    const auto passFailed = [&] {
        // Asked first, since a job stopped by cancelling returns false without leaving a message.
        if (isCancelled()) return cancelledError();
        error = firstError.Take();
        return false;
    };

    std::vector<uint8_t> header;
    PutLE32(header, Signature);
    PutLE32(header, options.version);
    PutLE32(header, plan.TreeSize());
    const uint64_t embeddedSize = options.split ? 0 : (plan.Areas().empty() ? 0 : plan.Areas()[0]);
    if (options.version == 2) {
        PutLE32(header, static_cast<uint32_t>(embeddedSize));
        PutLE32(header, static_cast<uint32_t>(plan.ChunkCount() * ArchiveHashEntrySize));
        PutLE32(header, OtherHashSectionSize);
        PutLE32(header, 0);
    }
    const auto buildTree = [&] {
        // Each entry's CRC: its preload bytes, then its pieces in order.
        std::vector<uint32_t> crcs(entries.size(), 0);
        for (size_t i = 0; i < entries.size(); ++i)
            crcs[i] = Crc(0, preload[i].data(), preload[i].size());
        // crc32_combine gives the CRC of two byte runs joined together from their CRCs and the
        // second length, so workers can take them in any order. The list itself has to run in
        // source order, as it was built. The CRC of nothing is 0, which fits entries without
        // preload.
        for (const Piece& piece : pieces)
            crcs[piece.entry] =
                static_cast<uint32_t>(::crc32_combine(crcs[piece.entry], piece.crc, piece.length));
        return plan.Tree(crcs, preload);
    };

    std::vector<uint8_t> tree;
    md5_ctx whole;
    md5_init(&whole);
    if (options.version == 2 && embeddedSize > 0) {
        // The whole-file MD5 runs over the embedded data after the tree, which holds every CRC:
        // a first pass takes the CRCs, then the MD5 follows the writing, reading back each job
        // once it is written, while the workers hash the chunks.
        if (!runPass(true, TakeCrcs)) return passFailed();
        // The first pass has read every preload and CRC, so the tree is final here and the second
        // pass leaves both out.
        tree = buildTree();
        md5_update(&whole, header.size(), header.data());
        md5_update(&whole, tree.size(), tree.data());
        bool wholeHashed = false;
        std::string readBackError;
        std::thread follower([&] {
            std::vector<uint8_t> buffer;
            for (size_t j = 0; j < jobs.size() && readBackError.empty(); ++j) {
                // An MD5 takes its bytes in order, while workers finish jobs in no fixed order, so
                // the follower waits for each job in turn.
                if (!jobsDone.WaitFor(j) || isCancelled()) break;
                buffer.resize(jobs[j].bytes);
                errno = 0;
                if (!ReadFully(directoryFd, buffer.data(), buffer.size(), areaBase[0] + jobs[j].areaOffset)) {
                    readBackError = "cannot read back " + directoryPath + ": " +
                                    (errno ? std::strerror(errno) : "it is shorter than was written");
                    break;
                }
                md5_update(&whole, buffer.size(), buffer.data());
                bytesDone += buffer.size();
                // True only after the last job is hashed, so an early exit leaves it false.
                wholeHashed = j + 1 == jobs.size();
            }
            // Reached from each way out of the loop; without it the join below would go on ticking
            // forever.
            jobsDone.Finished();
        });
        const bool written = runPass(false, HashChunks | WriteOut);
        // Workers that stopped early leave jobs unmarked, and the follower would wait for them
        // forever.
        if (!written) jobsDone.Abandon();
        jobsDone.JoinWithTicks(follower, tick);
        if (!written) return passFailed();
        if (!wholeHashed) {
            if (isCancelled()) return cancelledError();
            error = readBackError;
            return false;
        }
    } else {
        // With no embedded data to hash, or in version 1, one pass does everything and progress is
        // counted as jobs finish.
        if (!runPass(true, TakeCrcs | WriteOut | CountBytes | (options.version == 2 ? HashChunks : 0u)))
            return passFailed();
        tree = buildTree();
        md5_update(&whole, header.size(), header.data());
        md5_update(&whole, tree.size(), tree.data());
    }

    std::vector<uint8_t> trailer;
    if (options.version == 2) {
        std::vector<uint8_t> section;
        section.reserve(chunks.size() * ArchiveHashEntrySize);
        for (const Chunk& chunk : chunks) {
            // A single file's area is number 0 here but is written with the embedded index, as in
            // the tree.
            PutLE32(section, options.split ? chunk.area : EmbeddedArchive);
            PutLE32(section, chunk.offset);
            PutLE32(section, chunk.length);
            section.insert(section.end(), chunk.md5.begin(), chunk.md5.end());
        }
        Digest treeMD5{}, sectionMD5{}, wholeMD5{};
        md5_ctx context;
        md5_init(&context);
        md5_update(&context, tree.size(), tree.data());
        md5_digest(&context, MD5_DIGEST_SIZE, treeMD5.data());
        md5_init(&context);
        md5_update(&context, section.size(), section.data());
        md5_digest(&context, MD5_DIGEST_SIZE, sectionMD5.data());
        // The whole-file MD5 goes over the file in its byte order, so the section follows the data
        // and the two digests follow the section; its own digest comes after all it covers.
        md5_update(&whole, section.size(), section.data());
        md5_update(&whole, treeMD5.size(), treeMD5.data());
        md5_update(&whole, sectionMD5.size(), sectionMD5.data());
        md5_digest(&whole, MD5_DIGEST_SIZE, wholeMD5.data());
        trailer = std::move(section);
        for (const Digest* digest : {&treeMD5, &sectionMD5, &wholeMD5})
            trailer.insert(trailer.end(), digest->begin(), digest->end());
    }
    if (isCancelled()) return cancelledError();

    std::vector<uint8_t> start = std::move(header);
    start.insert(start.end(), tree.begin(), tree.end());
    // Header and tree fill the gap left in front of the data. In version 2 the seven header fields
    // take 28 bytes, so with a tree of 100 and 5000 embedded bytes the data starts at 128 and the
    // trailer at 5128. An empty trailer, as in version 1, writes nothing.
    if (!WriteFully(directoryFd, start.data(), start.size(), 0) ||
        !WriteFully(directoryFd, trailer.data(), trailer.size(), start.size() + embeddedSize)) {
        error = "cannot write " + directoryPath + ": " + std::strerror(errno);
        return false;
    }
    tick();
    // The progress callback may have set the cancel flag, and this is the last moment at which
    // cancelling leaves the earlier files as they were.
    if (isCancelled()) return cancelledError();
    if (!output.Commit(error)) return false;
    // Only after the commit, so that a failure up to there leaves the earlier set complete.
    if (options.split) RemoveStaleArchives(outputPath, static_cast<uint32_t>(plan.Areas().size()));
    written_.push_back(directoryPath);
    if (options.split)
        for (uint32_t area = 0; area < plan.Areas().size(); ++area)
            written_.push_back(ArchivePath(outputPath, area));
    return true;
}

} // namespace Parcel
