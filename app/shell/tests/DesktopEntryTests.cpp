/*
 * Tests desktop entry parsing and the workspace functions built on it, using real entry files
 * written below the folders that TWLocations names. One test takes Exec words through quoting and
 * back, one resolves applications from a small set of entries and association lists, and one
 * launches an entry and looks for the file its command creates. The tests leave their files in
 * place, so entry names must stay distinct between them.
 */
#include <QDir>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

#include "app/shell/TWDesktopEntry.h"
#include "app/shell/TWWorkspace.h"
#include "platform/TWLocations.h"

namespace {

// The folders are made first because QFile does not create them. A failed ASSERT leaves only this
// helper; the calling test runs on.
void write(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

TEST(DesktopEntry, ExecWordsSurviveQuotingAndEscaping) {
    const QStringList arguments = {QStringLiteral("/opt/plain/bin/app"), QStringLiteral("/home/a b/My \"Games\"/app"),
                                   QStringLiteral("/tmp/100%/x$HOME`date`\\y"), QString(), QStringLiteral("it's")};
    for (const QString& argument : arguments) {
        // The trailing %F shows that the quoted argument neither splits nor merges with the next
        // word; even the empty argument must come back as a word.
        const QString exec = TWDesktopEntry::escapeValue(TWDesktopEntry::quoteExecArgument(argument) + QStringLiteral(" %F"));
        const QStringList words = TWDesktopEntry::splitExec(exec);
        ASSERT_EQ(words.size(), 2) << exec.toStdString();
        // In an Exec line a literal percent sign is written twice, so doubled signs are halved
        // before comparing: "100%%" matches "100%".
        EXPECT_EQ(QString(words[0]).replace(QStringLiteral("%%"), QStringLiteral("%")), argument) << exec.toStdString();
    }
    EXPECT_EQ(TWDesktopEntry::quoteExecArgument(QStringLiteral("/usr/bin/app")), QStringLiteral("/usr/bin/app"));
    EXPECT_EQ(TWDesktopEntry::quoteExecArgument(QStringLiteral("/a b")), QStringLiteral("\"/a b\""));
}

TEST(DesktopEntry, FieldCodesAndDefaultApplications) {
    const QString data = TWLocations::dataHomePath();
    // With the files /a and /b, %F becomes two words, %u takes just the first file, %k the path of
    // the entry and %% a single percent sign. The quoted program stays one word despite its space,
    // which makes eight words in all.
    write(data + QStringLiteral("/applications/org.test.Viewer.desktop"),
          "[Desktop Entry]\nType=Application\nName=Viewer\nIcon=viewer\nExec=\"/opt/my viewer/view\" --open %F -x %u %k %%\n");
    write(data + QStringLiteral("/applications/org.test.Mail.desktop"),
          "[Desktop Entry]\nType=Application\nName=Mail\nExec=mail %u\n");
    write(data + QStringLiteral("/applications/org.test.Other.desktop"),
          "[Desktop Entry]\nType=Application\nName=Other\nExec=other %U\n");
    // The cache names Other for both types, so a result of Mail can only come from mimeapps.list.
    write(data + QStringLiteral("/applications/mimeinfo.cache"),
          "[MIME Cache]\nx-scheme-handler/mailto=org.test.Other.desktop;\nimage/x-test=org.test.Other.desktop;\n");
    write(TWLocations::configHomePath() + QStringLiteral("/mimeapps.list"),
          "[Default Applications]\nx-scheme-handler/mailto=org.missing.desktop;org.test.Mail.desktop;\n");

    const TWDesktopEntry viewer = TWDesktopEntry::fromFile(data + QStringLiteral("/applications/org.test.Viewer.desktop"));
    ASSERT_TRUE(viewer.isValid());
    EXPECT_EQ(viewer.execArguments({QStringLiteral("/a"), QStringLiteral("/b")}),
              (QStringList{QStringLiteral("/opt/my viewer/view"), QStringLiteral("--open"), QStringLiteral("/a"),
                           QStringLiteral("/b"), QStringLiteral("-x"), QStringLiteral("/a"), viewer.path(), QStringLiteral("%")}));

    // mimeapps.list wins over the cache, and a default that is not installed is skipped.
    EXPECT_EQ(TWWorkspace::applicationForURL(QUrl(QStringLiteral("mailto:help@example.org"))),
              data + QStringLiteral("/applications/org.test.Mail.desktop"));
    // mimeapps.list has no line for this type, so the cache decides.
    EXPECT_EQ(TWDesktopEntry::defaultApplicationForMimeType(QStringLiteral("image/x-test")),
              data + QStringLiteral("/applications/org.test.Other.desktop"));
    EXPECT_EQ(TWWorkspace::applicationForURL(QUrl(QStringLiteral("aim:goim?screenname=x"))), QString());
    // The identifier is given without ".desktop", which the lookup appends; the next check has no
    // identifier and goes by the Name key.
    EXPECT_EQ(TWWorkspace::absolutePathForAppBundleWithIdentifier(QStringLiteral("org.test.Viewer"), {}),
              viewer.path());
    EXPECT_EQ(TWWorkspace::absolutePathForAppBundleWithIdentifier({}, QStringLiteral("Mail")),
              data + QStringLiteral("/applications/org.test.Mail.desktop"));
    EXPECT_EQ(TWWorkspace::absolutePathForAppBundleWithIdentifier({}, {}), QString());
}

TEST(Workspace, LaunchesAndReportsWhatCannotStart) {
    TWError error;
    // An empty path succeeds without starting anything, while a missing file fails and fills the
    // error with fnfErr, which is -43.
    EXPECT_TRUE(TWWorkspace::launchApplicationAtPath({}, {}, &error));
    EXPECT_FALSE(TWWorkspace::launchApplicationAtPath(QStringLiteral("/nonexistent/app"), {}, &error));
    EXPECT_EQ(error.code, -43);
    const QString marker = TWLocations::temporaryPath() + QStringLiteral("/launched");
    const QString entry = TWLocations::dataHomePath() + QStringLiteral("/applications/org.test.Touch.desktop");
    write(entry, "[Desktop Entry]\nType=Application\nName=Touch\nExec=touch %f\n");
    ASSERT_TRUE(TWWorkspace::launchApplicationAtPath(entry, {marker}, &error));
    // The process is detached and gives no signal when done, so the marker is polled for up to 100
    // times 20 ms, two seconds.
    for (int i = 0; i < 100 && !QFile::exists(marker); ++i) QThread::msleep(20);
    EXPECT_TRUE(QFile::exists(marker));
}

} // namespace
