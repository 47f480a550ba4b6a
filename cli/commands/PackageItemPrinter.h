// How `list` and `search` print items: a line each (the path below the root, folders ending in
// "/", or "SIZE<TAB>KIND<TAB>PATH" with "-" as a folder's size), or with --json one array of
// objects. Control characters in names show as "?", so a name cannot play tricks on a terminal.
// Output goes out a page at a time, so memory stays flat however many items there are.
#pragma once

#include "../JsonOutput.h"
#include "AKItem.h"

#include <QJsonObject>
#include <QString>
#include <optional>
#include <vector>

namespace Tarnwick::Cli {

// {"path", "name", "type": "file"|"folder", "size" (null for a folder), "kind", "extractable"};
// names as stored in the package.
QJsonObject jsonOfItem(const AKItem& item);

class PackageItemPrinter {
public:
    explicit PackageItemPrinter(bool longFormat);
    ~PackageItemPrinter();
    void print(const AKItem& item);
    void finish();

private:
    // Appends the item's path as `AKItem::path` gives it without its first "/", shown safely,
    // built on the path of its folder when that folder was printed on the way down.
    void appendShownPath(const AKItem& item);

    bool longFormat_;
    std::optional<JsonArrayPrinter> json_;
    QByteArray pending_; // UTF-8, already safe for a terminal
    struct PrintedFolder {
        const AKNode* folder;
        QByteArray path;
    };
    // The folders printed on the way from the root to the last item, each with its path.
    std::vector<PrintedFolder> folders_;
};

} // namespace Tarnwick::Cli
