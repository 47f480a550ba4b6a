// Entries leaving the package: data, one-call and partial writes, folders, the output handle
// and text decoding.
#include "MemoryArchive.h"
#include "platform/TWLog.h"

#include <gtest/gtest.h>

using namespace ArkivoTest;

namespace {

// The first term alone repeats after 256 bytes, so blocks of 131072 bytes would all look alike.
// The second term shifts it: byte 0 is 0, but byte 131072 is (0 + 1000) & 0xFF = 232. A chunk that
// is lost, doubled or out of order therefore changes the content, not only the length.
std::string pattern(size_t length) {
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i)
        bytes[i] = char((i * 7 + i / 131) & 0xFF);
    return bytes;
}

// The names in a folder that do not start with a dot.
QStringList visibleNames(const QString& folder) {
    // Hidden temporaries start with a dot, and whether one exists depends on whether the file
    // being written is unnamed. Leaving them out lets a test hold in both cases.
    QStringList names;
    for (const QString& name : listTree(folder))
        if (!name.startsWith(QLatin1Char('.'))) names << name;
    return names;
}

struct ExtractionFixture : ::testing::Test {
    Scratch scratch;
    std::unique_ptr<MemoryArchive> archive;
    // 393233 bytes: three full chunks of 131072 and a last one of 17, so both whole and partial
    // reads take place.
    const std::string big = pattern(3 * 131072 + 17);

    void SetUp() override {
        // The third field set to false makes an entry that may not be extracted; the fourth picks
        // how its stream misbehaves: it ends early, cannot be made, or cannot be opened.
        // "latin.txt" ends in a byte that is not valid UTF-8, while "page.html" holds the same
        // letter as two valid bytes.
        archive =
            MemoryArchive::open(scratch.backing, {{"big.bin", big},
                                                  {"empty.txt", ""},
                                                  {"notes.txt", "hello"},
                                                  {"latin.txt", "caf\xe9"},
                                                  {"page.html", "<p>\xc3\xa9</p>"},
                                                  {"image.png", "\x89PNG"},
                                                  {"locked.txt", "secret", false},
                                                  {"short.bin", "abc", true, Entry::Stream::Short},
                                                  {"nostream.bin", "abc", true, Entry::Stream::CannotCreate},
                                                  {"noopen.bin", "abc", true, Entry::Stream::CannotOpen},
                                                  {"dir|inner.txt", "inner"}});
        ASSERT_NE(archive->items(), nullptr);
    }
    // Gives null for a folder or an unknown path, and the tests use the result unchecked, so pass
    // only files listed in SetUp. Folders are separated by '/' here, unlike the '|' in the
    // entries.
    AKFile* file(const char* path) {
        return dynamic_cast<AKFile*>(archive->itemAtPath(QString::fromLatin1(path)));
    }
    // SetUp does not create "out", so a test can tell from its absence that nothing was touched.
    // An empty argument gives the folder itself.
    QString out(const QString& relative) { return scratch.path(QStringLiteral("out/") + relative); }
};

TEST_F(ExtractionFixture, DataReadsTheWholeContent) {
    EXPECT_EQ(file("big.bin")->data(), QByteArray::fromStdString(big));
    const QByteArray empty = file("empty.txt")->data();
    // Null and empty mean different things: an entry with no bytes gives an empty buffer that is
    // not null, and null is the answer for an entry that may not be read.
    EXPECT_FALSE(empty.isNull());
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_TRUE(file("locked.txt")->data().isNull());
    const QByteArray failed = file("nostream.bin")->data();
    EXPECT_FALSE(failed.isNull()) << "a stream that cannot be made gives an empty buffer";
    EXPECT_TRUE(failed.isEmpty());
}

TEST_F(ExtractionFixture, OneCallWriteCopiesEveryByteAndCreatesTheFolderChain) {
    QString written;
    TWError error;
    const QString target = out(QStringLiteral("a/b/c/big.bin"));
    ASSERT_TRUE(file("big.bin")->writeToFile(target, false, &written, &error))
        << error.description().toStdString();
    EXPECT_TRUE(error.isNull());
    EXPECT_EQ(written, target);
    EXPECT_EQ(readFile(target), QByteArray::fromStdString(big));
    // Folders are listed with a trailing slash. Comparing the full list, not just the target, is
    // what shows that no temporary stayed behind in a subfolder.
    EXPECT_EQ(listTree(out(QString())), QStringList({"a/", "a/b/", "a/b/c/", "a/b/c/big.bin"}))
        << "no temporary left";
}

TEST_F(ExtractionFixture, ZeroLengthFileIsWrittenAndEndsAtOnce) {
    const QString target = out(QStringLiteral("empty.txt"));
    ASSERT_TRUE(file("empty.txt")->writeToFile(target, false, nullptr, nullptr));
    EXPECT_TRUE(QFileInfo::exists(target));
    EXPECT_EQ(QFileInfo(target).size(), 0);

    AKFile* empty = file("empty.txt");
    const QString second = out(QStringLiteral("second.txt"));
    ASSERT_TRUE(empty->beginWritingToFile(second, false, nullptr, nullptr));
    // Starts at a value no empty file could give, so the 0 below proves that the call set it.
    int64_t length = 99;
    // False on the very first call is the normal end for an empty entry, not a failure. The write
    // still has to be finished, as that is what puts the file in place.
    EXPECT_FALSE(empty->continueWritingPartialBytesOfLength(&length, nullptr));
    EXPECT_EQ(length, 0);
    EXPECT_TRUE(empty->finishWritingWithError(nullptr));
    EXPECT_EQ(QFileInfo(second).size(), 0);
}

TEST_F(ExtractionFixture, UniqueNamesKeepTheExistingFile) {
    const QString target = out(QStringLiteral("notes.txt"));
    writeFile(target, "old");
    QString written;
    ASSERT_TRUE(file("notes.txt")->writeToFile(target, true, &written, nullptr));
    // The number goes before the extension. Because "notes-1.txt" then exists, the next request
    // for the same target gets "notes-2.txt".
    EXPECT_EQ(written, out(QStringLiteral("notes-1.txt")));
    EXPECT_EQ(readFile(target), QByteArray("old"));
    EXPECT_EQ(readFile(written), QByteArray("hello"));

    QString partial;
    AKFile* notes = file("notes.txt");
    ASSERT_TRUE(notes->beginWritingToFile(target, true, &partial, nullptr));
    EXPECT_EQ(partial, out(QStringLiteral("notes-2.txt")));
    // Beginning opened a write that must be closed one way or the other; cancelling ends it
    // without adding a file.
    ASSERT_TRUE(notes->cancelWritingAndRemovePartialFileWithError(nullptr));
}

TEST_F(ExtractionFixture, WithoutUniqueNamesAnExistingFileIsReplacedOnlyAtClose) {
    const QString target = out(QStringLiteral("big.bin"));
    writeFile(target, "old");
    AKFile* entry = file("big.bin");
    ASSERT_TRUE(entry->beginWritingToFile(target, false, nullptr, nullptr));
    int64_t length = 0;
    ASSERT_TRUE(entry->continueWritingPartialBytesOfLength(&length, nullptr));
    // One call moves one chunk, here 131072 of 393233 bytes, so the checks that follow look at a
    // write that is really halfway.
    EXPECT_EQ(length, 131072);
    EXPECT_EQ(readFile(target), QByteArray("old")) << "the old file stays until the new one is complete";
    EXPECT_EQ(visibleNames(out(QString())), QStringList({"big.bin"}))
        << "at most a hidden temporary beside it";
    // Runs to the end of the data. Only the finishing call puts the new content over the old file
    // and tells whether the write was complete.
    while (entry->continueWritingPartialBytesOfLength(&length, nullptr)) {
    }
    ASSERT_TRUE(entry->finishWritingWithError(nullptr));
    EXPECT_EQ(readFile(target), QByteArray::fromStdString(big));
    EXPECT_EQ(listTree(out(QString())), QStringList({"big.bin"}));
}

TEST_F(ExtractionFixture, PartialWriteHidesTheFileUntilFinished) {
    const QString target = out(QStringLiteral("big.bin"));
    AKFile* entry = file("big.bin");
    QString written;
    ASSERT_TRUE(entry->beginWritingToFile(target, false, &written, nullptr));
    EXPECT_EQ(written, target);
    EXPECT_TRUE(entry->isWriting());
    int64_t length = 0, total = 0, chunks = 0;
    // The call that returns false carries no data: it sets the length to 0 and is not counted. So
    // the totals come from four successful calls of 131072, 131072, 131072 and 17 bytes.
    while (entry->continueWritingPartialBytesOfLength(&length, nullptr)) {
        EXPECT_FALSE(QFileInfo::exists(target)) << "a half-written file never carries the final name";
        EXPECT_LE(length, AKFile::ChunkSize);
        total += length;
        ++chunks;
    }
    EXPECT_EQ(length, 0);
    EXPECT_EQ(chunks, 4);
    EXPECT_EQ(total, int64_t(big.size()));
    EXPECT_TRUE(visibleNames(out(QString())).isEmpty()) << "the file being written is unnamed or hidden";
    // Finishing is the step that gives the file its name; the last chunk alone leaves the target
    // missing.
    ASSERT_TRUE(entry->finishWritingWithError(nullptr));
    EXPECT_FALSE(entry->isWriting());
    EXPECT_EQ(readFile(target), QByteArray::fromStdString(big));
}

TEST_F(ExtractionFixture, CancelLeavesNoFileAndKeepsAReplacedOne) {
    const QString fresh = out(QStringLiteral("fresh.bin"));
    const QString replaced = out(QStringLiteral("replaced.bin"));
    writeFile(replaced, "keep me");
    // The same entry is used for both targets, so the second round also shows that a cancelled
    // write leaves it ready to begin again, from the start of its data.
    for (const QString& target : {fresh, replaced}) {
        AKFile* entry = file("big.bin");
        ASSERT_TRUE(entry->beginWritingToFile(target, false, nullptr, nullptr));
        int64_t length = 0;
        ASSERT_TRUE(entry->continueWritingPartialBytesOfLength(&length, nullptr));
        // Two chunks make 262144 of 393233 bytes, so the cancel comes with data already written
        // and more still to come.
        ASSERT_TRUE(entry->continueWritingPartialBytesOfLength(&length, nullptr));
        EXPECT_TRUE(entry->cancelWritingAndRemovePartialFileWithError(nullptr));
        EXPECT_FALSE(entry->isWriting());
    }
    EXPECT_FALSE(QFileInfo::exists(fresh));
    EXPECT_EQ(readFile(replaced), QByteArray("keep me"));
    EXPECT_EQ(listTree(out(QString())), QStringList({"replaced.bin"}));
}

TEST_F(ExtractionFixture, DestroyingAnArchiveMidWriteLeavesNoPartialFile) {
    ASSERT_TRUE(file("big.bin")->beginWritingToFile(out(QStringLiteral("big.bin")), false, nullptr, nullptr));
    // Neither finish nor cancel was called, so the cleanup has to come from destroying the
    // archive. Pointers to its items must not be used after this.
    archive.reset();
    EXPECT_TRUE(listTree(out(QString())).isEmpty());
}

TEST_F(ExtractionFixture, DirectoryInTheWayFails) {
    // Two different obstacles are tried: first a folder that has the file's own name, where
    // opening the output fails, then a file where a parent folder should be, where creating the
    // folder fails. They are logged with different messages.
    QDir().mkpath(out(QStringLiteral("notes.txt")));
    TWLogCapture log;
    EXPECT_FALSE(file("notes.txt")->writeToFile(out(QStringLiteral("notes.txt")), false, nullptr, nullptr));
    TWError inTheWay;
    EXPECT_FALSE(
        file("notes.txt")->beginWritingToFile(out(QStringLiteral("notes.txt")), false, nullptr, &inTheWay));
    // The whole error is compared: system code and path. A begin that fails must also leave the
    // entry not writing, so no finish or cancel is due.
    EXPECT_EQ(inTheWay, TWPOSIXError(EISDIR, out(QStringLiteral("notes.txt"))))
        << "the handle's failure is told";
    EXPECT_FALSE(file("notes.txt")->isWriting());
    EXPECT_TRUE(log.contains(QStringLiteral("failed to create fileHandle at path == ")));

    writeFile(out(QStringLiteral("plain")), "file");
    TWError error;
    EXPECT_FALSE(
        file("notes.txt")->writeToFile(out(QStringLiteral("plain/notes.txt")), false, nullptr, &error));
    EXPECT_EQ(error.domain, NSPOSIXErrorDomain) << "a file where a folder must go";
    EXPECT_TRUE(log.contains(QStringLiteral("failed to create directory at path == ")));
}

TEST_F(ExtractionFixture, LockedEntryIsRefusedWithCodeOne) {
    // The first round takes the one-call write, the second the partial one; both must refuse in
    // the same way.
    for (int partial = 0; partial < 2; ++partial) {
        TWError error;
        const QString target = out(QStringLiteral("locked.txt"));
        const bool ok = partial ? file("locked.txt")->beginWritingToFile(target, false, nullptr, &error)
                                : file("locked.txt")->writeToFile(target, false, nullptr, &error);
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, TWError(AKErrorDomain, AKItemNotExtractableError));
        EXPECT_TRUE(error.userInfo.isEmpty());
    }
    // Even the "out" folder is missing, so the refusal comes before the folder chain is created.
    EXPECT_FALSE(QFileInfo::exists(out(QString())));
}

TEST_F(ExtractionFixture, ShortStreamIsNotReportedAsWritten) {
    TWError oneCall;
    EXPECT_FALSE(file("short.bin")->writeToFile(out(QStringLiteral("one.bin")), false, nullptr, &oneCall));
    EXPECT_EQ(oneCall.code, AKIncompleteWriteError);
    // The message names the file being written, "one.bin", and not the entry "short.bin" it comes
    // from.
    EXPECT_TRUE(oneCall.localizedDescription().contains(QStringLiteral("\"one.bin\"")))
        << oneCall.localizedDescription().toStdString();
    EXPECT_FALSE(QFileInfo::exists(out(QStringLiteral("one.bin")))) << "nothing short takes the name";

    AKFile* entry = file("short.bin");
    ASSERT_TRUE(entry->beginWritingToFile(out(QStringLiteral("two.bin")), false, nullptr, nullptr));
    int64_t length = 0;
    // The loop ends here as it does for a complete file; the missing bytes are noticed only when
    // finishing. Code that ignores the result of finishing would take the short file for a whole
    // one.
    while (entry->continueWritingPartialBytesOfLength(&length, nullptr)) {
    }
    TWError error;
    EXPECT_FALSE(entry->finishWritingWithError(&error));
    EXPECT_EQ(error.domain, AKErrorDomain);
    EXPECT_EQ(error.code, AKIncompleteWriteError);
    // A failed finish cleans up after itself: no cancel is needed, and neither the name nor a
    // temporary remains.
    EXPECT_TRUE(listTree(out(QString())).isEmpty()) << listTree(out(QString())).join(' ').toStdString();
}

TEST_F(ExtractionFixture, StreamFailuresAreLoggedAndFail) {
    TWLogCapture log;
    TWError error;
    EXPECT_FALSE(file("nostream.bin")->writeToFile(out(QStringLiteral("a.bin")), false, nullptr, &error));
    EXPECT_EQ(error.domain, AKErrorDomain);
    EXPECT_EQ(error.code, AKUnreadableEntryError);
    // Here the message names the entry, since the trouble lies in reading the package and not in
    // the target "a.bin".
    EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("\"nostream.bin\"")));
    EXPECT_TRUE(log.contains(QStringLiteral("[AKFile writeToFile:assureUniqueFilename:resultingPath:error:] "
                                            "file->GetPackage()-CreateStream() failed!")));
    // A stream that cannot be opened is found out when beginning, not at the first chunk, so the
    // entry is not left in the writing state.
    EXPECT_FALSE(
        file("noopen.bin")->beginWritingToFile(out(QStringLiteral("b.bin")), false, nullptr, nullptr));
    EXPECT_TRUE(log.contains(QStringLiteral("pInput->Open(PARCEL_MODE_READ) failed for item == {")));
    EXPECT_FALSE(file("noopen.bin")->isWriting());
    EXPECT_TRUE(listTree(out(QString())).isEmpty()) << "no empty file is left for data that cannot be read";
}

TEST_F(ExtractionFixture, FolderWriteCreatesTheDirectory) {
    auto* dir = dynamic_cast<AKFolder*>(archive->itemAtPath(QStringLiteral("dir")));
    ASSERT_NE(dir, nullptr);
    QString written;
    const QString target = out(QStringLiteral("x/dir"));
    // Unique names are asked for, yet the target keeps its name. Calling again on the folder just
    // made also succeeds, so a folder can be written more than once.
    ASSERT_TRUE(dir->writeToFile(target, true, 7, &written, nullptr));
    EXPECT_EQ(written, target) << "folders never get a unique name";
    EXPECT_TRUE(QFileInfo(target).isDir());
    EXPECT_TRUE(dir->writeToFile(target, true, 7, &written, nullptr)) << "an existing folder is fine";

    // A folder already there is accepted, but a file under the same name is not, and it makes the
    // write fail with an error.
    writeFile(out(QStringLiteral("blocked")), "file");
    TWError error;
    TWLogCapture log;
    EXPECT_FALSE(dir->writeToFile(out(QStringLiteral("blocked")), false, 0, &written, &error));
    EXPECT_FALSE(error.isNull());
    EXPECT_TRUE(log.contains(QStringLiteral("failed to create directory at ")));

    // An item that is neither a file nor a folder of an archive has nothing to write; it answers
    // false and creates nothing.
    AKItem bare;
    EXPECT_FALSE(bare.writeToFile(out(QStringLiteral("bare")), false, nullptr, nullptr));
    EXPECT_FALSE(QFileInfo::exists(out(QStringLiteral("bare"))));
}

TEST_F(ExtractionFixture, StringValueDecodesWithFallBacks) {
    EXPECT_EQ(file("notes.txt")->stringValue(), QStringLiteral("hello"));
    TWLogCapture log;
    // The last byte, 0xE9, is neither complete UTF-8 nor within ASCII, so both attempts are logged
    // before a later one reads it as "é". "page.html" is valid UTF-8 and gives the same letter
    // from two bytes.
    EXPECT_EQ(file("latin.txt")->stringValue(), QStringLiteral("caf\u00e9"));
    EXPECT_TRUE(log.contains(QStringLiteral("failed to create string with NSUTF8StringEncoding")));
    EXPECT_TRUE(log.contains(QStringLiteral("failed to create string with NSASCIIStringEncoding")));
    EXPECT_EQ(file("page.html")->stringValue(), QStringLiteral("<p>\u00e9</p>"));
    // The first byte is not valid UTF-8 either, but here the answer is null and not text made by a
    // fall-back. The locked entry gives null as well.
    EXPECT_TRUE(file("image.png")->stringValue().isNull());
    EXPECT_TRUE(file("locked.txt")->stringValue().isNull());
}

TEST_F(ExtractionFixture, StringValueThroughAScratchFileCleansUp) {
    // The temporary folder is shared with other programs and earlier runs, so the listing is taken
    // before and compared after, instead of being expected to be empty.
    const QStringList before =
        QDir(QDir::tempPath()).entryList({QStringLiteral("com.quillmere.SourceAddonTarnwick*")});
    TWLogCapture log;
    // Must give the same text as the direct way of decoding, once with a byte that needs the
    // fall-backs and once with plain text.
    EXPECT_EQ(file("latin.txt")->stringValueByExtractingToTempFile(true), QStringLiteral("caf\u00e9"));
    EXPECT_EQ(file("notes.txt")->stringValueByExtractingToTempFile(true), QStringLiteral("hello"));
    EXPECT_TRUE(log.contains(QStringLiteral("usedEncoding == ")));
    EXPECT_EQ(QDir(QDir::tempPath()).entryList({QStringLiteral("com.quillmere.SourceAddonTarnwick*")}),
              before);
}

TEST(ArkivoFileHandle, WritesSeeksAndTruncatesBeforePuttingTheFileInPlace) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("handle.bin"));
    auto handle = AKFileHandle::fileHandleForWritingAtPath(path);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->path(), path);
    EXPECT_EQ(handle->writeData(QByteArray("0123456789")), 10);
    EXPECT_EQ(handle->offsetInFile(), 10u);
    // From "0123456789", writing "ab" at offset 2 replaces two bytes and gives "01ab456789";
    // cutting at 6 leaves "01ab45". Writing in the middle overwrites and does not insert.
    handle->seekToFileOffset(2);
    handle->writeData(QByteArray("ab"));
    handle->truncateFileAtOffset(6);
    EXPECT_EQ(handle->seekToEndOfFile(), 6u);
    // The edits so far went to a file without this name; closing is what makes it appear, already
    // in its final form.
    EXPECT_FALSE(QFileInfo::exists(path));
    ASSERT_TRUE(handle->closeFile());
    EXPECT_EQ(readFile(path), QByteArray("01ab45"));
    EXPECT_EQ(handle->offsetInFile(), 0u) << "a closed handle answers 0";
    // The handle does not create missing folders and gives null instead, so a caller has to create
    // the folder chain first.
    EXPECT_EQ(AKFileHandle::fileHandleForWritingAtPath(folder.filePath(QStringLiteral("no/such/dir/f"))),
              nullptr);
}

} // namespace
