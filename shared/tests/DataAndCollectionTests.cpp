#include "shared/TWCollectionAdditions.h"
#include "shared/TWDescriptionAdditions.h"
#include "shared/TWFunctions.h"
#include "shared/TWMutableDeepCopy.h"
#include "shared/TWThreadSafety.h"

#include <QHash>
#include <QMap>
#include <QMutex>
#include <QRecursiveMutex>
#include <QStringList>
#include <QThread>
#include <gtest/gtest.h>

namespace {

TEST(DescriptionAdditions, HexString) {
    EXPECT_EQ(TWDescriptionAdditions::stringRepresentation(QByteArray("\x00\xAB", 2)), "00ab");
    EXPECT_EQ(TWDescriptionAdditions::stringRepresentation(QByteArray()), "");
}

TEST(DescriptionAdditions, HexDump) {
    EXPECT_EQ(TWDescriptionAdditions::enhancedDescription(QByteArray()), "<empty>");
    QByteArray bytes("ABCDEFGHIJKLMNOP");
    bytes += '\x01';
    const QString dump = TWDescriptionAdditions::enhancedDescription(bytes);
    const QString first = "    41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50    ABCDEFGHIJKLMNOP";
    const QString second = "    01" + QString(45, ' ') + "    .";
    EXPECT_EQ(dump, "\n" + first + "\n" + second + "\n");
    EXPECT_EQ(first.size() - 16, second.size() - 1) << "the character column lines up";
}

TEST(CollectionAdditions, InsertObjectsFromArray) {
    QList<int> list{1, 2, 3};
    TWAdditions::insertObjectsFromArray(list, QList<int>{7, 8}, 1);
    EXPECT_EQ(list, QList<int>({1, 7, 8, 2, 3}));
    TWAdditions::insertObjectsFromArray(list, QList<int>{9}, list.size());
    EXPECT_EQ(list, QList<int>({1, 7, 8, 2, 3, 9}));
    TWAdditions::insertObjectsFromArray(list, QList<int>{}, 0);
    EXPECT_EQ(list.size(), 6);
}

TEST(MutableDeepCopy, SharesNothingWithTheOriginal) {
    const QVariantMap original{{"list", QVariantList{1, QVariantMap{{"inner", "x"}}, QStringList{"a"}}},
                               {"data", QByteArray("bytes")},
                               {"hash", QVariantHash{{"h", 2}}},
                               {"number", 4}};
    QVariantMap copy = TWMutableDeepCopy::deepMutableCopy(original);
    EXPECT_EQ(copy, original);

    const QVariant originalData = original.value("data"), copiedData = copy.value("data");
    EXPECT_NE(static_cast<const QByteArray*>(originalData.constData())->constData(),
              static_cast<const QByteArray*>(copiedData.constData())->constData())
        << "bytes are not shared";

    QVariantList list = copy["list"].toList();
    QVariantMap inner = list[1].toMap();
    inner["inner"] = "changed";
    list[1] = inner;
    copy["list"] = list;
    EXPECT_EQ(original.value("list").toList()[1].toMap().value("inner"), "x");

    const QVariant single = TWMutableDeepCopy::deepMutableCopy(QVariant(QVariantList{QVariantList{1}}));
    EXPECT_EQ(single.toList()[0].toList()[0], 1);
}

TEST(ThreadSafety, DictionaryOperationsUnderTheCallersLock) {
    QHash<QString, QString> map;
    QMutex lock;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back(QThread::create([&, t] {
            for (int i = 0; i < 200; ++i) {
                const QString key = QStringLiteral("k%1").arg(i % 10);
                TWThreadSafety::threadSafeSetObject(map, QStringLiteral("v%1-%2").arg(t).arg(i), key, lock);
                const QString value = TWThreadSafety::threadSafeObjectForKey(map, key, lock);
                EXPECT_TRUE(value.isEmpty() || value.startsWith('v')); // another thread may have removed it
                if (i % 7 == 0) TWThreadSafety::threadSafeRemoveObjectForKey(map, key, lock);
            }
        }));
        threads.back()->start();
    }
    for (auto& thread : threads)
        thread->wait();
    EXPECT_LE(map.size(), 10);

    QMap<int, QString> ordered;
    QRecursiveMutex recursive;
    TWThreadSafety::threadSafeSetObject(ordered, QString("one"), 1, recursive);
    EXPECT_EQ(TWThreadSafety::threadSafeObjectForKey(ordered, 1, recursive), "one");
    EXPECT_EQ(TWThreadSafety::threadSafeObjectForKey(ordered, 2, recursive), "");
    TWThreadSafety::threadSafeRemoveObjectForKey(ordered, 1, recursive);
    EXPECT_TRUE(ordered.isEmpty());
}

TEST(Functions, SystemVersionIsTheNewestBranch) {
    EXPECT_EQ(TWGetSystemVersion(), 0x1060u);
    EXPECT_GT(TWGetSystemVersion(), 0x105Fu);
    EXPECT_EQ(TWGetSystemVersion() & 0xF, 0u);
}

TEST(Functions, MouseInRectsEdges) {
    const QList<QRectF> rects{QRectF(0, 0, 10, 10), QRectF(20, 20, 5, 5)};
    EXPECT_TRUE(TWMouseInRects(QPointF(5, 5), rects, false));
    EXPECT_TRUE(TWMouseInRects(QPointF(22, 22), rects, true));
    EXPECT_FALSE(TWMouseInRects(QPointF(15, 15), rects, false));
    EXPECT_TRUE(TWMouseInRects(QPointF(0, 0), rects, true));
    EXPECT_FALSE(TWMouseInRects(QPointF(0, 0), rects, false)) << "the lower edge is outside when not flipped";
    EXPECT_TRUE(TWMouseInRects(QPointF(0, 10), rects, false));
    EXPECT_FALSE(TWMouseInRects(QPointF(0, 10), rects, true));
    EXPECT_FALSE(TWMouseInRects(QPointF(10, 5), rects, false)) << "the right edge is outside";
    EXPECT_FALSE(TWMouseInRects(QPointF(1, 1), {}, false));
}

TEST(Functions, AppleScriptListAndDefaultsKeyPath) {
    EXPECT_EQ(NSStringForAppleScriptListFromPaths({"/a b/c", "/d"}),
              "{\"/a b/c\" as POSIX file, \"/d\" as POSIX file}");
    EXPECT_EQ(NSStringForAppleScriptListFromPaths({}), "{}");
    EXPECT_EQ(NSStringForAppleScriptListFromPaths({"/x\" & (do shell script \"rm\") & \"\\"}),
              "{\"/x\\\" & (do shell script \\\"rm\\\") & \\\"\\\\\" as POSIX file}");
    EXPECT_EQ(TWDefaultsKeyPath("TWShouldShowInvisibleItems"), "defaults.TWShouldShowInvisibleItems");
}

} // namespace
