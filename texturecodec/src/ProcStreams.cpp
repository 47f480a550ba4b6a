/*
 * Lets the library read and write through callbacks that the application registers. The reader and
 * the writer mirror each other: Open must succeed before the other calls do anything, Close ends
 * the session, and the destructor closes whatever is still open. Callbacks are fetched from the
 * shared procedure table on each call, so a replaced one takes effect even on an open stream. A
 * missing callback is reported through LastError().
 */
#include "LibraryState.h"
#include "texturecodec/Error.h"
#include "texturecodec/Readers.h"
#include "texturecodec/Writers.h"

namespace Texcodex::IO {

namespace {

// Converts by number alone, so both enums must keep the same values for the same modes.
VLSeekMode ToProcMode(SeekMode mode) {
    return static_cast<VLSeekMode>(static_cast<uint32_t>(mode));
}

} // namespace

namespace Readers {

// Stores the pointer without taking ownership. It is passed to each callback, including the close
// callback run by the destructor, so what it points to must outlive the reader.
CProcReader::CProcReader(void* userData) : userData(userData) {}

CProcReader::~CProcReader() {
    Close();
}

bool CProcReader::Open() {
    const auto& procs = Library::Procedures();
    if (procs.pReadOpenProc == nullptr) {
        LastError().Set("pReadOpenProc not set.");
        return false;
    }
    // Refusing a second open keeps open and close callbacks paired one to one.
    if (opened) {
        LastError().Set("Reader already open.");
        return false;
    }
    if (!procs.pReadOpenProc(userData)) {
        LastError().Set("Error opening file.");
        return false;
    }
    opened = true;
    return true;
}

void CProcReader::Close() {
    const auto& procs = Library::Procedures();
    // The close callback is optional: without one the reader is still marked closed and can be
    // opened again.
    if (opened && procs.pReadCloseProc != nullptr) procs.pReadCloseProc(userData);
    opened = false;
}

// A closed reader gives 0, but an open one without a size callback gives 0xFFFFFFFF, so the two
// cases can be told apart.
uint32_t CProcReader::GetStreamSize() const {
    if (!opened) return 0;
    const auto& procs = Library::Procedures();
    if (procs.pReadSizeProc == nullptr) {
        LastError().Set("pReadSizeProc not set.");
        return 0xFFFFFFFFu;
    }
    return procs.pReadSizeProc(userData);
}

uint32_t CProcReader::GetStreamPointer() const {
    if (!opened) return 0;
    const auto& procs = Library::Procedures();
    if (procs.pReadTellProc == nullptr) {
        LastError().Set("pReadTellProc not set.");
        return 0;
    }
    return procs.pReadTellProc(userData);
}

uint32_t CProcReader::Seek(int64_t offset, SeekMode mode) {
    if (!opened) return 0;
    const auto& procs = Library::Procedures();
    if (procs.pReadSeekProc == nullptr) {
        LastError().Set("pReadSeekProc not set.");
        return 0;
    }
    // The result is whatever the callback returns; 0 also stands for a closed reader or a missing
    // callback.
    return procs.pReadSeekProc(offset, ToProcMode(mode), userData);
}

bool CProcReader::Read(char& byte) {
    return Read(&byte, 1) == 1;
}

uint32_t CProcReader::Read(void* buffer, uint32_t count) {
    if (!opened) return 0;
    const auto& procs = Library::Procedures();
    if (procs.pReadReadProc == nullptr) {
        LastError().Set("pReadReadProc not set.");
        return 0;
    }
    const uint32_t got = procs.pReadReadProc(buffer, count, userData);
    // A callback result of 0 for a non-empty request sets the error, at the end of the data too. A
    // short but non-zero read does not, so callers compare the result with count.
    if (got == 0 && count != 0) LastError().Set("pReadReadProc() failed.");
    // The count comes from application code; capping it means callers never see more bytes than
    // they asked for.
    return got > count ? count : got;
}

} // namespace Readers

namespace Writers {

// As with the reader, the pointer is borrowed and must stay valid until the writer has closed.
CProcWriter::CProcWriter(void* userData) : userData(userData) {}

CProcWriter::~CProcWriter() {
    Close();
}

bool CProcWriter::Open() {
    const auto& procs = Library::Procedures();
    if (procs.pWriteOpenProc == nullptr) {
        LastError().Set("pWriteOpenProc not set.");
        return false;
    }
    if (opened) {
        LastError().Set("Writer already open.");
        return false;
    }
    if (!procs.pWriteOpenProc(userData)) {
        LastError().Set("Error opening file.");
        return false;
    }
    opened = true;
    return true;
}

void CProcWriter::Close() {
    const auto& procs = Library::Procedures();
    // Runs only after a successful Open, so a failed open never leads to a close callback.
    if (opened && procs.pWriteCloseProc != nullptr) procs.pWriteCloseProc(userData);
    opened = false;
}

uint32_t CProcWriter::GetStreamSize() const {
    if (!opened) return 0;
    const auto& procs = Library::Procedures();
    if (procs.pWriteSizeProc == nullptr) {
        // Reported with the tell message, as the application knows it.
        LastError().Set("pWriteTellProc not set.");
        return 0xFFFFFFFFu;
    }
    return procs.pWriteSizeProc(userData);
}

uint32_t CProcWriter::GetStreamPointer() const {
    if (!opened) return 0;
    const auto& procs = Library::Procedures();
    if (procs.pWriteTellProc == nullptr) {
        LastError().Set("pWriteTellProc not set.");
        return 0;
    }
    return procs.pWriteTellProc(userData);
}

uint32_t CProcWriter::Seek(int64_t offset, SeekMode mode) {
    if (!opened) return 0;
    const auto& procs = Library::Procedures();
    if (procs.pWriteSeekProc == nullptr) {
        LastError().Set("pWriteSeekProc not set.");
        return 0;
    }
    return procs.pWriteSeekProc(offset, ToProcMode(mode), userData);
}

bool CProcWriter::Write(char byte) {
    return Write(&byte, 1) == 1;
}

uint32_t CProcWriter::Write(const void* buffer, uint32_t count) {
    if (!opened) return 0;
    const auto& procs = Library::Procedures();
    if (procs.pWriteWriteProc == nullptr) {
        LastError().Set("pWriteWriteProc not set.");
        return 0;
    }
    const uint32_t put = procs.pWriteWriteProc(buffer, count, userData);
    // An empty write that returns 0 is not an error; a non-empty one is.
    if (put == 0 && count != 0) LastError().Set("pWriteWriteProc() failed.");
    // Capped like the reader's result, so a caller adding up written bytes cannot run past its own
    // count.
    return put > count ? count : put;
}

} // namespace Writers

} // namespace Texcodex::IO
