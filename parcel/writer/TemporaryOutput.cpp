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

mode_t CurrentUmask() {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

} // namespace

CTemporaryOutput::CTemporaryOutput(RenameStep rename) : rename_(rename ? rename : ::rename) {}

CTemporaryOutput::~CTemporaryOutput() {
    for (File& file : files_) {
        if (file.fd >= 0) ::close(file.fd);
        if (!file.renamed) ::unlink(file.temporaryPath.c_str());
    }
}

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

// A hard link keeps the old file under its name until the new one replaces it; where links are
// not possible, it is moved aside for that moment.
bool CTemporaryOutput::KeepAside(File& file, std::string& error) {
    struct stat info {};
    if (::lstat(file.finalPath.c_str(), &info) != 0) {
        if (errno == ENOENT) return true;
        error = "cannot put " + file.finalPath + " in place: " + std::strerror(errno);
        return false;
    }
    if (S_ISDIR(info.st_mode)) return true; // the rename fails and says why
    const std::string kept = file.temporaryPath.substr(0, file.temporaryPath.size() - 5) + ".old";
    if (::link(file.finalPath.c_str(), kept.c_str()) == 0 ||
        ((errno == EPERM || errno == EOPNOTSUPP || errno == EMLINK) &&
         rename_(file.finalPath.c_str(), kept.c_str()) == 0)) {
        file.keptPath = kept;
        return true;
    }
    error = "cannot keep the earlier " + file.finalPath + " until the new one is in place: " +
            std::strerror(errno);
    return false;
}

std::string CTemporaryOutput::Undo(size_t renamedFrom) {
    std::string problems;
    for (size_t i = renamedFrom; i < files_.size(); ++i) {
        File& file = files_[i];
        if (!file.keptPath.empty()) {
            // Links of one file: rename leaves both names, so the extra one goes after.
            if (rename_(file.keptPath.c_str(), file.finalPath.c_str()) != 0) {
                problems += "; the earlier " + file.finalPath + " could not be put back (" +
                            std::strerror(errno) + "), it is kept as " + file.keptPath;
                continue;
            }
            ::unlink(file.keptPath.c_str());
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
    for (size_t i = files_.size(); i-- > 0;) {
        File& file = files_[i];
        if (!KeepAside(file, error)) {
            error += Undo(i + 1);
            return false;
        }
        if (rename_(file.temporaryPath.c_str(), file.finalPath.c_str()) != 0) {
            error = "cannot put " + file.finalPath + " in place: " + std::strerror(errno);
            error += Undo(i);
            return false;
        }
        file.renamed = true;
    }
    for (File& file : files_)
        if (!file.keptPath.empty()) ::unlink(file.keptPath.c_str());
    return true;
}

} // namespace Parcel
