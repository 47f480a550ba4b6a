#pragma once

#include <QIcon>
#include <QString>
#include <memory>

#include "platform/TWError.h"

class VSGame;

// One row of the installer's results: a file that was installed, or was not and why.
class VSSourceAddon {
public:
    // `path` is where the installation left the file (its new place after success).
    VSSourceAddon(const QString& path, const std::shared_ptr<VSGame>& game, const TWError& error, bool installed);

    // The text shown for an installation error, chosen by its code alone.
    static QString problemTextForError(const TWError& error);

    const QString& path() const { return path_; }
    QString fileName() const;
    QIcon fileIcon() const;
    QString gameName() const;
    QIcon gameIcon() const;
    // Empty after success.
    const QString& problem() const { return problem_; }
    bool hasProblem() const { return !problem_.isEmpty(); }

    // The value of the column with this identifier ("fileName", "gameName", "problem").
    QString valueForKey(const QString& key) const;

private:
    QString path_;
    std::shared_ptr<VSGame> game_;
    QString problem_;
};
