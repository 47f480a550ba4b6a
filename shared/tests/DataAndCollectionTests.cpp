/*
 * Checks the shared helpers for hex text, list insertion, deep copies, locked container access,
 * hit testing and script strings. The deep-copy test leans on sharesStorage, which walks an
 * original and its copy side by side and reports the first place where both still use one buffer.
 * The lock test joins RecordingLock and Probe: a value destroyed while the lock is held sets a
 * flag that the test reads at the end. The threaded test gives its writers separate keys, so the
 * final map is known in advance whatever the scheduling.
 */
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
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

namespace {

TEST(DescriptionAdditions, HexString) {
    // The explicit length is needed because the first byte is zero and would otherwise end the
    // literal.
    EXPECT_EQ(TWDescriptionAdditions::stringRepresentation(QByteArray("\x00\xAB", 2)), "00ab");
    EXPECT_EQ(TWDescriptionAdditions::stringRepresentation(QByteArray()), "");
}

TEST(DescriptionAdditions, HexDump) {
    EXPECT_EQ(TWDescriptionAdditions::enhancedDescription(QByteArray()), "<empty>");
    // Seventeen bytes: sixteen fill the first row and the last one starts a second row. 0x01 is
    // not printable, so the character column shows a dot for it.
    QByteArray bytes("ABCDEFGHIJKLMNOP");
    bytes += '\x01';
    const QString dump = TWDescriptionAdditions::enhancedDescription(bytes);
    const QString first = "    41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50    ABCDEFGHIJKLMNOP";
    // A full row's hex part is 16 * 2 digits plus 15 blanks, 47 columns. The single byte "01"
    // takes 2 of them, so 45 blanks pad the short row to the same width.
    const QString second = "    01" + QString(45, ' ') + "    .";
    EXPECT_EQ(dump, "\n" + first + "\n" + second + "\n");
    EXPECT_EQ(first.size() - 16, second.size() - 1) << "the character column lines up";
}

TEST(CollectionAdditions, InsertObjectsFromArray) {
    QList<int> list{1, 2, 3};
    TWAdditions::insertObjectsFromArray(list, QList<int>{7, 8}, 1);
    EXPECT_EQ(list, QList<int>({1, 7, 8, 2, 3}));
    // An index equal to the size is valid and appends.
    TWAdditions::insertObjectsFromArray(list, QList<int>{9}, list.size());
    EXPECT_EQ(list, QList<int>({1, 7, 8, 2, 3, 9}));
    TWAdditions::insertObjectsFromArray(list, QList<int>{}, 0);
    EXPECT_EQ(list.size(), 6);
}

// Whether any container or string in `copy` shares its storage with the one at the same place
// in `original`. Copy-on-write hides sharing from a change made through the copy, so the
// storage itself is compared.
bool sharesStorage(const QVariant& original, const QVariant& copy, QString* where, const QString& path = "") {
    auto found = [&](const QString& at) {
        *where = at.isEmpty() ? QStringLiteral("the value itself") : at;
        return true;
    };
    // Values of different types cannot be cast to a common container below, so they count as not
    // shared.
    if (original.typeId() != copy.typeId()) return false;
    switch (original.typeId()) {
    case QMetaType::QVariantList: {
        // The cast reads the container held inside the variant directly, and the const access
        // keeps it from detaching, which would change the very storage being compared.
        const QVariantList& a = *static_cast<const QVariantList*>(original.constData());
        const QVariantList& b = *static_cast<const QVariantList*>(copy.constData());
        if (a.isSharedWith(b)) return found(path);
        // Stops at the shorter list; a difference in length is left to the equality check in the
        // test.
        for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i)
            if (sharesStorage(a[i], b[i], where, path + QStringLiteral("[%1]").arg(i))) return true;
        return false;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap& a = *static_cast<const QVariantMap*>(original.constData());
        const QVariantMap& b = *static_cast<const QVariantMap*>(copy.constData());
        if (a.isSharedWith(b)) return found(path);
        // Both maps iterate in key order, so equal key sets stay paired when the iterators advance
        // together. Keys are strings with storage of their own and are compared as well.
        for (auto i = a.cbegin(), j = b.cbegin(); i != a.cend() && j != b.cend(); ++i, ++j) {
            if (i.key().isSharedWith(j.key())) return found(path + "/key " + i.key());
            if (sharesStorage(i.value(), j.value(), where, path + "/" + i.key())) return true;
        }
        return false;
    }
    case QMetaType::QVariantHash: {
        const QVariantHash& a = *static_cast<const QVariantHash*>(original.constData());
        const QVariantHash& b = *static_cast<const QVariantHash*>(copy.constData());
        if (a.isSharedWith(b)) return found(path);
        // Hash order may differ between two equal hashes, so the partner is looked up by key. An
        // absent key yields an invalid variant, whose type differs and which therefore counts as
        // not shared.
        for (auto i = a.cbegin(); i != a.cend(); ++i)
            if (sharesStorage(i.value(), b.value(i.key()), where, path + "/" + i.key())) return true;
        return false;
    }
    case QMetaType::QStringList: {
        const QStringList& a = *static_cast<const QStringList*>(original.constData());
        const QStringList& b = *static_cast<const QStringList*>(copy.constData());
        if (a.isSharedWith(b)) return found(path);
        for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i)
            if (a[i].isSharedWith(b[i])) return found(path + QStringLiteral("[%1]").arg(i));
        return false;
    }
    case QMetaType::QString:
        return static_cast<const QString*>(original.constData())
                       ->isSharedWith(*static_cast<const QString*>(copy.constData()))
                   ? found(path)
                   : false;
    case QMetaType::QByteArray:
        return static_cast<const QByteArray*>(original.constData())
                       ->isSharedWith(*static_cast<const QByteArray*>(copy.constData()))
                   ? found(path)
                   : false;
    default:
        return false;
    }
}

TEST(MutableDeepCopy, SharesNoStorageWithTheOriginal) {
    // Nests a map, a string list and a byte array inside lists, and a list inside a hash, so that
    // each branch of sharesStorage is reached.
    const QVariantMap original{{"list", QVariantList{1, QVariantMap{{"inner", "x"}}, QStringList{"a", "b"},
                                                     QVariantList{QByteArray("z")}}},
                               {"data", QByteArray("bytes")},
                               {"hash", QVariantHash{{"h", QVariantList{2, "two"}}}},
                               {"text", QString("words")},
                               {"number", 4}};
    const QVariant copy = TWMutableDeepCopy::deepMutableCopy(QVariant(original));
    EXPECT_EQ(copy.toMap(), original);
    QString where;
    EXPECT_FALSE(sharesStorage(QVariant(original), copy, &where)) << "shared at " << where.toStdString();

    // The helper itself sees sharing: a plain copy shares everything.
    EXPECT_TRUE(sharesStorage(QVariant(original), QVariant(original), &where));
    QVariantMap partly = TWMutableDeepCopy::deepMutableCopy(original);
    // Assigning through the existing key replaces only the value. The key keeps its own
    // deep-copied storage, which is why the expected place is "/hash" and not "/key hash".
    partly["hash"] = original.value("hash");
    EXPECT_TRUE(sharesStorage(QVariant(original), QVariant(partly), &where));
    EXPECT_EQ(where, "/hash");
}

// A lock that records whether it is held, and a value whose release records whether the lock
// was held at that moment.
struct RecordingLock {
    bool held = false;
    int acquisitions = 0;
    void lock() {
        EXPECT_FALSE(held) << "locked twice";
        held = true;
        ++acquisitions;
    }
    void unlock() { held = false; }
};

// Holds plain pointers to the test's locals, which must outlive the probe.
struct Probe {
    RecordingLock* lock;
    bool* releasedUnderLock;
    ~Probe() {
        // Only ever sets the flag, so one release under the lock stays visible until the end of
        // the test.
        if (lock->held) *releasedUnderLock = true;
    }
};
using ProbeValue = std::shared_ptr<Probe>;

TEST(ThreadSafety, OperationsTakeTheLockAndReleaseOldValuesOutsideIt) {
    // The lock and the flag are declared before the map because probes still in the map use them
    // when it is destroyed.
    RecordingLock lock;
    bool releasedUnderLock = false;
    QHash<QString, ProbeValue> map;
    // The temporary Probe copied into make_shared is destroyed here too. That happens while the
    // argument is being built, before the helper takes the lock, so it does not set the flag.
    auto probe = [&] { return std::make_shared<Probe>(Probe{&lock, &releasedUnderLock}); };

    TWThreadSafety::threadSafeSetObject(map, probe(), QStringLiteral("k"), lock);
    EXPECT_EQ(lock.acquisitions, 1);
    ProbeValue read = TWThreadSafety::threadSafeObjectForKey(map, QStringLiteral("k"), lock);
    EXPECT_EQ(lock.acquisitions, 2);
    ASSERT_TRUE(read);
    // One reference is in the map and one in `read`.
    EXPECT_EQ(read.use_count(), 2) << "the caller holds its own reference";
    // Drops the caller's reference so the map holds the last one. Otherwise the replacement below
    // would not run the first probe's destructor, and the check on releases would prove nothing
    // about it.
    read.reset();

    TWThreadSafety::threadSafeSetObject(map, probe(), QStringLiteral("k"), lock); // replaces the first
    TWThreadSafety::threadSafeRemoveObjectForKey(map, QStringLiteral("k"), lock);
    // Two sets, one read and one removal: exactly one acquisition per call.
    EXPECT_EQ(lock.acquisitions, 4);
    EXPECT_TRUE(map.isEmpty());
    EXPECT_FALSE(lock.held);
    EXPECT_FALSE(releasedUnderLock) << "an old value's destructor ran while the lock was held";
    TWThreadSafety::threadSafeRemoveObjectForKey(map, QStringLiteral("absent"), lock);
    EXPECT_FALSE(lock.held);
}

TEST(ThreadSafety, ConcurrentWritersLoseNothing) {
    QHash<QString, QString> map;
    QMutex lock;
    constexpr int threadCount = 4, keysPerThread = 500;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < threadCount; ++t) {
        // `t` is captured by value because the loop changes it while the thread runs; the map and
        // lock are shared by reference and stay alive until the waits below are over.
        threads.emplace_back(QThread::create([&, t] {
            for (int i = 0; i < keysPerThread; ++i) {
                const QString key = QStringLiteral("t%1-k%2").arg(t).arg(i);
                TWThreadSafety::threadSafeSetObject(map, QStringLiteral("v%1").arg(i), key, lock);
                // Mixes removals with the inserts. The multiples of 7 from 0 to 497 are 72 keys,
                // so 428 of 500 survive per thread, 1712 in total.
                if (i % 7 == 0) TWThreadSafety::threadSafeRemoveObjectForKey(map, key, lock);
            }
        }));
        threads.back()->start();
    }
    // The map is read without the lock afterwards, so the writers must have finished first.
    for (auto& thread : threads)
        thread->wait();

    QHash<QString, QString> expected;
    for (int t = 0; t < threadCount; ++t)
        for (int i = 0; i < keysPerThread; ++i)
            if (i % 7 != 0)
                expected.insert(QStringLiteral("t%1-k%2").arg(t).arg(i), QStringLiteral("v%1").arg(i));
    EXPECT_EQ(map, expected);

    // The same helpers are used with an ordered map and a recursive mutex, showing that they are
    // not tied to one container or lock type.
    QMap<int, QString> ordered;
    QRecursiveMutex recursive;
    TWThreadSafety::threadSafeSetObject(ordered, QString("one"), 1, recursive);
    EXPECT_EQ(TWThreadSafety::threadSafeObjectForKey(ordered, 1, recursive), "one");
    // A missing key gives a default-constructed value, and a null QString compares equal to "".
    EXPECT_EQ(TWThreadSafety::threadSafeObjectForKey(ordered, 2, recursive), "");
    TWThreadSafety::threadSafeRemoveObjectForKey(ordered, 1, recursive);
    EXPECT_TRUE(ordered.isEmpty());
}

TEST(Functions, MouseInRectsEdges) {
    // The flag decides which horizontal edge belongs to a rectangle. For the first one, y lies in
    // [0, 10) when flipped and in (0, 10] when not, while x = 0 is inside in both cases.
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
    // Quotes gain a backslash and the backslash is doubled, so the path remains one string literal
    // instead of ending early and leaving the rest to be read as script.
    EXPECT_EQ(NSStringForAppleScriptListFromPaths({"/x\" & (do shell script \"rm\") & \"\\"}),
              "{\"/x\\\" & (do shell script \\\"rm\\\") & \\\"\\\\\" as POSIX file}");
    EXPECT_EQ(TWDefaultsKeyPath("TWShouldShowInvisibleItems"), "defaults.TWShouldShowInvisibleItems");
}

} // namespace
