#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>

class AKArchiveFile;
class AKItem;

// The name-or-kind search over every item of one package. Typing is debounced; the first
// search gathers the package's items on a worker thread, and while the package is large every
// search runs there too, so the window keeps answering. Only the newest search's results are
// delivered (on the GUI thread).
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

    // Starts a search after the debounce delay; an empty text cancels any pending one.
    void searchLater(const QString& text);
    // Starts a search now (on a worker thread while the package is large or not yet gathered).
    void search(const QString& text);
    bool isRunning() const { return running_ > 0; }
    // The items searched, once gathered (the root and every item, invisible ones included).
    const QList<AKItem*>& allItems() const { return allItems_; }

signals:
    void resultsReady(const QString& text, const QList<AKItem*>& results);

private:
    void deliver(quint64 generation, const QString& text, const QList<AKItem*>& results,
                 const QList<AKItem*>& gathered);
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
    QString lastText_;
    QList<AKItem*> lastResults_;
};
