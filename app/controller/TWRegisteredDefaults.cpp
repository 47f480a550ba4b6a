/*
 * Builds the table of registered defaults, taking font and icon sizes from the desktop's file
 * browser where they can be found. TWReadDesktopBrowserSizes() picks Dolphin's files or GNOME's
 * settings and passes them to the matching parser. A size that is missing or unusable stays empty
 * all the way through, and only TWRegisteredDefaultsTable() replaces it with a fixed number.
 */
#include "app/controller/TWRegisteredDefaults.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

#include "platform/TWLocations.h"

namespace {

// Text converts too, so "48" gives 48, while empty text, words, 0 and negative numbers give no
// size and let the caller's fallback apply.
std::optional<double> positive(const QVariant& value) {
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok || number <= 0) return std::nullopt;
    return number;
}

// A font as Qt writes it ("Noto Sans,10,-1,5,50,0,0,0,0,0"): its point size.
std::optional<double> fontStringSize(const QString& font) {
    const QStringList parts = font.split(QLatin1Char(','));
    if (parts.size() < 2) return std::nullopt;
    return positive(parts[1]);
}

// INI values with commas read back as lists.
QString joined(const QVariant& value) {
    return value.typeId() == QMetaType::QStringList ? value.toStringList().join(QLatin1Char(',')) : value.toString();
}

// Tries the mode's own ViewFont, then its FontSize, then the system font's size. The mode's
// entries count only when UseSystemFont is present and false; an absent entry means the system
// font.
std::optional<double> dolphinFontSize(QSettings& dolphin, const QString& mode, std::optional<double> systemSize) {
    dolphin.beginGroup(mode);
    std::optional<double> size;
    if (!dolphin.value(QStringLiteral("UseSystemFont"), true).toBool()) {
        size = fontStringSize(joined(dolphin.value(QStringLiteral("ViewFont"))));
        if (!size) size = positive(dolphin.value(QStringLiteral("FontSize")));
    }
    // The group must be closed before returning, since the caller goes on to read full keys such
    // as DetailsMode/IconSize from the top level.
    dolphin.endGroup();
    return size ? size : systemSize;
}

QString gsettings(const QString& schema, const QString& key) {
    QProcess process;
    process.start(QStringLiteral("gsettings"), {QStringLiteral("get"), schema, key});
    // A failure or a wait of over a second gives an empty string, which TWGnomeSizes() matches to
    // no size.
    if (!process.waitForFinished(1000) || process.exitCode() != 0) return {};
    QString value = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    // String values are printed in single quotes: 'Cantarell 11' becomes Cantarell 11. The length
    // test is there because a lone quote both starts and ends the text.
    if (value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\'')) && value.size() >= 2)
        value = value.mid(1, value.size() - 2);
    return value;
}

} // namespace

TWDesktopBrowserSizes TWReadDolphinSizes(const QString& dolphinrc, const QString& kdeglobals) {
    TWDesktopBrowserSizes sizes;
    // Stays empty without a kdeglobals file, and then a mode that uses the system font has no size
    // either.
    std::optional<double> systemSize;
    if (QFileInfo::exists(kdeglobals)) {
        QSettings globals(kdeglobals, QSettings::IniFormat);
        // QSettings reads an INI file's [General] group as its top level.
        systemSize = fontStringSize(joined(globals.value(QStringLiteral("font"))));
    }
    QSettings dolphin(dolphinrc, QSettings::IniFormat);
    sizes.listViewFontSize = dolphinFontSize(dolphin, QStringLiteral("DetailsMode"), systemSize);
    sizes.listViewIconSize = positive(dolphin.value(QStringLiteral("DetailsMode/IconSize")));
    sizes.columnViewFontSize = dolphinFontSize(dolphin, QStringLiteral("CompactMode"), systemSize);
    return sizes;
}

TWDesktopBrowserSizes TWGnomeSizes(const QString& zoomLevel, const QString& fontName) {
    // The list view's zoom levels of Files and their icon sizes.
    static const QPair<const char*, double> Zoom[] = {{"small", 16}, {"medium", 32}, {"large", 48}, {"larger", 64}};
    TWDesktopBrowserSizes sizes;
    for (const auto& [name, side] : Zoom)
        if (zoomLevel == QLatin1String(name)) sizes.listViewIconSize = side;
    // Takes the number after the last space: "Cantarell 11" gives 11 and "Cantarell 10.5" gives
    // 10.5. A name without such a number leaves both font sizes empty.
    static const QRegularExpression trailingSize(QStringLiteral("\\s(\\d+(\\.\\d+)?)$"));
    const QRegularExpressionMatch match = trailingSize.match(fontName);
    if (match.hasMatch()) sizes.listViewFontSize = sizes.columnViewFontSize = positive(match.captured(1));
    return sizes;
}

TWDesktopBrowserSizes TWReadDesktopBrowserSizes() {
    const QString dolphinrc = TWLocations::configHomePath() + QStringLiteral("/dolphinrc");
    // An existing dolphinrc decides, whatever desktop is running; GNOME is asked only without one.
    if (QFileInfo::exists(dolphinrc))
        return TWReadDolphinSizes(dolphinrc, TWLocations::configHomePath() + QStringLiteral("/kdeglobals"));
    // The variable may list several names, as in "ubuntu:GNOME", so it is searched and not
    // compared whole.
    const bool gnome = qEnvironmentVariable("XDG_CURRENT_DESKTOP").contains(QLatin1String("GNOME"), Qt::CaseInsensitive);
    if (gnome && !QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty())
        return TWGnomeSizes(gsettings(QStringLiteral("org.gnome.nautilus.list-view"), QStringLiteral("default-zoom-level")),
                            gsettings(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("font-name")));
    return {};
}

TWDefaultsTable TWRegisteredDefaultsTable(const TWDesktopBrowserSizes& sizes, const QString& bundleVersion) {
    // A size that was read is kept as a double, so 10.5 survives; otherwise the whole-number
    // fallback is used.
    auto sizeOr = [](const std::optional<double>& size, int fallback) {
        return size ? QVariant(*size) : QVariant(fallback);
    };
    return {
        {QStringLiteral("TWDocumentViewMode"), 1},
        {QStringLiteral("TWListViewFontSize"), sizeOr(sizes.listViewFontSize, 12)},
        {QStringLiteral("TWListViewIconSize"), sizeOr(sizes.listViewIconSize, 16)},
        {QStringLiteral("TWBrowserFontAndIconSize"), sizeOr(sizes.columnViewFontSize, 13)},
        {QStringLiteral("TWShouldShowInvisibleItems"), false},
        {QStringLiteral("TWShouldShowKindColumn"), true},
        {QStringLiteral("TWShouldShowSizeColumn"), true},
        {QStringLiteral("TWBrowserShouldShowIcons"), true},
        {QStringLiteral("TWBrowserShouldShowPreview"), true},
        {QStringLiteral("TWBrowserSortBy"), 0},
        {QStringLiteral("TWShouldShowInspector"), false},
        {QStringLiteral("TWShouldShowQuickLook"), false},
        {QStringLiteral("TWLaunchTimeAction"), 1u},
        {QStringLiteral("TWLastVersionRun"), bundleVersion},
        {QStringLiteral("TWLastSpotlightImporterVersion"), bundleVersion},
        {QStringLiteral("TWLastSourceAddonTarnwickVersion"), bundleVersion},
        {QStringLiteral("TWQuitAfterAllWindowsClosed"), false},
        {QStringLiteral("TWShouldShowViewOptions"), false},
        {QStringLiteral("TWCurrentView"), 1u},
    };
}
