#pragma once

#include <QString>
#include <QVariantMap>
#include <functional>

// A notification: a name, the object that posted it (an identity, may be null) and user info.
struct TWNotification {
    QString name;
    void* object = nullptr;
    QVariantMap userInfo;
};

// The default notification centre. Observers register for a name (empty: every name) and an
// object (null: any object). Delivery is on the main thread: a post from the main thread calls
// the observers before it returns; a post from another thread is queued to the main thread.
// Without a QCoreApplication every post is delivered at once on the posting thread.
class TWNotificationCenter {
public:
    using Observer = std::function<void(const TWNotification&)>;
    using Token = quint64;

    static TWNotificationCenter& defaultCenter();

    // `owner` groups registrations for removeObserver(owner); it is never dereferenced.
    Token addObserver(const void* owner, const QString& name, void* object, Observer observer);
    void removeObserver(Token token);
    // Every registration of owner (optionally only those for `name`, and for `object` when not null).
    void removeObserver(const void* owner);
    void removeObserver(const void* owner, const QString& name, void* object = nullptr);

    void postNotification(const TWNotification& notification);
    void postNotificationName(const QString& name, void* object = nullptr, const QVariantMap& userInfo = {});

    TWNotificationCenter(const TWNotificationCenter&) = delete;
    TWNotificationCenter& operator=(const TWNotificationCenter&) = delete;

private:
    TWNotificationCenter();
    ~TWNotificationCenter();
    void deliver(const TWNotification& notification);
    struct Private;
    Private* d;
};
