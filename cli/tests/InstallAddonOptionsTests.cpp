// `tarnwick install-addon` with -q and with "--" before a file whose name starts with a dash.
#include "testsupport/packages/VPKWriter.h"
#include "testsupport/steam/SteamFolderWriter.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

using namespace TestSupport::Steam;

namespace {

// Installs two addon packages from a downloads folder into a game written for the test, and checks
// how the options shape the result. The first run is refused while reading its arguments, so the
// same files are still there for the second, which copies one addon and fails on the other. Exit
// status, both output streams and the files on disk are then compared.
struct Result {
    int status = -1;
    QString out, err;
};

Result tarnwick(const QStringList& arguments, const QString& workingFolder) {
    QProcess process;
    // Set before the start, so that bare names such as "-dashed.vpk" are looked up in this folder
    // and reach the program with the dash in front.
    process.setWorkingDirectory(workingFolder);
    process.start(QStringLiteral(TARNWICK_BIN), arguments);
    EXPECT_TRUE(process.waitForFinished(60000));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

QString dataHome() {
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    return xdg.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : xdg;
}

// ASSERT macros return from the function they stand in, so this helper must return void, and a
// failure here ends the helper but not the test that called it.
void writeAddon(const QString& folder, const QString& name, const QByteArray& info) {
    QDir().mkpath(folder);
    TestSupport::VPKFixture fixture;
    fixture.entries.push_back({.path = "addoninfo.txt", .data = {info.begin(), info.end()}});
    ASSERT_FALSE(TestSupport::WriteVPK(fixture, folder.toStdString(), name.toStdString()).empty());
}

TEST(InstallAddonOptions, QuietKeepsFailuresAndDoubleDashTakesDashedNames) {
    const QString game =
        writeGame(defaultSteamAppsPath(dataHome()), {.folder = QStringLiteral("left 4 dead 2"),
                                                     .shortName = QStringLiteral("left4dead2"),
                                                     .withAddons = true});
    // The addons folder lies under the game's short name, beside the executable.
    const QString addons = QFileInfo(game).path() + QStringLiteral("/left4dead2/addons");
    const QString downloads = QDir::homePath() + QStringLiteral("/Downloads");
    writeAddon(downloads, QStringLiteral("-dashed"), "addonSteamAppID 550\n");
    // No game with ID 4000 is written here, so this addon has nowhere to go and supplies the
    // failure.
    writeAddon(downloads, QStringLiteral("unknown"), "addonSteamAppID 4000\n");

    // Without "--" the leading dash makes the name an option, and the run ends with the usage
    // status 2.
    const Result asOption =
        tarnwick({QStringLiteral("install-addon"), QStringLiteral("-dashed.vpk")}, downloads);
    EXPECT_EQ(asOption.status, 2);
    EXPECT_TRUE(asOption.err.contains(QLatin1String("unknown option '-dashed.vpk'")))
        << asOption.err.toStdString();

    const Result quiet =
        tarnwick({QStringLiteral("install-addon"), QStringLiteral("-q"), QStringLiteral("--copy"),
                  QStringLiteral("--"), QStringLiteral("-dashed.vpk"), QStringLiteral("unknown.vpk")},
                 downloads);
    // One addon installed and one failed gives 1, not the 2 of a usage error.
    EXPECT_EQ(quiet.status, 1);
    // The success would be reported on standard output; -q drops that, while the failure still
    // reaches standard error.
    EXPECT_TRUE(quiet.out.isEmpty()) << quiet.out.toStdString();
    EXPECT_TRUE(quiet.err.contains(QLatin1String("unknown.vpk: Could not locate installed game")))
        << quiet.err.toStdString();
    EXPECT_TRUE(QFileInfo(addons + QStringLiteral("/-dashed.vpk")).isFile());
    EXPECT_TRUE(QFileInfo(downloads + QStringLiteral("/-dashed.vpk")).isFile()) << "copied, not moved";
}

} // namespace
