/*
 * Writes Linux Steam libraries for tests: manifests, library lists and install folders, using
 * writeBytes for the files. writeInstalledGame makes one game with its manifest, and
 * writeLibraryFolders makes the list that ties libraries to a root. writeEveryRootKind combines
 * them into a whole home, adds links and deliberately broken files, and returns the paths together
 * with the problems a scan should report.
 */
#include "SteamLinuxWriter.h"

#include "SteamFolderWriter.h"

#include <QDir>
#include <QFile>

namespace TestSupport::Steam::Linux {
namespace {

// Backslashes must be escaped before quotes. In the other order, the backslash added before a
// quote would itself be doubled and the quote would end the text early.
QByteArray quoted(const QString& text) {
    QByteArray out = text.toUtf8();
    out.replace("\\", "\\\\").replace("\"", "\\\"");
    return '"' + out + '"';
}

} // namespace

QByteArray manifestText(const InstalledGame& game) {
    QByteArray text = "\"AppState\"\n{\n";
    // Values are escaped by quoted(), but keys are written as they are, so a key must not contain
    // quotes or backslashes.
    auto pair = [&](const char* key, const QString& value) {
        text += "\t\"" + QByteArray(key) + "\"\t\t" + quoted(value) + "\n";
    };
    pair("appid", QString::number(game.appID));
    pair("Universe", QStringLiteral("1"));
    pair("name", game.name);
    pair("StateFlags", QString::number(game.stateFlags));
    pair("installdir", game.installDir);
    pair("LastUpdated", QStringLiteral("1700000000"));
    pair("SizeOnDisk", QStringLiteral("5190340123"));
    pair("buildid", QStringLiteral("123"));
    text += "\t\"UserConfig\"\n\t{\n\t\t\"language\"\t\t\"english\"\n\t}\n}\n";
    return text;
}

// The manifest is written first and names installDir, even when the folder on disk is spelled
// differently. An empty result can therefore leave the manifest, or part of the folder, behind.
QString writeInstalledGame(const QString& library, const InstalledGame& game) {
    const QDir steamapps(QDir(library).filePath(QStringLiteral("steamapps")));
    if (!writeBytes(steamapps.filePath(QStringLiteral("appmanifest_%1.acf").arg(game.appID)),
                    manifestText(game)))
        return {};
    const QString folder = steamapps.filePath(
        QStringLiteral("common/") + (game.folderOnDisk.isEmpty() ? game.installDir : game.folderOnDisk));
    // The path is returned although nothing was created there, so a non-empty result does not
    // prove that the folder exists.
    if (!game.withFolder) return folder;
    const QString program = game.executable.isEmpty() ? QStringLiteral("hl2.exe") : game.executable;
    const QString path = QDir(folder).filePath(program);
    // The literal is split because E is a hexadecimal digit: in "\x7fELF" it would be read as part
    // of the escape. The same bytes are written for hl2.exe.
    if (!writeBytes(path, QByteArrayLiteral("\x7f"
                                            "ELF\x02\x01\x01")))
        return {};
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    // This also creates the content folder itself, so it exists even without addons.
    if (!QDir().mkpath(QDir(folder).filePath(game.shortName + QStringLiteral("/resource")))) return {};
    if (game.withAddons && !QDir().mkpath(QDir(folder).filePath(game.shortName + QStringLiteral("/addons"))))
        return {};
    return folder;
}

// An existing list is replaced. With no libraries the result is still a closed block, just without
// library entries.
bool writeLibraryFolders(const QString& root, const QStringList& libraries, bool olderForm) {
    QByteArray text;
    if (olderForm) {
        text = "\"LibraryFolders\"\n{"
               "\n\t\"TimeNextStatsReport\"\t\t\"1700000000\"\n\t\"ContentStatsID\"\t\t\"-42\"\n";
        // The older form counts libraries from 1, the current one below from 0.
        for (int i = 0; i < libraries.size(); ++i)
            text += "\t\"" + QByteArray::number(i + 1) + "\"\t\t" + quoted(libraries[i]) + "\n";
    } else {
        text = "\"libraryfolders\"\n{\n";
        for (int i = 0; i < libraries.size(); ++i) {
            text += "\t\"" + QByteArray::number(i) + "\"\n\t{\n";
            text += "\t\t\"path\"\t\t" + quoted(libraries[i]) + "\n\t\t\"label\"\t\t\"\"\n";
            // Each library gets the same apps block, whatever is installed in it, so the list
            // cannot be used to tell where a game is.
            text += "\t\t\"contentid\"\t\t\"123456789\"\n\t\t\"apps\"\n\t\t{"
                    "\n\t\t\t\"220\"\t\t\"5190340123\"\n\t\t}\n\t}\n";
        }
    }
    text += "}\n";
    return writeBytes(QDir(root).filePath(QStringLiteral("steamapps/libraryfolders.vdf")), text);
}

// Needs a home without the two links, because QFile::link does not replace an existing file; a
// second run on the same home leaves `written` false. Only the native root lies below dataHome,
// the others below home.
EveryRootKind writeEveryRootKind(const QString& home, const QString& dataHome) {
    EveryRootKind f;
    f.nativeRoot = dataHome + QStringLiteral("/Steam");
    f.secondLibrary = home + QStringLiteral("/Games/SteamLibrary");
    f.debianRoot = home + QStringLiteral("/.steam/debian-installation");
    f.thirdLibrary = home + QStringLiteral("/disk3/lib");
    f.flatpakRoot = home + QStringLiteral("/.var/app/com.valvesoftware.Steam/.local/share/Steam");
    f.snapRoot = home + QStringLiteral("/snap/steam/common/.local/share/Steam");

    // Fields left out of an initializer keep the defaults of InstalledGame, so this is Half-Life 2
    // with appID 220, and Portal below gets the hl2_linux program.
    f.hl2 = writeInstalledGame(f.nativeRoot, {});
    // The flags 1026 are 1024 + 2, without the bit 4 that is the default. Left 4 Dead 2 below has
    // 6, which is 4 + 2 and keeps it.
    writeInstalledGame(f.nativeRoot, {.appID = 620,
                                      .name = QStringLiteral("Portal 2"),
                                      .installDir = QStringLiteral("Portal 2"),
                                      .stateFlags = 1026,
                                      .executable = QStringLiteral("portal2_linux"),
                                      .shortName = QStringLiteral("portal2")});
    writeInstalledGame(
        f.nativeRoot,
        {.appID = 570, .name = QStringLiteral("Dota 2"), .installDir = QStringLiteral("dota 2 beta")});
    bool ok = writeLibraryFolders(f.nativeRoot, {f.nativeRoot, f.secondLibrary});
    // The call stands before `ok` here and below, so each step runs even after an earlier one
    // failed. The folder must exist before the links can be made in it.
    ok = QDir().mkpath(home + QStringLiteral("/.steam")) && ok;
    ok = QFile::link(f.nativeRoot, home + QStringLiteral("/.steam/steam")) && ok;
    ok = QFile::link(f.nativeRoot, home + QStringLiteral("/.steam/root")) && ok;

    // The returned path has the lower-case spelling found on disk, not the manifest's, so a scan
    // has to match the two without regard to case to reach it.
    f.l4d2 = writeInstalledGame(f.secondLibrary, {.appID = 550,
                                                  .name = QStringLiteral("Left 4 Dead 2"),
                                                  .installDir = QStringLiteral("Left 4 Dead 2"),
                                                  .folderOnDisk = QStringLiteral("left 4 dead 2"),
                                                  .stateFlags = 6,
                                                  .shortName = QStringLiteral("left4dead2"),
                                                  .withAddons = true});
    // An empty executable makes writeInstalledGame fall back to hl2.exe, so no Linux program is
    // present.
    f.tf2 = writeInstalledGame(f.secondLibrary, {.appID = 440,
                                                 .name = QStringLiteral("Team Fortress 2"),
                                                 .installDir = QStringLiteral("Team Fortress 2"),
                                                 .executable = QString(),
                                                 .shortName = QStringLiteral("tf")});

    ok = QDir().mkpath(f.debianRoot + QStringLiteral("/steamapps")) && ok;
    // The second library is now listed by two roots, so a scan that does not drop duplicates would
    // find its games twice.
    ok = writeLibraryFolders(f.debianRoot, {f.secondLibrary, f.thirdLibrary}, true) && ok;
    f.css = writeInstalledGame(f.thirdLibrary, {.appID = 240,
                                                .name = QStringLiteral("Counter-Strike: Source"),
                                                .installDir = QStringLiteral("Counter-Strike Source"),
                                                .executable = QStringLiteral("hl2.sh"),
                                                .shortName = QStringLiteral("cstrike")});
    // The text stops inside the quoted name on its fourth line, which is the line number given in
    // `problems`.
    ok = writeBytes(f.thirdLibrary + QStringLiteral("/steamapps/appmanifest_300.acf"),
                    "\"AppState\"\n{\n\t\"appid\" \"300\"\n\t\"name\" \"Day of") &&
         ok;

    f.portal = writeInstalledGame(f.flatpakRoot, {.appID = 400,
                                                  .name = QStringLiteral("Portal"),
                                                  .installDir = QStringLiteral("Portal"),
                                                  .shortName = QStringLiteral("portal")});
    ok = writeBytes(f.flatpakRoot + QStringLiteral("/steamapps/libraryfolders.vdf"),
                    "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"") &&
         ok;
    // Only the manifest is written, which gives the missing-folder problem below.
    writeInstalledGame(f.snapRoot, {.appID = 420,
                                    .name = QStringLiteral("Half-Life 2: Episode Two"),
                                    .installDir = QStringLiteral("Half-Life 2 Episode Two"),
                                    .shortName = QStringLiteral("ep2"),
                                    .withFolder = false});
    // These messages repeat the paths, line numbers and wording in full, so a change to the broken
    // texts above, or to the parser's messages, has to be made here too. The order matters as
    // well: the Flatpak list comes before the third library's manifest, though it was written
    // later.
    f.problems = {
        QStringLiteral("%1/steamapps/libraryfolders.vdf: line 5: the key \"path\" has no value")
            .arg(f.flatpakRoot),
        QStringLiteral(
            "%1/steamapps/appmanifest_300.acf: line 4: the quoted text opened here has no closing quote")
            .arg(f.thirdLibrary),
        QStringLiteral(
            "%1/steamapps/appmanifest_420.acf: the install folder \"Half-Life 2 Episode Two\" is missing")
            .arg(f.snapRoot),
    };
    // Each of these five paths is empty if its game could not be written, so they are checked
    // along with `ok`.
    f.written = ok && !f.hl2.isEmpty() && !f.l4d2.isEmpty() && !f.tf2.isEmpty() && !f.css.isEmpty() &&
                !f.portal.isEmpty();
    return f;
}

} // namespace TestSupport::Steam::Linux
