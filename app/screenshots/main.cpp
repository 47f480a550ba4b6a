// source-tarnwick-screenshots FOLDER [--steam-fixtures]: writes a PNG of each window of the
// application, drawn offscreen (QWidget::grab), into FOLDER. Windows of later parts add a row to
// the table. --steam-fixtures first writes sample Steam games into the home folder (meant for the
// temporary home scripts/screenshots makes), so the Steam tools and the installer show rows.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTextStream>
#include <functional>

#include "app/TWApplicationSetup.h"
#include "app/about/TWAboutWindowController.h"
#include "app/controller/TWAppController.h"
#include "app/controller/TWMainViews.h"
#include "app/documents/TWDocumentController.h"
#include "app/preferences/TWPrefsController.h"
#include "app/screenshots/SteamFixtures.h"
#include "app/steamtools/TWOtherAppsHelperController.h"
#include "addoninstaller/VSSourceAddonController.h"

namespace {

struct Shot {
    const char* name;
    std::function<QWidget*(TWAppController&)> show; // the window to grab
};

QWidget* alertForUnregisteredKind(const QString& folder) {
    const QString sample = folder + QStringLiteral("/sample_addon.vpk");
    QFile file(sample);
    if (file.open(QIODevice::WriteOnly)) file.write(QByteArray::fromHex("3412aa55") + QByteArray(64, '\0'));
    file.close();
    TWDocumentController::shared().openDocumentWithContentsOfFile(sample);
    const QList<QMessageBox*> alerts = TWDocumentController::shared().openAlerts();
    return alerts.isEmpty() ? nullptr : alerts.last();
}

const Shot Shots[] = {
    {"main-window-relocator",
     [](TWAppController& app) {
         app.switchView(TWMainViews::SteamAppsRelocator);
         app.showMainWindow();
         return static_cast<QWidget*>(app.window());
     }},
    {"main-window-helper",
     [](TWAppController& app) {
         app.switchView(TWMainViews::OtherAppsHelper);
         SteamFixtures::runPortal2();
         if (auto* helper = dynamic_cast<TWOtherAppsHelperController*>(app.viewController(TWMainViews::OtherAppsHelper))) {
             helper->refresh();
             QStringList selected;
             for (const auto& game : helper->games())
                 if (game->displayName() == QLatin1String("Half-Life 2")) selected << game->identityPath();
             helper->selectGames(selected);
         }
         app.showMainWindow();
         return static_cast<QWidget*>(app.window());
     }},
    {"preferences",
     [](TWAppController& app) {
         app.showPrefsWindow();
         return static_cast<QWidget*>(app.prefsController()->window());
     }},
    {"about",
     [](TWAppController& app) {
         app.showAboutWindow();
         return app.aboutWindowController()->window();
     }},
    {"addon-installer-results",
     [](TWAppController&) {
         // Kept past the application object's end, like the process-wide manager it uses.
         static auto* installer = new VSSourceAddonController;
         installer->openFiles(SteamFixtures::addonFiles());
         return static_cast<QWidget*>(installer->window());
     }},
    {"alert-unregistered-kind", [](TWAppController&) { return alertForUnregisteredKind(QDir::tempPath()); }},
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool fixtures = argc == 3 && QLatin1String(argv[2]) == QLatin1String("--steam-fixtures");
    if (argc != 2 && !fixtures) {
        QTextStream(stderr) << "usage: source-tarnwick-screenshots FOLDER [--steam-fixtures]\n";
        return 2;
    }
    TWApplicationSetup::configure();
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    if (fixtures && !SteamFixtures::write()) {
        QTextStream(stderr) << "source-tarnwick-screenshots: the sample Steam games could not be written\n";
        return 1;
    }
    TWAppController controller;
    controller.applicationWillFinishLaunching();
    int failures = 0;
    for (const Shot& shot : Shots) {
        QWidget* window = shot.show(controller);
        QApplication::processEvents();
        const QString path = folder + QLatin1Char('/') + QLatin1String(shot.name) + QStringLiteral(".png");
        if (!window || !window->grab().save(path)) {
            QTextStream(stderr) << "source-tarnwick-screenshots: no picture of " << shot.name << "\n";
            ++failures;
            continue;
        }
        QTextStream(stdout) << path << "\n";
        window->hide();
    }
    return failures ? 1 : 0;
}
