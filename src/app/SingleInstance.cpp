#include "app/SingleInstance.h"

#include "app/AppLog.h"
#include "app/HandOver.h"
#include "common/Log.h"
#include "platform/InstanceLock.h"
#include "platform/UserFolder.h"
#include "storage/BoundedRead.h"
#include "storage/ReplacementFile.h"

#include <QDir>
#include <QFile>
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

// Where the first copy of a data folder listens, as it wrote it; empty when unknown.
QString readAddress(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = readAtMost(file, maxAddressBytes).trimmed();
    if (bytes.size() > maxAddressBytes || bytes.contains('\0') || bytes.contains('\n'))
        return {};
    return QString::fromUtf8(bytes);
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
    if (_dataFolder.isEmpty())
        _dataFolder = platform::applicationDataFolder();
    _folderLock = platform::makeFolderLock(_dataFolder, _name);
    const QString address = addressFile(_dataFolder, _name);
    switch (_folderLock->tryAcquire()) {
    case platform::InstanceLock::Result::HeldElsewhere:
        _peerFromDataFolder = true;
        _firstCopyPipe = readAddress(address);
        qCInfo(lcApp, "Another copy of the program uses the data folder %s; it listens on %s",
               qUtf8Printable(QDir::toNativeSeparators(_dataFolder)),
               _firstCopyPipe.isEmpty() ? "a pipe it has not named yet" : qUtf8Printable(_firstCopyPipe));
        return Claim::Second;
    case platform::InstanceLock::Result::Failed:
        qCWarning(lcApp, "Cannot tell whether another copy of the program uses the data folder (%s); starting anyway",
                  qUtf8Printable(_folderLock->errorString()));
        _folderLock.reset();
        break;
    case platform::InstanceLock::Result::Acquired:
        break;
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
    // Started together, the other copy may hold the data folder a moment before it has written where
    // it listens (or the address is still its crashed predecessor's): read it again for a while.
    if (_peerFromDataFolder && !_sender->reachedPeer() && !_handOverTime.hasExpired()) {
        QTimer::singleShot(std::chrono::milliseconds(50), this, [this] {
            _firstCopyPipe = readAddress(addressFile(_dataFolder, _name));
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
