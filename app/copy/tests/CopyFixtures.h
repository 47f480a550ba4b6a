#pragma once

// Packages for the copy window's tests: an archive whose big files hold their copy after the
// first chunk until the test opens the gate, so a stop lands in the middle of a file.
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sys/stat.h>
#include <thread>

#include "MemoryArchive.h"

namespace CopyFixtures {

struct Gate {
    std::mutex lock;
    std::condition_variable opened;
    bool isOpen = false;
    std::atomic<int> heldStreams{0};
    void open() {
        std::lock_guard guard(lock);
        isOpen = true;
        opened.notify_all();
    }
    void waitOpen() {
        std::unique_lock guard(lock);
        opened.wait(guard, [this] { return isOpen; });
    }
};

// Gives its first read at once, then waits for the gate.
class GatedStream final : public Parcel::Streams::IStream {
public:
    GatedStream(uint64_t size, Gate* gate) : size_(size), gate_(gate) {}
    bool Open(unsigned) override { return true; }
    size_t Read(void* buffer, size_t size) override {
        if (reads_++ == 1 && position_ < size_) {
            ++gate_->heldStreams;
            gate_->waitOpen();
        }
        const size_t n = size_t(std::min<uint64_t>(size, size_ - position_));
        std::memset(buffer, int('g'), n);
        position_ += n;
        return n;
    }
    uint64_t GetStreamSize() const override { return size_; }
    uint64_t GetStreamPointer() const override { return position_; }
    void Close() override {}

private:
    uint64_t size_;
    uint64_t position_ = 0;
    int reads_ = 0;
    Gate* gate_;
};

// Root files "held-N.bin" of the sizes given behind the gate (one that fits a chunk is not held).
class GatedPackage final : public Parcel::CPackage {
public:
    GatedPackage(std::vector<uint64_t> sizes, Gate* gate) : sizes_(std::move(sizes)), gate_(gate) {}
    Parcel::EPackageType GetType() const override { return Parcel::PACKAGE_NONE; }

protected:
    bool OpenPackage(const std::shared_ptr<const Parcel::CMappedFile>&, unsigned, Parcel::CDirectoryFolder& root,
                     std::string&) override {
        for (size_t index = 0; index < sizes_.size(); ++index)
            root.AddFile("held-" + std::to_string(index) + ".bin", uint32_t(index), sizes_[index], true);
        return true;
    }
    std::unique_ptr<Parcel::Streams::IStream> CreateFileStream(const Parcel::CDirectoryFile& file) const override {
        return std::make_unique<GatedStream>(sizes_.at(file.GetID()), gate_);
    }

private:
    std::vector<uint64_t> sizes_;
    Gate* gate_;
};

class GatedArchive final : public AKArchiveFile {
public:
    static std::unique_ptr<GatedArchive> open(const QString& backing, std::vector<uint64_t> sizes, Gate* gate) {
        std::unique_ptr<GatedArchive> archive(new GatedArchive(backing));
        archive->openPackage(std::make_unique<GatedPackage>(std::move(sizes), gate), AKArchiveFileDefaultMode, true, {});
        return archive;
    }
    const char* className() const override { return "GatedArchive"; }

private:
    explicit GatedArchive(const QString& path) : AKArchiveFile(path, AKArchiveFileDefaultMode) {}
};

inline QList<AKItem*> rootItems(AKArchiveFile& archive) {
    QList<AKItem*> items;
    for (AKNode* child : archive.items()->children()) items << static_cast<AKItem*>(child);
    return items;
}

inline AKItem* itemAtPath(AKArchiveFile& archive, const QString& path) {
    AKNode* node = archive.items();
    for (const QString& name : path.split(QLatin1Char('/'))) {
        AKNode* found = nullptr;
        for (AKNode* child : node->children())
            if (static_cast<AKItem*>(child)->name() == name) found = child;
        if (!found) return nullptr;
        node = found;
    }
    return static_cast<AKItem*>(node);
}

// The permission bits of a path; -1 when it is missing.
inline int modeOf(const QString& path) {
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

// Spins the event loop until `done` or 20 s.
template <typename Predicate>
bool waitFor(Predicate done) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 20000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace CopyFixtures
