#pragma once

#include <QString>
#include <QVariantMap>

// The first running process whose program lies in an application bundle (X.app/Contents/MacOS)
// with the given bundle identifier: "CFBundleIdentifier", "BundlePath" and
// "NSApplicationProcessIdentifier"; empty when none runs.
QVariantMap TWProcessInfoForBundleIdentifier(const QString& bundleIdentifier);
