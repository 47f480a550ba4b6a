/*
 * Checks registration, filtering, removal and delivery in the shared notification center. A post
 * on the main thread calls the observers before it returns, in the order they were added. A post
 * from another thread is queued and arrives when the main thread runs its event loop, which is why
 * an application object must exist.
 */
#include "platform/TWNotificationCenter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// One application object for the whole program: delivery from other threads needs its loop.
QCoreApplication* application() {
    // QCoreApplication keeps referring to argc and argv for as long as it lives, so both are
    // static like the object itself.
    static int argc = 1;
    static char name[] = "twplatform_notification_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return app;
}

class NotificationCenter : public ::testing::Test {
protected:
    void SetUp() override { application(); }
    // The observers refer to local variables of the finished test, so they have to be gone before
    // anything else is posted.
    void TearDown() override { TWNotificationCenter::defaultCenter().removeObserver(this); }
    TWNotificationCenter& center = TWNotificationCenter::defaultCenter();
};

TEST_F(NotificationCenter, ObserversFilterByNameAndObject) {
    // Just the addresses matter: they stand for the objects that send.
    int document = 0, other = 0;
    QStringList seen;
    center.addObserver(this, "TWSelectedItemsDidChange", &document,
                       [&](const TWNotification& n) { seen << "doc:" + n.userInfo.value("k").toString(); });
    center.addObserver(this, "TWSelectedItemsDidChange", nullptr,
                       [&](const TWNotification&) { seen << "any"; });
    // An empty name matches every name, just as a null object matches every sender.
    center.addObserver(this, "", nullptr, [&](const TWNotification& n) { seen << "all:" + n.name; });

    center.postNotificationName("TWSelectedItemsDidChange", &document, {{"k", "v"}});
    center.postNotificationName("TWSelectedItemsDidChange", &other);
    center.postNotificationName("TWLastWindowDidClose", &document);
    // The first post reaches all three observers, the second has another sender and reaches two,
    // and the third has another name and reaches one.
    EXPECT_EQ(seen, QStringList({"doc:v", "any", "all:TWSelectedItemsDidChange", "any",
                                 "all:TWSelectedItemsDidChange", "all:TWLastWindowDidClose"}));
}

TEST_F(NotificationCenter, RemovedObserversAreNotCalledEvenMidDelivery) {
    int calls = 0;
    TWNotificationCenter::Token second = 0;
    center.addObserver(this, "N", nullptr, [&](const TWNotification&) {
        ++calls;
        // The token is captured by reference because it gets its value only after this observer is
        // added. A copy would still be 0 and remove nothing.
        center.removeObserver(second); // removes the next observer before its turn
    });
    second = center.addObserver(this, "N", nullptr, [&](const TWNotification&) { calls += 100; });
    center.postNotificationName("N");
    // A removed observer that was still called would make this 101.
    EXPECT_EQ(calls, 1);

    int owned = 0;
    int owner2 = 0;
    center.addObserver(&owner2, "M", nullptr, [&](const TWNotification&) { ++owned; });
    center.addObserver(&owner2, "O", nullptr, [&](const TWNotification&) { ++owned; });
    // Removing by owner and name leaves the owner's other registration active, so only the post of
    // "O" counts.
    center.removeObserver(&owner2, "M");
    center.postNotificationName("M");
    center.postNotificationName("O");
    EXPECT_EQ(owned, 1);
    center.removeObserver(&owner2);
    center.postNotificationName("O");
    EXPECT_EQ(owned, 1);
}

TEST_F(NotificationCenter, PostsFromOtherThreadsArriveOnTheMainThread) {
    QThread* deliveredOn = nullptr;
    int delivered = 0;
    center.addObserver(this, "FromWorker", nullptr, [&](const TWNotification& n) {
        deliveredOn = QThread::currentThread();
        delivered += n.userInfo.value("n").toInt();
    });
    std::unique_ptr<QThread> worker(QThread::create([&] {
        for (int i = 1; i <= 3; ++i)
            center.postNotificationName("FromWorker", nullptr, {{"n", i}});
    }));
    worker->start();
    // The main thread is blocked while it waits and runs no events, so nothing can have been
    // delivered yet.
    worker->wait();
    EXPECT_EQ(delivered, 0) << "queued, not delivered on the worker";
    QElapsedTimer timer;
    timer.start();
    // The three posts add up to 1 + 2 + 3 = 6. The time limit turns a lost post into a failed
    // check instead of an endless loop.
    while (delivered < 6 && timer.elapsed() < 5000)
        QCoreApplication::processEvents();
    EXPECT_EQ(delivered, 6);
    EXPECT_EQ(deliveredOn, application()->thread());
}

} // namespace
