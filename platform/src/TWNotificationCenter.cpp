/*
 * Keeps a list of observers and calls those that match each posted notification, in the order they
 * registered. postNotification moves the work to the application's thread when called from another
 * one. deliver copies the matching registrations under the mutex and calls them after releasing
 * it. Removal erases an entry and clears its alive flag, which those copies share.
 */
#include "platform/TWNotificationCenter.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMutex>
#include <QThread>
#include <atomic>
#include <memory>
#include <vector>

namespace {

struct Registration {
    TWNotificationCenter::Token token = 0;
    const void* owner = nullptr;
    QString name;
    void* object = nullptr;
    // Shared, so that the copies made by deliver keep the callable in existence even if its
    // registration is erased meanwhile.
    std::shared_ptr<TWNotificationCenter::Observer> observer;
    // Cleared on removal, so an observer removed during a delivery is not called afterwards.
    std::shared_ptr<std::atomic<bool>> alive;
};

} // namespace

struct TWNotificationCenter::Private {
    QMutex mutex;
    std::vector<Registration> registrations;
    Token nextToken = 1;

    template <class Predicate> void removeIf(Predicate predicate) {
        QMutexLocker locker(&mutex);
        std::erase_if(registrations, [&](const Registration& r) {
            if (!predicate(r)) return false;
            r.alive->store(false);
            return true;
        });
    }
};

TWNotificationCenter& TWNotificationCenter::defaultCenter() {
    // Never deleted, so objects destroyed late at exit can still remove themselves.
    static TWNotificationCenter* center = new TWNotificationCenter;
    return *center;
}

TWNotificationCenter::TWNotificationCenter() : d(new Private) {}
TWNotificationCenter::~TWNotificationCenter() {
    delete d;
}

TWNotificationCenter::Token TWNotificationCenter::addObserver(const void* owner, const QString& name,
                                                              void* object, Observer observer) {
    QMutexLocker locker(&d->mutex);
    Registration registration;
    // Counting starts at 1, which sets a first token apart from the default 0.
    registration.token = d->nextToken++;
    registration.owner = owner;
    registration.name = name;
    registration.object = object;
    registration.observer = std::make_shared<Observer>(std::move(observer));
    registration.alive = std::make_shared<std::atomic<bool>>(true);
    d->registrations.push_back(std::move(registration));
    // Read from the stored element because the local one has been moved from; the lock is still
    // held here.
    return d->registrations.back().token;
}

void TWNotificationCenter::removeObserver(Token token) {
    d->removeIf([token](const Registration& r) { return r.token == token; });
}

void TWNotificationCenter::removeObserver(const void* owner) {
    d->removeIf([owner](const Registration& r) { return r.owner == owner; });
}

void TWNotificationCenter::removeObserver(const void* owner, const QString& name, void* object) {
    d->removeIf([&](const Registration& r) {
        // An empty name or null object in the call matches anything. The reverse does not hold:
        // removing "A" leaves a registration made with an empty name in place.
        return r.owner == owner && (name.isEmpty() || r.name == name) && (!object || r.object == object);
    });
}

void TWNotificationCenter::postNotification(const TWNotification& notification) {
    QCoreApplication* application = QCoreApplication::instance();
    // A queued post returns before any observer has run and needs the application's event loop.
    // The notification is copied, but its object is a bare pointer that must outlive the wait if
    // observers use it. Without an application, delivery happens on the calling thread.
    if (application && QThread::currentThread() != application->thread()) {
        QMetaObject::invokeMethod(
            application, [this, notification] { deliver(notification); }, Qt::QueuedConnection);
        return;
    }
    deliver(notification);
}

void TWNotificationCenter::postNotificationName(const QString& name, void* object,
                                                const QVariantMap& userInfo) {
    postNotification(TWNotification{name, object, userInfo});
}

void TWNotificationCenter::deliver(const TWNotification& notification) {
    // Calling from a copy, outside the lock, lets observers add or remove registrations without
    // deadlock. One added during a delivery does not receive that notification.
    std::vector<Registration> matching;
    {
        QMutexLocker locker(&d->mutex);
        for (const Registration& r : d->registrations)
            if ((r.name.isEmpty() || r.name == notification.name) &&
                (!r.object || r.object == notification.object))
                matching.push_back(r);
    }
    for (const Registration& r : matching)
        if (r.alive->load()) (*r.observer)(notification);
}
