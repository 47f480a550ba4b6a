/*
 * Puts one interface in front of three kinds of output, so that CVTFFile::SaveTo can work without
 * knowing where its bytes go. A writer starts closed and is opened with Open; Opened reports that
 * state from a descriptor or a flag. Both Write forms and Seek work on a current position, which
 * GetStreamPointer returns.
 */
#pragma once

// Byte sinks a texture or material is saved to: a file, a memory block of fixed capacity,
// or the application's writing procedures.

#include "texturecodec/Readers.h"

#include <cstdint>
#include <string>

namespace Texcodex::IO::Writers {

class IWriter {
public:
    virtual ~IWriter() = default;

    virtual bool Opened() const = 0;
    virtual bool Open() = 0;
    virtual void Close() = 0;
    virtual uint32_t GetStreamSize() const = 0;
    virtual uint32_t GetStreamPointer() const = 0;
    // The signed 64-bit offset can express a move backwards as well as any 32-bit position.
    virtual uint32_t Seek(int64_t offset, SeekMode mode) = 0;
    virtual bool Write(char byte) = 0;
    // Returns the number of bytes written.
    virtual uint32_t Write(const void* buffer, uint32_t count) = 0;
};

class CFileWriter final : public IWriter {
public:
    explicit CFileWriter(const char* path);
    ~CFileWriter() override;
    // A copy would hold the same descriptor number, and closing one writer would leave the other
    // with a stale one.
    CFileWriter(const CFileWriter&) = delete;
    CFileWriter& operator=(const CFileWriter&) = delete;

    // 0 is a valid descriptor, so only the negative value stands for closed.
    bool Opened() const override { return descriptor >= 0; }
    bool Open() override;
    void Close() override;
    uint32_t GetStreamSize() const override;
    uint32_t GetStreamPointer() const override;
    uint32_t Seek(int64_t offset, SeekMode mode) override;
    bool Write(char byte) override;
    uint32_t Write(const void* buffer, uint32_t count) override;

private:
    // An own copy, so the caller's string need not live until Open.
    std::string path;
    int descriptor = -1;
};

class CMemoryWriter final : public IWriter {
public:
    CMemoryWriter(void* buffer, uint32_t capacity);

    bool Opened() const override { return opened; }
    bool Open() override;
    // Leaves written and position alone, so the size can still be read after closing.
    void Close() override { opened = false; }
    // The number of bytes written so far.
    uint32_t GetStreamSize() const override { return written; }
    uint32_t GetStreamPointer() const override { return position; }
    uint32_t Seek(int64_t offset, SeekMode mode) override;
    bool Write(char byte) override;
    uint32_t Write(const void* buffer, uint32_t count) override;

private:
    // The caller's block, not owned: it must outlive the writer.
    uint8_t* buffer;
    uint32_t capacity;
    uint32_t position = 0;
    uint32_t written = 0;
    bool opened = false;
};

class CProcWriter final : public IWriter {
public:
    explicit CProcWriter(void* userData);
    ~CProcWriter() override;
    // A copy would carry the opened state along with the same userData, giving two writers for one
    // stream.
    CProcWriter(const CProcWriter&) = delete;
    CProcWriter& operator=(const CProcWriter&) = delete;

    bool Opened() const override { return opened; }
    bool Open() override;
    void Close() override;
    uint32_t GetStreamSize() const override;
    uint32_t GetStreamPointer() const override;
    uint32_t Seek(int64_t offset, SeekMode mode) override;
    bool Write(char byte) override;
    uint32_t Write(const void* buffer, uint32_t count) override;

private:
    void* userData;
    bool opened = false;
};

} // namespace Texcodex::IO::Writers
