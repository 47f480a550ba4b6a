#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class QLocalServer;

// One instance per user session. The first process claims a well-known name on the session
// bus (or, with no bus, a local socket in $XDG_RUNTIME_DIR); a later one hands its files to it.
class TWSingleInstance : public QObject {
    Q_OBJECT
public:
    enum Result { Primary, Forwarded, Failed };

    // serviceName: a bus name such as "com.quillmere.SourceTarnwick".
    explicit TWSingleInstance(const QString& serviceName, QObject* parent = nullptr);
    ~TWSingleInstance() override;

    // Claims the name, or sends `files` (made absolute against the current folder) to the
    // process that holds it. `reason` explains a failure.
    Result start(const QStringList& files, QString* reason = nullptr);
    // start() as a program's main uses it: true when the files went to the running instance (the
    // program ends); a failure is logged and the program runs on its own.
    bool forwardToRunningInstance(const QStringList& files);
    // Whether this process listens on the session bus (false: the local socket).
    bool usesSessionBus() const { return onBus_; }
    QString socketPath() const;

signals:
    // Files from a later start (possibly none: it asks to be brought to the front).
    void filesReceived(const QStringList& files);

private:
    Result startOnBus(const QStringList& files, QString* reason);
    Result startOnSocket(const QStringList& files, QString* reason);
    QString serviceName_;
    bool onBus_ = false;
    std::unique_ptr<QLocalServer> server_;
    QObject* adaptor_ = nullptr;
};
