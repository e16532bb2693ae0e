#include "platform/Presence.h"

#include "common/Throttle.h"

#include <QThread>
#include <QTimer>

#include <utility>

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
    , _wakeSignals(std::make_unique<Throttle>(kSignalWindow, [this] { wakeWindowEnded(); }))
{
    qRegisterMetaType<MachineReading>();
}

MachineReader::~MachineReader()
{
    stopWorker();
}

void MachineReader::stopWorker()
{
    if (!_worker)
        return;
    QThread* const worker = std::exchange(_worker, nullptr);
    QObject* const side = std::exchange(_workerSide, nullptr);
    const QList<QObject*> objects = std::exchange(_workerObjects, {});
    _workerBusy = true; // no job runs any more
    worker->quit();
    // A job stuck in a system call (an X server that stopped answering) must not hold the program's
    // end: such a thread is left to the process's exit, with what lives on it.
    if (worker->wait(std::chrono::milliseconds(kWorkerPatience).count())) {
        qDeleteAll(objects);
        delete side;
        delete worker;
    } else {
        QObject::disconnect(side, nullptr, this, nullptr);
        for (QObject* object : objects)
            QObject::disconnect(object, nullptr, this, nullptr);
    }
}

void MachineReader::startWorker()
{
    if (_worker)
        return;
    _worker = new QThread;
    _worker->setObjectName(QStringLiteral("machine readings"));
    _workerSide = new WorkerSide;
    _workerSide->moveToThread(_worker);
    _worker->start(QThread::LowPriority);
}

void MachineReader::moveToWorker(QObject* object)
{
    startWorker();
    object->moveToThread(_worker);
    _workerObjects << object;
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
    // Qt's timers stand still while the machine sleeps: a window the sleep opened still runs at the
    // wake-up. The wake-up has a window of its own, so the first one is told at once.
    _asleep = asleep;
    if (asleep) {
        _sleptUntold = true;
        _sleepSignals->trigger();
    } else {
        _wakeSignals->trigger();
    }
}

void MachineReader::sleepWindowEnded()
{
    // Within a window the machine may have slept and woken many times: about to sleep only when it is
    // asleep now and that was not told yet.
    if (_asleep && !_toldAsleep) {
        _toldAsleep = true;
        emit aboutToSleep();
    }
}

void MachineReader::wakeWindowEnded()
{
    // Woke (once) when it is awake now and slept since the last wake-up told.
    if (_asleep || !_sleptUntold)
        return;
    _sleptUntold = false;
    _toldAsleep = false;
    emit resumed();
}

bool MachineReader::runOnWorker(std::function<MachineReading()> job, std::function<void(const MachineReading&)> done)
{
    if (_workerBusy)
        return false;
    startWorker();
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
