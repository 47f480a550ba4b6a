#include "../MappedFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Parcel {

std::shared_ptr<const CMappedFile> CMappedFile::Map(const std::string& path, std::string& reason) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        reason = "cannot open " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        reason = path + " is not a regular file";
        ::close(fd);
        return nullptr;
    }
    std::shared_ptr<CMappedFile> file(new CMappedFile);
    file->path_ = path;
    file->size_ = static_cast<uint64_t>(info.st_size);
    if (file->size_ > 0) {
        void* address = ::mmap(nullptr, static_cast<size_t>(file->size_), PROT_READ, MAP_PRIVATE, fd, 0);
        if (address == MAP_FAILED) {
            reason = "cannot map " + path + ": " + std::strerror(errno);
            ::close(fd);
            file->size_ = 0;
            return nullptr;
        }
        ::madvise(address, static_cast<size_t>(file->size_), MADV_SEQUENTIAL);
        file->data_ = static_cast<const uint8_t*>(address);
    }
    ::close(fd);
    return file;
}

CMappedFile::~CMappedFile() {
    if (data_ != nullptr) ::munmap(const_cast<uint8_t*>(data_), static_cast<size_t>(size_));
}

void CMappedFile::ReleasePages(uint64_t offset, uint64_t length) const {
    if (data_ == nullptr || !Contains(offset, length)) return;
    static const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    const uint64_t first = (offset + page - 1) / page * page;
    const uint64_t end = (offset + length) / page * page;
    if (end > first)
        ::madvise(const_cast<uint8_t*>(data_) + first, static_cast<size_t>(end - first), MADV_DONTNEED);
}

std::span<const uint8_t> CMappedFile::Range(uint64_t offset, uint64_t length) const {
    if (!Contains(offset, length)) return {};
    return {data_ + offset, static_cast<size_t>(length)};
}

} // namespace Parcel
