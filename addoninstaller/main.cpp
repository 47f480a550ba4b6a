// source-addon-tarnwick: installs the Source addon files it is opened with and shows the results.
#include <QApplication>
#include <QCommandLineParser>

#include "addoninstaller/VSSourceAddonApplication.h"
#include "addoninstaller/VSSourceAddonController.h"
#include "app/shell/TWSingleInstance.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    VSSourceAddonApplication::configure();

    QCommandLineParser parser;
    parser.setApplicationDescription(QApplication::translate("main", "Install Source addon files into their games."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("files"), QApplication::translate("main", "Addon files to install."),
                                 QStringLiteral("[FILE...]"));
    parser.process(app);
    const QStringList files = parser.positionalArguments();

    // Later starts hand their files to this one, whose window then lists them too.
    TWSingleInstance instance(VSSourceAddonApplication::identifier());
    if (instance.forwardToRunningInstance(files)) return 0;

    VSSourceAddonController controller;
    QObject::connect(&instance, &TWSingleInstance::filesReceived, &controller, &VSSourceAddonController::openFiles);
    controller.openFiles(files); // none: the empty window, ready for drops
    return app.exec();
}
