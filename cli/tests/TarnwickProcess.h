// Runs the built tarnwick as a test's child process and collects what it printed.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

struct Outcome {
    int status = -1;
    QString out;
    QString err;
};

// A path fixed at build time wins over the environment, so TW_BUILD_DIR matters only when the
// macro is not defined.
inline QString tarnwickProgram() {
#ifdef TARNWICK_BIN
    return QStringLiteral(TARNWICK_BIN);
#else
    return qEnvironmentVariable("TW_BUILD_DIR") + QStringLiteral("/bin/tarnwick");
#endif
}

// An empty workingFolder leaves the child in the test's own current folder, which relative
// arguments are then resolved against.
inline Outcome tarnwick(const QStringList& arguments, const QString& workingFolder = {}) {
    QProcess process;
    if (!workingFolder.isEmpty()) process.setWorkingDirectory(workingFolder);
    process.start(tarnwickProgram(), arguments);
    // Three minutes is the limit for one command.
    EXPECT_TRUE(process.waitForFinished(180000));
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

} // namespace
