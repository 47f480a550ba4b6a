/*
 * Checks three pieces of the application with GoogleTest: the General preferences pane, the About
 * window, and the reading of desktop file-browser sizes. The window tests drive real widgets,
 * finding some buttons by object name, and then look at the effect in the shared user defaults or
 * in a captured URL. The size test writes small configuration files to a temporary folder, parses
 * them, and feeds the result into the registered defaults table. Defaults and the workspace URL
 * handler are process-wide, so what one test leaves there is visible to the next.
 */
#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "app/TWBundleInfo.h"
#include "app/about/TWAboutWindowController.h"
#include "app/controller/TWRegisteredDefaults.h"
#include "app/preferences/TWPrefsController.h"
#include "app/shell/TWWorkspace.h"
#include "platform/TWLocations.h"
#include "platform/TWUserDefaults.h"

namespace {

TWUserDefaults& defaults() { return TWUserDefaults::standardUserDefaults(); }

TEST(Preferences, TheGeneralPaneStoresTheLaunchTimeBits) {
    // The value is a bit set: 1 stands for the main window box and 2 for the document box, so
    // starting from 1 shows the first checked and the second clear.
    defaults().setObject(1u, QStringLiteral("TWLaunchTimeAction"));
    TWPrefsController prefs(nullptr);
    prefs.showWindow();
    EXPECT_EQ(prefs.window()->windowTitle(), QStringLiteral("General"));
    TWPrefsGeneralController* general = prefs.generalController();
    EXPECT_TRUE(general->openMainWindowCheckbox()->isChecked());
    EXPECT_FALSE(general->openDocumentCheckbox()->isChecked());
    struct Row {
        bool mainWindow, document;
        qint64 stored;
    } rows[] = {{false, true, 2}, {true, true, 3}, {false, false, 0}, {true, false, 1}};
    // Both boxes checked give 1 + 2 = 3. The value is read straight after the clicks with no save
    // step, and the last row puts back the starting 1.
    for (const Row& row : rows) {
        general->openMainWindowCheckbox()->setChecked(row.mainWindow);
        general->openDocumentCheckbox()->setChecked(row.document);
        EXPECT_EQ(defaults().integerForKey(QStringLiteral("TWLaunchTimeAction")), row.stored);
    }
    defaults().setBool(true, QStringLiteral("PXImageDocumentDoNotShowWarningAgain"));
    prefs.window()->findChild<QPushButton*>(QStringLiteral("TWResetWarningsButton"))->click();
    // An invalid value means the key is gone; a stored false would still be valid and fail here.
    EXPECT_FALSE(defaults().objectForKey(QStringLiteral("PXImageDocumentDoNotShowWarningAgain")).isValid());
}

TEST(About, ShowsNameVersionAndCopyright) {
    TWAboutWindowController about;
    about.showWindow();
    EXPECT_TRUE(about.window()->isVisible());
    EXPECT_EQ(about.nameField()->text(), QStringLiteral("Source Tarnwick"));
    EXPECT_EQ(about.versionField()->text(), QStringLiteral("source-tarnwick %1 (%2)")
                                                .arg(TWBundleInfo::shortVersionString(), TWBundleInfo::bundleVersion()));
    EXPECT_TRUE(about.copyrightField()->text().startsWith(QStringLiteral("Copyright")));
    QList<QUrl> opened;
    TWWorkspace::setURLHandler([&](const QUrl& url) {
        opened << url;
        return true;
    });
    about.window()->findChild<QPushButton*>(QStringLiteral("TWAcknowledgementsButton"))->click();
    // The handler holds a reference to the local list, so it is removed before the assertion below
    // can leave the test early.
    TWWorkspace::setURLHandler({});
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].toLocalFile().endsWith(QStringLiteral("Acknowledgments.html")));
}

TEST(DesktopBrowserSizes, ReadFromDolphinAndGnomeWithFallbacks) {
    const QString folder = TWLocations::temporaryPath();
    // The file closes when the lambda returns, so its text is on disk before a reader opens the
    // path.
    auto write = [&](const QString& name, const QByteArray& text) {
        QFile file(folder + QLatin1Char('/') + name);
        file.open(QIODevice::WriteOnly);
        file.write(text);
        return file.fileName();
    };
    const QString kdeglobals = write(QStringLiteral("kdeglobals"), "[General]\nfont=Noto Sans,10,-1,5,50,0,0,0,0,0\n");
    const QString dolphin = write(QStringLiteral("dolphinrc"),
                                  "[DetailsMode]\nIconSize=22\nUseSystemFont=false\nViewFont=Hack,11,-1,5,50,0,0,0,0,0\n"
                                  "[CompactMode]\nUseSystemFont=true\n");
    TWDesktopBrowserSizes sizes = TWReadDolphinSizes(dolphin, kdeglobals);
    EXPECT_EQ(sizes.listViewFontSize, 11.0);
    EXPECT_EQ(sizes.listViewIconSize, 22.0);
    EXPECT_EQ(sizes.columnViewFontSize, 10.0); // the system font
    // Zero means that no size was found, which makes the table fall back to its own numbers, such
    // as 16 for the list icon size in entry 2.
    sizes = TWReadDolphinSizes(write(QStringLiteral("empty-dolphinrc"), ""), folder + QStringLiteral("/none"));
    EXPECT_FALSE(sizes.listViewFontSize || sizes.listViewIconSize || sizes.columnViewFontSize);
    TWDefaultsTable table = TWRegisteredDefaultsTable(sizes, QStringLiteral("5"));
    EXPECT_EQ(table[1].second, QVariant(12));
    EXPECT_EQ(table[2].second, QVariant(16));
    EXPECT_EQ(table[3].second, QVariant(13));

    sizes = TWGnomeSizes(QStringLiteral("medium"), QStringLiteral("Cantarell 11"));
    EXPECT_EQ(sizes.listViewIconSize, 32.0);
    EXPECT_EQ(sizes.listViewFontSize, 11.0);
    table = TWRegisteredDefaultsTable(sizes, QStringLiteral("5"));
    EXPECT_EQ(table[2].second, QVariant(32.0)); // found numbers are registered unchanged
    // An unknown zoom name and a font without a trailing number each give zero.
    sizes = TWGnomeSizes(QStringLiteral("unheard-of"), QStringLiteral("Cantarell"));
    EXPECT_FALSE(sizes.listViewFontSize || sizes.listViewIconSize);
}

} // namespace
