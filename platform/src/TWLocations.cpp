/*
 * Works out base directories from environment variables, each with a fallback. The environment is
 * read afresh on every call, so a changed variable takes effect at once. The data, config and
 * cache fallbacks are built on homePath, so changing HOME moves those whose own variable is unset
 * or unusable.
 */
#include "platform/TWLocations.h"

#include <QDir>

namespace {

QString environmentPath(const char* name, const QString& fallback) {
    const QString value = qEnvironmentVariable(name);
    // Relative values are invalid for the XDG variables and are ignored, as the standard says.
    if (!value.isEmpty() && QDir::isAbsolutePath(value)) return QDir::cleanPath(value);
    return fallback;
}

} // namespace

QString TWLocations::homePath() {
    return environmentPath("HOME", QDir::homePath());
}
QString TWLocations::dataHomePath() {
    return environmentPath("XDG_DATA_HOME", homePath() + "/.local/share");
}
QString TWLocations::configHomePath() {
    return environmentPath("XDG_CONFIG_HOME", homePath() + "/.config");
}
QString TWLocations::cacheHomePath() {
    // With HOME=/home/u and XDG_CACHE_HOME unset or relative, this gives /home/u/.cache.
    return environmentPath("XDG_CACHE_HOME", homePath() + "/.cache");
}
QString TWLocations::applicationSupportPath() {
    return dataHomePath();
}
QString TWLocations::libraryPath() {
    return dataHomePath();
}
QString TWLocations::temporaryPath() {
    return environmentPath("TMPDIR", QStringLiteral("/tmp"));
}
QString TWLocations::defaultsPath() {
    return configHomePath() + QStringLiteral("/quillmere");
}
QString TWLocations::machineDefaultsPath() {
    return environmentPath("TW_MACHINE_DEFAULTS_DIR", QStringLiteral("/etc/xdg/quillmere"));
}
