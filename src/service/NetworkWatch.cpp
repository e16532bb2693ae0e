#include "service/NetworkWatch.h"

#include "platform/NetworkState.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace quorix {
namespace {

Q_LOGGING_CATEGORY(lcNetwork, "quorix.network", QtInfoMsg)

// What is left of a gap begun by `since` (nothing when no gap was begun).
std::chrono::milliseconds gapLeft(const QElapsedTimer& since, std::chrono::milliseconds gap)
{
    if (!since.isValid())
        return std::chrono::milliseconds(0);
    return std::max(std::chrono::milliseconds(0), gap - std::chrono::milliseconds(since.elapsed()));
}

} // namespace

NetworkWatch::NetworkWatch(QObject* parent)
    : QObject(parent)
{
}

NetworkWatch::~NetworkWatch() = default;

void NetworkWatch::watch()
{
    if (_watching)
        return;
    _watching = true;
    // Only reads the system's own report; nothing is sent.
    _source = platform::makeNetworkStateSource();
    connect(_source.get(), &platform::NetworkStateSource::onlineChanged, this, &NetworkWatch::told);
}

void NetworkWatch::told(bool online)
{
    if (_online == online)
        return;
    _online = online;
    ++_changesUntold;
    if (online)
        _cameBackUntold = true;
    report();
}

void NetworkWatch::report()
{
    using namespace std::chrono_literals;
    const bool isOnline = _online.value_or(false);
    if (_changesUntold > 0 && gapLeft(_sinceLine, _gap) == 0ms) {
        // A diagnostic of the program's own (standard error, category quorix.network): the log on
        // standard output has only the service's lines.
        if (_changesUntold == 1)
            qCInfo(lcNetwork, "The network is %s", isOnline ? "online" : "offline");
        else
            qCInfo(lcNetwork, "The network is %s (%d changes since the last report)", isOnline ? "online" : "offline",
                  _changesUntold);
        _changesUntold = 0;
        _sinceLine.start();
    }
    if (_cameBackUntold && gapLeft(_sinceOnline, _gap) == 0ms) {
        _cameBackUntold = false;
        // Gone again meanwhile: nothing came back.
        if (isOnline) {
            _sinceOnline.start();
            emit online();
        }
    }
    const bool waiting = _changesUntold > 0 || _cameBackUntold;
    if (!waiting) {
        if (_gapEnd)
            _gapEnd->stop();
        return;
    }
    std::chrono::milliseconds left = std::chrono::milliseconds::max();
    if (_changesUntold > 0)
        left = std::min(left, gapLeft(_sinceLine, _gap));
    if (_cameBackUntold)
        left = std::min(left, gapLeft(_sinceOnline, _gap));
    if (!_gapEnd) {
        _gapEnd = new QTimer(this);
        _gapEnd->setSingleShot(true);
        connect(_gapEnd, &QTimer::timeout, this, &NetworkWatch::report);
    }
    // A timer may run a little early: report() then waits for what is left.
    _gapEnd->start(std::max(left, std::chrono::milliseconds(1)));
}

NetworkWatch& NetworkWatch::instance()
{
    static QPointer<NetworkWatch> watch;
    if (!watch)
        watch = new NetworkWatch(QCoreApplication::instance());
    return *watch;
}

} // namespace quorix
