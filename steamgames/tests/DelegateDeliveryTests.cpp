// Where and when the manager's delegate hears of launches: on the main thread, queued, with
// the manager's lock free, so a delegate may call back into the manager.
#include "VSSteamManager.h"
#include "platform/TWLocations.h"
#include "testsupport/steam/SteamFolderWriter.h"
#include "workspace/VSWorkspace.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <thread>

using namespace TestSupport::Steam;

namespace {

struct CallingBackDelegate : VSSteamManagerDelegate {
    void gameDidLaunch(VSGame& game) override { heard(game, launched); }
    void gameDidTerminate(VSGame& game) override { heard(game, terminated); }

    void heard(VSGame& game, std::vector<QString>& list) {
        onMainThread = onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        VSSteamManager& manager = VSSteamManager::defaultManager();
        manager.locateSteamApps(); // a rescan from inside the callback
        runningSeen = manager.runningGames().size();
        // Another thread must get the lock while this callback runs. It is detached, so a
        // held lock shows as a timeout here rather than a hang.
        std::packaged_task<size_t()> task([&manager] { return manager.games().size(); });
        std::future<size_t> other = task.get_future();
        std::thread(std::move(task)).detach();
        lockFree = lockFree && other.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        list.push_back(game.executablePath());
    }

    std::vector<QString> launched, terminated;
    bool onMainThread = true, lockFree = true;
    size_t runningSeen = 0;
};

class DelegateDelivery : public testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "delegate-delivery";
        static char* argv[] = {name, nullptr};
        app = new QCoreApplication(argc, argv); // lives for the whole program, like the manager
        hl2 = writeGame(defaultSteamAppsPath(TWLocations::applicationSupportPath()), {});
    }
    void SetUp() override {
        VSWorkspace::sharedWorkspace().setProcessListSource([this] {
            std::lock_guard lock(processesLock);
            return processes;
        });
        manager.locateSteamApps();
        manager.setDelegate(&delegate);
    }
    void TearDown() override {
        manager.setDelegate(nullptr);
        VSWorkspace::sharedWorkspace().setProcessListSource({});
    }

    void setProcesses(std::vector<VSRunningApplication> now) {
        std::lock_guard lock(processesLock);
        processes = std::move(now);
    }
    static void pollOnAnotherThread() {
        std::thread poller([] { VSWorkspace::sharedWorkspace().poll(); });
        poller.join();
    }
    // Runs the main loop until `done` holds or ten seconds pass.
    template <typename Done> static bool processEventsUntil(Done done) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }

    static inline QCoreApplication* app = nullptr;
    static inline QString hl2;
    VSSteamManager& manager = VSSteamManager::defaultManager();
    CallingBackDelegate delegate;
    std::mutex processesLock;
    std::vector<VSRunningApplication> processes;
};

} // namespace

TEST_F(DelegateDelivery, APollOnAnotherThreadReachesTheDelegateOnTheMainThreadWithTheLockFree) {
    pollOnAnotherThread(); // primes the workspace's list
    setProcesses({{hl2, 4001}});
    pollOnAnotherThread();
    ASSERT_TRUE(processEventsUntil([&] { return !delegate.launched.empty(); }));
    EXPECT_EQ(delegate.launched, std::vector<QString>{hl2});
    EXPECT_TRUE(delegate.onMainThread);
    EXPECT_TRUE(delegate.lockFree);
    EXPECT_EQ(delegate.runningSeen, 1u);

    setProcesses({});
    pollOnAnotherThread();
    ASSERT_TRUE(processEventsUntil([&] { return !delegate.terminated.empty(); }));
    EXPECT_EQ(delegate.terminated, std::vector<QString>{hl2});
    EXPECT_TRUE(delegate.onMainThread);
    EXPECT_TRUE(delegate.lockFree);
    EXPECT_EQ(delegate.runningSeen, 0u);
    EXPECT_EQ(delegate.launched.size(), 1u); // the rescans inside the callbacks told nothing twice
}

TEST_F(DelegateDelivery, AScanOnTheMainThreadQueuesTheCallAndAnUnsetDelegateHearsNothing) {
    setProcesses({{hl2, 4002}});
    manager.locateSteamApps();
    EXPECT_TRUE(delegate.launched.empty()); // not inside the caller's scan
    ASSERT_TRUE(processEventsUntil([&] { return !delegate.launched.empty(); }));
    EXPECT_EQ(delegate.launched, std::vector<QString>{hl2});

    setProcesses({});
    manager.locateSteamApps();
    manager.setDelegate(nullptr); // before the queued call runs
    QCoreApplication::processEvents();
    EXPECT_TRUE(delegate.terminated.empty());
    EXPECT_TRUE(manager.runningGames().empty());
}
