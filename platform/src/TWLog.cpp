/*
 * Builds log lines and passes each to the installed sink or, when there is none, to syslog, with
 * an optional copy to stderr. format and method both end in message, which does the output.
 * TWLogCapture installs a sink that collects lines and puts the previous one back when destroyed,
 * so nested captures must be destroyed in reverse order of creation.
 */
#include "platform/TWLog.h"

#include <QMutex>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <syslog.h>
#include <utility>

namespace {

// A function-local static is built on first use, so logging works even from the initializers of
// other static objects.
QMutex& sinkMutex() {
    static QMutex mutex;
    return mutex;
}

TWLog::Sink& sink() {
    static TWLog::Sink current;
    return current;
}

void writeSyslog(const QByteArray& line) {
    static const bool opened = [] {
        // program_invocation_short_name lives as long as the process, as openlog requires.
        openlog(program_invocation_short_name, LOG_PID, LOG_USER);
        return true;
    }();
    (void)opened;
    // The fixed "%s" keeps percent signs in the message from being read as conversions.
    syslog(LOG_NOTICE, "%s", line.constData());
}

} // namespace

void TWLog::message(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    bool captured = false;
    {
        // The sink runs with this mutex held, so it must not log or change the sink itself: QMutex
        // is not recursive and the thread would deadlock.
        QMutexLocker locker(&sinkMutex());
        if (sink()) {
            sink()(text);
            captured = true;
        }
    }
    if (!captured) writeSyslog(utf8);
    if (qEnvironmentVariable("TARNWICK_LOG_STDERR") == QLatin1String("1")) {
        std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, utf8.constData());
        std::fflush(stderr);
    }
}

QString TWLog::prefix(const char* className, const char* methodName) {
    return QStringLiteral("[%1 %2]").arg(QString::fromUtf8(className), QString::fromUtf8(methodName));
}

void TWLog::method(const char* className, const char* methodName, const QString& text) {
    QString line = prefix(className, methodName);
    if (!text.isEmpty()) line += QLatin1Char(' ') + text;
    message(line);
}

void TWLog::format(const char* className, const char* methodName, const char* fmt, ...) {
    va_list arguments;
    va_start(arguments, fmt);
    const QString text = QString::vasprintf(fmt, arguments);
    va_end(arguments);
    method(className, methodName, text);
}

void TWLog::setSink(Sink newSink) {
    exchangeSink(std::move(newSink));
}

TWLog::Sink TWLog::exchangeSink(Sink newSink) {
    QMutexLocker locker(&sinkMutex());
    return std::exchange(sink(), std::move(newSink));
}

struct TWLogCapture::State {
    // Separate from the sink mutex, because the reading methods may run while another thread is
    // logging.
    mutable QMutex mutex;
    QStringList lines;
};

TWLogCapture::TWLogCapture() : state_(new State) {
    State* state = state_;
    previous_ = TWLog::exchangeSink([state](const QString& line) {
        QMutexLocker locker(&state->mutex);
        state->lines << line;
    });
}

TWLogCapture::~TWLogCapture() {
    // The swap waits for the sink mutex, so no call is still using the state when it is deleted on
    // the next line.
    TWLog::setSink(std::move(previous_));
    delete state_;
}

QStringList TWLogCapture::lines() const {
    QMutexLocker locker(&state_->mutex);
    return state_->lines;
}

bool TWLogCapture::contains(const QString& fragment) const {
    QMutexLocker locker(&state_->mutex);
    for (const QString& line : state_->lines)
        if (line.contains(fragment)) return true;
    return false;
}

void TWLogCapture::clear() {
    QMutexLocker locker(&state_->mutex);
    state_->lines.clear();
}
