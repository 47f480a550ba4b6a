/*
 * Answers with fixed strings and with values the build passes in as TW_ macros, which must be
 * string literals except for the integer TW_BUNDLE_VERSION.
 */
#include "app/TWBundleInfo.h"

namespace TWBundleInfo {

QString bundleName() { return QStringLiteral("Source Tarnwick"); }
QString bundleExecutable() { return QStringLiteral("source-tarnwick"); }
// TWApplicationSetup uses this as desktop file name, defaults domain and icon name, so a change
// here moves all three together.
QString bundleIdentifier() { return QStringLiteral("com.quillmere.SourceTarnwick"); }
QString shortVersionString() { return QStringLiteral(TW_SHORT_VERSION); }
QString bundleVersion() { return QString::number(TW_BUNDLE_VERSION); }
qint64 bundleVersionNumber() { return TW_BUNDLE_VERSION; }
QString humanReadableCopyright() { return QStringLiteral("Copyright \u00a9 2026 Quillmere. All rights reserved."); }
QString supportEmailAddress() { return QStringLiteral(TW_SUPPORT_EMAIL); }
QString supportChatURL() { return QStringLiteral(TW_SUPPORT_CHAT_URL); }
QString productWebPage() { return QStringLiteral(TW_PRODUCT_WEB_PAGE); }
QString addonInstallerIdentifier() { return QStringLiteral("com.quillmere.SourceAddonTarnwick"); }
QString addonInstallerExecutable() { return QStringLiteral("source-addon-tarnwick"); }

} // namespace TWBundleInfo
