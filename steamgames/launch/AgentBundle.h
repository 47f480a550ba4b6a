#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>

// The game-helping agent's bundle and the watch job that starts it for one game.
namespace Gamewarden::Agent {

// The agent bundle shipped with the suite: "SourceTarnwickAgent.app" among the library's
// resources (an install puts it in share/source-tarnwick), failing that beside the programs
// (the build tree's bin folder, next to the lib folder, or the running program's own
// folder); "" when there is none.
QString shippedAgentBundlePath();

// The executable of a bundle folder: Contents/MacOS/ + "CFBundleExecutable" of its
// Info.plist; "" when it is missing or not executable.
QString executablePathOfBundle(const QString& bundlePath);

// "com.quillmere.SourceTarnwickAgent." + what follows "com.valvesoftware." in the game's
// bundle identifier; "" when the identifier has no such part.
QString jobLabelForGameBundleIdentifier(const QString& bundleIdentifier);

// The watch job: the agent runs with the game executable's path whenever that file changes,
// at most once per 2 seconds and never at login. nullopt when a part is missing.
std::optional<QVariantMap> jobDictionary(const QString& label, const QString& agentExecutable,
                                         const QString& gameExecutable);

// Copies a folder tree; links are copied as links. False when anything could not be copied.
bool copyFolder(const QString& from, const QString& to);
// Deletes whatever is at the path without following a link there.
bool removeItem(const QString& path);

} // namespace Gamewarden::Agent
