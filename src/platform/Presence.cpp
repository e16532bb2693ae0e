#include "platform/Presence.h"

#include "common/Throttle.h"

#include <QThread>
#include <QTimer>

namespace quorix::platform {
namespace {

// The worker's side: lives on the worker thread, runs one job at a time and sends its result back.
class WorkerSide final : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    void run(quint64 id, const std::function<MachineReading()>& job) { emit finished(id, job()); }

signals:
    void finished(quint64 id, const quorix::MachineReading& reading);
};

} // namespace

MachineReader::MachineReader(QObject* parent)
    : QObject(parent)
    , _lockSignals(std::make_unique<Throttle>(kSignalWindow, [this] { lockWindowEnded(); }))
    , _sleepSignals(std::make_unique<Throttle>(kSignalWindow, [this] { sleepWindowEnded(); }))
{
    qRegisterMetaType<MachineReading>();
}

MachineReader::~MachineReader()
{
    if (!_worker)
        return;
    _worker->quit();
    // A job stuck in a system call (an X server that stopped answering) must not hold the program's
    // end: such a thread is left to the process's exit.
    if (_worker->wait(std::chrono::milliseconds(kWorkerPatience).count())) {
        delete _workerSide;
        delete _worker;
    } else {
        QObject::disconnect(_workerSide, nullptr, this, nullptr);
    }
}

void MachineReader::setFoundOut()
{
    if (_foundOut)
        return;
    _foundOut = true;
    emit foundOut();
}

void MachineReader::tellLock(bool locked)
{
    _locked = locked;
    _lockSignals->trigger();
}

void MachineReader::lockWindowEnded()
{
    if (_lockToldOnce && _locked == _toldLocked)
        return;
    _lockToldOnce = true;
    _toldLocked = _locked;
    emit lockChanged(_locked);
}

void MachineReader::tellSleep(bool asleep)
{
    _asleep = asleep;
    if (!asleep) {
        _woke = true;
        _toldAsleep = false;
    }
    _sleepSignals->trigger();
}

void MachineReader::sleepWindowEnded()
{
    // Within a window the machine may have slept and woken many times: it woke (once), and, when it
    // ended the window asleep, it is about to sleep again.
    if (_woke) {
        _woke = false;
        emit resumed();
    }
    if (_asleep && !_toldAsleep) {
        _toldAsleep = true;
        emit aboutToSleep();
    }
}

bool MachineReader::runOnWorker(std::function<MachineReading()> job, std::function<void(const MachineReading&)> done)
{
    if (_workerBusy)
        return false;
    if (!_worker) {
        _worker = new QThread;
        _worker->setObjectName(QStringLiteral("machine readings"));
        _workerSide = new WorkerSide;
        _workerSide->moveToThread(_worker);
        _worker->start(QThread::LowPriority);
    }
    _workerBusy = true;
    const quint64 id = ++_jobs;
    auto* side = static_cast<WorkerSide*>(_workerSide);
    // One connection per job, gone with its answer.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(side, &WorkerSide::finished, this,
                          [this, id, connection, done = std::move(done)](quint64 finished, const MachineReading& reading) {
                              if (finished != id)
                                  return;
                              QObject::disconnect(*connection);
                              _workerBusy = false;
                              done(reading);
                          });
    QMetaObject::invokeMethod(side, [side, id, job = std::move(job)] { side->run(id, job); }, Qt::QueuedConnection);
    return true;
}

ReadingRound::ReadingRound(MachineReader::Answer answer, std::chrono::milliseconds patience, QObject* parent)
    : QObject(parent)
    , _answer(std::move(answer))
{
    QTimer::singleShot(patience, this, [this] {
        cannotRead(_waiting);
        finish();
    });
}

void ReadingRound::expect(MachineSources sources)
{
    _waiting |= sources;
}

void ReadingRound::answer(MachineSources sources, const MachineReading& part)
{
    if (_done)
        return;
    _waiting &= ~sources;
    if (sources & MachineSource::Idle)
        _reading.idle = part.idle;
    if (sources & MachineSource::Lock)
        _reading.locked = part.locked;
    if (sources & MachineSource::FullScreen)
        _reading.fullScreen = part.fullScreen;
    if (sources & MachineSource::Power)
        _reading.onBattery = part.onBattery;
    if (sources & MachineSource::Programs)
        _reading.runningPrograms = part.runningPrograms;
    _reading.unreadable |= part.unreadable & sources;
    if (_started && !_waiting)
        finish();
}

void ReadingRound::cannotRead(MachineSources sources)
{
    if (_done)
        return;
    _waiting &= ~sources;
    _reading.unreadable |= sources;
    if (_started && !_waiting)
        finish();
}

void ReadingRound::start()
{
    _started = true;
    if (!_waiting)
        QMetaObject::invokeMethod(this, &ReadingRound::finish, Qt::QueuedConnection);
}

void ReadingRound::finish()
{
    if (_done)
        return;
    _done = true;
    const MachineReader::Answer answer = std::move(_answer);
    deleteLater();
    if (answer)
        answer(_reading);
}

} // namespace quorix::platform

#include "Presence.moc"
