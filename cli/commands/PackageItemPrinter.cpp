/*
 * Turns items into lines of text or JSON objects. A JSON object goes straight to json_, while text
 * gathers in pending_ until a page is full or finish() is called. folders_ is a stack of the
 * printed folders above the current item, so a walk that visits parents first extends a stored
 * path instead of climbing to the root for each item. Items in any other order still get their
 * full path. The stack holds plain pointers, so printed folders must outlive their use here.
 */
#include "PackageItemPrinter.h"

#include "../Command.h"
#include "PackageSupport.h"

namespace Tarnwick::Cli {
namespace {

constexpr qsizetype PageSize = 1 << 16;

// Unicode's control characters (category Cc): C0, DEL and C1. What printable() shows as "?".
bool isControl(char16_t unit) {
    return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F);
}

// Text as UTF-8 with its control characters shown as "?" (tabs and line feeds kept when asked).
void appendSafe(QByteArray& out, const QString& text, bool keepTabsAndLineFeeds = false) {
    QString cleaned = text;
    for (QChar& c : cleaned)
        if (isControl(c.unicode()) && !(keepTabsAndLineFeeds && (c == u'\t' || c == u'\n')))
            c = QLatin1Char('?');
    out += cleaned.toUtf8();
}

// A name: plain ASCII bytes are copied as they are, any other name goes through its text.
void appendSafeName(QByteArray& out, const AKItem& item) {
    const std::string_view ascii = item.asciiName();
    if (ascii.empty()) {
        appendSafe(out, item.name());
        return;
    }
    // The buffer already holds earlier lines, whose tabs and line feeds must survive, so only the
    // bytes added from here on are cleaned.
    const qsizetype start = out.size();
    out.append(ascii.data(), qsizetype(ascii.size()));
    for (qsizetype i = start; i < out.size(); ++i)
        if (isControl(char16_t(static_cast<unsigned char>(out[i])))) out[i] = '?';
}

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

// A second finish() after an explicit one writes only an empty buffer in text mode; in JSON mode
// json_->finish() is called again and has to tolerate that.
PackageItemPrinter::~PackageItemPrinter() {
    finish();
}

void PackageItemPrinter::appendShownPath(const AKItem& item) {
    const AKNode* parent = item.parent();
    // Drops the folders that are not above this item: after "a/b/c", the item "a/d" pops b and
    // keeps a. If the parent was never printed, the stack ends up empty.
    while (!folders_.empty() && folders_.back().folder != parent)
        folders_.pop_back();
    const bool belowRoot = parent && parent->isRootNode() && item.container();
    // The full path is asked for when the item has a path of its own, or when no printed folder
    // leads to it and it is not directly below the root, as with a search hit deep in a package.
    if (item.hasSetPath() || (folders_.empty() && !belowRoot)) {
        const QString full = item.path();
        const qsizetype start = pending_.size();
        appendSafe(pending_, full.mid(1));
        // Stored only when the path began with "/", because children skip the first byte of the
        // stored path when they build on it.
        if (!item.isLeaf() && full.startsWith(QLatin1Char('/')))
            folders_.push_back({&item, '/' + pending_.mid(start)});
        return;
    }
    // Joined as path() joins names: an empty name adds nothing, one "/" between names.
    static const QByteArray rootPath("/");
    const QByteArray& folderPath = folders_.empty() ? rootPath : folders_.back().path;
    const qsizetype start = pending_.size();
    pending_.append(folderPath.constData() + 1, folderPath.size() - 1);
    if (!item.asciiName().empty() || !item.name().isEmpty()) {
        if (!folderPath.endsWith('/')) pending_ += '/';
        appendSafeName(pending_, item);
    }
    // Saved before print() adds the folder's closing "/", so a child of "/a" becomes "a/b" with a
    // single separator.
    if (!item.isLeaf()) folders_.push_back({&item, '/' + pending_.mid(start)});
}

void PackageItemPrinter::print(const AKItem& item) {
    if (json_) {
        json_->add(jsonOfItem(item));
        return;
    }
    if (longFormat_) {
        pending_ += item.isLeaf() ? QByteArray::number(qint64(item.size())) : QByteArray("-");
        pending_ += '\t';
        appendSafe(pending_, item.kind(), true);
        pending_ += '\t';
    }
    appendShownPath(item);
    if (!item.isLeaf()) pending_ += '/';
    pending_ += '\n';
    // Checked after a whole line, so a page can run past PageSize but never ends inside a line.
    if (pending_.size() >= PageSize) {
        printOutUtf8(pending_);
        pending_.clear();
    }
}

void PackageItemPrinter::finish() {
    if (json_) {
        json_->finish();
        return;
    }
    printOutUtf8(pending_);
    pending_.clear();
}

} // namespace Tarnwick::Cli
