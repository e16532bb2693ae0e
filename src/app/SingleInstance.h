#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QString>

#include <memory>

namespace quorix {

namespace platform {
class InstanceLock;
}
class HandOverListener;
class HandOverSender;

inline const QString kInstanceName = QStringLiteral("Quorix_SingleInstance");

// The single-instance guard of start-up: the first copy holds the name and listens on the pipe; a later
// copy hands "[]" to it and ends. The name is held twice: for the user's runtime folder (Windows: the
// session) and for the per-user data folder, so that a second login of the same user, with a runtime
// folder of its own, finds the first copy too. The first copy writes where it listens into the data
// folder ("<name>.address"), and a copy that finds the data folder held hands over there. The listener
// runs on the GUI thread (QLocalServer is event-driven), so its messages need no hand-off between
// threads.
class SingleInstance final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SingleInstance)
public:
    enum class Claim { First, Second };

    // dataFolder: the folder of the lock and the address shared by every copy using the same data;
    // platform::localApplicationDataFolder() when empty (on Windows the local folder: the roaming one
    // travels with the profile to machines where its holder does not run).
    explicit SingleInstance(QString name = kInstanceName, QString dataFolder = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // First: the name is ours in both places (or could not be checked: then we run unguarded rather than
    // not at all) and the pipe listens; a pipe that cannot be created writes one log line and the program
    // runs on. Second: another copy holds the runtime folder's name, or the data folder's (then this copy
    // lets go of the runtime folder's name at once, for the copies started after it to find the holder).
    // The data folder's lock held by a fresh copy on another machine is not: that copy cannot be reached,
    // and this one runs, saying so in the log.
    Claim claim();
    // For a Second: hands the message over to the copy that holds the name, best effort, trying every
    // 50 ms for 2 s while it cannot be reached (the runtime folder's pipe and the data folder's address in
    // turn, for a copy that found the runtime folder's name held); handOverFinished() follows in every case.
    void handOver();

signals:
    void activationRequested();
    void handOverFinished();

private:
    void sendToFirstCopy();
    void senderFinished();

    QString _name;
    QString _dataFolder;
    std::unique_ptr<platform::InstanceLock> _lock;
    std::unique_ptr<platform::InstanceLock> _folderLock;
    QString _firstCopyPipe; // a Second's peer
    bool _peerFromDataFolder = false;
    int _tries = 0; // the hand-over's tries after the first
    QDeadlineTimer _handOverTime;
    HandOverListener* _listener = nullptr;
    HandOverSender* _sender = nullptr;
};

} // namespace quorix
