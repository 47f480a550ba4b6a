#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>

// Preference scopes of the cross-application operations.
enum TWUserDefaultsDomain : unsigned {
    TWUserDefaultsCurrentUserDomain = 1, // current user, any host
    TWUserDefaultsAnyUserDomain = 2,     // any user, current host (machine-wide)
    TWUserDefaultsRemovalDomain = 3,     // only for removal: domain 2, then domain 1
};

// The domain of the running program is one settings file,
// $XDG_CONFIG_HOME/quillmere/<identifier>.conf, read through QSettings. Registered defaults
// are an in-memory fallback that is never written. Other applications' domains are files of
// the same form: domain 1 in the same folder, domain 2 in the machine-wide folder
// (TW_MACHINE_DEFAULTS_DIR, default /etc/xdg/quillmere). A nil application identifier means
// the global domain (".GlobalPreferences").
//
// Exactly one instance exists (standardUserDefaults). It may be used from any thread; change
// observers run on the thread that made the change.
class TWUserDefaults : public QObject {
    Q_OBJECT
public:
    static TWUserDefaults& standardUserDefaults();

    // The running program's domain name. Defaults to "com.quillmere." + the application name
    // (QCoreApplication::applicationName, else the executable's name). Set it before first use.
    static void setStandardDomainName(const QString& identifier);
    QString standardDomainName() const;
    // The settings file behind a domain (for tests and diagnostics).
    static QString pathForAppIdentifier(const QString& appIdentifier, unsigned domain);

    // The running program's domain, falling back to the registered defaults.
    void registerDefaults(const QVariantMap& defaults);
    QVariantMap registeredDefaults() const;
    QVariant objectForKey(const QString& key) const;
    void setObject(const QVariant& value, const QString& key); // a null QVariant removes the key
    void removeObjectForKey(const QString& key);
    QString stringForKey(const QString& key) const;
    bool boolForKey(const QString& key) const;      // numbers: non-zero; strings "YES"/"yes"/"true"/"1"
    qint64 integerForKey(const QString& key) const; // 0 when absent or not a number
    double doubleForKey(const QString& key) const;
    QVariantList arrayForKey(const QString& key) const;
    QVariantMap dictionaryForKey(const QString& key) const;
    QByteArray dataForKey(const QString& key) const;
    void setBool(bool value, const QString& key) { setObject(value, key); }
    void setInteger(qint64 value, const QString& key) { setObject(value, key); }
    void setDouble(double value, const QString& key) { setObject(value, key); }
    // Writes pending changes of the standard domain; re-reads values changed by other processes.
    bool synchronize();

    // Other applications' preference values (domains as TWUserDefaultsDomain).
    QVariant objectForKey(const QString& key, const QString& appIdentifier, unsigned domain) const;
    void setObject(const QVariant& value, const QString& key, const QString& appIdentifier, unsigned domain);
    void removeObjectForKey(const QString& key, const QString& appIdentifier, unsigned domain);

    // Change notification of keys of the standard domain: `observer` runs after `key` (empty:
    // any key) changed through this object, with the key and new effective value.
    using Observer = std::function<void(const QString& key, const QVariant& newValue)>;
    quint64 addObserver(const QString& key, Observer observer);
    void removeObserver(quint64 token);

signals:
    // Emitted after a key of the standard domain changed (value: the new effective value).
    void valueChanged(const QString& key, const QVariant& newValue);

private:
    TWUserDefaults();
    ~TWUserDefaults() override;
    void changed(const QString& key);
    struct Private;
    Private* d;
};

// Posted on the default notification centre (object: the TWUserDefaults) after a change.
extern const QString NSUserDefaultsDidChangeNotification;
