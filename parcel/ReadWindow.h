#pragma once

#include "MappedFile.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace Parcel {

// Small pieces of package files read in larger reads, for one thread that reads many small
// entries lying one after another (a folder being extracted): one pread then serves the next
// entries instead of one pread each. Each slot follows one sequence of reads, so a few
// interleaved sequences (extensions stored apart, several archives) are served too. A piece
// that goes on from where a slot's last piece ended, or a little after, fills that slot with
// the bytes that follow: twice as many as the last time when most of those were used, half as
// many when most were skipped, up to the slot's size. A piece that goes on from no sequence is
// read alone, so scattered reads cost no more than before. Everything is
// read with pread, never through the mapping: a file cut short ends a read early with its
// error, as CMappedFile::ReadAt does. Bytes are kept only until the slot is filled again;
// not shared between threads.
class CReadWindow {
public:
    // Pieces up to this size go through the window; a larger one gains nothing from it.
    static constexpr size_t LargestPiece = 32 * 1024;

    CReadWindow();
    ~CReadWindow();
    CReadWindow(const CReadWindow&) = delete;
    CReadWindow& operator=(const CReadWindow&) = delete;

    // As CMappedFile::ReadAt, for a piece of at most LargestPiece bytes (a larger one is read
    // straight from the file).
    size_t ReadAt(const CMappedFile& file, uint64_t offset, void* out, size_t length, std::string& error);
    // The same bytes where the window holds them, valid until its next call; shorter than
    // `length` with `error` set as ReadAt. `length` is at most LargestPiece.
    std::span<const uint8_t> Bytes(const CMappedFile& file, uint64_t offset, size_t length, std::string& error);

    // Reads that went to the file, and pieces served; for tests and benchmarks.
    uint64_t fileReads() const { return fileReads_; }
    uint64_t piecesServed() const { return piecesServed_; }

private:
    static constexpr size_t SlotBytes = 128 * 1024;
    static constexpr size_t SlotCount = 8;
    // A piece this close after a sequence's end still goes on with it: a few entries of the
    // sequence were skipped (read by another thread, or not chosen).
    static constexpr uint64_t SequenceGap = 64 * 1024;
    static constexpr size_t FirstReadAhead = 16 * 1024;

    struct Slot {
        uint64_t file = 0; // the file's serial; 0 while empty
        uint64_t start = 0;
        size_t filled = 0;
        uint64_t next = 0;    // where the sequence's last piece ended
        size_t readAhead = 0; // bytes read after the piece at the next fill
        size_t served = 0;    // bytes served from the slot since its last fill
        uint64_t used = 0;
        std::unique_ptr<uint8_t[]> bytes;
    };
    Slot& SlotFor(const CMappedFile& file, uint64_t offset, bool& continues);
    Slot& Take(const CMappedFile& file, uint64_t offset, size_t length, bool& continues, bool& held);
    size_t AheadFor(const CMappedFile& file, Slot& slot, bool continues, uint64_t end, size_t reserved = 0);

    std::array<Slot, SlotCount> slots_;
    uint64_t clock_ = 0;
    uint64_t fileReads_ = 0;
    uint64_t piecesServed_ = 0;
};

} // namespace Parcel
