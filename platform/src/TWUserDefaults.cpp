/*
 * Keeps typed preferences in one .settings file per application identifier and tells listeners
 * about changes. Reads of the standard domain go through objectForKey, which tries the file and
 * then the registered defaults; the typed getters convert its result. Writes are synced to disk at
 * once and then announced by changed(), after the lock has been released. The overloads that take
 * an identifier and a domain open the file they name and do not consult registered defaults. One
 * mutex guards an object's state, and a second one guards the configured domain name.
 */
#include "platform/TWUserDefaults.h"

#include "platform/TWLocations.h"
#include "platform/TWNotificationCenter.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QMutex>
#include <QSettings>
#include <cerrno>
#include <map>
#include <memory>

const QString NSUserDefaultsDidChangeNotification = QStringLiteral("NSUserDefaultsDidChangeNotification");

namespace {

// Settings files keep every value's type (QSettings' INI form would turn numbers into strings),
// so each file is a QDataStream of the key-value map. A damaged file reads as empty.
constexpr quint32 kSettingsMagic = 0x54575544; // "TWUD"

// Follows QSettings' read-function contract: false reports a format error.
bool readSettings(QIODevice& device, QSettings::SettingsMap& map) {
    QDataStream stream(&device);
    // Reader and writer must pin the same stream version, or the encoding of the values could
    // differ between Qt releases.
    stream.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    stream >> magic;
    // With no bytes the magic cannot be read, yet that is a valid new file with no keys. A file of
    // 1 to 3 bytes fails here too, but has a size and is reported as damaged.
    if (stream.status() != QDataStream::Ok) return device.size() == 0;
    if (magic != kSettingsMagic) return false;
    // Reads into a local map, so a stream that breaks halfway leaves the caller's map untouched.
    QSettings::SettingsMap read;
    stream >> read;
    if (stream.status() != QDataStream::Ok) return false;
    map = read;
    return true;
}

bool writeSettings(QIODevice& device, const QSettings::SettingsMap& map) {
    QDataStream stream(&device);
    stream.setVersion(QDataStream::Qt_6_0);
    stream << kSettingsMagic << map;
    return stream.status() == QDataStream::Ok;
}

// Each registerFormat call takes a new format slot, so the static registers once and later calls
// reuse the result.
QSettings::Format settingsFormat() {
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("settings"), readSettings, writeSettings, Qt::CaseSensitive);
    return format;
}

QMutex& domainNameMutex() {
    static QMutex mutex;
    return mutex;
}

QString& configuredDomainName() {
    static QString name;
    return name;
}

std::unique_ptr<QSettings> openSettings(const QString& path) {
    return std::make_unique<QSettings>(path, settingsFormat());
}

} // namespace

// The mutex covers all the other fields. QMutex is not recursive here, so code holding it must not
// call a method that locks it again, such as objectForKey.
struct TWUserDefaults::Private {
    mutable QMutex mutex;
    // Fallback values held in memory; they are not written to the settings file.
    QVariantMap registered;
    std::unique_ptr<QSettings> standard;
    QString standardPath;
    // Ordered by token, so observers are called in the order they were added. An empty key watches
    // all keys.
    std::map<quint64, std::pair<QString, Observer>> observers;
    quint64 nextToken = 1;

    // Call with the mutex held. The domain name can change while the program runs, so a different
    // path replaces the open file, and references returned earlier become invalid.
    QSettings& standardSettings(const QString& path) {
        if (!standard || standardPath != path) {
            standard = openSettings(path);
            standardPath = path;
        }
        return *standard;
    }
};

TWUserDefaults& TWUserDefaults::standardUserDefaults() {
    // Allocated once and not deleted, so destructors of other static objects can still use it
    // during exit.
    static TWUserDefaults* defaults = new TWUserDefaults;
    return *defaults;
}

TWUserDefaults::TWUserDefaults() : d(new Private) {}
TWUserDefaults::~TWUserDefaults() {
    delete d;
}

// Takes effect at the next access, which computes a new path and makes standardSettings reopen the
// file.
void TWUserDefaults::setStandardDomainName(const QString& identifier) {
    QMutexLocker locker(&domainNameMutex());
    configuredDomainName() = identifier;
}

// A configured name is used as it stands. Otherwise the application name gets the prefix: "viewer"
// gives "com.quillmere.viewer". With no application name, the short name the program was started
// under takes its place.
QString TWUserDefaults::standardDomainName() const {
    {
        QMutexLocker locker(&domainNameMutex());
        if (!configuredDomainName().isEmpty()) return configuredDomainName();
    }
    QString name = QCoreApplication::instance() ? QCoreApplication::applicationName() : QString();
    if (name.isEmpty()) name = QString::fromLocal8Bit(program_invocation_short_name);
    return QStringLiteral("com.quillmere.") + name;
}

// "com.quillmere.viewer" becomes com.quillmere.viewer.settings in the domain's folder, and "a/b"
// becomes a_b.settings. An empty identifier selects the global preferences file. A domain other
// than the two handled here gives an empty path.
QString TWUserDefaults::pathForAppIdentifier(const QString& appIdentifier, unsigned domain) {
    QString folder;
    if (domain == TWUserDefaultsCurrentUserDomain)
        folder = TWLocations::defaultsPath();
    else if (domain == TWUserDefaultsAnyUserDomain)
        folder = TWLocations::machineDefaultsPath();
    else
        return {};
    QString name = appIdentifier.isEmpty() ? QStringLiteral(".GlobalPreferences") : appIdentifier;
    // An identifier is a file name, never a path.
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    if (name == QLatin1String(".") || name == QLatin1String("..")) name = QStringLiteral("_");
    return folder + QLatin1Char('/') + name + QStringLiteral(".settings");
}

// Merges into what is already registered: a repeated key takes the newer value, other keys stay.
void TWUserDefaults::registerDefaults(const QVariantMap& defaults) {
    QMutexLocker locker(&d->mutex);
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        d->registered.insert(it.key(), it.value());
}

QVariantMap TWUserDefaults::registeredDefaults() const {
    QMutexLocker locker(&d->mutex);
    return d->registered;
}

QVariant TWUserDefaults::objectForKey(const QString& key) const {
    // The path is worked out before d->mutex is taken, because standardDomainName locks its own
    // mutex; this way the two locks are not nested.
    const QString path = pathForAppIdentifier(standardDomainName(), TWUserDefaultsCurrentUserDomain);
    QMutexLocker locker(&d->mutex);
    QSettings& settings = d->standardSettings(path);
    const QVariant value = settings.value(key);
    if (value.isValid()) return value;
    return d->registered.value(key);
}

void TWUserDefaults::setObject(const QVariant& value, const QString& key) {
    const QString path = pathForAppIdentifier(standardDomainName(), TWUserDefaultsCurrentUserDomain);
    {
        QMutexLocker locker(&d->mutex);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QSettings& settings = d->standardSettings(path);
        // An invalid variant means removal. Afterwards a registered default for the key, if there
        // is one, shows through again.
        if (value.isValid())
            settings.setValue(key, value);
        else
            settings.remove(key);
        settings.sync();
    }
    // Must stay outside the block above: changed() locks d->mutex again and would deadlock.
    changed(key);
}

void TWUserDefaults::removeObjectForKey(const QString& key) {
    setObject(QVariant(), key);
}

QString TWUserDefaults::stringForKey(const QString& key) const {
    const QVariant value = objectForKey(key);
    if (value.typeId() == QMetaType::QString) return value.toString();
    // Numbers and booleans turn into text, so 42 reads as "42". Maps and lists give a null string.
    if (value.canConvert<double>() && value.typeId() != QMetaType::QVariantMap &&
        value.typeId() != QMetaType::QVariantList)
        return value.toString();
    return {};
}

bool TWUserDefaults::boolForKey(const QString& key) const {
    const QVariant value = objectForKey(key);
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        // Text is true for these three spellings or for a non-zero integer: "1" is true, while "0"
        // and "no" are false because they convert to 0.
        return text == QLatin1String("YES") || text == QLatin1String("yes") ||
               text == QLatin1String("true") || text.toLongLong() != 0;
    }
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    // Any non-zero number is true, 0.5 included. A missing key does not convert and is false.
    bool ok = false;
    const double number = value.toDouble(&ok);
    return ok && number != 0;
}

qint64 TWUserDefaults::integerForKey(const QString& key) const {
    const QVariant value = objectForKey(key);
    bool ok = false;
    // The integer conversion comes first because a double cannot hold every value beyond 2^53.
    // Text such as "3.7" fails it and goes through double, giving 3.
    const qint64 integer = value.toLongLong(&ok);
    if (ok) return integer;
    const double number = value.toDouble(&ok);
    return ok ? qint64(number) : 0;
}

double TWUserDefaults::doubleForKey(const QString& key) const {
    bool ok = false;
    const double number = objectForKey(key).toDouble(&ok);
    return ok ? number : 0.0;
}

QVariantList TWUserDefaults::arrayForKey(const QString& key) const {
    const QVariant value = objectForKey(key);
    // A string list is accepted and becomes a list of variants. Other types give an empty list,
    // not a list of one element.
    return value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList
               ? value.toList()
               : QVariantList();
}

QVariantMap TWUserDefaults::dictionaryForKey(const QString& key) const {
    const QVariant value = objectForKey(key);
    return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

QByteArray TWUserDefaults::dataForKey(const QString& key) const {
    const QVariant value = objectForKey(key);
    // Requires stored bytes; text is not converted.
    return value.typeId() == QMetaType::QByteArray ? value.toByteArray() : QByteArray();
}

bool TWUserDefaults::synchronize() {
    const QString path = pathForAppIdentifier(standardDomainName(), TWUserDefaultsCurrentUserDomain);
    QMutexLocker locker(&d->mutex);
    QSettings& settings = d->standardSettings(path);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

// Opens the file afresh on each call, so it needs neither the shared QSettings object nor the
// mutex. An unknown domain gives an invalid value.
QVariant TWUserDefaults::objectForKey(const QString& key, const QString& appIdentifier,
                                      unsigned domain) const {
    const QString path = pathForAppIdentifier(appIdentifier, domain);
    if (path.isEmpty()) return {};
    auto settings = openSettings(path);
    settings->sync();
    return settings->value(key);
}

void TWUserDefaults::setObject(const QVariant& value, const QString& key, const QString& appIdentifier,
                               unsigned domain) {
    if (domain != TWUserDefaultsCurrentUserDomain && domain != TWUserDefaultsAnyUserDomain) return;
    const QString path = pathForAppIdentifier(appIdentifier, domain);
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        auto settings = openSettings(path);
        if (value.isValid())
            settings->setValue(key, value);
        else
            settings->remove(key);
        settings->sync();
    }
    // The write above went through a separate QSettings object. If it hit the standard domain, the
    // long-lived object is synced to pick it up and listeners are told; writes to other files are
    // not announced.
    if (domain == TWUserDefaultsCurrentUserDomain && appIdentifier == standardDomainName()) {
        {
            QMutexLocker locker(&d->mutex);
            d->standardSettings(path).sync();
        }
        changed(key);
    }
}

void TWUserDefaults::removeObjectForKey(const QString& key, const QString& appIdentifier, unsigned domain) {
    // The user's value goes last, so a notification for the standard domain is sent after both
    // removals have been attempted.
    if (domain == TWUserDefaultsRemovalDomain) {
        setObject(QVariant(), key, appIdentifier, TWUserDefaultsAnyUserDomain);
        setObject(QVariant(), key, appIdentifier, TWUserDefaultsCurrentUserDomain);
    } else if (domain == TWUserDefaultsCurrentUserDomain || domain == TWUserDefaultsAnyUserDomain) {
        setObject(QVariant(), key, appIdentifier, domain);
    }
}

quint64 TWUserDefaults::addObserver(const QString& key, Observer observer) {
    QMutexLocker locker(&d->mutex);
    const quint64 token = d->nextToken++;
    d->observers.emplace(token, std::make_pair(key, std::move(observer)));
    return token;
}

// An unknown token is ignored. An observer removed while changed() is delivering may still be
// called once, from the copied list.
void TWUserDefaults::removeObserver(quint64 token) {
    QMutexLocker locker(&d->mutex);
    d->observers.erase(token);
}

void TWUserDefaults::changed(const QString& key) {
    // Reads the value back instead of passing on the written one, so after a removal listeners
    // receive the registered default that now applies.
    const QVariant value = objectForKey(key);
    // The observers are copied under the lock and called after it is released, so they may read or
    // write defaults or remove themselves without deadlocking.
    std::vector<Observer> matching;
    {
        QMutexLocker locker(&d->mutex);
        for (const auto& [token, entry] : d->observers)
            if (entry.first.isEmpty() || entry.first == key) matching.push_back(entry.second);
    }
    for (const Observer& observer : matching)
        observer(key, value);
    emit valueChanged(key, value);
    TWNotificationCenter::defaultCenter().postNotificationName(NSUserDefaultsDidChangeNotification, this,
                                                               {{QStringLiteral("key"), key}});
}
