#include "../ReadWindow.h"

#include <algorithm>
#include <cstring>

namespace Parcel {

CReadWindow::CReadWindow() = default;
CReadWindow::~CReadWindow() = default;

// The slot that holds or continues the piece, else the one used longest ago for a new sequence.
CReadWindow::Slot& CReadWindow::SlotFor(const CMappedFile& file, uint64_t offset, bool& continues) {
    continues = false;
    Slot* oldest = &slots_[0];
    for (Slot& slot : slots_) {
        if (slot.file == file.serial()) {
            const bool inside = offset >= slot.start && offset < slot.start + slot.filled;
            const bool after = offset >= slot.next && offset - slot.next <= SequenceGap;
            if (inside || after) {
                continues = true;
                return slot;
            }
        }
        if (slot.used < oldest->used) oldest = &slot;
    }
    return *oldest;
}

// The slot for a piece; `held` when it holds every byte of it already, which is then served.
CReadWindow::Slot& CReadWindow::Take(const CMappedFile& file, uint64_t offset, size_t length, bool& continues,
                                     bool& held) {
    ++clock_;
    ++piecesServed_;
    Slot& slot = SlotFor(file, offset, continues);
    slot.used = clock_;
    held = continues && offset >= slot.start && offset + length <= slot.start + slot.filled;
    if (held) {
        slot.next = std::max(slot.next, offset + length);
        slot.served += length;
    }
    return slot;
}

// How many bytes after a piece ending at `end` to read into `slot`, which is made ready for
// them; `reserved` bytes of the slot go to the piece itself.
size_t CReadWindow::AheadFor(const CMappedFile& file, Slot& slot, bool continues, uint64_t end, size_t reserved) {
    if (!slot.bytes) slot.bytes.reset(new uint8_t[SlotBytes]);
    if (continues) {
        // Reading ahead what the sequence then skips costs more than the calls it saves.
        const bool mostlyUsed = slot.served * 2 >= slot.filled;
        slot.readAhead = mostlyUsed ? std::clamp(slot.readAhead * 2, FirstReadAhead, SlotBytes - reserved)
                                    : slot.readAhead / 2;
    } else {
        slot.file = file.serial();
        slot.readAhead = 0;
    }
    // Never past the size the file had at open: reading on would only find its end.
    return end < file.size() ? size_t(std::min<uint64_t>(slot.readAhead, file.size() - end)) : 0;
}

std::span<const uint8_t> CReadWindow::Bytes(const CMappedFile& file, uint64_t offset, size_t length,
                                            std::string& error) {
    length = std::min(length, LargestPiece);
    bool continues = false, held = false;
    Slot& slot = Take(file, offset, length, continues, held);
    if (held) return {slot.bytes.get() + (offset - slot.start), length};
    const size_t ahead = AheadFor(file, slot, continues, offset + length, length);
    ++fileReads_;
    std::string beyond; // a file ending inside the read-ahead is no fault of this piece
    size_t got = file.ReadAt(offset, slot.bytes.get(), length + ahead, beyond);
    if (got < length) {
        // Read the missing part again alone, so the error describes this piece.
        got += file.ReadAt(offset + got, slot.bytes.get() + got, length - got, error);
    }
    slot.start = offset;
    slot.filled = got;
    slot.served = std::min(got, length);
    slot.next = offset + std::min(got, length);
    return {slot.bytes.get(), std::min(got, length)};
}

size_t CReadWindow::ReadAt(const CMappedFile& file, uint64_t offset, void* out, size_t length, std::string& error) {
    if (length > LargestPiece) return file.ReadAt(offset, out, length, error);
    bool continues = false, held = false;
    Slot& slot = Take(file, offset, length, continues, held);
    if (held) {
        std::memcpy(out, slot.bytes.get() + (offset - slot.start), length);
        return length;
    }
    // The piece straight into `out` and what follows into the slot, in one call: the piece is
    // copied once, as a plain read copies it.
    const size_t ahead = AheadFor(file, slot, continues, offset + length);
    ++fileReads_;
    const size_t got = file.ReadAtAndAhead(offset, out, length, slot.bytes.get(), ahead, error);
    slot.start = offset + length;
    slot.filled = got > length ? got - length : 0;
    slot.served = 0;
    slot.next = offset + std::min(got, length);
    return std::min(got, length);
}

} // namespace Parcel
