// NetworkManager as far as the client's network watch asks it, on a bus of the test's own:
// usage: quorix_fake_network_manager <bus address> [--state N] [--silent]
// Answers org.freedesktop.DBus.Properties.Get(org.freedesktop.NetworkManager, State) with its state (N,
// 20 "disconnected" by default); with --silent it takes every call and never answers, as a hung service
// would. Prints "ready" once it owns its name, and "asked" each time its state is asked for. Reads commands
// from standard input, one a line, and prints "done" after each:
//   state N        the state becomes N (StateChanged)
//   flap N         N changes in a row, alternating between 70 "connected" and 20 "disconnected"
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QList>
#include <QSocketNotifier>

#include <cstdio>

#include <unistd.h>

namespace {

const QString kName = QStringLiteral("org.freedesktop.NetworkManager");
const QString kPath = QStringLiteral("/org/freedesktop/NetworkManager");
constexpr uint kConnectedGlobal = 70;
constexpr uint kDisconnected = 20;

class FakeNetworkManager final : public QDBusVirtualObject
{
public:
    FakeNetworkManager(uint state, bool silent)
        : _state(state)
        , _silent(silent)
    {
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const bool stateAsked = message.interface() == QLatin1String("org.freedesktop.DBus.Properties") &&
                                message.member() == QLatin1String("Get") &&
                                message.arguments().value(0).toString() == kName &&
                                message.arguments().value(1).toString() == QLatin1String("State");
        if (_silent)
            _unanswered << message; // held, never answered
        else if (stateAsked)
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(_state))));
        else
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("not here")));
        // Told once the answer is on its way: a signal sent after this (from the main thread; this runs on
        // the bus's thread) goes after it.
        if (stateAsked) {
            std::printf("asked\n");
            std::fflush(stdout);
        }
        return true;
    }

    void setState(QDBusConnection& bus, uint state)
    {
        _state = state;
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kName, QStringLiteral("StateChanged"));
        bus.send(signal << state);
    }
    uint state() const { return _state; }

private:
    uint _state;
    bool _silent;
    QList<QDBusMessage> _unanswered;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: quorix_fake_network_manager <bus address> [--state N] [--silent]\n");
        return 2;
    }
    uint state = kDisconnected;
    bool silent = false;
    for (qsizetype i = 2; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--silent"))
            silent = true;
        else if (args[i] == QLatin1String("--state") && i + 1 < args.size())
            state = args[++i].toUInt();
    }

    QDBusConnection bus = QDBusConnection::connectToBus(args[1], QStringLiteral("fake"));
    if (!bus.isConnected()) {
        std::fprintf(stderr, "no bus at %s\n", qPrintable(args[1]));
        return 1;
    }
    FakeNetworkManager manager(state, silent);
    if (!bus.registerVirtualObject(kPath, &manager, QDBusConnection::SubPath) || !bus.registerService(kName)) {
        std::fprintf(stderr, "cannot take the name: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char chunk[256];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0) {
            app.quit();
            return;
        }
        pending.append(chunk, got);
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QList<QByteArray> words = pending.left(end).trimmed().split(' ');
            pending.remove(0, end + 1);
            const uint value = words.value(1).toUInt();
            if (words.value(0) == "state") {
                manager.setState(bus, value);
            } else if (words.value(0) == "flap") {
                for (uint i = 0; i < value; ++i)
                    manager.setState(bus, manager.state() == kConnectedGlobal ? kDisconnected : kConnectedGlobal);
            }
            std::printf("done\n");
            std::fflush(stdout);
        }
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
