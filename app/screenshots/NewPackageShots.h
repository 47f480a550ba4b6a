#pragma once

#include <QString>

class QWidget;

// The windows of making packages and searching inside them, over samples written into
// `folder`: the New Package dialog for an addon folder, the copy window with a package being
// made beside an extraction, and a package searched by its contents.
namespace NewPackageShots {
QWidget* newPackageDialog(const QString& folder);
QWidget* copyWindowPacking(const QString& folder);
QWidget* contentsSearch(const QString& folder);
} // namespace NewPackageShots
