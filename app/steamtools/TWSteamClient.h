#pragma once

#include <QObject>
#include <QString>

// The Steam client as the Steam tools see it: whether it runs (its ~/.steam/steam.pid naming a
// live client, or any process whose program is the client), told live from the process
// monitor, and asking it to quit.
class TWSteamClient : public QObject {
    Q_OBJECT
public:
    static TWSteamClient& shared();

    // Read afresh from the pid file and the process list.
    bool isRunning() const;
    // What the last check found.
    bool wasRunning() const { return running_; }

    // `steam -shutdown` when steam is on the search path, else SIGTERM to the running client.
    // False with the reason when neither could be asked.
    bool quit(QString* reason);

signals:
    void runningChanged(bool running);

private:
    TWSteamClient();
    void recheck();
    qint32 runningProcess() const;

    bool running_ = false;
};
