#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <vector>

class AKArchiveFile;
class AKItem;
class AKNode;
struct TWFoundEntry;

// One entry whose contents match: the item and its first matching line ("12: text"), or
// that it is a binary file that matches.
struct TWContentMatch {
    AKItem* item = nullptr;
    QString firstLine;
    quint64 matchingLines = 0; // 0 for a binary entry
};

// The Contents scope of a package's search: the text is looked for inside every entry (a
// plain string, ignoring case) by the package library's content search on its worker
// threads, over the package's streams. Matches arrive in batches on the GUI thread while the
// search runs. A new text, an empty one or cancel() stops the running search without waiting
// for it; the destructor stops every search and waits, so none reads the archive after it.
class TWContentSearch : public QObject {
    Q_OBJECT
public:
    static constexpr int DebounceMilliseconds = 250;

    explicit TWContentSearch(AKArchiveFile* archive, QObject* parent = nullptr);
    ~TWContentSearch() override;

    // Starts a search after the debounce delay; an empty text cancels.
    void searchLater(const QString& text);
    // Stops what runs and starts a search of `text` now.
    void search(const QString& text);
    // Stops the running search (and a pending one); nothing more of it is delivered.
    void cancel();
    bool isRunning() const { return current_ != nullptr; }
    // Searches still winding down after a cancel (their threads end on their own).
    int stoppingCount() const;
    QString text() const { return text_; }

signals:
    void started(const QString& text);
    void matchesFound(const QString& text, const QList<TWContentMatch>& matches);
    // Bytes read of all the entries' bytes, about every 100 ms.
    void progressed(const QString& text, quint64 bytesRead, quint64 bytesTotal);
    // The search of `text` ran to its end; `problem` says why it could not, when it could not.
    void finished(const QString& text, const QString& problem);

private:
    struct Run;
    void deliver(Run* run, std::vector<TWFoundEntry> found);
    void ended(Run* run, bool completed, const QString& problem);
    void reportProgress();
    AKItem* itemForPath(const QString& path);

    AKArchiveFile* archive_;
    QTimer debounce_;
    QTimer progressTimer_;
    QString pendingText_;
    QString text_;
    Run* current_ = nullptr;
    std::vector<std::unique_ptr<Run>> runs_; // the current one and those stopping
    QHash<AKNode*, QHash<QString, AKItem*>> namesInFolder_;
};

Q_DECLARE_METATYPE(TWContentMatch)
