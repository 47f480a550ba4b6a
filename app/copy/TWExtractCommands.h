#pragma once

#include <QList>
#include <QString>

class AKItem;
class QObject;
class QWidget;
class TWCopyOperation;

// The commands beside the drag. Each starts the same copy operation as a drop.
namespace TWExtractCommands {
// Asks for a folder (a folder dialog over `window`) and extracts the items into it; nothing
// when the user cancels.
TWCopyOperation* extractTo(QObject* source, const QList<AKItem*>& items, QWidget* window);
// Extracts the file into a fresh staging folder and, once it is complete, opens it with the
// desktop's default application for its type.
TWCopyOperation* openWithDefaultApplication(QObject* source, AKItem* file);
} // namespace TWExtractCommands
