/*
 * Reports copy progress and results to the desktop over the D-Bus session bus. Both functions send
 * one message without waiting for an answer, and do nothing when there is no session bus.
 */
#include "app/copy/TWDesktopProgress.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QVariantMap>

namespace TWDesktopProgress {

QString launcherEntryURI() { return QStringLiteral("application://com.quillmere.SourceTarnwick.desktop"); }

void setLauncherProgress(double fraction, bool visible) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/com/quillmere/SourceTarnwick/LauncherEntry"),
                                                     QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                     QStringLiteral("Update"));
    // The URI tells listeners which launcher entry the properties belong to. Visibility is sent
    // along with the fraction, so a single signal can also hide the bar.
    signal << launcherEntryURI()
           << QVariantMap{{QStringLiteral("progress"), fraction}, {QStringLiteral("progress-visible"), visible}};
    bus.send(signal);
}

void notify(const QString& summary, const QString& body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // The 0 asks for a new notification instead of replacing an earlier one, the empty list means
    // no action buttons, and -1 leaves the display time to the notification service.
    call << QStringLiteral("Source Tarnwick") << 0u << QStringLiteral("com.quillmere.SourceTarnwick") << summary << body
         << QStringList() << QVariantMap{{QStringLiteral("desktop-entry"), QStringLiteral("com.quillmere.SourceTarnwick")}}
         << -1;
    bus.asyncCall(call); // no answer awaited: a missing notification service must not stall anything
}

} // namespace TWDesktopProgress
