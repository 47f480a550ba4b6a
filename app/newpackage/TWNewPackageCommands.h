#pragma once

#include <QString>

class QObject;
class QWidget;
class TWNewPackageModel;
class TWPackOperation;

// File > New Package from Folder… and folders dropped onto our windows: the New Package
// dialog, then the writer as an operation of the copy window; the new package opens as a
// document once it is complete, and a failure is shown in the row and in an alert.
namespace TWNewPackageCommands {

// Asks for a folder, then shows the New Package dialog for it.
void chooseFolderToPack(QWidget* parent = nullptr);
// Shows the New Package dialog for the folder (non-modal); returns it.
QWidget* askToPackFolder(const QString& folder, QWidget* parent = nullptr);
// Starts packing in the copy window; null when the settings name a problem.
TWPackOperation* startPacking(const TWNewPackageModel& settings, QObject* source = nullptr);

} // namespace TWNewPackageCommands
