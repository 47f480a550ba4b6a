#include <QProcess>

#include <gtest/gtest.h>

namespace {

struct Outcome {
    int status;
    QString out;
    QString err;
};

Outcome tarnwick(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(TARNWICK_BIN), arguments);
    EXPECT_TRUE(process.waitForFinished(60000));
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

TEST(Cli, HelpListsCommandsAndSucceeds) {
    for (const char* flag : {"--help", "help"}) {
        const Outcome run = tarnwick({QString::fromLatin1(flag)});
        EXPECT_EQ(run.status, 0) << flag;
        EXPECT_TRUE(run.out.contains(QLatin1String("usage: tarnwick"))) << flag;
        EXPECT_TRUE(run.out.contains(QLatin1String("  demo\n"))) << flag;
    }
}

TEST(Cli, VersionPrintsProgramAndVersion) {
    const Outcome run = tarnwick({QStringLiteral("--version")});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out.startsWith(QLatin1String("tarnwick "))) << run.out.toStdString();
}

TEST(Cli, UnknownCommandIsAUsageError) {
    const Outcome run = tarnwick({QStringLiteral("frobnicate")});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(run.err.contains(QLatin1String("unknown command 'frobnicate'"))) << run.err.toStdString();
}

TEST(Cli, NoArgumentsShowsUsageWithStatus2) {
    const Outcome run = tarnwick({});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.out.contains(QLatin1String("usage: tarnwick")));
}

} // namespace
