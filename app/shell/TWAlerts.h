#pragma once

#include <QFileDialog>
#include <QMessageBox>
#include <QString>
#include <memory>

// Alerts and open panels built the same way everywhere.
namespace TWAlerts {

// An alert with a message, an informative text and up to three buttons in that order (empty
// titles are skipped). The first button is the default one.
std::unique_ptr<QMessageBox> alertWithMessageText(const QString& message, const QString& informativeText,
                                                  const QString& firstButton, const QString& secondButton = {},
                                                  const QString& thirdButton = {}, QWidget* parent = nullptr);

// The failed-interface alert: "<app> encountered an error while trying to load the "<name>"
// user interface file.", "Please reinstall the application.", one button "Quit" that quits.
// Returns the alert's message text (shown modally unless `modal` is false, for tests).
QString runFailedNibLoadAlert(const QString& interfaceName, bool modal = true);
QString failedNibLoadMessage(const QString& interfaceName);

// An open panel (non-native, so tests and screenshots see it); empty texts stay unset.
std::unique_ptr<QFileDialog> openPanelWithTitle(const QString& title, const QString& message,
                                                const QString& actionButtonTitle, bool allowsMultipleSelection,
                                                bool canChooseDirectories, QWidget* parent = nullptr);

} // namespace TWAlerts
