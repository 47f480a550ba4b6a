// The process monitor's notifications, and the games table shipped with the library.
#include "PropertyList.h"
#include "VSConstants.h"
#include "VSSteamManager.h"
#include "platform/TWFourCharCode.h"
#include "workspace/VSWorkspace.h"

#include <gtest/gtest.h>

namespace {

// Turns each notification into one line of text, such as "will /games/hl2_osx 20", so a test can
// compare the whole sequence, order included, with a list of strings.
struct Recorder {
    explicit Recorder(VSWorkspace& workspace) {
        // Makes one handler per signal. The handlers hold `this`, so the recorder must stay where
        // it is while they are connected.
        auto record = [this](const char* kind) {
            return [this, kind](const QVariantMap& info) {
                // The three-argument arg() replaces its markers in one pass, so a percent sign
                // inside a path is not taken for a marker.
                events << QStringLiteral("%1 %2 %3")
                              .arg(QLatin1String(kind), info.value(VSApplicationPathKey).toString(),
                                   info.value(VSApplicationProcessIdentifierKey).toString());
            };
        };
        // No receiver object is given, so Qt calls the handlers directly inside the emit, and
        // events is complete once poll() returns. It also means Qt can't drop them when the
        // recorder dies, hence the kept handles.
        connections << QObject::connect(&workspace, &VSWorkspace::applicationWillLaunch, record("will"))
                    << QObject::connect(&workspace, &VSWorkspace::applicationDidLaunch, record("did"))
                    << QObject::connect(&workspace, &VSWorkspace::applicationDidTerminate, record("end"));
    }
    // The workspace outlives the recorder, so a handler left connected would write to a dead
    // events list in a later test.
    ~Recorder() {
        for (const auto& c : connections)
            QObject::disconnect(c);
    }
    QStringList events;
    QList<QMetaObject::Connection> connections;
};

} // namespace

TEST(Workspace, FirstSightingIsWillThenDidLaunchAndDisappearanceIsTermination) {
    VSWorkspace& workspace = VSWorkspace::sharedWorkspace();
    std::vector<VSRunningApplication> processes{{QStringLiteral("/bin/already"), 1}};
    // Captured by reference: later edits of the local list are what the next poll sees.
    workspace.setProcessListSource([&] { return processes; });
    Recorder recorder(workspace);

    workspace.poll(); // what runs before the first look was not launched now
    EXPECT_TRUE(recorder.events.isEmpty());

    processes.push_back({QStringLiteral("/games/hl2_osx"), 20});
    workspace.poll();
    // The second poll sees an unchanged list and must add nothing to the two events expected
    // below.
    workspace.poll();
    EXPECT_EQ(recorder.events, (QStringList{QStringLiteral("will /games/hl2_osx 20"),
                                            QStringLiteral("did /games/hl2_osx 20")}));

    recorder.events.clear();
    // Edited before the erase, which would move this entry from index 1 to index 0.
    processes[1].path = QStringLiteral("/games/portal2_osx"); // the process ran another program
    processes.erase(processes.begin());
    workspace.poll();
    // Terminations come before launches and in order of process ID, so 1 ends before 20. Process
    // 20 appears in both groups because its path changed under the same ID.
    EXPECT_EQ(recorder.events,
              (QStringList{QStringLiteral("end /bin/already 1"), QStringLiteral("end /games/hl2_osx 20"),
                           QStringLiteral("will /games/portal2_osx 20"),
                           QStringLiteral("did /games/portal2_osx 20")}));
    EXPECT_EQ(workspace.launchedApplications().size(), 1u);
    // The shared workspace would otherwise keep a function that refers to this test's local list.
    workspace.setProcessListSource({});
}

TEST(GamesTable, DescribesBothEnginesGamesConsistently) {
    const QVariantMap table = VSSteamManager::defaultManager().gameBundleIdentifiersAndGames();
    ASSERT_FALSE(table.isEmpty());
    QSet<QString> executables;
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        // Names the table key in each failure message, since the same checks run for every entry.
        SCOPED_TRACE(it.key().toStdString());
        const QVariantMap game = it.value().toMap();
        const QVariantMap info = game.value(VSGameInfoPlistKey).toMap();
        EXPECT_TRUE(it.key().startsWith(QStringLiteral("com.valvesoftware.")));
        // The identifier is held three times, as the table key, in the game and in its property
        // list, and the copies must agree.
        EXPECT_EQ(game.value(VSGameBundleIdentifierKey).toString(), it.key());
        EXPECT_EQ(info.value(QStringLiteral("CFBundleIdentifier")).toString(), it.key());
        EXPECT_GT(game.value(VSGameIDKey).toULongLong(), 0u);
        EXPECT_FALSE(game.value(VSGameNameKey).toString().isEmpty());
        EXPECT_FALSE(game.value(VSGameShortNameKey).toString().isEmpty());
        EXPECT_FALSE(info.value(QStringLiteral("CFBundleName")).toString().isEmpty());
        // The creator code is stored as a number here and as text in CFBundleSignature; converting
        // the number must give that text.
        const OSType creator = OSType(game.value(VSGameCreatorCodeKey).toULongLong());
        EXPECT_NE(creator, 0u);
        EXPECT_EQ(info.value(QStringLiteral("CFBundleSignature")).toString(), TWStringFromOSType(creator));
        executables.insert(info.value(QStringLiteral("CFBundleExecutable")).toString());
    }
    // Looked up after the loop, because one entry for each of these executables is enough and its
    // place in the table does not matter.
    EXPECT_TRUE(executables.contains(VSHalfLife2ExecutableNameKey));
    EXPECT_TRUE(executables.contains(VSPortal2ExecutableNameKey));
}

TEST(PropertyList, RejectsBytesThatAreNoPropertyList) {
    EXPECT_FALSE(Gamewarden::propertyListFromData(QByteArray()).has_value());
    // XML that breaks off after a key, with no value and no closing tags.
    EXPECT_FALSE(
        Gamewarden::propertyListFromData(QByteArrayLiteral("<plist><dict><key>a</key>")).has_value());
    // Begins like a binary property list, but three bytes follow where the object table and
    // trailer belong.
    EXPECT_FALSE(Gamewarden::propertyListFromData(QByteArrayLiteral("bplist00\xff\xff\xff")).has_value());
    // A round trip through XML with values that are easily damaged: a negative number, a non-ASCII
    // letter, a boolean that must not become a number, and data that begins with a zero byte.
    const QVariantMap value{{QStringLiteral("n"), qint64(-5)},
                            {QStringLiteral("s"), QStringLiteral("é")},
                            {QStringLiteral("b"), true},
                            {QStringLiteral("d"), QByteArrayLiteral("\x00\x01")}};
    EXPECT_EQ(Gamewarden::propertyListFromData(Gamewarden::xmlPropertyListData(value))->toMap(), value);
}
