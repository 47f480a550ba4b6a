/*
 * Reads ZIP archives through libzip, in three steps: Open makes the archive object, AddEntries
 * lists its contents and records an Entry for each file, and CreateStream opens one of those by
 * its position. The streams share the one libzip handle with the archive, so they take its mutex
 * around libzip calls and hold a shared pointer that keeps the handle alive.
 */
#include "ZipArchive.h"

#include "../Log.h"
#include "../Names.h"

#include <zip.h>

namespace Parcel {

// Reads one entry from start to end. It has its own copy of the Entry and its own libzip file
// handle, but libzip works through the shared archive, hence the lock in each method that calls
// it.
class CZipStream final : public Streams::IStream {
public:
    CZipStream(std::shared_ptr<const CZipArchive> archive, const CZipArchive::Entry& entry)
        : archive_(std::move(archive)), entry_(entry) {}
    ~CZipStream() override { Close(); }

    bool Open(unsigned mode) override {
        if ((mode & PARCEL_MODE_READ) == 0 || (mode & PARCEL_MODE_WRITE) != 0) return false;
        // Must come before the lock: Close takes the same mutex, which is not recursive. Closing
        // first also makes a second Open start again at byte 0.
        Close();
        std::lock_guard lock(archive_->mutex_);
        file_ = zip_fopen_index(archive_->zip_, entry_.index, 0);
        position_ = 0;
        error_.clear();
        if (file_ == nullptr) error_ = std::string("cannot read the entry: ") + zip_strerror(archive_->zip_);
        return file_ != nullptr;
    }

    size_t Read(void* buffer, size_t size) override {
        // An error sticks: later reads return 0 until the stream is opened again.
        if (file_ == nullptr || buffer == nullptr || !error_.empty()) return 0;
        std::lock_guard lock(archive_->mutex_);
        size_t done = 0;
        // zip_fread may return less than asked for, so it is repeated until the buffer is full,
        // the entry ends or an error occurs. Bytes read before an error are still returned and
        // counted.
        while (done < size) {
            const zip_int64_t got = zip_fread(file_, static_cast<uint8_t*>(buffer) + done, size - done);
            if (got < 0) {
                error_ = archive_->path_ + ": " + zip_file_strerror(file_);
                break;
            }
            if (got == 0) {
                // Catches an entry that ends early: if 60 of 100 bytes came before the end, that
                // is an error. An entry of unknown size is recorded as 0 and passes.
                if (position_ + done < entry_.size)
                    error_ = archive_->path_ + ": the entry ends after " + std::to_string(position_ + done) +
                             " of its " + std::to_string(entry_.size) + " bytes";
                break;
            }
            done += static_cast<size_t>(got);
        }
        position_ += done;
        return done;
    }

    uint64_t GetStreamSize() const override { return entry_.size; }
    uint64_t GetStreamPointer() const override { return position_; }
    const std::string& GetError() const override { return error_; }

    void Close() override {
        // Makes a repeated Close harmless, including the one from the destructor. The error text
        // is kept, so it can still be asked for after closing.
        if (file_ == nullptr) return;
        std::lock_guard lock(archive_->mutex_);
        zip_fclose(file_);
        file_ = nullptr;
    }

private:
    std::shared_ptr<const CZipArchive> archive_;
    CZipArchive::Entry entry_;
    zip_file_t* file_ = nullptr;
    uint64_t position_ = 0;
    std::string error_;
};

std::shared_ptr<CZipArchive> CZipArchive::Open(const std::string& path, uint64_t start, uint64_t length,
                                               std::string& reason) {
    zip_error_t error;
    zip_error_init(&error);
    // A length of -1 tells libzip to read to the end of the file.
    zip_source_t* source = zip_source_file_create(
        path.c_str(), start, length == 0 ? -1 : static_cast<zip_int64_t>(length), &error);
    zip_t* archive =
        source == nullptr ? nullptr : zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (archive == nullptr) {
        reason = std::string("not a ZIP archive libzip can read: ") + zip_error_strerror(&error);
        // zip_open_from_source takes over the source only when it succeeds, so after a failure it
        // is still ours to free. The reason is built before zip_error_fini, which releases the
        // message.
        if (source != nullptr) zip_source_free(source);
        zip_error_fini(&error);
        return nullptr;
    }
    zip_error_fini(&error);
    // The constructor is private, so make_shared cannot reach it. The object must be owned by a
    // shared_ptr for shared_from_this in CreateStream to work.
    std::shared_ptr<CZipArchive> opened(new CZipArchive);
    opened->path_ = path;
    opened->zip_ = archive;
    return opened;
}

CZipArchive::~CZipArchive() {
    // Closes the handle without writing anything. Streams share ownership of the archive, so none
    // of them can still be using it here.
    if (zip_ != nullptr) zip_discard(zip_);
}

void CZipArchive::AddEntries(CDirectoryFolder& root, uint32_t firstId) {
    std::lock_guard lock(mutex_);
    CPathTree tree(root);
    CEntryProblems problems("[Parcel ZIP] " + path_ + ":");
    const zip_int64_t count = zip_get_num_entries(zip_, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const zip_uint64_t index = static_cast<zip_uint64_t>(i);
        zip_stat_t stat;
        zip_stat_init(&stat);
        // The entry's own flag says whether its name is UTF-8; otherwise it is CP437.
        const char* name = zip_get_name(zip_, index, ZIP_FL_ENC_STRICT);
        if (name == nullptr || zip_stat_index(zip_, index, 0, &stat) != 0) {
            problems.Add("entry " + std::to_string(i) + " cannot be read: " + zip_strerror(zip_));
            continue;
        }
        const std::string text = DecodeName(name);
        if (!text.empty() && CPathTree::IsSeparator(text.back())) {
            // A folder gets no Entry and no id.
            tree.Folder(text);
            continue;
        }
        Entry entry;
        entry.index = index;
        // libzip marks in stat.valid which fields it filled in, and a field without its bit is not
        // used.
        entry.size = (stat.valid & ZIP_STAT_SIZE) != 0 ? stat.size : 0;
        entry.crc = (stat.valid & ZIP_STAT_CRC) != 0 ? stat.crc : 0;
        const bool encrypted =
            (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && stat.encryption_method != ZIP_EM_NONE;
        const bool known =
            (stat.valid & ZIP_STAT_COMP_METHOD) != 0 &&
            zip_compression_method_supported(static_cast<zip_int32_t>(stat.comp_method), 0) != 0;
        entry.extractable = !encrypted && known;
        if (encrypted)
            problems.Add(text + " is not extractable: it is encrypted");
        else if (!known)
            problems.Add(text + " is not extractable: compression method " +
                         std::to_string(stat.comp_method) + " is not supported");
        // Ids count recorded entries, not archive positions. If the archive holds "a/" and then
        // "a/b.txt", the file has libzip index 1 but id firstId + 0.
        const uint32_t id = firstId + static_cast<uint32_t>(entries_.size());
        if (!tree.AddFile(text, id, entry.size, entry.extractable)) {
            problems.Add("entry " + std::to_string(i) + " has no name");
            continue;
        }
        // Recorded only after the tree took the file, so a refused name uses up no id.
        entries_.push_back(entry);
    }
}

std::unique_ptr<Streams::IStream> CZipArchive::CreateStream(size_t entry) const {
    // `entry` is a position in entries_, without the firstId given to AddEntries.
    if (entry >= entries_.size() || !entries_[entry].extractable) return nullptr;
    return std::make_unique<CZipStream>(shared_from_this(), entries_[entry]);
}

} // namespace Parcel
