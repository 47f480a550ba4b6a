// The application's start-up to its first shown window (offscreen, a warm home: the first-run
// tasks have run), and its CPU use while idle with the main window open.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>
#include <unistd.h>

namespace {

QProcessEnvironment environment(const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
    return env;
}

// Starts the application once and lets its first-run tasks finish, so later starts are warm.
bool warmUp(const QProcessEnvironment& env, const QString& home) {
    QProcess app;
    app.setProcessEnvironment(env);
    app.start(QStringLiteral(TW_APP_PROGRAM), {});
    if (!app.waitForStarted()) return false;
    const QString done = home + QStringLiteral("/data/applications/mimeinfo.cache");
    QElapsedTimer timer;
    timer.start();
    while (!QFile::exists(done) && timer.elapsed() < 20000) QThread::msleep(50);
    QThread::msleep(500); // the versions are stored right after the last update
    app.terminate();
    app.waitForFinished(10000);
    return QFile::exists(done);
}

bool runOnce(const QProcessEnvironment& env) {
    QProcess app;
    app.setProcessEnvironment(env);
    app.start(QStringLiteral(TW_APP_PROGRAM), {});
    return app.waitForFinished(30000) && app.exitCode() == 0;
}

void BM_StartToFirstShownWindow(benchmark::State& state) {
    QTemporaryDir home;
    QProcessEnvironment env = environment(home.path());
    if (!warmUp(env, home.path())) {
        state.SkipWithError("the first run did not finish its tasks");
        return;
    }
    env.insert(QStringLiteral("TW_QUIT_WHEN_SHOWN"), QStringLiteral("1"));
    for (auto _ : state)
        if (!runOnce(env)) state.SkipWithError("the application did not start");
}
BENCHMARK(BM_StartToFirstShownWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// A first run in an empty home: the desktop integration starts after the window is shown.
void BM_FirstRunToFirstShownWindow(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir home;
        QProcessEnvironment env = environment(home.path());
        env.insert(QStringLiteral("TW_QUIT_WHEN_SHOWN"), QStringLiteral("1"));
        state.ResumeTiming();
        if (!runOnce(env)) state.SkipWithError("the application did not start");
    }
}
BENCHMARK(BM_FirstRunToFirstShownWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

double cpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15, the 12th and 13th after the name.
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

void BM_IdleCpu(benchmark::State& state) {
    QTemporaryDir home;
    const QProcessEnvironment env = environment(home.path());
    warmUp(env, home.path());
    QProcess app;
    app.setProcessEnvironment(env);
    app.start(QStringLiteral(TW_APP_PROGRAM), {});
    if (!app.waitForStarted()) {
        state.SkipWithError("the application did not start");
        return;
    }
    QThread::sleep(1); // past start-up
    double used = 0, seconds = 0;
    for (auto _ : state) {
        const double before = cpuSeconds(app.processId());
        QElapsedTimer timer;
        timer.start();
        QThread::sleep(3);
        used += cpuSeconds(app.processId()) - before;
        seconds += double(timer.elapsed()) / 1000.0;
    }
    state.counters["cpu_percent"] = 100.0 * used / seconds;
    app.terminate();
    app.waitForFinished(10000);
}
BENCHMARK(BM_IdleCpu)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
