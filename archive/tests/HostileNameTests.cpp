// Entry names come from outside: none of them may make a write land outside the folder
// being written to.
#include "MemoryArchive.h"
#include "platform/TWLog.h"

#include <gtest/gtest.h>

using namespace ArkivoTest;

namespace {

// Checks that entry names able to steer a write elsewhere are refused while harmless neighbours
// are still written. The first test puts single names to the predicate, so "a/b" is unsafe
// although "a..b" is fine. The fixture then builds an in-memory archive mixing both sorts over a
// temporary folder. Its two tests send items through the stepwise write (begin, continue, finish)
// and the one-call write, and list the folder afterwards to see what reached the disk.
TEST(ArkivoHostileNames, UnsafeNamesAreRecognised) {
    const struct {
        QString name;
        bool safe;
    } cases[] = {
        {QStringLiteral("file.txt"), true},
        {QStringLiteral(".hidden"), true},
        {QStringLiteral("..."), true},
        {QStringLiteral("a..b"), true},
        {QString(), false},
        {QStringLiteral(""), false},
        {QStringLiteral("."), false},
        {QStringLiteral(".."), false},
        {QStringLiteral("/etc"), false},
        {QStringLiteral("a/b"), false},
        {QStringLiteral("..\\evil"), false},
        {QStringLiteral("C:\\evil"), false},
        {QStringLiteral("nul") + QChar(0) + QStringLiteral("byte"), false},
    };
    // The last name has a zero in its middle; a C path call would stop there and see just "nul".
    for (const auto& c : cases)
        EXPECT_EQ(AKItem::isSafeFileName(c.name), c.safe) << c.name.toStdString();
}

// Extracts the whole package the way the copy operations do: every visible item under its
// path relative to the root, joined to the destination.
struct HostileFixture : ::testing::Test {
    // Declared first so that it is destroyed last: the archive goes before the folder holding its
    // backing file.
    Scratch scratch;
    QString destination;
    std::unique_ptr<MemoryArchive> archive;

    void SetUp() override {
        // Two levels deep, so that "../../escaped.txt" joined to it resolves to the scratch folder
        // itself and stays within the temporary folder.
        destination = scratch.path(QStringLiteral("inside/dest"));
        QDir().mkpath(destination);
        // Only '|' splits components here, so "/tmp/absolute.txt" and the backslash name are each
        // one file name at the root, while "ok||empty-folder-name.txt" asks for a folder with an
        // empty name below ok.
        archive = MemoryArchive::open(scratch.backing, {{"..|..|escaped.txt", "climb"},
                                                        {"..|sibling.txt", "climb"},
                                                        {"/tmp/absolute.txt", "abs"},
                                                        {"..|", ""},
                                                        {"a\\..\\..\\back.txt", "back"},
                                                        {"ok|..", "dotdot file"},
                                                        {"ok|.", "dot file"},
                                                        {"ok||empty-folder-name.txt", "empty"},
                                                        {"ok|fine.txt", "fine"},
                                                        {"good.txt", "good"}});
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use the
        // root unchecked.
        ASSERT_NE(archive->items(), nullptr);
    }
};

TEST_F(HostileFixture, ClimbingEntriesWriteNothingOutsideAndTheRestIsWritten) {
    TWLogCapture log;
    int refused = 0, written = 0;
    for (const auto& [relative, item] :
         archive->items()->visibleDescendantsAndPathsRelativeToItem(archive->items())) {
        const QString target = destination + QLatin1Char('/') + relative;
        TWError error;
        bool ok = false;
        if (auto* folder = dynamic_cast<AKFolder*>(item)) {
            ok = folder->writeToFile(target, false, 0, nullptr, &error);
        } else if (auto* file = dynamic_cast<AKFile*>(item)) {
            ok = file->beginWritingToFile(target, true, nullptr, &error);
            if (ok) {
                int64_t length = 0;
                // The call in the condition does the copying; the loop ends on false, and the
                // outcome is taken from the finish call.
                while (file->continueWritingPartialBytesOfLength(&length, nullptr)) {
                }
                ok = file->finishWritingWithError(nullptr);
            }
        }
        if (ok) {
            ++written;
        } else {
            ++refused;
            // Only the folder write and the begin call are given error, so a refusal has to come
            // from them and not from the finish step.
            EXPECT_EQ(error.domain, AKErrorDomain) << relative.toStdString();
            EXPECT_EQ(error.code, AKUnsafeFileNameError) << relative.toStdString();
        }
    }
    EXPECT_EQ(written, 3) << "ok/, ok/fine.txt and good.txt";
    EXPECT_GT(refused, 0);
    EXPECT_EQ(listTree(scratch.path(QStringLiteral("inside"))),
              QStringList({"dest/", "dest/good.txt", "dest/ok/", "dest/ok/fine.txt"}))
        << listTree(scratch.path(QStringLiteral("inside"))).join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/absolute.txt")));
    EXPECT_TRUE(log.contains(QStringLiteral("unsafe name == \"..\"")));
    EXPECT_EQ(readFile(destination + QStringLiteral("/ok/fine.txt")), QByteArray("fine"));
}

TEST_F(HostileFixture, OneCallWriteRefusesTooEvenUnderAFolderWithASafeName) {
    AKFile* dotdot = dynamic_cast<AKFile*>(archive->itemAtPath(QStringLiteral("ok/..")));
    ASSERT_NE(dotdot, nullptr) << "lookups still find the entry";
    TWError error;
    EXPECT_FALSE(dotdot->writeToFile(destination + QStringLiteral("/ok/.."), false, nullptr, &error));
    EXPECT_EQ(error.code, AKUnsafeFileNameError);
    EXPECT_FALSE(error.localizedDescription().isEmpty());
    // Lookup takes ".." as an ordinary name: this path goes through two nested folders called ".."
    // to reach the file.
    AKItem* escaped = archive->itemAtPath(QStringLiteral("../../escaped.txt"));
    ASSERT_NE(escaped, nullptr);
    EXPECT_FALSE(escaped->writeToFile(destination + QStringLiteral("/escaped.txt"), false, nullptr, &error))
        << "a file below an unsafe folder name is refused wherever it is written";
    // The fixture is built anew for each test, so dest/ stays empty unless one of the two calls
    // above wrote something.
    EXPECT_EQ(listTree(scratch.path(QStringLiteral("inside"))), QStringList({"dest/"}));
}

} // namespace
