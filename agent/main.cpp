// SourceTarnwickAgent: started by a game's watch job with the game executable's path; helps
// the game again when an update left it unhelped.
#include "VSSteamManager.h"
#include "platform/TWLog.h"

#include <QDateTime>
#include <QFileInfo>
#include <QStringList>

namespace {

QString describe(const VSGameList& games) {
    QStringList lines;
    for (const auto& game : games)
        lines << QStringLiteral("    ") + game->description();
    return QStringLiteral("(\n") + lines.join(QStringLiteral(",\n")) +
           (lines.isEmpty() ? QString() : QStringLiteral("\n")) + QStringLiteral(")");
}

// What identifies one version of the executable on disk.
struct FileStamp {
    qint64 size = -1;
    QDateTime modified;
    bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) return {};
    return {info.size(), info.lastModified()};
}

// The watch job cannot see changes made while the agent runs, so a replacement that lands
// meanwhile is caught by looking once more before leaving. Bounded, so a file that keeps
// changing cannot keep the agent alive.
constexpr int kMaximumPasses = 5;

} // namespace

int main(int argc, char* argv[]) {
    TWLog::message(QStringLiteral("SourceTarnwickAgentMain()"));
    if (argc < 2) return 1;

    const QString gamePath = QString::fromLocal8Bit(argv[1]);
    const QFileInfo game(gamePath);
    if (!game.exists() || game.isDir()) {
        TWLog::message(QStringLiteral("no game found at %1, exiting...").arg(gamePath));
        return 0;
    }

    VSSteamManager& manager = VSSteamManager::defaultManager();
    TWLog::message(QStringLiteral("games == %1").arg(describe(manager.games())));

    for (int pass = 0; pass < kMaximumPasses; ++pass) {
        const FileStamp before = stampOf(gamePath);
        if (pass > 0) manager.locateSteamApps(); // re-reads the helped state
        const std::shared_ptr<VSGame> found = manager.gameWithPath(gamePath);
        TWError error;
        if (found && !found->isHelped() && !manager.helpGame(found.get(), true, &error))
            TWLog::message(QStringLiteral("failed to help game! (%1)").arg(error.localizedDescription()));
        if (stampOf(gamePath) == before) break;
    }
    return 0;
}
