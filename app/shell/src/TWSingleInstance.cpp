/*
 * Keeps one main process per service name and passes files from later starts to it. A start first
 * tries to claim the name on the session bus; without a bus it uses a local socket named after the
 * service. Whoever claims it becomes Primary and later emits filesReceived for each list that
 * arrives; a later start sends its paths, waits for an answer and reports Forwarded. If neither
 * works out, the process runs on its own.
 */
#include "app/shell/TWSingleInstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include "platform/TWLocations.h"
#include "platform/TWLog.h"

namespace {

// Must equal the D-Bus Interface string in InstanceAdaptor, because startOnBus names this
// interface in its call.
const QString Interface = QStringLiteral("com.quillmere.Application");
const QString ObjectPath = QStringLiteral("/com/quillmere/Application");

QStringList absolutePaths(const QStringList& files) {
    QStringList paths;
    // The receiving process may have another working directory, so relative paths would point
    // elsewhere there.
    for (const QString& file : files) paths << QFileInfo(file).absoluteFilePath();
    return paths;
}

// A message on the socket: its length (32 bits, big-endian), then the list as QDataStream writes it.
QByteArray encodeFiles(const QStringList& files) {
    QByteArray body;
    {
        QDataStream out(&body, QIODevice::WriteOnly);
        out << files;
    }
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    // The prefix counts the body alone: a body of 20 bytes is preceded by 00 00 00 14.
    out << quint32(body.size());
    return message + body;
}

// False until the whole message has arrived.
bool decodeFiles(const QByteArray& buffer, QStringList* files) {
    if (buffer.size() < 4) return false;
    quint32 length = 0;
    QDataStream header(buffer.left(4));
    header >> length;
    // The sum is done in 64 bits so that a length near the 32-bit limit can't wrap around and pass
    // as complete.
    if (quint64(buffer.size()) < 4 + quint64(length)) return false;
    QDataStream body(buffer.mid(4, length));
    body >> *files;
    return true;
}

// The object a later start calls; it only relays to the owner.
class InstanceAdaptor : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.quillmere.Application")
public:
    explicit InstanceAdaptor(TWSingleInstance* owner) : QObject(owner), owner_(owner) {}
public slots:
    Q_SCRIPTABLE void Open(const QStringList& files) {
        // Queued, so the D-Bus call returns at once and the waiting process isn't held up by
        // whatever handles the files.
        QMetaObject::invokeMethod(owner_, "filesReceived", Qt::QueuedConnection, Q_ARG(QStringList, files));
    }
private:
    TWSingleInstance* owner_;
};

} // namespace

TWSingleInstance::TWSingleInstance(const QString& serviceName, QObject* parent)
    : QObject(parent), serviceName_(serviceName) {}

TWSingleInstance::~TWSingleInstance() {
    // onBus_ is set only after both the name and the object are registered, so a process that
    // merely forwarded its files has nothing to withdraw.
    if (onBus_) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(ObjectPath);
        bus.unregisterService(serviceName_);
    }
    if (server_) server_->close();
}

QString TWSingleInstance::socketPath() const {
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty()) runtime = TWLocations::temporaryPath();
    return runtime + QLatin1Char('/') + serviceName_ + QStringLiteral(".socket");
}

// True only if another process accepted the files. Primary and Failed both return false, so the
// caller carries on starting in either case.
bool TWSingleInstance::forwardToRunningInstance(const QStringList& files) {
    QString reason;
    const Result result = start(files, &reason);
    // Running on its own beats refusing to start.
    if (result == Failed)
        TWLog::method("main", "main", QStringLiteral("running as a separate instance: %1").arg(reason));
    return result == Forwarded;
}

TWSingleInstance::Result TWSingleInstance::start(const QStringList& files, QString* reason) {
    const QStringList paths = absolutePaths(files);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.interface()) return startOnBus(paths, reason);
    return startOnSocket(paths, reason);
}

TWSingleInstance::Result TWSingleInstance::startOnBus(const QStringList& files, QString* reason) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // With no queueing, a second process learns at once that the name is taken instead of waiting
    // to inherit it; with no replacement, it can't push the owner out.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> claim = bus.interface()->registerService(
        serviceName_, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (claim.isValid() && claim.value() == QDBusConnectionInterface::ServiceRegistered) {
        adaptor_ = new InstanceAdaptor(this);
        if (!bus.registerObject(ObjectPath, adaptor_, QDBusConnection::ExportScriptableSlots)) {
            if (reason) *reason = QStringLiteral("cannot export %1 on the session bus").arg(ObjectPath);
            // Gives the name back, since later starts would otherwise call a process that has no
            // object to answer them.
            bus.unregisterService(serviceName_);
            return Failed;
        }
        onBus_ = true;
        return Primary;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName_, ObjectPath, Interface, QStringLiteral("Open"));
    call << files;
    // Blocks for at most ten seconds. An error reply or a timeout counts as Failed, not Forwarded.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
    if (reply.type() == QDBusMessage::ReplyMessage) return Forwarded;
    if (reason) *reason = QStringLiteral("the running instance did not answer: %1").arg(reply.errorMessage());
    return Failed;
}

TWSingleInstance::Result TWSingleInstance::startOnSocket(const QStringList& files, QString* reason) {
    const QString path = socketPath();
    {
        QLocalSocket socket;
        socket.connectToServer(path);
        // A successful connection means that a process is listening, so from here on the outcome
        // is Forwarded or Failed, never Primary.
        if (socket.waitForConnected(1000)) {
            socket.write(encodeFiles(files));
            socket.waitForBytesWritten(5000);
            // The owner answers once it has taken the list.
            if (socket.waitForReadyRead(5000) && socket.readAll().startsWith("ok")) return Forwarded;
            if (reason) *reason = QStringLiteral("the running instance did not answer on %1").arg(path);
            return Failed;
        }
    }
    // Reached only after connecting has failed. listen() would refuse a path that already exists.
    QLocalServer::removeServer(path); // a socket left by a process that is gone
    server_ = std::make_unique<QLocalServer>();
    // Limits the socket to the same user; it has to be set before listen() to take effect.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path)) {
        if (reason) *reason = QStringLiteral("cannot listen on %1: %2").arg(path, server_->errorString());
        server_.reset();
        return Failed;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = server_->nextPendingConnection()) {
            // A message may arrive in pieces, so every connection gets its own buffer, kept alive
            // by the readyRead handler that shares it.
            auto buffer = std::make_shared<QByteArray>();
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            connect(client, &QLocalSocket::readyRead, this, [this, client, buffer] {
                *buffer += client->readAll();
                QStringList received;
                // Incomplete so far; the bytes stay in the buffer until the next readyRead.
                if (!decodeFiles(*buffer, &received)) return;
                // Emptied so that further data on this connection doesn't deliver the same list
                // again.
                buffer->clear();
                client->write("ok\n");
                // The answer goes out before the signal is emitted, because the sender waits only
                // five seconds and the handlers may take longer.
                client->flush();
                emit filesReceived(received);
            });
        }
    });
    return Primary;
}

#include "TWSingleInstance.moc"
