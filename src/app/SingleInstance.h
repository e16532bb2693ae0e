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

    // dataFolder: the folder whose files this copy writes; platform::applicationDataFolder() when empty.
    explicit SingleInstance(QString name = kInstanceName, QString dataFolder = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // First: the name is ours in both places (or could not be checked: then we run unguarded rather than
    // not at all) and the pipe listens; a pipe that cannot be created writes one log line and the program
    // runs on. Second: another copy holds the runtime folder's name, or the data folder's.
    Claim claim();
    // For a Second: hands the message over to the copy that holds the name, best effort;
    // handOverFinished() follows in every case.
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
    QDeadlineTimer _handOverTime;
    HandOverListener* _listener = nullptr;
    HandOverSender* _sender = nullptr;
};

} // namespace quorix
