// An archive over a package kind made for tests: its directory comes from a list of entries
// instead of a file format, so tests can build any tree, including names no real package
// writer would produce, non-extractable files and streams that fail.
#pragma once

#include "AKArchiveFile.h"
#include "parcel/Package.h"
#include "parcel/Streams.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace ArkivoTest {

struct Entry {
    // Components separated by '|' (so names may hold '/' or '\'); a trailing '|' makes a folder.
    std::string path{};
    std::string content{};
    bool extractable = true;
    enum class Stream { Good, Short, CannotCreate, CannotOpen } stream = Stream::Good;
};

// A stream that can refuse to open or deliver less than it claims.
class TestStream final : public Parcel::Streams::IStream {
public:
    TestStream(std::string bytes, Entry::Stream behaviour)
        : bytes_(std::move(bytes)), behaviour_(behaviour) {}
    bool Open(unsigned) override { return behaviour_ != Entry::Stream::CannotOpen; }
    size_t Read(void* buffer, size_t size) override {
        const size_t available = bytes_.size() - position_;
        const size_t n = std::min(size, available);
        std::memcpy(buffer, bytes_.data() + position_, n);
        position_ += n;
        return n;
    }
    // A short stream claims ten bytes more than it has.
    uint64_t GetStreamSize() const override {
        return bytes_.size() + (behaviour_ == Entry::Stream::Short ? 10 : 0);
    }
    uint64_t GetStreamPointer() const override { return position_; }
    void Close() override {}

private:
    std::string bytes_;
    size_t position_ = 0;
    Entry::Stream behaviour_;
};

class MemoryPackage final : public Parcel::CPackage {
public:
    explicit MemoryPackage(std::vector<Entry> entries, bool refuse = false)
        : entries_(std::move(entries)), refuse_(refuse) {}
    Parcel::EPackageType GetType() const override { return Parcel::PACKAGE_NONE; }

protected:
    bool OpenPackage(const std::shared_ptr<const Parcel::CMappedFile>&, unsigned,
                     Parcel::CDirectoryFolder& root, std::string& reason) override {
        if (refuse_) {
            reason = "refused by the test";
            return false;
        }
        for (size_t index = 0; index < entries_.size(); ++index) {
            const Entry& entry = entries_[index];
            std::vector<std::string> parts;
            std::string part;
            for (char c : entry.path) {
                if (c == '|') {
                    parts.push_back(part);
                    part.clear();
                } else {
                    part += c;
                }
            }
            const bool isFolder = !entry.path.empty() && entry.path.back() == '|';
            if (!isFolder) parts.push_back(part);
            Parcel::CDirectoryFolder* folder = &root;
            const size_t folderParts = isFolder ? parts.size() : parts.size() - 1;
            for (size_t at = 0; at < folderParts; ++at)
                folder = folder->FolderNamed(parts[at]);
            if (!isFolder)
                folder->AddFile(parts.back(), uint32_t(index), entry.content.size(), entry.extractable);
        }
        return true;
    }
    std::unique_ptr<Parcel::Streams::IStream>
    CreateFileStream(const Parcel::CDirectoryFile& file) const override {
        const Entry& entry = entries_.at(file.GetID());
        if (entry.stream == Entry::Stream::CannotCreate) return nullptr;
        return std::make_unique<TestStream>(entry.content, entry.stream);
    }

private:
    std::vector<Entry> entries_;
    bool refuse_;
};

class MemoryArchive final : public AKArchiveFile {
public:
    // `backing` must be an existing file (the package maps it, then ignores its bytes).
    static std::unique_ptr<MemoryArchive> open(const QString& backing, std::vector<Entry> entries,
                                               bool showInvisibleItems = true,
                                               const AKSortDescriptors& keys = {}, bool refuse = false) {
        std::unique_ptr<MemoryArchive> archive(new MemoryArchive(backing));
        archive->openPackage(std::make_unique<MemoryPackage>(std::move(entries), refuse),
                             AKArchiveFileDefaultMode, showInvisibleItems, keys);
        return archive;
    }
    const char* className() const override { return "MemoryArchive"; }

private:
    explicit MemoryArchive(const QString& path) : AKArchiveFile(path, AKArchiveFileDefaultMode) {}
};

// A temporary folder with a small backing file for memory archives.
struct Scratch {
    QTemporaryDir folder;
    QString backing;
    Scratch() : backing(folder.filePath(QStringLiteral("backing.bin"))) {
        QFile file(backing);
        if (file.open(QIODevice::WriteOnly)) file.write("backing");
    }
    QString path(const QString& relative) const { return folder.filePath(relative); }
};

inline QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(bytes);
}

// Every file and folder below `folder`, relative, hidden ones included, sorted.
inline QStringList listTree(const QString& folder) {
    QStringList found;
    QDir root(folder);
    std::function<void(const QString&)> walk = [&](const QString& relative) {
        QDir dir(root.filePath(relative));
        for (const QFileInfo& info : dir.entryInfoList(
                 QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
            const QString path =
                relative.isEmpty() ? info.fileName() : relative + QLatin1Char('/') + info.fileName();
            found << (info.isDir() && !info.isSymLink() ? path + QLatin1Char('/') : path);
            if (info.isDir() && !info.isSymLink()) walk(path);
        }
    };
    walk(QString());
    return found;
}

inline QStringList names(const QList<AKNode*>& nodes) {
    QStringList list;
    for (AKNode* node : nodes)
        list << static_cast<AKItem*>(node)->name();
    return list;
}

} // namespace ArkivoTest
