// JSON on standard output: a whole document, or one array written element by element so a long
// list holds no more than a page of text in memory. Strings are written exactly as given (JSON
// escapes control characters itself).
#pragma once

#include <QByteArray>
#include <QJsonObject>

namespace Tarnwick::Cli {

void printJson(const QJsonObject& object);

class JsonArrayPrinter {
public:
    JsonArrayPrinter();
    ~JsonArrayPrinter();
    JsonArrayPrinter(const JsonArrayPrinter&) = delete;
    JsonArrayPrinter& operator=(const JsonArrayPrinter&) = delete;

    void add(const QJsonObject& element);
    // Closes the array and writes what is pending; later adds are ignored.
    void finish();

private:
    QByteArray pending_;
    bool empty_ = true;
    bool finished_ = false;
};

} // namespace Tarnwick::Cli
