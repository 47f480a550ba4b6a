#pragma once

#include <QString>

// What the platform's bundle information held for the application: its names, versions and
// the support addresses (settings of the build).
namespace TWBundleInfo {
QString bundleName();        // "Source Tarnwick"
QString bundleExecutable();  // "source-tarnwick"
QString bundleIdentifier();  // "com.quillmere.SourceTarnwick", also the bus name and desktop ID
QString shortVersionString(); // "0.1.0"
QString bundleVersion();     // an integer as text; upgrades compare it
qint64 bundleVersionNumber();
QString humanReadableCopyright();
QString supportEmailAddress();
QString supportChatURL();    // the chat address with its prefilled message
QString productWebPage();
// The addon installer's names.
QString addonInstallerIdentifier(); // "com.quillmere.SourceAddonTarnwick"
QString addonInstallerExecutable(); // "source-addon-tarnwick"
} // namespace TWBundleInfo
