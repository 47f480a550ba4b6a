/*
 * Gives loading code one interface over three kinds of byte source, so the same parser can run on
 * a file, a memory block or application callbacks. A reader is constructed with its source but
 * starts closed; Open comes before seeking and reading, and Close ends the session.
 */
#pragma once

// Byte sources a texture or material is loaded from: a file, a memory block, or the
// application's reading procedures. Positions and sizes are 32-bit.

#include <cstdint>
#include <string>

namespace Texcodex::IO {

// The numbers equal those of VLSeekMode in the C interface; keep the two in step. Offsets passed
// with a mode are signed and 64-bit, so a seek can go backwards across the full 32-bit range.
enum class SeekMode : uint32_t { Begin = 0, Current = 1, End = 2 };

} // namespace Texcodex::IO

namespace Texcodex::IO::Readers {

class IReader {
public:
    virtual ~IReader() = default;

    virtual bool Opened() const = 0;
    virtual bool Open() = 0;
    virtual void Close() = 0;
    virtual uint32_t GetStreamSize() const = 0;
    virtual uint32_t GetStreamPointer() const = 0;
    // Returns the new position.
    virtual uint32_t Seek(int64_t offset, SeekMode mode) = 0;
    virtual bool Read(char& byte) = 0;
    // Returns the number of bytes read.
    virtual uint32_t Read(void* buffer, uint32_t count) = 0;
};

class CFileReader final : public IReader {
public:
    explicit CFileReader(const char* path);
    ~CFileReader() override;
    // The object holds a raw descriptor, and a copy would share it, so closing one would break the
    // other.
    CFileReader(const CFileReader&) = delete;
    CFileReader& operator=(const CFileReader&) = delete;

    // Descriptor 0 is a valid file, so closed is marked by -1 and the test is not for non-zero.
    bool Opened() const override { return descriptor >= 0; }
    bool Open() override;
    void Close() override;
    uint32_t GetStreamSize() const override;
    uint32_t GetStreamPointer() const override;
    uint32_t Seek(int64_t offset, SeekMode mode) override;
    bool Read(char& byte) override;
    uint32_t Read(void* buffer, uint32_t count) override;

private:
    std::string path;
    int descriptor = -1;
};

class CMemoryReader final : public IReader {
public:
    CMemoryReader(const void* data, uint32_t size);

    bool Opened() const override { return opened; }
    bool Open() override;
    void Close() override { opened = false; }
    uint32_t GetStreamSize() const override;
    uint32_t GetStreamPointer() const override;
    uint32_t Seek(int64_t offset, SeekMode mode) override;
    bool Read(char& byte) override;
    uint32_t Read(void* buffer, uint32_t count) override;

private:
    // Borrowed: the class declares no destructor to free it, so the block must outlive the reader.
    const uint8_t* data;
    uint32_t size;
    uint32_t position = 0;
    bool opened = false;
};

// Reads through the application's procedures (set with vlSetProc), handing them `userData`.
class CProcReader final : public IReader {
public:
    explicit CProcReader(void* userData);
    ~CProcReader() override;
    CProcReader(const CProcReader&) = delete;
    CProcReader& operator=(const CProcReader&) = delete;

    bool Opened() const override { return opened; }
    bool Open() override;
    void Close() override;
    uint32_t GetStreamSize() const override;
    uint32_t GetStreamPointer() const override;
    uint32_t Seek(int64_t offset, SeekMode mode) override;
    bool Read(char& byte) override;
    uint32_t Read(void* buffer, uint32_t count) override;

private:
    void* userData;
    bool opened = false;
};

} // namespace Texcodex::IO::Readers
