/*
 * Turns the outcome of one installation into a row for the results tables. The constructor settles
 * the problem text from the error's code, and success is recorded as nothing more than an empty
 * text. Names and icons are worked out from the stored path and game when they are asked for.
 */
#include "addoninstaller/VSSourceAddon.h"

#include <QCoreApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QPixmap>

#include "VSConstants.h"
#include "VSGame.h"
#include "VSSteamManager.h"

namespace {

// This class is no QObject and so has no tr() of its own. The context must equal the one in the
// QT_TRANSLATE_NOOP entries, or the lookup finds no translation.
QString tr(const char* text) { return QCoreApplication::translate("VSSourceAddon", text); }

struct ProblemText {
    int code;
    const char* text;
};
// The texts are merely marked for translation here; problemTextForError translates the one it
// picks.
constexpr ProblemText kProblemTexts[] = {
    {VSSourceAddonNotAnAddonFileError, QT_TRANSLATE_NOOP("VSSourceAddon", "Not a valid Source addon file")},
    {VSSourceAddonAlreadyInstalledError, QT_TRANSLATE_NOOP("VSSourceAddon", "This addon file is already installed")},
    {VSSourceAddonNoAddonInfoError,
     QT_TRANSLATE_NOOP("VSSourceAddon", "No addoninfo.txt file could be found inside the Source addon file")},
    {VSSourceAddonAddonInfoUnreadableError,
     QT_TRANSLATE_NOOP("VSSourceAddon", "Couldn't read the addoninfo.txt file inside the Source addon file")},
    {VSSourceAddonNoGameIDError,
     QT_TRANSLATE_NOOP("VSSourceAddon", "Didn't find a valid game ID in the addoninfo.txt file inside the Source addon file")},
    {VSSourceAddonGameNotFoundError,
     QT_TRANSLATE_NOOP("VSSourceAddon", "Could not locate installed game for Steam Game ID %ld")},
};

} // namespace

// An error counts as a problem even when `installed` is true.
VSSourceAddon::VSSourceAddon(const QString& path, const std::shared_ptr<VSGame>& game, const TWError& error,
                             bool installed)
    : path_(path), game_(game) {
    // A failure without a reason is still a failure.
    if (!error.isNull() || !installed) problem_ = problemTextForError(error);
}

QString VSSourceAddon::problemTextForError(const TWError& error) {
    for (const ProblemText& entry : kProblemTexts) {
        if (entry.code != error.code) continue;
        QString text = tr(entry.text);
        // The placeholder is filled in after translation, so a translated text must keep "%ld". An
        // error without a game ID gives 0.
        if (entry.code == VSSourceAddonGameNotFoundError)
            text.replace(QStringLiteral("%ld"), QString::number(error.userInfo.value(VSSourceAddonGameIDKey).toLongLong()));
        return text;
    }
    return tr("Unknown error");
}

QString VSSourceAddon::fileName() const { return QFileInfo(path_).fileName(); }

// Makes a pixmap, so it belongs on the GUI thread, whereas the constructor also runs on a worker.
QIcon VSSourceAddon::fileIcon() const {
    const QIcon icon = QFileIconProvider().icon(QFileInfo(path_));
    return QIcon(icon.pixmap(16, 16));
}

QString VSSourceAddon::gameName() const { return game_ ? game_->displayName() : QString(); }

// The shape is kept: a 64 by 32 image becomes 16 by 8.
QIcon VSSourceAddon::gameIcon() const {
    if (!game_) return {};
    const QImage icon = game_->icon();
    return icon.isNull() ? QIcon() : QIcon(QPixmap::fromImage(icon.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

QString VSSourceAddon::valueForKey(const QString& key) const {
    if (key == QLatin1String("fileName")) return fileName();
    if (key == QLatin1String("gameName")) return gameName();
    if (key == QLatin1String("problem")) return problem_;
    return {};
}
