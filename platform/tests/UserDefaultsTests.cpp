/*
 * Checks storing, reading and observing preferences through the shared TWUserDefaults object. The
 * domain name is set once for the suite, and the tests then work on that one object and its files
 * under XDG_CONFIG_HOME, so a value written by one test can still be there in the next. Reads that
 * name a domain see what is stored in that domain, while reads without one also fall back on
 * registered values. Some tests look at the files themselves or write bytes into them directly.
 */
#include "platform/TWNotificationCenter.h"
#include "platform/TWUserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

class UserDefaults : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // This function runs before the first fixture object is built, so the variable and the
        // domain name are in place when the member below asks for the shared object.
        qputenv("TW_MACHINE_DEFAULTS_DIR", (qEnvironmentVariable("TMPDIR") + "/machine").toLocal8Bit());
        TWUserDefaults::setStandardDomainName("com.quillmere.SourceTarnwickTests");
    }
    // The initialiser runs anew for each test but yields the same object, so stored values carry
    // over between tests.
    TWUserDefaults& defaults = TWUserDefaults::standardUserDefaults();
};

TEST_F(UserDefaults, StandardDomainFileLivesUnderTheConfigFolder) {
    EXPECT_EQ(&defaults, &TWUserDefaults::standardUserDefaults());
    EXPECT_EQ(defaults.standardDomainName(), "com.quillmere.SourceTarnwickTests");
    const QString path = TWUserDefaults::pathForAppIdentifier(defaults.standardDomainName(), 1);
    EXPECT_EQ(path, qEnvironmentVariable("XDG_CONFIG_HOME") +
                        "/quillmere/com.quillmere.SourceTarnwickTests.settings");
    // No synchronize() comes between this write and the check, so the file has to exist once
    // setObject returns.
    defaults.setObject(3, "TWCurrentView");
    EXPECT_TRUE(QFileInfo::exists(path));
}

TEST_F(UserDefaults, RegisteredValuesAreAFallbackThatIsNeverWritten) {
    defaults.registerDefaults({{"TWListViewFontSize", 12}, {"TWShouldShowKindColumn", true}});
    EXPECT_EQ(defaults.integerForKey("TWListViewFontSize"), 12);
    defaults.setInteger(14, "TWListViewFontSize");
    EXPECT_EQ(defaults.integerForKey("TWListViewFontSize"), 14);
    // Removing the stored 14 uncovers the registered 12 again, so the read does not drop to 0.
    defaults.removeObjectForKey("TWListViewFontSize");
    EXPECT_EQ(defaults.integerForKey("TWListViewFontSize"), 12);
    EXPECT_TRUE(defaults.boolForKey("TWShouldShowKindColumn"));
    // Naming the domain leaves the registered values out of the lookup. An invalid result
    // therefore shows that the registered true was not stored.
    EXPECT_FALSE(defaults.objectForKey("TWShouldShowKindColumn", defaults.standardDomainName(), 1).isValid());
}

TEST_F(UserDefaults, ValuesKeepTheirTypesAcrossAReopen) {
    const QVariantMap presets{
        {"name", "Normal map"}, {"mipmaps", true}, {"quality", 2}, {"list", QVariantList{1, "x"}}};
    defaults.setObject(presets, "PXImageExportFirstPreset");
    // The explicit length of 3 is needed because the data begins with a zero byte, where a plain C
    // string would end.
    defaults.setObject(QByteArray("\0\1\2", 3), "TWData");
    defaults.setObject(quint64(7), "com.valvesoftware.hl2");
    defaults.synchronize();
    // A second reader of the same file, as another process would be.
    const QString domain = defaults.standardDomainName();
    const QVariant read = defaults.objectForKey("PXImageExportFirstPreset", domain, 1);
    EXPECT_EQ(read.typeId(), QMetaType::QVariantMap);
    EXPECT_EQ(read.toMap(), presets);
    // Variants of different numeric types can compare equal, so the map comparison alone would not
    // notice an int that came back as another number type.
    EXPECT_EQ(read.toMap().value("quality").typeId(), QMetaType::Int);
    EXPECT_EQ(defaults.dataForKey("TWData"), QByteArray("\0\1\2", 3));
    EXPECT_EQ(defaults.integerForKey("com.valvesoftware.hl2"), 7);
    EXPECT_EQ(defaults.dictionaryForKey("TWData"), QVariantMap()) << "wrong type gives the empty value";
}

TEST_F(UserDefaults, OtherApplicationsDomains) {
    const QVariantMap viewOptions{{"ListViewOptions", QVariantMap{{"FontSize", 11}, {"IconSize", 16}}}};
    defaults.setObject(viewOptions, "StandardViewOptions", "com.apple.finder",
                       TWUserDefaultsCurrentUserDomain);
    EXPECT_EQ(defaults.objectForKey("StandardViewOptions", "com.apple.finder", 1).toMap(), viewOptions);
    // Neither domain 2 nor the unknown number 7 falls back to the value just stored in domain 1.
    EXPECT_FALSE(defaults.objectForKey("StandardViewOptions", "com.apple.finder", 2).isValid());
    EXPECT_FALSE(defaults.objectForKey("StandardViewOptions", "com.apple.finder", 7).isValid());

    defaults.setObject(1, "com.apple.sound.uiaudio.enabled", "com.apple.systemsound", 2);
    // The key now holds 1 in domain 2 and 0 in domain 1. Reading 1 from domain 2 below shows that
    // this later write left the other domain alone.
    defaults.setObject(0, "com.apple.sound.uiaudio.enabled", "com.apple.systemsound", 1);
    defaults.setObject(5, "ignored", "com.apple.systemsound", 3); // domain 3 is only for removal
    EXPECT_FALSE(defaults.objectForKey("ignored", "com.apple.systemsound", 1).isValid());
    EXPECT_FALSE(defaults.objectForKey("ignored", "com.apple.systemsound", 2).isValid());
    EXPECT_EQ(defaults.objectForKey("com.apple.sound.uiaudio.enabled", "com.apple.systemsound", 2).toInt(),
              1);
    // One call with 3 clears the key from domains 1 and 2. The checks ask for validity and not for
    // a number, because a stored 0 and a missing value both convert to 0.
    defaults.removeObjectForKey("com.apple.sound.uiaudio.enabled", "com.apple.systemsound", 3);
    EXPECT_FALSE(
        defaults.objectForKey("com.apple.sound.uiaudio.enabled", "com.apple.systemsound", 1).isValid());
    EXPECT_FALSE(
        defaults.objectForKey("com.apple.sound.uiaudio.enabled", "com.apple.systemsound", 2).isValid());

    defaults.setObject("g", "AppleLocale", QString(), 1); // the global domain
    EXPECT_EQ(defaults.objectForKey("AppleLocale", QString(), 1).toString(), "g");
    EXPECT_TRUE(QFileInfo::exists(qEnvironmentVariable("XDG_CONFIG_HOME") +
                                  "/quillmere/.GlobalPreferences.settings"));
}

TEST_F(UserDefaults, IdentifiersCannotNameFilesOutsideTheFolder) {
    // Only the folder of the result is compared, which leaves the file name made from such an
    // identifier open.
    const QString path = TWUserDefaults::pathForAppIdentifier("../../escape", 1);
    EXPECT_EQ(QFileInfo(path).absolutePath(), qEnvironmentVariable("XDG_CONFIG_HOME") + "/quillmere");
}

TEST_F(UserDefaults, DamagedFileReadsAsEmpty) {
    const QString path = TWUserDefaults::pathForAppIdentifier("com.example.damaged", 1);
    // The folder may not exist yet when this test runs first or alone.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("TWUD\xff\xff\xff\xff garbage");
    file.close();
    EXPECT_FALSE(defaults.objectForKey("anything", "com.example.damaged", 1).isValid());
}

TEST_F(UserDefaults, ChangesAreObservable) {
    QStringList seen;
    // The callback writes to a local list by reference while the shared object outlives the test,
    // so the token must be removed before the test returns.
    const quint64 token =
        defaults.addObserver("TWShouldShowInvisibleItems", [&](const QString& key, const QVariant& v) {
            seen << key + "=" + v.toString();
        });
    QStringList signalled;
    QObject::connect(&defaults, &TWUserDefaults::valueChanged,
                     [&](const QString& key, const QVariant&) { signalled << key; });
    int notified = 0;
    TWNotificationCenter::defaultCenter().addObserver(this, NSUserDefaultsDidChangeNotification, &defaults,
                                                      [&](const TWNotification&) { ++notified; });

    defaults.setBool(true, "TWShouldShowInvisibleItems");
    defaults.setBool(true, "SomethingElse");
    defaults.removeObjectForKey("TWShouldShowInvisibleItems");
    defaults.removeObserver(token);
    defaults.setBool(true, "TWShouldShowInvisibleItems");
    TWNotificationCenter::defaultCenter().removeObserver(this);
    // The null receiver and slot drop every connection to this signal, the lambda with its
    // reference to a local list among them.
    QObject::disconnect(&defaults, &TWUserDefaults::valueChanged, nullptr, nullptr);

    // Four changes were made. The keyed observer skips the second, which has another key, and the
    // fourth, made after its removal, so two entries remain; the removal arrives as a value with
    // an empty string form. The signal and the notification count all four.
    EXPECT_EQ(seen, QStringList({"TWShouldShowInvisibleItems=true", "TWShouldShowInvisibleItems="}));
    EXPECT_EQ(signalled.size(), 4);
    EXPECT_EQ(notified, 4);
}

} // namespace
