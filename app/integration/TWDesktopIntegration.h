#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// The desktop integration a user's first run (and each upgrade) installs under $XDG_DATA_HOME:
// the desktop entries of the application and the addon installer, their icons, the MIME
// package and the thumbnailer entry, with the programs named by their absolute paths. The
// file work runs on a worker thread and the database updates as child processes, so the event
// loop keeps answering.
class TWDesktopIntegration : public QObject {
    Q_OBJECT
public:
    explicit TWDesktopIntegration(QObject* parent = nullptr);

    // Whether a package put the entries in the system's data folders (beside the program, or
    // in $XDG_DATA_DIRS): then nothing goes into the home folder.
    static bool isInstalledSystemWide();
    // The files installed for the user, relative to $XDG_DATA_HOME.
    static QStringList installedFiles();
    // A template's text with its programs named from `binFolder`.
    static QString rewriteEntry(const QString& text, const QString& binFolder);

    // Starts the installation; finished() follows (never before start returns).
    void start(const QString& binFolder);
    bool isRunning() const { return running_; }

signals:
    void finished(bool succeeded, const QString& reason);

private:
    void runUpdates(QStringList commands);
    bool running_ = false;
};
