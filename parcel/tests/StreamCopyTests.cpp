// Entry data copied straight between descriptors: the same bytes as reading them, into files
// and into descriptors the kernel cannot copy to, with reading and writing failures told apart.
#include "PackageTestSupport.h"
#include "parcel/Streams.h"
#include "parcel/Parcel.h"
#include "testsupport/packages/GCFWriter.h"
#include "testsupport/packages/PackageBytes.h"
#include "testsupport/packages/VPKWriter.h"

#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace ParcelTest;

namespace {

// Five bytes over a multiple of the page size, so that a copy made in whole pages still has a tail
// to deliver.
constexpr size_t BIG = (3u << 20) + 5;

// Serves files and pipes alike: seeking fails on a pipe and the result is ignored. On a pipe it
// returns only once every write end is closed, so the writer must close its end before waiting for
// the result.
std::vector<uint8_t> ReadAll(int fd) {
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    ::lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.insert(bytes.end(), buffer, buffer + n);
    return bytes;
}

// A stream of two pieces of two files. Aligned, each piece starts where the output stands in its
// page, so the kernel copies it; otherwise pieces cross page boundaries and go through memory.
struct TwoFiles {
    TempFolder folder;
    // The first file is exactly one 4096-byte page, so in the aligned layout the second piece
    // begins on a page boundary of the output.
    std::vector<uint8_t> first = TestSupport::PatternBytes(3, 4096), second = TestSupport::PatternBytes(4, BIG);
    // One file is mapped and the other opened without mapping, so each stream crosses from one
    // kind to the other.
    std::shared_ptr<const CMappedFile> a, b;

    TwoFiles() {
        std::string reason;
        a = CMappedFile::Map(folder.Write("a.bin", first), reason);
        b = CMappedFile::OpenUnmapped(folder.Write("b.bin", second), reason);
    }
    std::vector<Streams::CSegmentStream::Segment> segments(bool aligned) const {
        // The first piece fills output bytes 0 to 4095, then the second is taken from source
        // offset 4096 at output offset 4096. The total is BIG.
        if (aligned) return {{a, 0, 4096}, {b, 4096, BIG - 4096}};
        // The second piece starts at 7 in its file but at 1000 in the output, so their places
        // within a page do not match. The total is 1000 + BIG - 7 = 3146726.
        return {{a, 100, 1000}, {b, 7, BIG - 7}};
    }
    Streams::CSegmentStream stream(bool aligned = false) const { return Streams::CSegmentStream(segments(aligned)); }
    std::vector<uint8_t> expected(bool aligned = false) const {
        std::vector<uint8_t> bytes;
        for (const auto& segment : segments(aligned)) {
            // Picks the source by comparing file pointers, so the expected bytes come from memory
            // and not from the code under test.
            const std::vector<uint8_t>& source = segment.file == a ? first : second;
            bytes.insert(bytes.end(), source.begin() + long(segment.offset),
                         source.begin() + long(segment.offset + segment.length));
        }
        return bytes;
    }
};

TEST(StreamCopy, GivesTheBytesReadingGivesIntoFilesAndPipes) {
    TwoFiles files;
    struct Output {
        const char* name;
        // The most one call may copy. BIG * 2 exceeds either layout, while 65521 is 15 pages and
        // 4081 bytes, so the next call starts in the middle of a page.
        size_t chunk;
        bool aligned;
        bool pipe; // the kernel refuses to copy a file into a pipe: reads and writes take over
    } outputs[] = {{"aligned file, one call", BIG * 2, true, false},
                   {"aligned file, chunks of whole pages", 65536, true, false},
                   {"aligned file, chunks too small for the kernel", 65521, true, false},
                   {"unaligned file", BIG * 2, false, false},
                   {"pipe", 1 << 20, true, true}};
    for (const Output& output : outputs) {
        SCOPED_TRACE(output.name);
        const std::vector<uint8_t> expected = files.expected(output.aligned);
        // A stream of its own for each output, since copying moves the stream pointer to the end.
        Streams::CSegmentStream stream = files.stream(output.aligned);
        ASSERT_TRUE(stream.CopiesToDescriptors());
        ASSERT_TRUE(stream.Open(PARCEL_MODE_READ));
        std::vector<uint8_t> got;
        int ends[2] = {-1, -1};
        std::thread drain;
        if (output.pipe) {
            ASSERT_EQ(::pipe(ends), 0);
            // The pipe has to be emptied while it is being filled: it holds far less than 3 MiB,
            // so writing it all first would block for good.
            drain = std::thread([&] { got = ReadAll(ends[0]); });
        } else {
            ends[1] = ::open(files.folder.path().c_str(), O_TMPFILE | O_RDWR, 0600);
            ASSERT_GE(ends[1], 0);
        }
        // Starts at a value that is not success, so the zero expected afterwards must have been
        // set by the copying.
        int writeError = -1;
        size_t total = 0;
        while (const size_t n = stream.CopyToDescriptor(ends[1], output.chunk, writeError)) {
            // A call may copy less than the chunk, which is why the totals are added up and only 0
            // ends the loop.
            EXPECT_LE(n, output.chunk);
            total += n;
        }
        EXPECT_EQ(writeError, 0);
        EXPECT_EQ(stream.GetError(), "");
        EXPECT_EQ(total, expected.size());
        EXPECT_EQ(stream.GetStreamPointer(), expected.size());
        // The write end is closed before joining: the draining thread sees the end of the pipe
        // only then, and joining first would wait forever. `got` is complete only after the join.
        if (output.pipe) {
            ::close(ends[1]);
            drain.join();
            ::close(ends[0]);
        } else {
            got = ReadAll(ends[1]);
            ::close(ends[1]);
        }
        EXPECT_TRUE(got == expected);
    }
}

TEST(StreamCopy, AFileCutShortEndsWithTheStreamsErrorAndAFailedWriteWithItsOwn) {
    for (const bool aligned : {false, true}) {
        SCOPED_TRACE(aligned ? "aligned" : "unaligned");
        TwoFiles files;
        Streams::CSegmentStream stream = files.stream(aligned);
        ASSERT_TRUE(stream.Open(PARCEL_MODE_READ));
        // Leaves 1572866 bytes of the second file, so the first piece stays whole and the second
        // ends partway.
        ASSERT_EQ(::truncate((files.folder.path() + "/b.bin").c_str(), off_t(BIG / 2)), 0);
        const int out = ::open(files.folder.path().c_str(), O_TMPFILE | O_RDWR, 0600);
        ASSERT_GE(out, 0);
        int writeError = -1;
        size_t total = 0;
        while (const size_t n = stream.CopyToDescriptor(out, BIG, writeError))
            total += n;
        EXPECT_EQ(writeError, 0) << "the output is not at fault";
        const std::vector<uint8_t> expected = files.expected(aligned);
        const size_t head = files.segments(aligned).front().length, from = files.segments(aligned).back().offset;
        // The whole first piece plus what the second file still holds from the piece's offset on:
        // 4096 + 1572866 - 4096 = 1572866 aligned, 1000 + 1572866 - 7 = 1573859 unaligned.
        EXPECT_EQ(total, head + BIG / 2 - from);
        EXPECT_NE(stream.GetError().find("cut short"), std::string::npos) << stream.GetError();
        const std::vector<uint8_t> got = ReadAll(out);
        // Runs over the shorter `got` only, so it checks that the output is a true beginning of
        // the entry.
        EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin()));
        ::close(out);
    }
    {
        TwoFiles files;
        Streams::CSegmentStream stream = files.stream();
        ASSERT_TRUE(stream.Open(PARCEL_MODE_READ));
        // A descriptor open for reading only makes the very first write fail with EBADF, while the
        // source files stay intact.
        const int readOnly = ::open((files.folder.path() + "/a.bin").c_str(), O_RDONLY);
        ASSERT_GE(readOnly, 0);
        int writeError = 0;
        // The return value 0 alone does not say what happened: it also marks a normal end or a
        // failed read. The caller has to look at writeError and GetError to tell them apart.
        EXPECT_EQ(stream.CopyToDescriptor(readOnly, BIG, writeError), 0u);
        EXPECT_EQ(writeError, EBADF);
        EXPECT_EQ(stream.GetError(), "") << "the package is not at fault";
        ::close(readOnly);
    }
}

// A cache file's blocks lie shuffled through the cache: each run is copied on its own.
TEST(StreamCopy, AFragmentedCacheFileCopiesRunByRun) {
    TempFolder folder;
    const std::vector<uint8_t> big = TestSupport::PatternBytes(5, BIG);
    TestSupport::CacheFixture cache;
    cache.files = {{"big.bin", big}};
    const std::string path = folder.Write("cache.gcf", TestSupport::buildGCF(cache));
    CGCFFile package;
    ASSERT_TRUE(package.Open(path.c_str(), PARCEL_MODE_READ)) << package.GetLastError();
    const CDirectoryFile* file = FindFile(package, "big.bin");
    ASSERT_NE(file, nullptr);
    Streams::IStream* stream = nullptr;
    ASSERT_TRUE(package.CreateStream(file, stream));
    ASSERT_TRUE(stream->CopiesToDescriptors());
    ASSERT_TRUE(stream->Open(PARCEL_MODE_READ));
    const int out = ::open(folder.path().c_str(), O_TMPFILE | O_RDWR, 0600);
    ASSERT_GE(out, 0);
    int writeError = -1;
    // 100000 is not a multiple of the page size, so calls also stop and resume in the middle of a
    // page.
    while (stream->CopyToDescriptor(out, 100000, writeError) > 0) {
    }
    EXPECT_EQ(writeError, 0);
    EXPECT_EQ(stream->GetError(), "");
    EXPECT_TRUE(ReadAll(out) == big);
    ::close(out);
    stream->Close();
    package.ReleaseStream(stream);
}

} // namespace
