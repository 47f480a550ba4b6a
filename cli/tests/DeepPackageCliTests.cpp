// `list` and `search` over a package deeper than any path a file system holds: no crash,
// damaged items only with --all, output streamed.
#include "testsupport/packages/VPKWriter.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The exit status is kept beside the exit code because QProcess gives a meaningful code only after
// a normal exit, so a crash has to be told apart from a plain failure.
struct Outcome {
    int status;
    QProcess::ExitStatus exit;
    QStringList lines;
};

// Blocks until the tool ends or two minutes pass. A timeout is recorded as a test failure, yet the
// function still returns whatever was collected.
Outcome tarnwick(const QStringList& arguments) {
    QProcess process;
    process.start(qEnvironmentVariable("TW_BUILD_DIR") + QStringLiteral("/bin/tarnwick"), arguments);
    EXPECT_TRUE(process.waitForFinished(120000));
    return {process.exitCode(), process.exitStatus(),
            QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)};
}

TEST(DeepPackageCli, ListAndSearchWalkEveryLevel) {
    // Each level adds two bytes, so level 2048 is exactly 4096 bytes long and level 2049 is 4098.
    constexpr int depth = 3000; // "a/" per level: deeper than 4096 bytes from level 2049 on
    QTemporaryDir folder;
    TestSupport::VPKFixture fixture;
    fixture.version = 1;
    std::string path;
    for (int i = 0; i < depth; ++i)
        path += "a/";
    fixture.entries.push_back({path + "f.txt", {'h', 'i'}});
    const QString package =
        QString::fromStdString(TestSupport::WriteVPK(fixture, folder.path().toStdString(), "deep"));

    const Outcome shown = tarnwick({QStringLiteral("list"), package});
    EXPECT_EQ(shown.exit, QProcess::NormalExit);
    EXPECT_EQ(shown.status, 0);
    // 4096 / 2 = 2048 folders fit the limit; the other 952 and the file are left out.
    ASSERT_EQ(shown.lines.size(), 2048);
    EXPECT_EQ(shown.lines.last().size(), 4096) << "the deepest folder shown, with its trailing slash";

    const Outcome all = tarnwick({QStringLiteral("list"), QStringLiteral("--all"), package});
    EXPECT_EQ(all.status, 0);
    // One line for each of the 3000 folders, plus one for the file.
    ASSERT_EQ(all.lines.size(), depth + 1);
    EXPECT_TRUE(all.lines.last().endsWith(QStringLiteral("a/f.txt")));
    // 3000 levels of two characters and the five of "f.txt" make 6005.
    EXPECT_EQ(all.lines.last().size(), 2 * depth + 5);

    const Outcome found = tarnwick({QStringLiteral("search"), package, QStringLiteral("F.TXT")});
    EXPECT_EQ(found.exit, QProcess::NormalExit);
    EXPECT_EQ(found.status, 0);
    // Skipping the 3000 folder lines leaves just the file's, which the upper-case query must find
    // regardless of case.
    EXPECT_EQ(found.lines, all.lines.mid(depth)) << "search lists damaged items too";
}

} // namespace
