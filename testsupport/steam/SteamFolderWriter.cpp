/*
 * Writes macOS-style Steam game folders, icons and resource-fork side files for tests. File output
 * goes through writeBytes, which creates the parent folders, so the other writers need no
 * preparation. Failure shows in the return value: false, or an empty path from writeGame.
 */
#include "SteamFolderWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace TestSupport::Steam {

QString defaultSteamAppsPath(const QString& applicationSupport) {
    return QDir(applicationSupport).filePath(QStringLiteral("Steam/SteamApps"));
}

bool writeBytes(const QString& path, const QByteArray& bytes) {
    // QFile does not create missing folders, so the path has to exist before the open.
    if (!QDir().mkpath(QFileInfo(path).path())) return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return file.write(bytes) == bytes.size();
}

QByteArray sampleIcns() {
    const QByteArray payload = QByteArrayLiteral("\x89PNG-not-really-an-image");
    QByteArray element = QByteArrayLiteral("ic07");
    // Both lengths count their own 8-byte header: the 24-byte payload makes an element of 32 bytes
    // and a file of 40.
    const quint32 elementLength = quint32(8 + payload.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        element.append(char(elementLength >> shift));
    element.append(payload);
    QByteArray icns = QByteArrayLiteral("icns");
    const quint32 total = quint32(8 + element.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        icns.append(char(total >> shift));
    return icns + element;
}

bool writeSideFileWithResourceFork(const QString& path, const QByteArray& resourceFork) {
    auto be = [](QByteArray& out, quint32 value, int bytes) {
        for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
            out.append(char(value >> shift));
    };
    QByteArray side;
    be(side, 0x00051607, 4); // AppleDouble magic
    be(side, 0x00020000, 4); // version 2
    side.append(QByteArray(16, '\0'));
    be(side, 1, 2);       // one entry
    be(side, 2, 4);       // the resource fork
    // The header takes 4 + 4 + 16 + 2 = 26 bytes and the one descriptor 12, so the fork starts at
    // byte 38.
    be(side, 26 + 12, 4); // right after the descriptor
    be(side, quint32(resourceFork.size()), 4);
    side.append(resourceFork);
    // For "game.icns" this writes "._game.icns"; the file at `path` itself is not touched.
    const QFileInfo info(path);
    return writeBytes(info.dir().filePath(QStringLiteral("._") + info.fileName()), side);
}

QString writeGame(const QString& steamApps, const GameFolder& game) {
    const QString folder = QDir(steamApps).filePath(game.account + QLatin1Char('/') + game.folder);
    const QString executable = QDir(folder).filePath(game.executable);
    if (!writeBytes(executable, game.executableBytes)) return {};
    // The owner's execute bit is added to the permissions the new file already has.
    QFile::setPermissions(executable, QFile::permissions(executable) | QFileDevice::ExeOwner);
    // The content folder appears only as a parent of the icon or the addons, so with both switched
    // off it is not created.
    const QString content = QDir(folder).filePath(game.shortName);
    if (game.withIcon && !writeBytes(content + QStringLiteral("/resource/game.icns"), sampleIcns()))
        return {};
    if (game.withAddons && !QDir().mkpath(content + QStringLiteral("/addons"))) return {};
    return executable;
}

} // namespace TestSupport::Steam
