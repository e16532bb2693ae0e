#include "app/SingleInstance.h"

#include "app/AppLog.h"
#include "app/HandOver.h"
#include "common/Log.h"
#include "platform/InstanceLock.h"
#include "platform/RegularFile.h"
#include "platform/UserFolder.h"
#include "storage/ReplacementFile.h"

#include <QDir>
#include <QTimer>

namespace quorix {

namespace {
// A pipe's name is a path at most; anything longer is not one this program wrote.
constexpr qint64 maxAddressBytes = 4096;
const QString addressInfix = QStringLiteral(".quorix-save-");

QString addressFile(const QString& dataFolder, const QString& name)
{
    return dataFolder + u'/' + name + QStringLiteral(".address");
}

// Where the first copy of a data folder listens, as it wrote it; empty when unknown or not to be trusted.
// Read without waiting on whatever stands at the path, and only so much of it.
QString readAddress(const QString& path, const QString& name)
{
    const platform::RegularFileRead read = platform::readRegularFile(path, maxAddressBytes);
    if (read.status != platform::RegularFileRead::Status::Read)
        return platform::handOverAddress({}, name);
    const QByteArray bytes = read.bytes.trimmed();
    if (bytes.contains('\0') || bytes.contains('\n'))
        return platform::handOverAddress({}, name);
    return platform::handOverAddress(bytes, name);
}

bool writeAddress(const QString& path, const QString& address, QString& error)
{
    ReplacementFile::removeLeftovers(path, addressInfix);
    ReplacementFile file(path, addressInfix);
    const QByteArray line = address.toUtf8() + '\n';
    return file.open(error) && file.write(line, error) && file.commit(error);
}
} // namespace

SingleInstance::SingleInstance(QString name, QString dataFolder, QObject* parent)
    : QObject(parent)
    , _name(std::move(name))
    , _dataFolder(std::move(dataFolder))
    , _lock(platform::makeInstanceLock(_name))
{
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Claim SingleInstance::claim()
{
    // Kept on this machine (Windows: the local, not the roaming, folder): a lock that travelled with a
    // roaming profile would name a copy that runs elsewhere, or no longer runs at all.
    if (_dataFolder.isEmpty())
        _dataFolder = platform::localApplicationDataFolder();
    const QString address = addressFile(_dataFolder, _name);

    switch (_lock->tryAcquire()) {
    case platform::InstanceLock::Result::HeldElsewhere:
        _firstCopyPipe = platform::instancePipeName(_name);
        return Claim::Second;
    case platform::InstanceLock::Result::Failed:
        qCWarning(lcApp, "Cannot tell whether another copy of the program runs (%s); starting anyway",
                  qUtf8Printable(_lock->errorString()));
        break;
    case platform::InstanceLock::Result::Acquired:
        break;
    }

    // The same data folder may be reached from another runtime folder or session (a second login of the
    // same user): two copies would each write its files. The copy holding it is handed over to, wherever
    // it listens.
    _folderLock = platform::makeFolderLock(_dataFolder, _name);
    switch (_folderLock->tryAcquire()) {
    case platform::InstanceLock::Result::HeldElsewhere:
        // A copy started meanwhile in this login must find the first copy, not this one, which never
        // listens.
        _lock.reset();
        _peerFromDataFolder = true;
        _firstCopyPipe = readAddress(address, _name);
        qCInfo(lcApp, "Another copy of the program uses the data folder %s; it listens on %s",
               qUtf8Printable(QDir::toNativeSeparators(_dataFolder)),
               _firstCopyPipe.isEmpty() ? "a pipe it has not named yet" : qUtf8Printable(_firstCopyPipe));
        return Claim::Second;
    case platform::InstanceLock::Result::Failed:
        qCWarning(lcApp, "Cannot tell whether another copy of the program uses the data folder (%s); starting anyway",
                  qUtf8Printable(_folderLock->errorString()));
        _folderLock.reset();
        break;
    case platform::InstanceLock::Result::Acquired: {
        // Onlookers on another machine (a folder shared over the network) see the lock is alive.
        auto* refresh = new QTimer(this);
        refresh->setTimerType(Qt::VeryCoarseTimer);
        connect(refresh, &QTimer::timeout, this, [this] { _folderLock->refresh(); });
        refresh->start(platform::kFolderLockRefresh);
        break;
    }
    }

    _listener = new HandOverListener(this);
    connect(_listener, &HandOverListener::activationRequested, this, &SingleInstance::activationRequested);
    const QString pipeName = platform::instancePipeName(_name);
    if (_listener->listen(pipeName)) {
        qCInfo(lcApp, "Listening for other copies of the program on %s", qUtf8Printable(_listener->fullServerName()));
        QString error;
        if (_folderLock && !writeAddress(address, _listener->fullServerName(), error))
            qCWarning(lcApp,
                      "Could not record where this copy listens (%s); a copy started from another login "
                      "will end without bringing this one to the front",
                      qUtf8Printable(error));
    } else {
        logLine(QStringLiteral("Failed to create the single-instance pipe ") + _name + QStringLiteral(": ") +
                _listener->errorString() +
                QStringLiteral(". Another copy of the program cannot bring this one to the front."));
    }
    return Claim::First;
}

void SingleInstance::handOver()
{
    _handOverTime.setRemainingTime(std::chrono::seconds(2));
    sendToFirstCopy();
}

void SingleInstance::sendToFirstCopy()
{
    // A socket of its own for every try.
    if (_sender)
        _sender->deleteLater();
    _sender = new HandOverSender(this);
    connect(_sender, &HandOverSender::finished, this, &SingleInstance::senderFinished);
    _sender->send(_firstCopyPipe);
}

void SingleInstance::senderFinished()
{
    // Started together, the other copy may hold its lock a moment before it listens or has written where
    // it does (or the address is still its crashed predecessor's): try again for a while. A copy that
    // found the runtime folder's name held and cannot reach its pipe tries the data folder's address in
    // turn: the holder of the name may have ended meanwhile, and another copy holds the data folder.
    if (!_sender->reachedPeer() && !_handOverTime.hasExpired()) {
        QTimer::singleShot(std::chrono::milliseconds(50), this, [this] {
            ++_tries;
            if (_peerFromDataFolder || _tries % 2 == 1)
                _firstCopyPipe = readAddress(addressFile(_dataFolder, _name), _name);
            if (!_peerFromDataFolder && (_tries % 2 == 0 || _firstCopyPipe.isEmpty()))
                _firstCopyPipe = platform::instancePipeName(_name);
            sendToFirstCopy();
        });
        return;
    }
    if (!_sender->reachedPeer())
        qCWarning(lcApp, "The running copy of the program could not be reached (%s); ending all the same",
                  _firstCopyPipe.isEmpty() ? "it has not said where it listens" : qUtf8Printable(_firstCopyPipe));
    emit handOverFinished();
}

} // namespace quorix
