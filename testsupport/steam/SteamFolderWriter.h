#pragma once

#include <QByteArray>
#include <QString>

// Writers of Steam folder trees for tests: SteamApps with account folders, game folders,
// executables, game icons and addons folders.
namespace TestSupport::Steam {

// <applicationSupport>/Steam/SteamApps, where the manager looks first.
QString defaultSteamAppsPath(const QString& applicationSupport);

struct GameFolder {
    QString account = QStringLiteral("gordon");
    QString folder = QStringLiteral("half-life 2"); // the name the games table matches
    QString executable = QStringLiteral("hl2_osx");
    QString shortName = QStringLiteral("hl2"); // content folder beside the executable
    bool withIcon = true;                      // <shortName>/resource/game.icns
    bool withAddons = false;                   // <shortName>/addons
    QByteArray executableBytes = QByteArrayLiteral("#!/bin/sh\nexit 0\n");
};

// Writes the game below `steamApps` and returns the executable's path ("" on failure).
QString writeGame(const QString& steamApps, const GameFolder& game);

// A small, well-formed icon file: "icns", its big-endian length, one 'ic07'-tagged element.
QByteArray sampleIcns();

// Writes the AppleDouble side file "._name" beside `path` holding only `resourceFork` (entry 2),
// whatever those bytes are; false on failure.
bool writeSideFileWithResourceFork(const QString& path, const QByteArray& resourceFork);

// Writes bytes to a file, creating its folder; false on failure.
bool writeBytes(const QString& path, const QByteArray& bytes);

} // namespace TestSupport::Steam
