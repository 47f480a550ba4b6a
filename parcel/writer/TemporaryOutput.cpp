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
    files_.push_back({finalPath, pattern, fd, false});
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
        if (::rename(file.temporaryPath.c_str(), file.finalPath.c_str()) != 0) {
            error = "cannot put " + file.finalPath + " in place: " + std::strerror(errno);
            return false;
        }
        file.renamed = true;
    }
    return true;
}

} // namespace Parcel
