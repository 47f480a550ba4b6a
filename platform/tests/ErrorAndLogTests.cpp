/*
 * Checks the error values, the log, and the conversion of four-character codes and Mac Roman text.
 * The log tests read lines back through TWLogCapture, which collects what is logged while it is in
 * scope; with two captures alive, the newer one takes the lines. The error tests cover both
 * filling a caller's error and translating errno values.
 */
#include "platform/TWError.h"
#include "platform/TWFourCharCode.h"
#include "platform/TWLog.h"
#include "platform/TWMacRoman.h"

#include <QThread>
#include <cerrno>
#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

TEST(TWError, SetErrorFillsOnlyAGivenPointerAndReturnsFalse) {
    // A null error pointer is allowed, and the result is false with or without one, so a failing
    // function can return this call directly.
    EXPECT_FALSE(TWSetError(nullptr, NSOSStatusErrorDomain, fnfErr));
    TWError error;
    EXPECT_TRUE(error.isNull());
    EXPECT_FALSE(TWSetError(&error, NSOSStatusErrorDomain, fnfErr, {{NSFilePathErrorKey, "/x"}}));
    EXPECT_EQ(error.domain, "NSOSStatusErrorDomain");
    EXPECT_EQ(error.code, -43);
    EXPECT_EQ(error.userInfo.value(NSFilePathErrorKey).toString(), "/x");
    EXPECT_EQ(TWError::fromVariantMap(error.toVariantMap()), error);
}

TEST(TWError, ErrnoValuesMapToStatusesAndCocoaCodes) {
    EXPECT_EQ(TWOSStatusFromErrno(ENOENT), fnfErr);
    EXPECT_EQ(TWOSStatusFromErrno(EEXIST), dupFNErr);
    EXPECT_EQ(TWOSStatusFromErrno(EIO), ioErr);
    // The last argument chooses the family of codes: false gives a read error, true a write error.
    EXPECT_EQ(TWCocoaFileError(ENOENT, "/x", false).code, NSFileReadNoSuchFileError);
    EXPECT_EQ(TWCocoaFileError(EACCES, "/x", true).code, NSFileWriteNoPermissionError);
    const TWError posix = TWPOSIXError(ENOENT, "/x");
    EXPECT_EQ(posix.domain, NSPOSIXErrorDomain);
    EXPECT_EQ(posix.code, ENOENT);
    EXPECT_FALSE(posix.localizedDescription().isEmpty());
}

TEST(TWLog, LinesBeginWithClassAndMethod) {
    TWLogCapture capture;
    TWLog::method("VSSteamManager", "scan");
    TWLog::method("TWFileManager", "setAttributes:ofItemAtPath:error:", "FSSetCatalogInfo() returned -43");
    TWLog::format("TWFolderManager", "pathForDirectory:inDomain:create:error:", "FSFindFolder() returned %hi",
                  short(-35));
    // The ä takes two bytes in UTF-8, so it survives only if %s text is decoded as UTF-8.
    TWLog::format("X", "y", "%s and %lu", "päth", 7ul);
    EXPECT_EQ(
        capture.lines(),
        QStringList({"[VSSteamManager scan]",
                     "[TWFileManager setAttributes:ofItemAtPath:error:] FSSetCatalogInfo() returned -43",
                     "[TWFolderManager pathForDirectory:inDomain:create:error:] FSFindFolder() returned -35",
                     QString::fromUtf8("[X y] päth and 7")}));
}

TEST(TWLog, CaptureCollectsLinesFromEveryThread) {
    TWLogCapture capture;
    std::unique_ptr<QThread> threads[4];
    for (int i = 0; i < 4; ++i) {
        // The number is captured by value because the loop goes on changing i while the threads
        // run.
        threads[i].reset(QThread::create([i] {
            for (int j = 0; j < 50; ++j)
                TWLog::message(QStringLiteral("t%1 %2").arg(i).arg(j));
        }));
        threads[i]->start();
    }
    // Every thread has to finish before the count is taken: 4 threads with 50 lines each give 200.
    for (auto& thread : threads)
        thread->wait();
    EXPECT_EQ(capture.lines().size(), 200);
    EXPECT_TRUE(capture.contains("t3 49"));
    capture.clear();
    EXPECT_TRUE(capture.lines().isEmpty());
}

TEST(TWLog, CapturesNest) {
    TWLogCapture outer;
    TWLog::message("one");
    {
        TWLogCapture inner;
        TWLog::message("two");
        EXPECT_EQ(inner.lines(), QStringList({"two"}));
    }
    TWLog::message("three");
    EXPECT_EQ(outer.lines(), QStringList({"one", "three"}));
}

TEST(TWLog, StandardErrorCopyWhenAsked) {
    // Standard error is pointed at a file for the duration of the check.
    char path[] = "/tmp/twlog-stderr-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // A duplicate of descriptor 2 is kept, since dup2 closes the original and it must be put back
    // afterwards.
    const int saved = dup(2);
    dup2(fd, 2);
    {
        TWLogCapture capture;
        qputenv("TARNWICK_LOG_STDERR", "1");
        TWLog::message("to standard error");
        // The variable is changed between two messages of one capture, so the log has to look at
        // its value again for the second one.
        qputenv("TARNWICK_LOG_STDERR", "0");
        TWLog::message("not to standard error");
        qunsetenv("TARNWICK_LOG_STDERR");
    }
    // Anything stdio still holds has to reach the file before descriptor 2 is switched back.
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    char buffer[512] = {};
    // Descriptors made by dup2 share one file offset, which now stands after the logged text.
    // Reading at offset 0 with pread gets the text without seeking.
    const ssize_t length = pread(fd, buffer, sizeof buffer - 1, 0);
    close(fd);
    unlink(path);
    const QString written = QString::fromUtf8(buffer, int(std::max<ssize_t>(length, 0)));
    EXPECT_TRUE(written.contains("to standard error\n")) << qPrintable(written);
    EXPECT_FALSE(written.contains("not to standard error"));
}

TEST(FourCharCodes, RoundTripThroughMacRoman) {
    // The first character lands in the highest byte: A is 0x41, P is 0x50 and L is 0x4C.
    static_assert(TWFourCharCode("APPL") == 0x4150504C);
    EXPECT_EQ(TWOSTypeFromString("brok"), TWFourCharCode("brok"));
    EXPECT_EQ(TWStringFromOSType(TWFourCharCode("MACS")), "MACS");
    // A string that does not have four characters gives 0, here with seven.
    EXPECT_EQ(TWOSTypeFromString("toolong"), 0u);
    EXPECT_EQ(TWStringFromOSType(0xA9A9A9A9), QString::fromUtf8("©©©©"));
    // Length counts in Mac Roman, where © is the single byte 0xA9. The same text is eight bytes in
    // UTF-8 and still makes a valid code.
    EXPECT_EQ(TWOSTypeFromString(QString::fromUtf8("©©©©")), 0xA9A9A9A9u);
}

TEST(MacRoman, HighHalfAndUnmappableCharacters) {
    EXPECT_EQ(TWMacRoman::toUnicode(QByteArray("\x80\xC9\xDB\xF0\xFF")), QString::fromUtf8("Ä…€\uF8FFˇ"));
    bool lossless = true;
    EXPECT_EQ(TWMacRoman::fromUnicode(QString::fromUtf8("Ä…x"), &lossless), QByteArray("\x80\xC9x"));
    EXPECT_TRUE(lossless);
    // U+4E00 has no Mac Roman byte, so it becomes a question mark and the flag turns false.
    EXPECT_EQ(TWMacRoman::fromUnicode(QString::fromUtf8("a\u4E00b"), &lossless), QByteArray("a?b"));
    EXPECT_FALSE(lossless);
    QByteArray all;
    // Each of the 256 byte values needs a character of its own; two bytes sharing one could not
    // both come back unchanged.
    for (int i = 0; i < 256; ++i)
        all += char(i);
    EXPECT_EQ(TWMacRoman::fromUnicode(TWMacRoman::toUnicode(all)), all);
}

} // namespace
