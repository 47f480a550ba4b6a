// source-tarnwick: the desktop application.
#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

#include "app/TWApplicationSetup.h"
#include "app/TWBundleInfo.h"
#include "app/controller/TWAppController.h"
#include "app/shell/TWSingleInstance.h"
#include "platform/TWLog.h"

namespace {

// Tool windows such as floating panels do not count, nor do top-level widgets that exist but are
// hidden.
bool anyWindowShown() {
    for (const QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->windowType() != Qt::Tool) return true;
    return false;
}

// With TW_QUIT_WHEN_SHOWN=1 the application quits as soon as its first window is on screen
// (for the start-up benchmark).
class QuitWhenShown : public QObject {
protected:
    // Installed on the application, so it sees the events of every object. Child widgets are
    // sorted out by isWindow(), and returning false lets each event reach its target.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose || event->type() == QEvent::Show) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && widget->isWindow() && widget->isVisible())
                QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return false;
    }
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TWApplicationSetup::configure();

    QCommandLineParser parser;
    parser.setApplicationDescription(QApplication::translate("main", "Browse Source game packages and textures."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("files"), QApplication::translate("main", "Packages or textures to open."),
                                 QStringLiteral("[FILE...]"));
    // Handles the help and version options and bad arguments by itself and ends the process for
    // them, before the single-instance check.
    parser.process(app);
    const QStringList files = parser.positionalArguments();

    TWSingleInstance instance(TWBundleInfo::bundleIdentifier());
    // When a running instance takes the files, this process ends before it builds a controller or
    // a window.
    if (instance.forwardToRunningInstance(files)) return 0;

    // Declared outside the condition so that the filter lives as long as the event loop.
    QuitWhenShown quitWhenShown;
    if (qEnvironmentVariable("TW_QUIT_WHEN_SHOWN") == QLatin1String("1")) app.installEventFilter(&quitWhenShown);

    TWAppController controller;
    // Files received from other processes take the same path as those on this command line.
    QObject::connect(&instance, &TWSingleInstance::filesReceived, &controller, &TWAppController::openFiles);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &controller, &TWAppController::applicationWillTerminate);
    controller.applicationWillFinishLaunching();
    if (!files.isEmpty())
        controller.openFiles(files);
    else if (controller.applicationShouldOpenUntitledFile())
        controller.openUntitledDocument();
    controller.applicationDidFinishLaunching();

    // A process with no window has no menu to reach it: with nothing to show it leaves once
    // the version-change tasks are done.
    if (!anyWindowShown()) {
        TWLog::method("main", "main", QStringLiteral("nothing to show at launch; quitting"));
        // Tasks still running end the application through their signal. Otherwise a zero timer
        // does it, since quit() has no effect before exec().
        if (controller.isRunningVersionChangeTasks())
            QObject::connect(&controller, &TWAppController::versionChangeTasksFinished, &app, &QCoreApplication::quit);
        else
            QTimer::singleShot(0, &app, &QCoreApplication::quit);
    }
    return app.exec();
}
