#pragma once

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
// copy hands "[]" to it and ends. The listener runs on the GUI thread (QLocalServer is event-driven), so
// its messages need no hand-off between threads.
class SingleInstance final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SingleInstance)
public:
    enum class Claim { First, Second };

    explicit SingleInstance(QString name = kInstanceName, QObject* parent = nullptr);
    ~SingleInstance() override;

    // First: the name is ours (or could not be checked: then we run unguarded rather than not at all) and
    // the pipe listens; a pipe that cannot be created writes one log line and the program runs on.
    Claim claim();
    // For a Second: hands the message over, best effort; handOverFinished() follows in every case.
    void handOver();

signals:
    void activationRequested();
    void handOverFinished();

private:
    QString _name;
    std::unique_ptr<platform::InstanceLock> _lock;
    HandOverListener* _listener = nullptr;
    HandOverSender* _sender = nullptr;
};

} // namespace quorix
