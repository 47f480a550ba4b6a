#include "PackageItemPrinter.h"

#include "../Command.h"
#include "PackageSupport.h"

namespace Tarnwick::Cli {
namespace {

constexpr qsizetype PageSize = 1 << 16;

} // namespace

QJsonObject jsonOfItem(const AKItem& item) {
    const bool file = item.isLeaf();
    return {{QStringLiteral("path"), item.path().mid(1)},
            {QStringLiteral("name"), item.name()},
            {QStringLiteral("type"), file ? QStringLiteral("file") : QStringLiteral("folder")},
            {QStringLiteral("size"), file ? QJsonValue(qint64(item.size())) : QJsonValue()},
            {QStringLiteral("kind"), item.kind()},
            {QStringLiteral("extractable"), item.isExtractable()}};
}

PackageItemPrinter::PackageItemPrinter(bool longFormat) : longFormat_(longFormat) {
    if (outputMode().json) json_.emplace();
}

PackageItemPrinter::~PackageItemPrinter() {
    finish();
}

void PackageItemPrinter::print(const AKItem& item) {
    if (json_) {
        json_->add(jsonOfItem(item));
        return;
    }
    pending_ += listedLine(item, longFormat_);
    pending_ += QLatin1Char('\n');
    if (pending_.size() >= PageSize) {
        printOut(pending_);
        pending_.clear();
    }
}

void PackageItemPrinter::finish() {
    if (json_) {
        json_->finish();
        return;
    }
    printOut(pending_);
    pending_.clear();
}

} // namespace Tarnwick::Cli
