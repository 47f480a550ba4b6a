/*
 * Checks the desktop files as shipped, the rewriting of their program paths, and the installation
 * a launch performs in the user's data and config folders. The tests use real files and real
 * checker programs, and leave out the checks whose program is not installed. Installing runs in
 * the background, so a QSignalSpy is set up before the start and then waited on. The folders and
 * the stored version numbers are shared, so the first-run test needs a data folder that no other
 * test has installed into.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/TWBundleInfo.h"
#include "app/controller/TWAppController.h"
#include "app/integration/TWDesktopIntegration.h"
#include "platform/TWBundle.h"
#include "platform/TWLocations.h"
#include "platform/TWUserDefaults.h"

namespace {

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// contains() check in the caller.
QString readAll(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

// Runs a checker program; "" when it passed, else what it said.
QString check(const QString& program, const QStringList& arguments) {
    // Standard output and errors are merged so that the checker's complaints appear in the failure
    // message wherever it prints them. A program that cannot be started also ends in the "did not
    // finish" answer.
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000)) return program + QStringLiteral(" did not finish");
    const QString output = QString::fromUtf8(process.readAll());
    return process.exitCode() == 0 ? QString() : output;
}

bool has(const char* program) { return !QStandardPaths::findExecutable(QLatin1String(program)).isEmpty(); }

// Full paths are returned because the checker gets them as arguments and does not run in that
// folder. A missing folder gives an empty list.
QStringList entriesIn(const QString& folder) {
    QStringList entries;
    for (const QString& name : QDir(folder).entryList({QStringLiteral("*.desktop")}, QDir::Files))
        entries << folder + QLatin1Char('/') + name;
    return entries;
}

TEST(DesktopIntegration, ShippedEntriesAndMetadataValidate) {
    if (!has("desktop-file-validate")) GTEST_SKIP() << "desktop-file-validate is not installed";
    // TW_SOURCE_DIR has to point at the source tree; without it the path would start at
    // "/packaging".
    const QString packaging = QString::fromLocal8Bit(qgetenv("TW_SOURCE_DIR")) + QStringLiteral("/packaging");
    const QStringList entries = entriesIn(packaging + QStringLiteral("/applications"));
    // Checked before validating, since an empty or shortened list would leave entries unexamined.
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(check(QStringLiteral("desktop-file-validate"), entries), QString());
    if (has("appstreamcli")) {
        EXPECT_EQ(check(QStringLiteral("appstreamcli"),
                        {QStringLiteral("validate"), QStringLiteral("--no-net"),
                         packaging + QStringLiteral("/metainfo/com.quillmere.SourceTarnwick.metainfo.xml")}),
                  QString());
    }
    // The addon installer is offered for packages, never their default.
    const QString addon = readAll(packaging + QStringLiteral("/applications/com.quillmere.SourceAddonTarnwick.desktop"));
    EXPECT_TRUE(addon.contains(QStringLiteral("MimeType=application/x-vpk;")));
    // NoDisplay keeps the entry out of application menus while its MIME type still offers it for
    // opening files.
    EXPECT_TRUE(addon.contains(QStringLiteral("NoDisplay=true")));
}

TEST(DesktopIntegration, EntriesNameThePrograms) {
    const QString text = QStringLiteral("[Desktop Entry]\nTryExec=source-tarnwick\nExec=source-tarnwick %F\nName=x");
    // A plain folder needs no quoting: both program lines get the full path, while %F and the
    // other lines stay as they were.
    EXPECT_EQ(TWDesktopIntegration::rewriteEntry(text, QStringLiteral("/opt/tw/bin")),
              QStringLiteral("[Desktop Entry]\nTryExec=/opt/tw/bin/source-tarnwick\nExec=/opt/tw/bin/source-tarnwick %F\nName=x"));
    // A folder with a space, a percent sign and quotes shows that the two keys differ. TryExec is
    // a bare path and takes it unchanged. Exec is a command line, so the program is put in quotes,
    // % is doubled because a single one starts a field code, and a quote becomes \\" since the
    // backslash is itself escaped in the file.
    EXPECT_EQ(TWDesktopIntegration::rewriteEntry(text, QStringLiteral("/home/a b/100% \"x\"")),
              QStringLiteral("[Desktop Entry]\nTryExec=/home/a b/100% \"x\"/source-tarnwick\n"
                             "Exec=\"/home/a b/100%% \\\\\"x\\\\\"/source-tarnwick\" %F\nName=x"));
    // A thumbnailer line has another program name and its own codes, %s, %i and %o, which have to
    // survive as they are.
    const QString thumbnailer = QStringLiteral("Exec=texpeek-thumbnailer -s %s %i %o");
    EXPECT_EQ(TWDesktopIntegration::rewriteEntry(thumbnailer, QStringLiteral("/b")),
              QStringLiteral("Exec=/b/texpeek-thumbnailer -s %s %i %o"));
}

TEST(DesktopIntegration, FirstRunInstallsOnceWithoutBlocking) {
    const QString data = TWLocations::dataHomePath();
    // Makes sure this is a true first run; files from an earlier installation would let the checks
    // below pass without any work being done.
    ASSERT_FALSE(QDir(data + QStringLiteral("/applications")).exists());
    TWUserDefaults::setStandardDomainName(TWBundleInfo::bundleIdentifier());

    TWAppController app;
    // The ticker counts event loop turns while the installation runs. The count is copied at the
    // moment the signal arrives, and -1 marks a signal that did not come.
    int ticks = 0, ticksWhenDone = -1;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(1);
    // Connected before the launch call so that the signal cannot be missed.
    QSignalSpy done(&app, &TWAppController::versionChangeTasksFinished);
    QObject::connect(&app, &TWAppController::versionChangeTasksFinished, [&] { ticksWhenDone = ticks; });
    app.applicationDidFinishLaunching();
    ASSERT_TRUE(app.isRunningVersionChangeTasks()); // started, not done before returning
    ASSERT_TRUE(done.wait(60000));
    EXPECT_GT(ticksWhenDone, 0); // the event loop kept answering meanwhile

    // The names are relative to the data folder, so they are joined to it here.
    for (const QString& file : TWDesktopIntegration::installedFiles())
        EXPECT_TRUE(QFile::exists(data + QLatin1Char('/') + file)) << file.toStdString();
    const QString entry = readAll(data + QStringLiteral("/applications/com.quillmere.SourceTarnwick.desktop"));
    // The leading newline keeps TryExec= from matching. The plain text also expects an executable
    // folder that needs no quoting.
    EXPECT_TRUE(entry.contains(QStringLiteral("\nExec=") + TWBundle::executableFolder() + QStringLiteral("/source-tarnwick %F")))
        << entry.toStdString();
    EXPECT_TRUE(readAll(data + QStringLiteral("/thumbnailers/texpeek.thumbnailer"))
                    .contains(TWBundle::executableFolder() + QStringLiteral("/texpeek-thumbnailer -s %s %i %o")));
    EXPECT_TRUE(readAll(TWLocations::configHomePath() + QStringLiteral("/mimeapps.list"))
                    .contains(QStringLiteral("application/x-vpk=com.quillmere.SourceTarnwick.desktop;")));
    // The cache is written by this tool, so it can be expected only where the tool is installed.
    if (has("update-mime-database")) {
        EXPECT_TRUE(QFile::exists(data + QStringLiteral("/mime/mime.cache")));
    }
    if (has("update-desktop-database")) {
        EXPECT_TRUE(QFile::exists(data + QStringLiteral("/applications/mimeinfo.cache")));
    }
    if (has("desktop-file-validate")) {
        // Validates the entries once more as installed, after their paths have been rewritten.
        EXPECT_EQ(check(QStringLiteral("desktop-file-validate"), entriesIn(data + QStringLiteral("/applications"))), QString());
    }
    TWUserDefaults& defaults = TWUserDefaults::standardUserDefaults();
    // The finished tasks record the current version under two keys, one read here as a number and
    // the other as text. These records make the next launch skip the work.
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("TWLastSourceAddonTarnwickVersion")), TWBundleInfo::bundleVersionNumber());
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("TWLastSpotlightImporterVersion")), TWBundleInfo::bundleVersion());

    // The next start finds the versions stored and installs nothing again.
    QFile::remove(data + QStringLiteral("/thumbnailers/texpeek.thumbnailer"));
    TWAppController again;
    QSignalSpy doneAgain(&again, &TWAppController::versionChangeTasksFinished);
    again.applicationDidFinishLaunching();
    // With nothing to do no task is running on return, yet the signal still comes from the event
    // loop afterwards. wait() counts only signals that arrive while it is waiting.
    EXPECT_FALSE(again.isRunningVersionChangeTasks());
    ASSERT_TRUE(doneAgain.wait(5000));
    EXPECT_FALSE(QFile::exists(data + QStringLiteral("/thumbnailers/texpeek.thumbnailer")));

    // An upgrade installs them again.
    defaults.setObject(TWBundleInfo::bundleVersionNumber() - 1, QStringLiteral("TWLastSourceAddonTarnwickVersion"));
    TWAppController upgraded;
    QSignalSpy upgradeDone(&upgraded, &TWAppController::versionChangeTasksFinished);
    upgraded.applicationDidFinishLaunching();
    ASSERT_TRUE(upgradeDone.wait(60000));
    EXPECT_TRUE(QFile::exists(data + QStringLiteral("/thumbnailers/texpeek.thumbnailer")));
}

TEST(DesktopIntegration, AnExistingDefaultAndALinkedListAreKept) {
    const QString config = TWLocations::configHomePath();
    // The real list lies outside the config folder and is reached through a link, as with settings
    // kept in a separate folder.
    const QString kept = TWLocations::temporaryPath() + QStringLiteral("/dotfiles/mimeapps.list");
    QDir().mkpath(QFileInfo(kept).absolutePath());
    QFile list(kept);
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("[Default Applications]\ntext/plain=editor.desktop;\n");
    list.close();
    const QString link = config + QStringLiteral("/mimeapps.list");
    QDir().mkpath(config);
    // QFile::link() does not replace an existing file, so a list left by an earlier installation
    // is removed first.
    QFile::remove(link);
    ASSERT_TRUE(QFile::link(kept, link));

    TWDesktopIntegration integration;
    QSignalSpy done(&integration, &TWDesktopIntegration::finished);
    integration.start(TWBundle::executableFolder());
    ASSERT_TRUE(done.wait(60000));
    // The signal carries a success flag and a message; the message is printed when the flag is
    // false.
    EXPECT_TRUE(done.first().at(0).toBool()) << done.first().at(1).toString().toStdString();
    // Replacing the list by renaming a new file over it would turn the link into an ordinary file,
    // so both the link and its target are checked.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    const QString text = readAll(kept);
    EXPECT_TRUE(text.contains(QStringLiteral("text/plain=editor.desktop;")));
    EXPECT_TRUE(text.contains(QStringLiteral("application/x-vpk=com.quillmere.SourceTarnwick.desktop;")));

    // A default the user chose stays.
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    // Opening with WriteOnly empties the file, so the package type now has another program as its
    // sole default.
    list.write("[Default Applications]\napplication/x-vpk=other.desktop;\n");
    list.close();
    TWDesktopIntegration again;
    QSignalSpy doneAgain(&again, &TWDesktopIntegration::finished);
    again.start(TWBundle::executableFolder());
    ASSERT_TRUE(doneAgain.wait(60000));
    // The whole text is compared: nothing may be added after the user's choice, not even a second
    // program.
    EXPECT_EQ(readAll(kept), QStringLiteral("[Default Applications]\napplication/x-vpk=other.desktop;\n"));
    QFile::remove(link);
}

TEST(DesktopIntegration, APackagedInstallLeavesTheHomeFolderAlone) {
    const QString system = TWLocations::temporaryPath() + QStringLiteral("/system-share");
    QDir().mkpath(system + QStringLiteral("/applications"));
    // An empty entry is enough, because it is the file's presence under a system data folder that
    // marks a packaged install.
    QFile entry(system + QStringLiteral("/applications/com.quillmere.SourceTarnwick.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.close();
    const QByteArray before = qgetenv("XDG_DATA_DIRS");
    // The variable is a colon-separated list; the made-up folder goes in front and the real ones
    // stay.
    qputenv("XDG_DATA_DIRS", system.toLocal8Bit() + ':' + before);
    // This folder does not exist yet, so its absence at the end proves that nothing was written to
    // it. The path is taken before XDG_DATA_HOME is changed below.
    const QString data = TWLocations::dataHomePath() + QStringLiteral("-packaged");
    const QByteArray home = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", data.toLocal8Bit());
    TWUserDefaults& defaults = TWUserDefaults::standardUserDefaults();
    // Without stored versions the launch looks like a first run and would normally install.
    defaults.removeObjectForKey(QStringLiteral("TWLastSourceAddonTarnwickVersion"));
    defaults.removeObjectForKey(QStringLiteral("TWLastSpotlightImporterVersion"));

    EXPECT_TRUE(TWDesktopIntegration::isInstalledSystemWide());
    TWAppController app;
    QSignalSpy done(&app, &TWAppController::versionChangeTasksFinished);
    app.applicationDidFinishLaunching();
    // The signal may come during the launch call or after it. wait() misses one already sent, so
    // the count is looked at first.
    EXPECT_TRUE(done.count() == 1 || done.wait(5000));
    EXPECT_FALSE(QDir(data).exists());
    // The version is recorded even though nothing was copied, so later launches do not ask again.
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("TWLastSourceAddonTarnwickVersion")), TWBundleInfo::bundleVersionNumber());
    // The environment belongs to the whole process, so both variables are put back for later
    // tests.
    qputenv("XDG_DATA_DIRS", before);
    qputenv("XDG_DATA_HOME", home);
}

} // namespace
