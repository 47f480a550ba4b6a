/*
 * Prints JSON whole or as an array whose elements gather in a buffer, written out page by page and
 * closed once, at the latest by the destructor.
 */
#include "JsonOutput.h"

#include "Command.h"

#include <QJsonDocument>

namespace Tarnwick::Cli {
namespace {

constexpr qsizetype PageSize = 1 << 16;

} // namespace

void printJson(const QJsonObject& object) {
    printOutUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

JsonArrayPrinter::JsonArrayPrinter() : pending_("[") {}

JsonArrayPrinter::~JsonArrayPrinter() {
    finish();
}

void JsonArrayPrinter::add(const QJsonObject& element) {
    if (finished_) return;
    pending_ += empty_ ? "\n" : ",\n";
    pending_ += QJsonDocument(element).toJson(QJsonDocument::Compact);
    empty_ = false;
    // Tested after appending, so the buffer can pass 65536 bytes by part of one element.
    if (pending_.size() >= PageSize) {
        printOutUtf8(pending_);
        pending_.clear();
    }
}

void JsonArrayPrinter::finish() {
    if (finished_) return;
    finished_ = true;
    // Without elements this gives "[]".
    pending_ += empty_ ? "]\n" : "\n]\n";
    printOutUtf8(pending_);
    pending_.clear();
}

} // namespace Tarnwick::Cli
