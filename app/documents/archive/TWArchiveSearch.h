#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <utility>
#include <vector>

class AKArchiveFile;
class AKItem;
class AKNode;

// The name-or-kind search over every item of one package. Typing is debounced. The first
// search gathers the package's items on the GUI thread in short steps between events (the
// folders it builds belong with the rest of the tree, and the window keeps answering); while
// the package is large every search then runs on a worker thread. Only the newest search's
// results are delivered (on the GUI thread).
class TWArchiveSearch : public QObject {
    Q_OBJECT
public:
    // From this many items a search runs off the GUI thread.
    static constexpr qsizetype LargePackageItemCount = 20000;
    static constexpr int DebounceMilliseconds = 120;

    explicit TWArchiveSearch(AKArchiveFile* archive, QObject* parent = nullptr);
    ~TWArchiveSearch() override;

    // Whether an item's name or kind contains the text, ignoring case.
    static bool matches(const AKItem& item, const QString& text);
    // The items that match, in their order.
    static QList<AKItem*> filter(const QList<AKItem*>& items, const QString& text);
    // The same, in up to four parts on the shared thread pool for long lists.
    static QList<AKItem*> filterInParallel(const QList<AKItem*>& items, const QString& text);

    // Starts a search after the debounce delay; an empty text cancels any pending one.
    void searchLater(const QString& text);
    // Starts a search now (on a worker thread while the package is large; after the gathering
    // the first time).
    void search(const QString& text);
    bool isRunning() const { return running_ > 0 || isGathering(); }
    bool isGathering() const { return !gatherStack_.empty(); }
    // The tree changed order or rows: a gathering under way starts again.
    void treeDidChange();
    // The items searched, once gathered (the root and every item, invisible ones included).
    const QList<AKItem*>& allItems() const { return allItems_; }

signals:
    void resultsReady(const QString& text, const QList<AKItem*>& results);

private:
    void startGathering();
    void gatherStep();
    void runSearch(const QString& text, quint64 generation);
    void deliver(quint64 generation, const QString& text, const QList<AKItem*>& results);
    // The items a search of `text` needs to look at: the last results when the text only grew.
    QList<AKItem*> candidatesFor(const QString& text) const;

    AKArchiveFile* archive_;
    QTimer debounce_;
    QString pendingText_;
    QThreadPool pool_; // one thread, so searches run in order and gathering happens once
    quint64 generation_ = 0;
    int running_ = 0;
    QList<AKItem*> allItems_;
    bool gathered_ = false;
    // Depth-first gathering: each folder on the way down with the index of its next child.
    std::vector<std::pair<AKNode*, uint64_t>> gatherStack_;
    QList<AKItem*> gathering_;
    QTimer gatherTimer_;
    QString gatherText_; // the search waiting for the gathering
    QString lastText_;
    QList<AKItem*> lastResults_;
};
