/*
 * Builds message boxes and an open panel and hands them back unshown, owned by the caller through
 * a unique_ptr. The interface-file failure path reuses the general alert builder: it composes the
 * message, logs it, and then either returns it at once or shows the alert and quits the
 * application. The message is returned on both paths.
 */
#include "app/shell/TWAlerts.h"

#include <QApplication>
#include <QPushButton>

#include "platform/TWLog.h"

namespace TWAlerts {

std::unique_ptr<QMessageBox> alertWithMessageText(const QString& message, const QString& informativeText,
                                                  const QString& firstButton, const QString& secondButton,
                                                  const QString& thirdButton, QWidget* parent) {
    auto alert = std::make_unique<QMessageBox>(parent);
    alert->setIcon(QMessageBox::Warning);
    alert->setText(message);
    alert->setInformativeText(informativeText);
    const QMessageBox::ButtonRole roles[] = {QMessageBox::AcceptRole, QMessageBox::RejectRole,
                                             QMessageBox::DestructiveRole};
    const QString titles[] = {firstButton, secondButton, thirdButton};
    QPushButton* first = nullptr;
    // The role follows the position of the title, not the number of buttons added, so titles "A",
    // "", "C" give "C" the destructive role. If the first title is empty, the next filled one
    // becomes the default button.
    for (int i = 0; i < 3; ++i) {
        if (titles[i].isEmpty()) continue;
        QPushButton* button = alert->addButton(titles[i], roles[i]);
        if (!first) first = button;
    }
    if (first) alert->setDefaultButton(first);
    return alert;
}

QString failedNibLoadMessage(const QString& interfaceName) {
    QString name = QCoreApplication::applicationName();
    if (name.isEmpty()) name = QCoreApplication::translate("TWAlerts", "This application");
    // Both values go into one arg() call, which substitutes them in a single pass, so a "%2"
    // inside the application name stays literal.
    return QCoreApplication::translate("TWAlerts",
                                       "%1 encountered an error while trying to load the \"%2\" user interface file.")
        .arg(name, interfaceName);
}

QString runFailedNibLoadAlert(const QString& interfaceName, bool modal) {
    const QString message = failedNibLoadMessage(interfaceName);
    TWLog::method("TWAlerts", "runFailedNibLoadAlert", message);
    if (!modal) return message;
    QApplication::beep();
    auto alert = alertWithMessageText(
        message, QCoreApplication::translate("TWAlerts", "Please reinstall the application."),
        QCoreApplication::translate("TWAlerts", "Quit"));
    // Replaces the warning icon that alertWithMessageText sets.
    alert->setIcon(QMessageBox::Critical);
    alert->exec();
    QCoreApplication::quit();
    return message;
}

std::unique_ptr<QFileDialog> openPanelWithTitle(const QString& title, const QString& message,
                                                const QString& actionButtonTitle, bool allowsMultipleSelection,
                                                bool canChooseDirectories, QWidget* parent) {
    auto panel = std::make_unique<QFileDialog>(parent);
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    if (!title.isEmpty()) panel->setWindowTitle(title);
    if (!message.isEmpty()) panel->setLabelText(QFileDialog::LookIn, message);
    if (!actionButtonTitle.isEmpty()) panel->setLabelText(QFileDialog::Accept, actionButtonTitle);
    // A dialog has a single file mode, so choosing directories settles it and
    // allowsMultipleSelection is read only for files.
    if (canChooseDirectories)
        panel->setFileMode(QFileDialog::Directory);
    else
        panel->setFileMode(allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    return panel;
}

} // namespace TWAlerts
