// How `list` and `search` print items: a line each (the path, or SIZE, KIND and PATH), or with
// --json one array of objects. Output goes out a page at a time, so memory stays flat however
// many items there are.
#pragma once

#include "../JsonOutput.h"
#include "AKItem.h"

#include <QJsonObject>
#include <QString>
#include <optional>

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
    bool longFormat_;
    std::optional<JsonArrayPrinter> json_;
    QString pending_;
};

} // namespace Tarnwick::Cli
