// Revealing files: ShowItems on a fake org.freedesktop.FileManager1 when the session bus has
// one, the folders opened otherwise.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

#include "app/shell/TWWorkspace.h"

namespace {

// The class info sets the interface name that callers address; without it Qt would derive one from
// the class name.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;
    int calls = 0;
public slots:
    // Only slots marked scriptable are exported with ExportScriptableSlots. The two parameters
    // must match the string list and string that revealInFinder() sends.
    Q_SCRIPTABLE void ShowItems(const QStringList& uris, const QString&) {
        shown = uris;
        ++calls;
    }
};

// qWait() keeps the event loop running, which the bus call and its reply need in order to arrive.
// The condition is tested once more after the limit of five seconds.
bool waitFor(const std::function<bool()>& condition) {
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < 5000) QTest::qWait(10);
    return condition();
}

class Reveal : public ::testing::Test {
protected:
    void SetUp() override {
        TWWorkspace::setURLHandler([this](const QUrl& url) {
            opened << url;
            return true;
        });
    }
    // The handler is shared by the whole process and captures this fixture, so it must be removed
    // before the fixture is destroyed.
    void TearDown() override { TWWorkspace::setURLHandler({}); }
    QList<QUrl> opened;
};

TEST_F(Reveal, CallsShowItemsOnTheFileManager) {
    if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus (the session variant runs this)";
    // The fake lives on a connection of its own, so the call goes through the bus daemon.
    QDBusConnection fakeBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-fm"));
    FakeFileManager fake;
    // The object is registered before the name, so it can answer as soon as the service is
    // visible.
    ASSERT_TRUE(fakeBus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fake,
                                       QDBusConnection::ExportScriptableSlots));
    ASSERT_TRUE(fakeBus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    ASSERT_TRUE(TWWorkspace::revealInFinder({QStringLiteral("/tmp/a b/one.vtf"), QStringLiteral("/tmp/two.vpk")}));
    ASSERT_TRUE(waitFor([&] { return fake.calls == 1; }));
    EXPECT_EQ(fake.shown, (QStringList{QStringLiteral("file:///tmp/a%20b/one.vtf"), QStringLiteral("file:///tmp/two.vpk")}));
    // A successful call must not open the folders as well.
    EXPECT_TRUE(opened.isEmpty());
    // Gives the name back, so that later tests do not find the fake.
    fakeBus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-fm"));
}

TEST_F(Reveal, OpensTheFoldersWithoutAFileManager) {
    ASSERT_TRUE(TWWorkspace::revealInFinder(
        {QStringLiteral("/tmp/x/one.vtf"), QStringLiteral("/tmp/x/two.vtf"), QStringLiteral("/tmp/y/three.vtf")}));
    // The folders open at once without a file manager, or later from the reply handler if
    // ShowItems fails; waiting covers both. Three files in two folders make two URLs.
    EXPECT_TRUE(waitFor([&] { return opened.size() == 2; }));
    EXPECT_EQ(opened, (QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/x")), QUrl::fromLocalFile(QStringLiteral("/tmp/y"))}));
    EXPECT_FALSE(TWWorkspace::revealInFinder({}));
}

} // namespace

#include "RevealTests.moc"
