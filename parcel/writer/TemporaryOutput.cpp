/*
 * Writes output files under temporary names beside their final paths and puts them in place
 * together. Create or CreateClosed adds each file to files_, the caller fills it, and Commit
 * closes and renames them all, or has Undo restore the earlier files. The destructor closes what
 * is still open and removes temporary files that were not put in place, so leaving without Commit
 * discards the output.
 */
#include "TemporaryOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Parcel {
namespace {

int RenameInFolder(const char* from, const char* to, unsigned flags) {
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
}

// The umask can only be read by setting it, so 022 stands until the second call restores the old
// value.
mode_t CurrentUmask() {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

} // namespace

CTemporaryOutput::CTemporaryOutput(RenameStep rename) : rename_(rename ? rename : RenameInFolder) {}

CTemporaryOutput::~CTemporaryOutput() {
    for (File& file : files_) {
        if (file.fd >= 0) ::close(file.fd);
        if (!file.renamed) ::unlink(file.temporaryPath.c_str());
    }
}

// The temporary file shares the final folder because a rename cannot cross file systems. The 5 is
// the length of ".part"; mkostemps fills in the X's, so pattern then holds the real path. The
// descriptor stays owned by this object, and callers must not close it.
int CTemporaryOutput::Create(const std::string& finalPath, std::string& error) {
    const size_t slash = finalPath.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : finalPath.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
    std::string pattern = folder + "." + name + ".XXXXXX.part";
    const int fd = ::mkostemps(pattern.data(), 5, O_CLOEXEC);
    if (fd < 0) {
        error = "cannot create a file beside " + finalPath + ": " + std::strerror(errno);
        return -1;
    }
    // mkstemp makes the file private; the package gets the permissions of any new file.
    ::fchmod(fd, 0666 & ~CurrentUmask());
    files_.push_back({finalPath, pattern, {}, fd, false});
    return fd;
}

std::string CTemporaryOutput::CreateClosed(const std::string& finalPath, std::string& error) {
    if (Create(finalPath, error) < 0) return {};
    File& file = files_.back();
    if (::close(file.fd) != 0) {
        file.fd = -1;
        error = "cannot create a file beside " + finalPath + ": " + std::strerror(errno);
        return {};
    }
    file.fd = -1;
    return file.temporaryPath;
}

// Swapping the new file with the old one replaces it at once and keeps the old one under the
// temporary name (and spares ext4 the flush a rename over a file starts). Where swapping is not
// possible, a hard link keeps the old file, or it is moved aside for that moment.
bool CTemporaryOutput::PutInPlace(File& file) {
    struct stat info {};
    if (::lstat(file.finalPath.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
        if (rename_(file.temporaryPath.c_str(), file.finalPath.c_str(), RENAME_EXCHANGE) == 0) {
            file.keptPath = file.temporaryPath;
            file.renamed = true;
            return true;
        }
        // Only errors that mean swapping is unsupported lead on to the fallback.
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
        if (!KeepAside(file)) return false;
    }
    if (rename_(file.temporaryPath.c_str(), file.finalPath.c_str(), 0) != 0) return false;
    file.renamed = true;
    return true;
}

// With a link the final name never disappears; keptPath is set only on success, so Undo never
// looks for a file that was not kept.
bool CTemporaryOutput::KeepAside(File& file) {
    const std::string kept = file.temporaryPath.substr(0, file.temporaryPath.size() - 5) + ".old";
    if (::link(file.finalPath.c_str(), kept.c_str()) != 0 &&
        ((errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) ||
         rename_(file.finalPath.c_str(), kept.c_str(), 0) != 0))
        return false;
    file.keptPath = kept;
    return true;
}

std::string CTemporaryOutput::Undo(size_t renamedFrom) {
    std::string problems;
    for (size_t i = renamedFrom; i < files_.size(); ++i) {
        File& file = files_[i];
        if (!file.keptPath.empty()) {
            const bool swapped = file.keptPath == file.temporaryPath;
            // Links of one file: rename leaves both names, so the extra one goes after.
            if (rename_(file.keptPath.c_str(), file.finalPath.c_str(), swapped ? RENAME_EXCHANGE : 0) != 0) {
                problems += "; the earlier " + file.finalPath + " could not be put back (" +
                            std::strerror(errno) + "), it is kept as " + file.keptPath;
                // Skipping the reset of renamed matters after a swap: the temporary name then
                // holds the earlier file, which the destructor would otherwise delete.
                continue;
            }
            if (!swapped) ::unlink(file.keptPath.c_str());
            file.keptPath.clear();
        } else if (file.renamed) {
            ::unlink(file.finalPath.c_str());
        }
        file.renamed = false;
    }
    return problems;
}

bool CTemporaryOutput::Commit(std::string& error) {
    for (File& file : files_) {
        if (file.fd >= 0 && ::close(file.fd) != 0) {
            file.fd = -1;
            error = "cannot finish writing " + file.finalPath + ": " + std::strerror(errno);
            return false;
        }
        file.fd = -1;
    }
    // Files go in place from last to first, so the first one created appears last. On failure
    // Undo(i) covers exactly those already handled, including file i, whose earlier version may
    // already be set aside.
    for (size_t i = files_.size(); i-- > 0;) {
        File& file = files_[i];
        if (!PutInPlace(file)) {
            error = "cannot put " + file.finalPath + " in place: " + std::strerror(errno);
            error += Undo(i);
            return false;
        }
    }
    // The earlier files are deleted only once every new one is in place, since Undo needs them
    // until then.
    for (File& file : files_)
        if (!file.keptPath.empty()) ::unlink(file.keptPath.c_str());
    return true;
}

} // namespace Parcel
