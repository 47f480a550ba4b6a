// One instance per session: a second source-tarnwick hands its file to the first and exits 0,
// over the session bus when one runs (the _session variant) and over the local socket otherwise.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/TWLocations.h"

namespace {

QString program() { return qEnvironmentVariable("TW_APP_PROGRAM"); }

bool waitFor(const std::function<bool()>& condition, int milliseconds = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < milliseconds) QTest::qWait(20);
    return condition();
}

QString socketPath() {
    return qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/com.quillmere.SourceTarnwick.socket");
}

TEST(SingleInstance, ASecondLaunchForwardsItsFilesAndExitsZero) {
    const bool onBus = QDBusConnection::sessionBus().isConnected();
    const QString first = TWLocations::temporaryPath() + QStringLiteral("/first.vpk");
    const QString second = TWLocations::temporaryPath() + QStringLiteral("/second file.vtf");
    for (const QString& path : {first, second}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not really a package");
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TARNWICK_LOG_STDERR"), QStringLiteral("1"));
    QProcess running;
    running.setProcessEnvironment(environment);
    running.setProcessChannelMode(QProcess::MergedChannels);
    running.start(program(), {first});
    ASSERT_TRUE(running.waitForStarted());
    ASSERT_TRUE(waitFor([&] {
        if (onBus) return QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("com.quillmere.SourceTarnwick")).value();
        return QFile::exists(socketPath());
    })) << QString::fromUtf8(running.readAll()).toStdString();

    QProcess later;
    later.setProcessEnvironment(environment);
    later.setWorkingDirectory(TWLocations::temporaryPath());
    later.start(program(), {QStringLiteral("second file.vtf")}); // relative: made absolute before it is sent
    ASSERT_TRUE(later.waitForFinished(30000));
    EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(later.exitCode(), 0) << later.readAllStandardError().toStdString();

    // The running instance tries to open the forwarded file; its alert names it.
    QByteArray log;
    EXPECT_TRUE(waitFor([&] {
        log += running.readAll();
        return log.contains("second file.vtf");
    })) << log.toStdString();
    // Found at its absolute path, so the alert is about its contents, not a missing file.
    EXPECT_TRUE(log.contains("second file.vtf\xe2\x80\x9d could not be opened. not a texture or image"))
        << log.toStdString();
    EXPECT_FALSE(log.contains("No such file")) << log.toStdString();
    EXPECT_EQ(running.state(), QProcess::Running);
    running.terminate();
    running.waitForFinished(10000);
}

} // namespace
