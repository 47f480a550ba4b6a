#include "SteamLinuxWriter.h"

#include "SteamFolderWriter.h"

#include <QDir>
#include <QFile>

namespace TestSupport::Steam::Linux {
namespace {

QByteArray quoted(const QString& text) {
    QByteArray out = text.toUtf8();
    out.replace("\\", "\\\\").replace("\"", "\\\"");
    return '"' + out + '"';
}

} // namespace

QByteArray manifestText(const InstalledGame& game) {
    QByteArray text = "\"AppState\"\n{\n";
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

QString writeInstalledGame(const QString& library, const InstalledGame& game) {
    const QDir steamapps(QDir(library).filePath(QStringLiteral("steamapps")));
    if (!writeBytes(steamapps.filePath(QStringLiteral("appmanifest_%1.acf").arg(game.appID)),
                    manifestText(game)))
        return {};
    const QString folder = steamapps.filePath(
        QStringLiteral("common/") + (game.folderOnDisk.isEmpty() ? game.installDir : game.folderOnDisk));
    if (!game.withFolder) return folder;
    const QString program = game.executable.isEmpty() ? QStringLiteral("hl2.exe") : game.executable;
    const QString path = QDir(folder).filePath(program);
    if (!writeBytes(path, QByteArrayLiteral("\x7f"
                                            "ELF\x02\x01\x01")))
        return {};
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    if (!QDir().mkpath(QDir(folder).filePath(game.shortName + QStringLiteral("/resource")))) return {};
    if (game.withAddons && !QDir().mkpath(QDir(folder).filePath(game.shortName + QStringLiteral("/addons"))))
        return {};
    return folder;
}

bool writeLibraryFolders(const QString& root, const QStringList& libraries, bool olderForm) {
    QByteArray text;
    if (olderForm) {
        text = "\"LibraryFolders\"\n{"
               "\n\t\"TimeNextStatsReport\"\t\t\"1700000000\"\n\t\"ContentStatsID\"\t\t\"-42\"\n";
        for (int i = 0; i < libraries.size(); ++i)
            text += "\t\"" + QByteArray::number(i + 1) + "\"\t\t" + quoted(libraries[i]) + "\n";
    } else {
        text = "\"libraryfolders\"\n{\n";
        for (int i = 0; i < libraries.size(); ++i) {
            text += "\t\"" + QByteArray::number(i) + "\"\n\t{\n";
            text += "\t\t\"path\"\t\t" + quoted(libraries[i]) + "\n\t\t\"label\"\t\t\"\"\n";
            text += "\t\t\"contentid\"\t\t\"123456789\"\n\t\t\"apps\"\n\t\t{"
                    "\n\t\t\t\"220\"\t\t\"5190340123\"\n\t\t}\n\t}\n";
        }
    }
    text += "}\n";
    return writeBytes(QDir(root).filePath(QStringLiteral("steamapps/libraryfolders.vdf")), text);
}

} // namespace TestSupport::Steam::Linux
