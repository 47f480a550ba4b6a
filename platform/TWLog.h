#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// The system log: one line per message, to syslog under the program's name, and to standard
// error as well when TARNWICK_LOG_STDERR=1. There are no levels. Lines begin with
// "[Class method]" by convention; TWLog::method builds that prefix.
class TWLog {
public:
    // Writes one message (embedded line breaks are kept; syslog shows them as one record).
    static void message(const QString& text);
    // "[className methodName]" followed by a blank and `text` (no blank when text is empty).
    static void method(const char* className, const char* methodName, const QString& text = {});
    // printf-like: the format is filled by QString::vasprintf (%s takes UTF-8, %hi, %lu, ...).
    static void format(const char* className, const char* methodName, const char* fmt, ...)
        __attribute__((format(printf, 3, 4)));
    static QString prefix(const char* className, const char* methodName);

    // A sink that receives every line; while one is installed, syslog is not written (standard
    // error still is when asked for). Pass an empty function to remove it. Thread-safe.
    using Sink = std::function<void(const QString& line)>;
    static void setSink(Sink sink);
    // Installs `sink` and returns the one it replaces.
    static Sink exchangeSink(Sink sink);
};

// Collects every line logged while it lives (for tests). Captures nest: the innermost one
// gets the lines, and the one before it is back when it ends.
class TWLogCapture {
public:
    TWLogCapture();
    ~TWLogCapture();
    TWLogCapture(const TWLogCapture&) = delete;
    TWLogCapture& operator=(const TWLogCapture&) = delete;

    QStringList lines() const;
    // Whether any line contains `fragment`.
    bool contains(const QString& fragment) const;
    void clear();

private:
    struct State;
    State* state_;
    TWLog::Sink previous_;
};
